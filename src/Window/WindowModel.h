// The main window's observable model: the snapshot it shows, the page, the progress line of the
// update of all AI apps and the latest problem-report record.
#pragma once

#include "Runtime/StatusReader.h"
#include "Window/ProblemPlan.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class WindowModel : public QObject {
    Q_OBJECT
public:
    // `reportPath` is the problem-report record file.
    explicit WindowModel(const QString &reportPath, QObject *parent = nullptr);

    Snapshot snapshot;
    QString place = QStringLiteral("tasks");
    bool copied = false;
    std::optional<QString> updateLine;
    std::optional<ProblemRecord> problem;
    // Shows a settled attention item again, by its settle key.
    std::function<void(const QString &settleKey)> onShowAgain;

    // Re-reads the problem-report record (only a file under 65536 bytes is decoded; any failure
    // gives none) and publishes it.
    void loadProblem();

signals:
    void changed();

private:
    QString m_reportPath;
};
