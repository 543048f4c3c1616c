// Modal alerts: a message with informative text and buttons, and the input alert with a wrapping
// or one-line text field. All text is shown as plain text. The answer names the button that was clicked (its
// index in the list given), never a position on screen, since styles reorder buttons.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

class Alerts {
public:
    struct Alert {
        QString message;
        QString informativeText;
        // In order of importance: the first is the default, the last (of two or more) the one
        // that Escape and closing the window give. Empty: one standard "OK" button.
        QStringList buttons;
        // Bring the application forward first.
        bool activate = false;
        // The window the alert belongs to and sits over; none: the owner's (below), else centred
        // on the screen.
        QWidget *parent = nullptr;
    };

    struct InputAlert {
        // A wrapping field of 360 × 84 px, or one line of 300 × 24 px.
        enum class Field { wrapping, line };

        QString message;
        QString informativeText;
        QString text;
        QString placeholder;
        QStringList buttons;
        bool activate = true;
        Field field = Field::wrapping;
        QWidget *parent = nullptr;
    };

    struct InputAnswer {
        int button = -1;
        QString text;
    };

    // While one lives, the alerts that name no window of their own belong to its window: what a
    // window's button starts asks and fails over that window, wherever the alert is made. The
    // innermost one whose window is still shown holds.
    class Owner {
    public:
        explicit Owner(QWidget *window);
        ~Owner();
        Owner(const Owner &) = delete;
        Owner &operator=(const Owner &) = delete;

    private:
        friend class Alerts;
        QPointer<QWidget> m_window;
        Owner *m_outer;
    };

    // The window an alert with this parent sits over: the parent, else the owner's, else none.
    static QWidget *windowFor(QWidget *parent);

    virtual ~Alerts() = default;

    // Index into `alert.buttons` (0 with the standard button).
    virtual int run(const Alert &alert) = 0;
    virtual InputAnswer runInput(const InputAlert &alert) = 0;

    // The process-wide alerts: widgets, unless a test put a script in their place.
    static Alerts &current();
    static void setCurrentForTesting(std::shared_ptr<Alerts> alerts);
};

// The widget form: a dialog at least 420 px wide, wider for long text up to 520 px (the texts
// wrap within it), over its window or centred on the screen; its buttons carry no icons.
class WidgetAlerts final : public Alerts {
public:
    static constexpr int minimumWidth = 420;
    static constexpr int maximumWidth = 520;

    int run(const Alert &alert) override;
    InputAnswer runInput(const InputAlert &alert) override;
};
