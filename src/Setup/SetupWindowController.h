// The three-step setup window (account, AI, this Mac). At most one is open; it is held by this
// controller class while it is open.
#pragma once

#include "Platform/Defaults.h"
#include "Setup/SetupFlow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ActionRunner;
class SetupController;

class SetupWindowController : public QObject {
    Q_OBJECT
public:
    SetupWindowController(SetupController &setup, ActionRunner &actions, const QString &statusURL,
                          std::shared_ptr<Defaults> defaults, std::optional<SetupStep> step,
                          const QString &bundlePath);
    ~SetupWindowController() override;

    // The open setup window's controller, or none.
    static SetupWindowController *current();

    QWidget *window() const { return m_window.data(); }
    std::optional<SetupStep> step() const { return m_step; }

    // Shows the window and makes this the current controller.
    void present();
    // Moves to a step (none keeps the current one), redraws and brings the window forward.
    void show(std::optional<SetupStep> step);

private:
    void closed();

    SetupController &m_setup;
    ActionRunner &m_actions;
    QString m_statusURL;
    std::shared_ptr<Defaults> m_defaults;
    std::optional<SetupStep> m_step;
    QString m_bundlePath;
    QPointer<QWidget> m_window;
};
