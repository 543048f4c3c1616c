// Alerts that are recorded instead of shown, each answered with its first button.
#pragma once

#include "Platform/Alerts.h"

#include <QList>

class RecordingAlerts : public Alerts {
public:
    QList<Alert> shown;
    int run(const Alert &alert) override
    {
        shown.append(alert);
        return 0;
    }
    InputAnswer runInput(const InputAlert &) override { return {}; }
};
