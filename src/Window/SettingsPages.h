// The AIs, Macs and General pages of the main window, each a pure function of the window model
// (and, where times or liveness matter, the drawing time and the liveness test).
#pragma once

#include "Runtime/StatusReader.h"
#include "Window/PageItem.h"
#include "Window/ProblemSection.h"

#include <QDateTime>

class WindowModel;

// The connections, the apps on this machine, their plan usage, the update of all apps and the
// link to connect another AI.
struct AIsView {
    const WindowModel &model;

    Page::Items items(const QDateTime &now) const;
    static Page::Row connectionRow(const Connection &connection);
    static Page::Row appRow(const HostApp &app);
};

// This machine, the other computers and the download link for another one.
struct MacsView {
    const WindowModel &model;

    Page::Items items() const;
};

// The login item, notifications, account, restart, the problem-report section and the version.
struct GeneralView {
    const WindowModel &model;
    StatusReader::Alive alive = StatusReader::processAlive;

    Page::Items items() const;
};
