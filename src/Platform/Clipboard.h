// The desktop's clipboard, for the addresses the application copies.
#pragma once

#include <QString>
#include <memory>

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held with plain text.
    virtual void setText(const QString &text) = 0;

    static std::shared_ptr<Clipboard> standard();
};

// QClipboard's form; needs the GUI application.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};
