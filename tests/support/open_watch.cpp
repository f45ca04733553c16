/*
 * Lets the kernel queue inotify records for one folder and counts them when asked. The total grows
 * over the object's life, so a later call includes earlier events.
 */
#include "open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace zvtest {

namespace {
constexpr uint32_t WATCHED = IN_OPEN | IN_CREATE | IN_MOVED_TO;
}  // namespace

OpenWatch::OpenWatch(const std::string &dir) {
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd >= 0)
        mWatch = ::inotify_add_watch(mFd, dir.c_str(), WATCHED | IN_ONLYDIR);
}

OpenWatch::~OpenWatch() {
    if (mFd >= 0)
        ::close(mFd);
}

int OpenWatch::events() {
    alignas(inotify_event) char buf[4096];
    // The descriptor is non-blocking, so an empty queue ends the loop.
    for (ssize_t n; mFd >= 0 && (n = ::read(mFd, buf, sizeof buf)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
            // Records the kernel adds unasked, such as a queue overflow, are not counted.
            mEvents += (ev->mask & WATCHED) != 0 ? 1 : 0;
            // Records vary in length: a name of len bytes follows the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return mEvents;
}

}  // namespace zvtest
