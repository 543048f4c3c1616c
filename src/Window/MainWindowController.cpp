#include "Window/MainWindowController.h"

#include "Platform/Defaults.h"
#include "Runtime/Action.h"
#include "Runtime/Copy.h"
#include "Runtime/HelperTool.h"
#include "Support/Paths.h"
#include "Window/MainView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The one top-level window: closing only hides it, and its place and size are kept after every
// move, resize and hide.
class MainWindow : public QWidget {
public:
    MainWindow(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) {}

    void restore()
    {
        const QVariant saved = m_defaults->value(MainWindowController::geometryKey);
        if (saved.typeId() == QMetaType::QByteArray) {
            // Earlier builds kept Qt's own form, which Qt refuses after a change of screen: what it
            // does restore is fitted like the rest, and the next move writes the plain form.
            restoreGeometry(saved.toByteArray());
            fit(QRect(pos(), size()));
        } else if (saved.typeId() == QMetaType::QRect) {
            fit(saved.toRect());
            m_saved = saved.toRect();
        } else {
            // Nothing kept: the centred place is where the next start opens too, so showing the
            // window there writes nothing.
            m_saved = QRect(pos(), size());
        }
        m_restored = true;
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            save();
            break;
        default:
            break;
        }
        return handled;
    }

private:
    void fit(const QRect &saved)
    {
        const QScreen *screen = QGuiApplication::screenAt(saved.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect place = MainWindowController::fitted(saved, screen->availableGeometry(), minimumSize());
        move(place.topLeft());
        resize(place.size());
    }

    void save()
    {
        // A maximized or minimized window keeps the place it had before.
        if (!m_restored || windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            return;
        // Showing sends a move and a resize to where the window already is: writing the settings
        // file only for a new place or size keeps that off the first show.
        const QRect geometry(pos(), size());
        if (geometry == m_saved)
            return;
        m_saved = geometry;
        m_defaults->setValue(MainWindowController::geometryKey, geometry);
    }

    std::shared_ptr<Defaults> m_defaults;
    QRect m_saved;
    bool m_restored = false;
};

} // namespace

MainWindowController::MainWindowController(const Configuration &configuration, ActionRunner &actions)
    : MainWindowController(configuration, actions, Options{})
{
}

MainWindowController::MainWindowController(const Configuration &configuration, ActionRunner &actions, Options options)
{
    const MainView::Clock clock = options.services.clock ? options.services.clock : [] { return QDateTime::currentDateTimeUtc(); };
    m_model = std::make_unique<WindowModel>(Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}, QStringLiteral("tasks"),
                                            actions, HelperTool::executable(configuration.helperRoot), configuration.dryRun,
                                            std::move(options.services));

    auto *window = new MainWindow(options.defaults ? options.defaults : Defaults::standard());
    m_window = window;
    window->resize(520, 560);
    m_model->reportsURL = Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("reports"));
    m_model->window = window;

    window->setWindowTitle(Copy::text(Copy::Key::windowTitle));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(420, 380);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MainView(*m_model, clock, options.alive, window);
    layout->addWidget(m_view);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->setObjectName(geometryKey);
    window->restore();
}

QRect MainWindowController::fitted(const QRect &saved, const QRect &available, const QSize &minimum)
{
    const QSize size = saved.size().boundedTo(available.size()).expandedTo(minimum);
    const auto clamp = [](int value, int low, int room) { return std::max(low, std::min(value, low + room)); };
    return QRect(QPoint(clamp(saved.x(), available.x(), available.width() - size.width()),
                        clamp(saved.y(), available.y(), available.height() - size.height())),
                 size);
}

MainWindowController::~MainWindowController() { delete m_window.data(); }

bool MainWindowController::isVisible() const { return m_window && m_window->isVisible() && !m_window->isMinimized(); }

void MainWindowController::show(const QString &place, const Snapshot &snapshot)
{
    m_model->setSnapshot(snapshot);
    m_model->setPlace(Action::validPlace(place) ? place : QStringLiteral("tasks"));
    m_model->setCopied(false);
    m_model->loadHistory();
    m_model->loadSchedules();
    m_model->loadProblem();
    // Drawn now, or by the showing, rather than on the model's queued signal: the window then opens
    // on this page and the signal finds nothing changed, so no widget is made and laid out twice.
    m_view->redraw();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    // The desktop may refuse the focus (Wayland does); the window is shown either way.
    m_window->activateWindow();
}
