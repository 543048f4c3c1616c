// The application's own error values and their texts.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QString>

class RuntimeError {
public:
    enum class Kind { posix, script, unsafeDryRun };

    static RuntimeError posix(int code) { return RuntimeError(Kind::posix, code, {}); }
    static RuntimeError script(const QString &text) { return RuntimeError(Kind::script, 0, text); }
    static RuntimeError unsafeDryRun() { return RuntimeError(Kind::unsafeDryRun, 0, {}); }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    QString text() const { return m_text; }

    // Never empty: the system's message for a code, the script text, or the dry-run refusal.
    QString description() const;

    bool operator==(const RuntimeError &other) const = default;

private:
    RuntimeError(Kind kind, int code, QString text) : m_kind(kind), m_code(code), m_text(std::move(text)) {}
    Kind m_kind;
    int m_code;
    QString m_text;
};
