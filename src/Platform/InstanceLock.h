// One running instance per helper home: an advisory lock on a file in the folder that holds the
// update directory and the in-app helper's files. The descriptor is close-on-exec, so no child (the
// in-app helper, the update's watchdog, a helper command) ever holds the lock on after this process.
#pragma once

#include <QString>
#include <chrono>

class InstanceLock {
public:
    enum class Outcome {
        // This process holds the lock while the object lives.
        taken,
        // Another process held it for the whole wait.
        heldElsewhere,
        // The lock file could not be made or locked; nothing is held.
        unavailable,
    };

    // How long a second launch waits for the lock: a build that the watchdog starts while the old
    // one is still quitting gets it.
    static constexpr std::chrono::milliseconds launchWait{5000};
    static inline const QString fileName = QStringLiteral("WendraloftMenu.lock");

    // Creates `folder` (0700) when missing, then the lock file in it, and takes the lock, trying
    // again for up to `wait` while another process holds it. A lock file that exists is opened as it
    // stands, so a refused launch changes no file.
    static InstanceLock take(const QString &folder, std::chrono::milliseconds wait);

    InstanceLock(InstanceLock &&other) noexcept;
    InstanceLock &operator=(InstanceLock &&other) = delete;
    InstanceLock(const InstanceLock &) = delete;
    ~InstanceLock();

    Outcome outcome() const { return m_outcome; }

private:
    InstanceLock(int fd, Outcome outcome) : m_fd(fd), m_outcome(outcome) {}
    int m_fd = -1;
    Outcome m_outcome;
};
