// Turns SIGTERM/SIGINT into a Qt signal on the main loop. The handler only writes the signal number
// into a close-on-exec socket pair; a socket notifier reads it on the main thread. Dispositions are
// caught, never ignored, and no mask is blocked: children would inherit either, and the helper we
// run as a child could then not be stopped.
#pragma once

#include <QObject>
#include <signal.h>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    // Puts back the dispositions that were in place before watch().
    ~SignalWatcher() override;

    // Catches each of the given signals. One watcher per process; returns false (and catches
    // nothing) when the socket pair or a handler cannot be set up, or another watcher is active.
    bool watch(std::initializer_list<int> signalNumbers);

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    std::vector<int> m_watched;
    std::vector<struct sigaction> m_previous;
};
