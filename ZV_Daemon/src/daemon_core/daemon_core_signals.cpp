#include "daemon_core_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "daemon_core_exit.h"
#include "logging.h"
#include "zvplat/process_stop.h"
#include "windows.h"

namespace {

constexpr int WATCHED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// The longest single wait of the watching thread, in milliseconds.
constexpr int WATCH_SLICE_MS = 500;
// The byte that ends the watching thread (no signal has the number 0).
constexpr unsigned char END_OF_WATCH = 0;

// One pipe for the process, never closed: a handler that has just begun on
// another thread must never write into a descriptor that was closed and
// given to something else meanwhile.
int gPipe[2] = {-1, -1};
// The stop signals of the running watch: the second one ends the process in
// the handler itself, so that no thread, lock or action can hold it up.
std::atomic<int> gStopSignals{0};

bool openPipe() {
    static const bool isOpen = [] {
        if (::pipe2(gPipe, O_CLOEXEC) != 0)
            return false;
        // The handler must never wait: a full pipe loses the byte, and the
        // signals already in it do what it would have done.
        ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
        return true;
    }();
    return isOpen;
}

void writeByte(unsigned char byte) {
    while (::write(gPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

const char *signalName(int signo) {
    switch (signo) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal";
    }
}

// Its one line, then the end: only calls that a signal handler may make, and
// no lock that another thread may hold (the streams' ones included).
[[noreturn]] void endAtOnce(int signo) {
    char line[64] = "zv_daemon: ";
    std::strcat(line, signalName(signo));
    std::strcat(line, " again: ending at once.\n");
    ssize_t rc = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)rc;
    zvplat::endProcessAtOnce(SignalWatch::exitCodeOf(signo));
}

extern "C" void onSignal(int signo) {
    const int savedErrno = errno;
    if (signo != SIGHUP && gStopSignals.fetch_add(1) > 0)
        endAtOnce(signo);
    writeByte(static_cast<unsigned char>(signo));
    errno = savedErrno;
}

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : WATCHED_SIGNALS)
        sigaddset(&set, signo);
    return set;
}

void setHandling(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (int signo : WATCHED_SIGNALS)
        ::sigaction(signo, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch() {
    if (!openPipe())
        return;
    // Bytes of an earlier watch of this process are not this one's.
    int flags = ::fcntl(gPipe[0], F_GETFL);
    ::fcntl(gPipe[0], F_SETFL, flags | O_NONBLOCK);
    unsigned char old = 0;
    while (::read(gPipe[0], &old, 1) > 0) {
    }
    ::fcntl(gPipe[0], F_SETFL, flags);
    gStopSignals = 0;
    // The signals go to the watching thread alone: it is started with them
    // let in (whatever this process was started with), and this thread blocks
    // them from then on, as do the threads it starts. A thread that waits
    // where a runtime (a sanitizer's) holds a signal back until the call
    // returns can then never keep one.
    const sigset_t watched = watchedSet();
    sigset_t before;
    pthread_sigmask(SIG_UNBLOCK, &watched, &before);
    for (int signo : WATCHED_SIGNALS)
        if (sigismember(&before, signo) == 0)
            sigaddset(&mUnblockedBefore, signo);
    setHandling(onSignal);
    const bool isStarted = mThread.start([this](const WorkerThread &self) { watch(self); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!isStarted) {
        setHandling(SIG_DFL);
        return;
    }
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    mIsWatching = true;
}

SignalWatch::~SignalWatch() {
    if (!mIsWatching)
        return;
    // Once a stop signal was taken the process is ending: a further one ends
    // it at once with its line and exit code, as while the watch ran, not by
    // the signal's default.
    setHandling(gStopSignals.load() > 0 ? onSignal : SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &mUnblockedBefore, nullptr);
    mThread.stop([] { writeByte(END_OF_WATCH); });
}

void SignalWatch::serve(Actions actions) {
    std::lock_guard<std::mutex> lock(mMutex);
    mActions = std::move(actions);
    if (mIsStopAsked && mActions.mStop)
        mActions.mStop();
}

void SignalWatch::unserve() {
    std::lock_guard<std::mutex> lock(mMutex);
    mActions = Actions();
}

void SignalWatch::noteStopUnderWay() {
    std::lock_guard<std::mutex> lock(mMutex);
    mIsStopAsked = true;
    gStopSignals.fetch_add(1);
}

void SignalWatch::handle(int signo) {
    if (signo != SIGHUP) {
        // Before anything that may wait: a box waiting on the terminal takes
        // its cautious answer, and the program a start waits for (the
        // upgrader) is told to end, so that the stop can go on.
        zvplat::closeTerminalBoxes();
        zvplat::stopTiedPrograms();
    }
    // Under the lock: unserve() waits for an action under way, so that no
    // action outlives the service it reaches.
    std::lock_guard<std::mutex> lock(mMutex);
    if (signo == SIGHUP) {
        if (!mActions.mReload)
            return;
        ZV_LOG(CRT, "SignalWatch", "handle") << "SIGHUP: reading the settings again." << LOG_END;
        mActions.mReload();
        return;
    }
    if (mIsStopAsked)
        endAtOnce(signo);
    mIsStopAsked = true;
    if (mActions.mStopBegins)
        mActions.mStopBegins();
    std::cout << "zv_daemon: " << signalName(signo) << ": stopping ..." << std::endl;
    ZV_LOG(CRT, "SignalWatch", "handle") << signalName(signo) << ": stopping ..." << LOG_END;
    if (mActions.mStop)
        mActions.mStop();
}

void SignalWatch::watch(const WorkerThread &) {
    // Only the end byte ends the watch: the signals that came before it are
    // all handled first. The wait is a poll in slices: a sanitizer's runtime
    // that took a signal just before the wait began runs its handler only
    // when a call returns.
    for (;;) {
        pollfd ready{gPipe[0], POLLIN, 0};
        const int readyCount = ::poll(&ready, 1, WATCH_SLICE_MS);
        if (readyCount == 0 || (readyCount < 0 && errno == EINTR))
            continue;
        unsigned char byte = 0;
        ssize_t n = ::read(gPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == END_OF_WATCH)
            return;
        handle(byte);
    }
}
