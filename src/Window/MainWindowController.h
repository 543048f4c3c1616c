// The main window (tasks, AIs, Macs, general), created at the first request to show it and kept.
#pragma once

#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Window/WindowModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class ActionRunner;

class MainWindowController {
public:
    MainWindowController(const Configuration &configuration, ActionRunner &actions);
    ~MainWindowController();

    WindowModel &model() { return *m_model; }
    QWidget *window() const { return m_window.data(); }
    bool isVisible() const { return m_window && m_window->isVisible(); }

    // Shows the window at a place ("tasks" when the place is not valid) with the given snapshot.
    void show(const QString &place, const Snapshot &snapshot);

private:
    Configuration m_configuration;
    ActionRunner &m_actions;
    std::unique_ptr<WindowModel> m_model;
    QPointer<QWidget> m_window;
};
