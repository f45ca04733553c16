// Two processes on one desktop: the helper program owns windows, this test
// finds them, registers the same names, posts and sends to them.
#include <windows.h>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "peer_process.h"
#include "wait.h"
#include "zvplat/desk_keep.h"
#include "zvplat/desktop_control.h"
#include "zvplat/user_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

UINT gCommandEvent = 0;
std::mutex gGotMutex;
std::vector<std::pair<WPARAM, LPARAM>> gGot;

LRESULT CALLBACK clientProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == gCommandEvent && gCommandEvent != 0) {
        std::lock_guard<std::mutex> lock(gGotMutex);
        gGot.emplace_back(wParam, lParam);
        return static_cast<LRESULT>(wParam * 100);
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

HWND toHwnd(const std::string &number) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoul(number)));
}

unsigned long numberOf(HWND h) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h));
}

class CrossProcessTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        gGot.clear();
        ASSERT_NE(mPeer.readLineStartingWith("READY "), "");
        mPeerWindow =
            toHwnd(mPeer.ask("window MAGELLAN_3D_CONTROLLER Magellan 3D Controller", "HWND "));
        ASSERT_NE(mPeerWindow, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = clientProc;
        wc.lpszClassName = "LegacyClient";
        ASSERT_NE(RegisterClassA(&wc), 0);
        mClient = CreateWindowExA(0, "LegacyClient", "client", WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(mClient, nullptr);
    }

    // Serves this thread's queue until cond holds.
    bool pumpUntil(const std::function<bool()> &cond) {
        return zvtest::waitFor([&] {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            return cond();
        });
    }

    zvtest::PeerProcess mPeer{ZV_DESKTOP_PEER, {}};
    HWND mPeerWindow = nullptr;
    HWND mClient = nullptr;
};

TEST_F(CrossProcessTest, FindsRegistersPostsAndSendsToTheOtherProcessWindow) {
    // The other process registers another name first: ids still agree by name.
    std::string motion = mPeer.ask("register MotionEvent", "ID ");
    gCommandEvent = RegisterWindowMessageA("CommandEvent");
    EXPECT_EQ(mPeer.ask("register CommandEvent", "ID "), std::to_string(gCommandEvent));
    EXPECT_EQ(std::to_string(RegisterWindowMessageA("MotionEvent")), motion);

    HWND found = FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr);
    ASSERT_EQ(found, mPeerWindow);
    EXPECT_EQ(numberOf(found) >> 32, 0u);  // fits a 32-bit lParam
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(found, &pid), 0u);
    EXPECT_EQ(pid, DWORD(mPeer.pid()));
    char title[64];
    GetWindowTextA(found, title, sizeof title);
    EXPECT_STREQ(title, "Magellan 3D Controller");

    // Posted: the window procedure posts back to the handle in lParam.
    ASSERT_TRUE(PostMessageA(found, gCommandEvent, 27695, static_cast<LPARAM>(numberOf(mClient))));
    EXPECT_EQ(mPeer.readLineStartingWith("GOT "), "GOT 27695 " + std::to_string(numberOf(mClient)));
    ASSERT_TRUE(pumpUntil([] {
        std::lock_guard<std::mutex> lock(gGotMutex);
        return !gGot.empty();
    }));
    EXPECT_EQ(gGot.front(), std::make_pair(WPARAM(1), static_cast<LPARAM>(numberOf(found))));

    // Sent: the caller gets the procedure's result.
    EXPECT_EQ(SendMessageA(found, gCommandEvent, 5, 0), 57);
    // Sent while the other side sends back: this thread serves it meanwhile.
    EXPECT_EQ(SendMessageA(found, gCommandEvent, 2, static_cast<LPARAM>(numberOf(mClient))), 301);
}

TEST_F(CrossProcessTest, ForegroundSetInOneProcessIsSeenInTheOther) {
    EXPECT_EQ(mPeer.ask("foreground " + std::to_string(numberOf(mPeerWindow)), ""), "OK");
    EXPECT_EQ(GetForegroundWindow(), mPeerWindow);
    ASSERT_TRUE(SetForegroundWindow(mClient));
    EXPECT_EQ(mPeer.ask("fg", "FG "), std::to_string(numberOf(mClient)));
    EXPECT_EQ(mPeer.ask("find LegacyClient", "FOUND "), std::to_string(numberOf(mClient)));
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), mClient);
    ASSERT_TRUE(SetForegroundWindow(mPeerWindow));
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), mPeerWindow);
}

// The desktop folder's time set an hour back: to its readers it has been
// quiet for long, so what they read from it may be kept.
void ageDesktopFolder() {
    struct stat st {};
    ASSERT_EQ(::stat(zvplat::desktopDir().c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, zvplat::desktopDir().c_str(), times, 0), 0);
}

