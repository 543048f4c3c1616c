#include "Setup/SetupWindowController.h"

#include <QEvent>

namespace {
SetupWindowController *openController = nullptr;

// Tells the controller when the user closes the window.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QObject *parent, std::function<void()> onClose) : QObject(parent), m_onClose(std::move(onClose)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_onClose)
            m_onClose();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClose;
};
} // namespace

SetupWindowController::SetupWindowController(SetupController &setup, ActionRunner &actions, const QString &statusURL,
                                             std::shared_ptr<Defaults> defaults, std::optional<SetupStep> step,
                                             const QString &bundlePath)
    : m_setup(setup),
      m_actions(actions),
      m_statusURL(statusURL),
      m_defaults(std::move(defaults)),
      m_step(step),
      m_bundlePath(bundlePath)
{
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("Wendraloft"));
    m_window->resize(560, 420);
    m_window->installEventFilter(new CloseWatcher(m_window, [this] { closed(); }));
}

SetupWindowController::~SetupWindowController()
{
    if (openController == this)
        openController = nullptr;
    delete m_window.data();
}

SetupWindowController *SetupWindowController::current() { return openController; }

void SetupWindowController::present()
{
    if (openController && openController != this)
        openController->deleteLater();
    openController = this;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SetupWindowController::show(std::optional<SetupStep> step)
{
    if (step)
        m_step = step;
    m_window->update();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SetupWindowController::closed()
{
    if (openController == this)
        openController = nullptr;
    deleteLater();
}
