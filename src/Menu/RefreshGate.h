// What the last full refresh was computed from, so that the next one can tell by a few stats and
// comparisons that it would come out the same, and leave what it showed as it is.
#pragma once

#include "Support/ChangeWatch.h"
#include "Support/RegularFile.h"
#include "Window/ProblemPlan.h"

#include <QByteArray>
#include <QStringList>
#include <QTimeZone>
#include <QVarLengthArray>
#include <optional>

class RefreshGate {
public:
    // One file as a stat shows it. File times tick coarsely, so a file rewritten in place within
    // one tick keeps its identity: a version is trusted only once it was a second old when seen.
    struct FileSeen {
        std::optional<RegularFile::Identity> identity;
        bool missing = false;
        bool settled = true;

        // `wallMsecs` is the system clock's time, the one file times are written in.
        static FileSeen of(const QByteArray &encodedPath, qint64 wallMsecs);
        bool operator==(const FileSeen &) const = default;
    };
    using Files = QVarLengthArray<FileSeen, 4>;

    // Everything a refresh reads but the clock and the liveness of processes, which the watch of
    // the refresh keeps.
    struct Inputs {
        Files files;
        quint64 marksRevision = 0;
        bool settingUp = false;
        bool updaterRunning = false;
        bool german = false;
        QTimeZone zone;
        bool windowExists = false;
        bool windowVisible = false;
        // While the window is visible: the problem record it draws, whose process is watched.
        std::optional<ProblemRecord> windowProblem;

        bool operator==(const Inputs &) const = default;
    };

    // The files whose versions a refresh compares: those it reads, and those of the menu it stands for.
    explicit RefreshGate(const QStringList &files);

    // Off, every refresh is a full one.
    bool enabled = true;

    // The watched files as they are now.
    Files files() const;
    // Whether a refresh from `inputs` at `nowMsecs` would give what the kept one gave: the same
    // inputs, every file settled, a clock that has neither gone back nor reached the watch's next
    // change, and every watched process as alive or dead as it was.
    bool unchanged(const Inputs &inputs, qint64 nowMsecs) const;
    // Keeps what a full refresh at `nowMsecs` was computed from. The inputs are read before it ran,
    // so a change while it ran shows as a change next time.
    void keep(Inputs inputs, qint64 nowMsecs, ChangeWatch watch);

private:
    QList<QByteArray> m_files;
    std::optional<Inputs> m_inputs;
    qint64 m_keptAt = 0;
    ChangeWatch m_watch;
};