// A reader that looks often (the daemon's checking pass) keeps what it read
// from a quiet desktop; a change made then by another process, and the end
// of the process in front, must still be seen at the next look.
TEST_F(CrossProcessTest, ChangesOfAQuietDesktopAreSeenAtTheNextLook) {
    HWND second = toHwnd(mPeer.ask("window Second Second", "HWND "));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mPeer.ask("foreground " + std::to_string(numberOf(mPeerWindow)), ""), "OK");
    ageDesktopFolder();
    EXPECT_EQ(GetForegroundWindow(), mPeerWindow);
    EXPECT_EQ(GetForegroundWindow(), mPeerWindow);

    EXPECT_EQ(mPeer.ask("foreground " + std::to_string(numberOf(second)), ""), "OK");
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(FindWindowA("Second", nullptr), second);

    ageDesktopFolder();
    EXPECT_EQ(GetForegroundWindow(), second);
    // Killed: its files stay and the folder does not change.
    mPeer.kill();
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(FindWindowA("Second", nullptr), nullptr);
}

TEST_F(CrossProcessTest, WindowsOfAnEndedProcessAreGoneAndASendToThemGivesZero) {
    gCommandEvent = RegisterWindowMessageA("CommandEvent");
    mPeer.ask("register CommandEvent", "ID ");
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = SendMessageA(mPeerWindow, gCommandEvent, 9, 0); });
    EXPECT_NE(mPeer.readLineStartingWith("HANGING"), "");
    // Killed: it cannot remove its entries; they must count for nothing.
    mPeer.kill();
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(mPeerWindow));
    EXPECT_FALSE(PostMessageA(mPeerWindow, gCommandEvent, 0, 0));
}

// A call that names one window of another process asks only after that
// window's owner, so that its cost does not grow with the processes of the
// desktop (a daemon posts motion to each of a hundred programs' windows):
// lists that ended processes left behind are cleared by the next look at the
// whole desktop, not by such a call.
TEST_F(CrossProcessTest, ACallNamingOneWindowAsksOnlyAfterThatWindowsOwner) {
    gCommandEvent = RegisterWindowMessageA("CommandEvent");
    mPeer.ask("register CommandEvent", "ID ");
    // The id of a process that has ended: a child, reaped.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    constexpr int LEFT = 50;
    auto leftLists = [&] {
        int count = 0;
        for (int i = 1; i <= LEFT; ++i)
            count += std::filesystem::exists(mProfile.desktopDir() + "/windows." +
                                             std::to_string(ended) + "." + std::to_string(i));
        return count;
    };
    for (int i = 1; i <= LEFT; ++i) {
        std::ofstream list(mProfile.desktopDir() + "/windows." + std::to_string(ended) + "." +
                           std::to_string(i));
        list << "P\t" << ended << "\t12345\n";
    }
    ASSERT_EQ(leftLists(), LEFT);

    struct Call {
        const char *mName;
        std::function<bool()> mRun;
    };
    const Call calls[] = {
        {"post",
         [&] {
             return PostMessageA(mPeerWindow, gCommandEvent, 41, 0) &&
                    mPeer.readLineStartingWith("GOT ") == "GOT 41 0";
         }},
        {"send", [&] { return SendMessageA(mPeerWindow, gCommandEvent, 5, 0) == 57; }},
        {"IsWindow", [&] { return IsWindow(mPeerWindow) != FALSE; }},
    };
    for (const Call &call : calls) {
        SCOPED_TRACE(call.mName);
        EXPECT_TRUE(call.mRun());
        EXPECT_EQ(leftLists(), LEFT);
    }
    // A look at the whole desktop clears them.
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), mPeerWindow);
    EXPECT_EQ(leftLists(), 0);
}

// A look at another process that fails for want of a descriptor (a busy
// daemon with a window per program) says nothing of that process's life:
// its window stays, and its files are not removed as an ended process's are.
TEST_F(CrossProcessTest, AFailedLookNeverTakesALivingProcessesWindowForGone) {
    gCommandEvent = RegisterWindowMessageA("CommandEvent");
    mPeer.ask("register CommandEvent", "ID ");
    ASSERT_TRUE(IsWindow(mPeerWindow));
    // No descriptor left to this process while it looks.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool isThere = IsWindow(mPeerWindow) != FALSE;
    ::setrlimit(RLIMIT_NOFILE, &before);
    if (probe >= 0)
        ::close(probe);
    EXPECT_LT(probe, 0) << "the look was not made without descriptors";
    EXPECT_TRUE(isThere);
    // Its files are where they were: the whole desktop lists it, and a post
    // reaches it.
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), mPeerWindow);
    EXPECT_TRUE(PostMessageA(mPeerWindow, gCommandEvent, 41, 0));
    EXPECT_EQ(mPeer.readLineStartingWith("GOT "), "GOT 41 0");
}

