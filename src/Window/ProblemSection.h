// The problem-report section of the General page: the row that files a report and, for the latest
// report that has ended, a card with its answer or reason. A pure function of the window model and
// the liveness test, run at each drawing.
#pragma once

#include "Runtime/StatusReader.h"
#include "Window/PageItem.h"

class WindowModel;

// The problem-report row and, for the latest report that has ended, its answer or reason.
struct ProblemSection {
    const WindowModel &model;
    StatusReader::Alive alive = StatusReader::processAlive;

    Page::Items items() const;
};
