#include "Window/MainWindowController.h"

#include "Runtime/Action.h"
#include "Support/Paths.h"

#include <QApplication>

MainWindowController::MainWindowController(const Configuration &configuration, ActionRunner &actions)
    : m_configuration(configuration),
      m_actions(actions),
      m_model(std::make_unique<WindowModel>(
          Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("reports/latest.json"))))
{
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("Wendraloft"));
    m_window->setObjectName(QStringLiteral("WendraloftWindow"));
    m_window->resize(820, 560);
}

MainWindowController::~MainWindowController() { delete m_window.data(); }

void MainWindowController::show(const QString &place, const Snapshot &snapshot)
{
    m_model->snapshot = snapshot;
    m_model->place = Action::validPlace(place) ? place : QStringLiteral("tasks");
    m_model->copied = false;
    // The task history and the schedules are not listed yet; the problem record is.
    m_model->loadProblem();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
