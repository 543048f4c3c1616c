// The main window (tasks, AIs, Macs, general), created at the first request to show it and kept
// for the application's life: its model, the one top-level window and the content view.
#pragma once

#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Window/WindowModel.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

class ActionRunner;
class Defaults;
class MainView;

class MainWindowController {
public:
    // The settings key of the window's place and size (its top-left corner and inner size).
    static inline const QString geometryKey = QStringLiteral("WendraloftWindow");
    // Where a window saved at `saved` opens on a screen whose free area is `available`: at its size
    // and place as far as they fit, never smaller than `minimum`, never off the area's top-left.
    static QRect fitted(const QRect &saved, const QRect &available, const QSize &minimum);

    // What tests replace: the model's services, the store of the window geometry and the
    // liveness test of a running problem report.
    struct Options {
        WindowModel::Services services = WindowModel::Services::standard();
        std::shared_ptr<Defaults> defaults;
        StatusReader::Alive alive = StatusReader::processAlive;
    };

    MainWindowController(const Configuration &configuration, ActionRunner &actions);
    MainWindowController(const Configuration &configuration, ActionRunner &actions, Options options);
    ~MainWindowController();

    WindowModel &model() { return *m_model; }
    QWidget *window() const { return m_window.data(); }
    MainView *view() const { return m_view; }
    // Shown and not minimized: a minimized window gets no snapshots.
    bool isVisible() const;

    // Puts the snapshot and the place ("tasks" when the place is not valid) into the model, lists
    // the helper's tasks and schedules, reads the problem record and brings the window to the front.
    void show(const QString &place, const Snapshot &snapshot);

private:
    std::unique_ptr<WindowModel> m_model;
    QPointer<QWidget> m_window;
    MainView *m_view = nullptr;
};
