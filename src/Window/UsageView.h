// The plan-usage section of the AIs page: a heading, one block per app that reports its usage,
// and the note on where the figures come from; nothing at all when no app reports usage.
#pragma once

#include "Runtime/HelperStatus.h"
#include "Window/PageItem.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

struct UsageView {
    QList<HostApp> apps;

    Page::Items items(const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
};
