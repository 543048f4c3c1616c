#include "Window/MainWindowController.h"

#include "Runtime/Action.h"
#include "Runtime/HelperTool.h"
#include "Support/Paths.h"

#include <QApplication>

MainWindowController::MainWindowController(const Configuration &configuration, ActionRunner &actions)
    : m_configuration(configuration),
      m_actions(actions),
      m_model(std::make_unique<WindowModel>(Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}},
                                            QStringLiteral("tasks"), actions,
                                            HelperTool::executable(configuration.helperRoot), configuration.dryRun))
{
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("Wendraloft"));
    m_window->setObjectName(QStringLiteral("WendraloftWindow"));
    m_window->resize(820, 560);
    m_model->reportsURL = Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("reports"));
}

MainWindowController::~MainWindowController() { delete m_window.data(); }

void MainWindowController::show(const QString &place, const Snapshot &snapshot)
{
    m_model->setSnapshot(snapshot);
    m_model->setPlace(Action::validPlace(place) ? place : QStringLiteral("tasks"));
    m_model->setCopied(false);
    m_model->loadHistory();
    m_model->loadSchedules();
    m_model->loadProblem();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
