// Files a problem report through the helper and tells the menu while one runs.
#pragma once

#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Window/ProblemPlan.h"

#include <functional>
#include <optional>

class Notifications;

class ProblemReporter {
public:
    ProblemReporter(const Configuration &configuration, Notifications &notifications);

    // Called when a report run starts and when it ends.
    std::function<void()> onChange;

    // The record of the report in progress, or none. Never fails.
    std::optional<ProblemRecord> running() const;

    // Asks the user for an optional note and starts a report run; nothing while one runs.
    void start(const Snapshot &snapshot);

private:
    Configuration m_configuration;
    Notifications &m_notifications;
    bool m_inProgress = false;
};
