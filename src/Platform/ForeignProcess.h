// Processes that are not our children, found by their id: what program file they run, who their
// parent is, and a handle that signals one through a pidfd, so that an id the system has given to a
// new process in the meantime is never hit.
#pragma once

#include "Platform/Spawn.h"

#include <QString>
#include <optional>
#include <sys/types.h>

namespace ForeignProcess {

// The parent's id, or none when the process cannot be found.
std::optional<pid_t> parentOf(pid_t pid);
// Whether the process runs the program file at `path`: the same file by device and inode (links
// followed), so a file renamed or linked elsewhere still counts.
bool runs(pid_t pid, const QString &path);
// Whether the process runs the same program file as this process.
bool runsOurProgram(pid_t pid);

class Handle {
public:
    // None when there is no such process (or no pidfd on this kernel).
    static std::optional<Handle> open(pid_t pid);

    pid_t pid() const { return m_pid; }
    // Readable once the process has ended; for a socket notifier.
    int fd() const { return m_fd.get(); }
    // False once the process has ended.
    bool signal(int number) const;
    bool ended() const;

private:
    pid_t m_pid = -1;
    Spawn::Descriptor m_fd;
};

} // namespace ForeignProcess
