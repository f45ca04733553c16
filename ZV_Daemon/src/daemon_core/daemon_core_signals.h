// The signals a Linux daemon is told to stop or reload with, turned into the
// daemon's own requests.
//
// SIGTERM (logout, service manager, kill) and SIGINT (Ctrl-C in a terminal)
// stop the service through the same path as a client's stop request: settings
// saved, devices closed, desktop entries and files removed, exit 0. SIGHUP
// reads daemon.ini again, as "zv_daemon -r" does. A stop is honoured in every
// state: a message box that waits on the terminal takes its most cautious
// answer (Cancel at the upgrade prompt), and the upgrader that a start waits
// for is told to end. A second SIGTERM or SIGINT ends the process at once
// (exit 128 + the signal's number), in the handler itself after its one line,
// so that nothing another thread holds can keep it.
//
// The handler only writes the signal's number into a pipe; a thread of this
// object, the one thread that takes the three signals (the constructing
// thread blocks them while the watch lasts, and the threads it starts
// inherit that), reads it and runs the actions, so nothing of the stop runs inside
// the handler. A stop that comes before the service is ready to take it is
// kept and handed over when the actions are given.
#pragma once

#include <signal.h>

#include <functional>
#include <mutex>

#include "worker_thread.h"

class SignalWatch {
public:
    struct Actions {
        std::function<void()> mStop;
        std::function<void()> mReload;
        // Optional: run first when a stop signal is taken, before its lines
        // are written (what must not wait behind a slow terminal or log).
        std::function<void()> mStopBegins;
    };
    // The exit code of a process that a second stop signal ended at once.
    static constexpr int exitCodeOf(int signo) { return 128 + signo; }

    // Catches SIGTERM, SIGINT and SIGHUP from now on; the calling thread
    // blocks them until the destructor, which it must run too.
    SignalWatch();
    // The default handling of the three signals again; the thread ends.
    ~SignalWatch();
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    // Whether the signals are caught (false when the pipe or the thread could
    // not be had; the signals then keep their default handling).
    bool isWatching() const { return mIsWatching; }
    // The service's actions, from now on; a stop signal that came before
    // runs its stop now.
    void serve(Actions actions);
    // No action any more (the service is going); a first stop signal from
    // now on runs nothing.
    void unserve();
    // The service stops, whatever stopped it ("-s", "-ss", a client's
    // request, a stop signal): every stop signal from now on is a second one
    // and ends the process at once.
    void noteStopUnderWay();

    // The thread's side of one signal (tests call it directly).
    void handle(int signo);

private:
    void watch(const WorkerThread &self);

    std::mutex mMutex;
    Actions mActions;
    bool mIsStopAsked = false;
    bool mIsWatching = false;
    // The watched signals that the constructing thread had not blocked.
    sigset_t mUnblockedBefore = emptySet();
    WorkerThread mThread{"signals"};

    static sigset_t emptySet() {
        sigset_t set;
        sigemptyset(&set);
        return set;
    }
};
