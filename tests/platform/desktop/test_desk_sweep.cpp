// What ended programs leave in the desktop folder is swept away, and nothing
// of a living one: programs killed after they came to the desktop, a socket
// whose program died before it published any window, and temporary files of
// writes that never finished, each judged by what every process can see of
// its writer (the hold on its list or on its temporary file, a socket bound
// or not), never by the process id in a file's name.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "desk_leftovers.h"
#include "file_util.h"
#include "peer_process.h"
#include "zvplat/desk_sweep.h"
#include "zvplat/file_replace.h"
#include "zvplat/user_folder.h"

namespace {

// A file's modification time set seconds back from now.
void ageBy(const std::string &path, long seconds) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class DeskSweepTest : public zvtest::DesktopTest {};

TEST_F(DeskSweepTest, EndedProgramsLeftoversGoAndLivingProgramsFilesStay) {
    // This process on the desktop, with the folder's tables.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "SweepTestClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND own = CreateWindowExA(0, "SweepTestClass", "own", WS_VISIBLE, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    const std::string dir = zvplat::desktopDir();
    ASSERT_FALSE(dir.empty());

    // A program that stays, and its files.
    zvtest::PeerProcess living(ZV_DESKTOP_PEER, {});
    ASSERT_NE(living.readLineStartingWith("READY "), "");
    ASSERT_NE(living.ask("window Kept Kept", "HWND "), "");
    // Writes that go on: each writer holds its temporary file, however long
    // the sweep comes after.
    const std::string livingTemp = "zorder.zvtmp." + std::to_string(living.pid()) + ".7";
    zvtest::writeFile(dir + "/" + livingTemp, "1\n");
    const std::string ownTemp = "foreground.zvtmp." + std::to_string(::getpid()) + ".9";
    zvtest::writeFile(dir + "/" + ownTemp, "1\n");
    std::vector<int> writingFds;
    for (const std::string &name : {livingTemp, ownTemp}) {
        writingFds.push_back(::open((dir + "/" + name).c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(writingFds.back(), 0);
        ASSERT_TRUE(zvplat::takeHold(writingFds.back()));
        ageBy(dir + "/" + name, 3600);
    }
    // A write that still goes on holds its file, however old the file and
    // whatever process id its name says (a writer in another process
    // namespace has ids that name no process here).
    const std::string heldTemp = dir + "/zorder.zvtmp." + std::to_string(zvtest::endedPid()) + ".8";
    zvtest::writeFile(heldTemp, "");
    const int heldFd = ::open(heldTemp.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_TRUE(zvplat::takeHold(heldFd));
    ageBy(heldTemp, 3600);
    const pid_t deadPid = zvtest::endedPid();
    // Bound, whatever its name says: something still receives on it.
    const std::string boundSock = "sock." + std::to_string(deadPid) + ".11";
    const int boundFd = zvtest::bindDatagramAt(dir + "/" + boundSock);
    const std::set<std::string> before = zvtest::entriesOf(dir);

    // Programs killed on the desktop: their lists and sockets stay behind.
    std::vector<std::unique_ptr<zvtest::PeerProcess>> killed;
    // All on the desktop before any is killed: each newcomer would clear
    // what the one before left.
    for (int i = 0; i < 3; ++i) {
        killed.push_back(
            std::make_unique<zvtest::PeerProcess>(ZV_DESKTOP_PEER, std::vector<std::string>{}));
        ASSERT_NE(killed.back()->readLineStartingWith("READY "), "");
    }
    for (auto &peer : killed)
        peer->kill();
    // A program that died before it published a window: its socket alone.
    ::close(zvtest::bindDatagramAt(dir + "/sock." + std::to_string(deadPid) + ".12"));
    // Writes cut off, held by nobody since: by a process that has ended, and
    // by one whose id a later process (the living one) has been given since.
    const std::string cutTemp = dir + "/handles.zvtmp." + std::to_string(deadPid) + ".3";
    zvtest::writeFile(cutTemp, "65552\n");
    ageBy(cutTemp, 60);
    const std::string reusedTemp =
        dir + "/windows.1.2.zvtmp." + std::to_string(living.pid()) + ".4";
    zvtest::writeFile(reusedTemp, "P\t1\t2\n");
    ageBy(reusedTemp, 3600);
    const std::set<std::string> left = zvtest::entriesOf(dir);
    ASSERT_EQ(left.size(), before.size() + 3 * 2 + 3) << ::testing::PrintToString(left);

    EXPECT_GT(zvplat::sweepDesktopFolder(), 0);
    EXPECT_EQ(zvtest::entriesOf(dir), before);
    // A sweep with nothing left to take takes nothing.
    EXPECT_EQ(zvplat::sweepDesktopFolder(), 0);
    EXPECT_EQ(zvtest::entriesOf(dir), before);

    // The living program still answers on the desktop.
    EXPECT_EQ(living.ask("fg", "FG ").empty(), false);
    ::close(boundFd);
    ::close(heldFd);
    for (int fd : writingFds)
        ::close(fd);
    DestroyWindow(own);
}

// A program killed while a child it forked (a worker without exec) lives
// on: the child holds nothing of the program's, so its files are swept as
// any ended program's are.
TEST_F(DeskSweepTest, AChildForkedByAnEndedProgramKeepsNothingOfItsOn) {
    zvtest::PeerProcess peer(ZV_DESKTOP_PEER, {});
    ASSERT_NE(peer.readLineStartingWith("READY "), "");
    const std::string dir = zvplat::desktopDir();
    ASSERT_NE(peer.ask("window Kept Kept", "HWND "), "");
    const std::string forked = peer.ask("fork", "FORKED ");
    ASSERT_NE(forked, "");
    const pid_t child = static_cast<pid_t>(std::stol(forked));
    ASSERT_GT(child, 0);
    const std::string peerName = "." + std::to_string(peer.pid()) + ".";
    peer.kill();
    ASSERT_EQ(::kill(child, 0), 0) << "the forked child lives on";

    zvplat::sweepDesktopFolder();
    for (const std::string &name : zvtest::entriesOf(dir)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find(peerName), std::string::npos);
    }
    ::kill(child, SIGKILL);
}

// The next program that comes to the desktop clears what an ended one left,
// without any sweep asked for.
TEST_F(DeskSweepTest, TheNextProgramOnTheDesktopClearsWhatEndedOnesLeft) {
    zvtest::PeerProcess first(ZV_DESKTOP_PEER, {});
    ASSERT_NE(first.readLineStartingWith("READY "), "");
    const std::string dir = zvplat::desktopDir();
    const std::set<std::string> withFirst = zvtest::entriesOf(dir);
    first.kill();
    const pid_t deadPid = zvtest::endedPid();
    const std::string cutTemp = dir + "/zorder.zvtmp." + std::to_string(deadPid) + ".1";
    zvtest::writeFile(cutTemp, "");
    ageBy(cutTemp, 60);
    ASSERT_EQ(zvtest::entriesOf(dir).size(), withFirst.size() + 1);

    zvtest::PeerProcess next(ZV_DESKTOP_PEER, {});
    ASSERT_NE(next.readLineStartingWith("READY "), "");
    const std::set<std::string> after = zvtest::entriesOf(dir);
    const std::string firstName = "." + std::to_string(first.pid()) + ".";
    for (const std::string &name : after) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find(firstName), std::string::npos);
        EXPECT_EQ(name.find(".zvtmp."), std::string::npos);
    }
    EXPECT_EQ(after.size(), withFirst.size());
}

}  // namespace