// A process that takes no messages (stopped in a debugger) fills what its
// socket holds; a post to its window then fails at once with the quota
// error, as a post to a full queue does, and does not wait for room.
TEST_F(CrossProcessTest, APostToAStoppedProcessFailsWithTheQuotaErrorOnceItsQueueIsFull) {
    ASSERT_EQ(::kill(mPeer.pid(), SIGSTOP), 0);
    DWORD error = 0;
    int posted = 0;
    for (; posted < 100000; ++posted) {
        if (!PostMessageA(mPeerWindow, WM_APP, 0, 0)) {
            error = GetLastError();
            break;
        }
    }
    ::kill(mPeer.pid(), SIGCONT);
    EXPECT_LT(posted, 100000);
    EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_QUOTA));
    // Running again, the process takes its messages and posts go in again.
    EXPECT_TRUE(zvtest::waitFor([&] { return PostMessageA(mPeerWindow, WM_APP, 0, 0) != FALSE; }));
}

TEST_F(CrossProcessTest, ShowAndMoveReachTheOwnerAndItsPublishedState) {
    ASSERT_TRUE(IsWindowVisible(mPeerWindow));
    ShowWindow(mPeerWindow, SW_MINIMIZE);
    EXPECT_TRUE(zvtest::waitFor([&] { return IsIconic(mPeerWindow) != FALSE; }));
    ShowWindow(mPeerWindow, SW_RESTORE);
    EXPECT_TRUE(zvtest::waitFor([&] { return IsIconic(mPeerWindow) == FALSE; }));
    ASSERT_TRUE(MoveWindow(mPeerWindow, 30, 40, 200, 100, TRUE));
    EXPECT_TRUE(zvtest::waitFor([&] {
        RECT r{};
        GetWindowRect(mPeerWindow, &r);
        return r.left == 30 && r.top == 40 && r.right == 230 && r.bottom == 140;
    }));
    EXPECT_FALSE(DestroyWindow(mPeerWindow));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// A kept window of a living process stays found and reachable while the
// desktop folder loses that process's files, in whichever order a removal
// takes them; once the process publishes its list again without the window
// (with other windows, or with none at all), it is gone although it is kept.
TEST_F(CrossProcessTest, AKeptWindowOutlivesItsFilesInAnyOrderButNotItsOwnList) {
    gCommandEvent = RegisterWindowMessageA("CommandEvent");
    for (const bool isListFirst : {true, false}) {
        SCOPED_TRACE(isListFirst ? "list first" : "socket first");
        zvtest::PeerProcess peer{ZV_DESKTOP_PEER, {}};
        const std::string ready = peer.readLineStartingWith("READY ");
        ASSERT_NE(ready, "");
        const std::string control = ready.substr(6);
        peer.ask("register CommandEvent", "ID ");
        const HWND window = toHwnd(peer.ask("window Kept kept", "HWND "));
        ASSERT_TRUE(zvplat::keepWindowReachable(window));
        // The peer's two files in the folder: its window list and its socket.
        std::string list, socket;
        const std::string tail = "." + std::to_string(peer.pid()) + ".";
        for (const auto &entry : std::filesystem::directory_iterator(mProfile.desktopDir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("windows" + tail, 0) == 0)
                list = entry.path().string();
            if (name.rfind("sock" + tail, 0) == 0)
                socket = entry.path().string();
        }
        ASSERT_NE(list, "");
        ASSERT_NE(socket, "");

        WPARAM count = 40;
        for (const std::string &path : isListFirst ? std::vector<std::string>{list, socket}
                                                   : std::vector<std::string>{socket, list}) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(std::filesystem::remove(path));
            EXPECT_TRUE(IsWindow(window));
            EXPECT_NE(GetWindow(window, GW_HWNDFIRST), nullptr);
            ASSERT_TRUE(PostMessageA(window, gCommandEvent, ++count, 0));
            EXPECT_EQ(peer.readLineStartingWith("GOT "), "GOT " + std::to_string(count) + " 0");
        }

        // Its process publishes a list without the window: the list speaks,
        // also when it is empty.
        peer.writeLine("destroy " + std::to_string(numberOf(window)) +
                       (isListFirst ? "" : " " + control));
        EXPECT_EQ(peer.readLineStartingWith("DESTROYED"), "DESTROYED");
        EXPECT_TRUE(zvtest::waitFor([&] { return IsWindow(window) == FALSE; }));
        EXPECT_EQ(GetWindow(window, GW_HWNDFIRST), nullptr);
        EXPECT_EQ(::kill(peer.pid(), 0), 0) << "the peer lives on";
        zvplat::forgetKeptWindow(window);
    }
}

}  // namespace
