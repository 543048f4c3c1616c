// A menu controller in dry-run over its own scratch runner directory, helper home and settings,
// with what it prints collected.
#pragma once

#include "TestSupport.h"

#include "Menu/AttentionRowView.h"
#include "Menu/MenuController.h"
#include "Menu/MenuViews.h"
#include "Platform/Defaults.h"
#include "Runtime/Configuration.h"
#include "Setup/SetupWindowController.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QWidgetAction>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A controller over its own runner directory and settings.
struct ControllerFixture {
    // Declared first, so the directory is removed only after the controller has been destroyed.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/controller-XXXXXX")};
    // Both callbacks append here, so it has to outlive the controller and is declared before it.
    QStringList output;
    std::unique_ptr<MenuController> controller;

    QString runner() const { return dir.path() + QStringLiteral("/runner"); }

    // `status` is the content of status.json, written before the controller is created. When it is
    // empty the file does not exist at all.
    explicit ControllerFixture(const QByteArray &status = {})
    {
        QDir().mkpath(runner());
        if (!status.isEmpty())
            TestSupport::writeFile(runner() + QStringLiteral("/status.json"), status);
        // The standard settings are not part of the scratch directory, so what an earlier
        // controller stored under these two keys is removed first.
        Defaults::standard()->remove(QStringLiteral("settledAttention"));
        Defaults::standard()->remove(QStringLiteral("wendraloft.setupWindowCompleted"));
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), runner() + QStringLiteral("/status.json")},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), runner() + QStringLiteral("/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.path() + QStringLiteral("/helper-home")},
        };
        const Configuration configuration =
            Configuration::fromEnvironment(env, TestSupport::scratchRoot() + QStringLiteral("/home"), true);
        controller = std::make_unique<MenuController>(configuration, [this](const QString &line) { output.append(line); });
        // The runner has an output callback of its own; with both set, one list holds the lines in
        // the order they were printed.
        controller->actions().output = [this](const QString &line) { output.append(line); };
    }
    ~ControllerFixture()
    {
        // An open setup window is deleted first, while the controller still exists and has not
        // been stopped.
        if (auto *open = SetupWindowController::current())
            delete open;
        controller->stop();
    }
};

// What a menu row is, in one line.
inline QString describeRow(QAction *action)
{
    // A separator has no further state to report, so none is appended.
    if (action->isSeparator())
        return QStringLiteral("separator");
    // The parts are appended in a fixed order so that rows can be compared as text. A checked
    // plain entry, for example, gives "plain enabled on".
    QString kind;
    if (action->menu())
        kind = QStringLiteral("submenu(%1)").arg(action->menu()->actions().size());
    else if (auto *widgetAction = qobject_cast<QWidgetAction *>(action)) {
        QWidget *view = widgetAction->defaultWidget();
        // A widget of none of these types, or no widget at all, ends up as "view", because
        // qobject_cast gives null for both.
        if (qobject_cast<AttentionRowView *>(view))
            kind = QStringLiteral("attention");
        else if (qobject_cast<MenuPairView *>(view))
            kind = QStringLiteral("pair");
        else if (auto *row = qobject_cast<TitleRowView *>(view))
            kind = row->showsCheckMark() ? QStringLiteral("row ✓") : QStringLiteral("row");
        else if (qobject_cast<SectionTitleView *>(view))
            kind = QStringLiteral("section");
        else
            kind = QStringLiteral("view");
    } else {
        kind = QStringLiteral("plain");
    }
    kind += action->isEnabled() ? QStringLiteral(" enabled") : QStringLiteral(" disabled");
    if (action->data().isValid())
        kind += QStringLiteral(" data=") + action->data().toString();
    if (action->isCheckable())
        kind += action->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off");
    if (!action->shortcut().isEmpty())
        kind += QStringLiteral(" key=") + action->shortcut().toString();
    return kind;
}
