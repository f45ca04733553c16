// The platform's file lock and the desktop's queue files that build on it:
// one holder at a time across processes, a signal during the wait does not
// cost the lock, and a lock that cannot be taken is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "zvplat/desk_files.h"
#include "zvplat/desktop_control.h"
#include "zvplat/file_lock.h"

namespace {

// True while some process holds path's lock (a try from a fresh descriptor
// fails).
bool isHeldElsewhere(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool isHeld = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return isHeld;
}

int gSignalPipe = -1;
void onAlarm(int) {
    const char c = 'a';
    (void)!::write(gSignalPipe, &c, 1);
}

char readByte(int fd) {
    char c = 0;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    return c;
}

TEST(FileLock, HeldForItsLifetimeAndReleasedAfter) {
    zvtest::TempDir dir("file_lock");
    const std::string path = dir.path() + "/table.lock";
    {
        zvplat::FileLock lock(path);
        ASSERT_TRUE(lock.isLocked());
        EXPECT_EQ(lock.errorCode(), 0);
        EXPECT_TRUE(isHeldElsewhere(path));
    }
    EXPECT_FALSE(isHeldElsewhere(path));
}

TEST(FileLock, ReportsALockFileThatCannotBeOpened) {
    zvtest::TempDir dir("file_lock");
    zvplat::FileLock lock(dir.path() + "/missing_folder/table.lock");
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(lock.errorCode(), ENOENT);
    EXPECT_EQ(lock.fd(), -1);
}

// The child waits for a lock that this process holds; a signal (its handler
// without restart) interrupts the wait, and only then is the lock given up.
// The child must come out holding the lock, not without it.
TEST(FileLock, ASignalDuringTheWaitDoesNotCostTheLock) {
    zvtest::TempDir dir("file_lock");
    const std::string path = dir.path() + "/queue";
    auto held = std::make_unique<zvplat::FileLock>(path);
    ASSERT_TRUE(held->isLocked());
    int signalled[2];
    int result[2];
    ASSERT_EQ(::pipe(signalled), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The copy of the holder's descriptor would keep the lock for the
        // child itself.
        ::close(held->fd());
        gSignalPipe = signalled[1];
        struct sigaction sa {};
        sa.sa_handler = onAlarm;  // no SA_RESTART: flock returns EINTR
        ::sigaction(SIGALRM, &sa, nullptr);
        itimerval timer{};
        timer.it_value.tv_usec = 20000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        zvplat::FileLock lock(path);
        const char verdict = lock.isLocked() ? 'L' : 'F';
        (void)!::write(result[1], &verdict, 1);
        ::_exit(0);
    }
    // Only the child writes from here on: a child that ends early reads as
    // end of file instead of a wait without end.
    ::close(signalled[1]);
    ::close(result[1]);
    // A build that defers signals to its own points (the thread sanitizer's)
    // delivers none inside the wait: the lock is then given up without it.
    pollfd signal{signalled[0], POLLIN, 0};
    ::poll(&signal, 1, 5000);
    held.reset();
    EXPECT_EQ(readByte(result[0]), 'L');
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(signalled[0]);
    ::close(result[0]);
}

TEST(DeskQueue, TakesLinesFirstInFirstOutAndEachOnlyOnce) {
    zvtest::TempDir dir("file_lock");
    const std::string path = dir.path() + "/answers";
    ASSERT_TRUE(zvplat::queueAppend(path, "first"));
    ASSERT_TRUE(zvplat::queueAppend(path, "second\nline"));
    ASSERT_TRUE(zvplat::queueAppend(path, "third"));
    std::string line;
    ASSERT_TRUE(zvplat::queueTake(path, line,
                                  [](const std::string &l) { return l.rfind("second", 0) == 0; }));
    EXPECT_EQ(line, "second line");
    EXPECT_EQ(zvplat::queueLines(path), (std::vector<std::string>{"first", "third"}));
    ASSERT_TRUE(zvplat::queueTake(path, line));
    EXPECT_EQ(line, "first");
    zvplat::queueClear(path);
    EXPECT_FALSE(zvplat::queueTake(path, line));
    EXPECT_FALSE(zvplat::queueTake(dir.path() + "/never_written", line));
}

// A link planted in the desktop folder where a lock or an appended file is
// opened: nothing is created or written through it, the lock is reported as
// not taken, the append as failed.
TEST(DeskFiles, APlantedLinkIsNeverFollowed) {
    zvtest::TempDir dir("desk_link");
    const std::string target = dir.path() + "/target";
    struct Case {
        const char *mName;
        const char *mFile;  // the link's name in the folder
        std::function<bool()> mOpen;  // true when the file was taken
    };
    const Case cases[] = {
        {"the lock file itself", "table.lock",
         [&] {
             zvplat::FileLock lock(dir.path() + "/table.lock");
             EXPECT_EQ(lock.errorCode(), ELOOP);
             return lock.isLocked();
         }},
        {"the desktop's lock", "desktop.lock",
         [&] {
             bool isRun = false;
             zvplat::withDeskLock("desktop", [&] { isRun = true; });
             EXPECT_TRUE(isRun) << "the step runs under the process's own lock";
             return false;
         }},
        {"an appended desk file", "journal", [] { return zvplat::appendDeskFile("journal", "x\n"); }},
    };
    zvplat::setDesktopDir(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string link = dir.path() + "/" + c.mFile;
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_FALSE(c.mOpen());
        EXPECT_NE(::access(target.c_str(), F_OK), 0) << "created through the link";
        ::unlink(link.c_str());
    }
    zvplat::setDesktopDir("");
}

}  // namespace
