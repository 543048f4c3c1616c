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
    // Puts back the dispositions that were in place before the signals were caught.
    ~SignalWatcher() override;

    // Catches the given signals before any event loop or watcher exists: what arrives meanwhile
    // waits in the socket pair until a watcher reads it. Needs no application object. False when
    // the socket pair cannot be made.
    static bool catchEarly(std::initializer_list<int> signalNumbers);

    // Catches each of the given signals (those caught early stay caught) and reads what waits and
    // what comes. One watcher per process; returns false (and catches nothing) when the socket pair
    // or a handler cannot be set up, or another watcher is active.
    bool watch(std::initializer_list<int> signalNumbers);

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
