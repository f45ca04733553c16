// The real zv_daemon's private folders (the desktop, the device bus) removed
// under it while it runs: a folder removed, or removed and made anew by the
// user, is taken up again, with the daemon's window, message socket and tray
// icon published there again; a folder of another user's or a link in its
// place ends the daemon with the reason, said once.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"
#include "windows.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t FOLDER_STRANGER = 1234;

enum class Folder { DESKTOP, BUS };

struct FolderCase {
    const char *name;
    Folder folder;
    // What happens to the folder at path; false: it cannot be done here.
    std::function<bool(const std::string &path)> change;
    bool isTakenUp;
    // Part of the reason the daemon gives when it stops.
    const char *reason;
};

void PrintTo(const FolderCase &c, std::ostream *out) {
    *out << c.name;
}

// Whether the process holds the folder open: it takes its folders on first
// use, which for the device bus is its first look for devices, after it
// serves clients. A folder changed before that is only refused, as at a
// start, not lost.
bool isHeldBy(pid_t pid, const std::string &path) {
    std::error_code ec;
    const fs::path want = fs::weakly_canonical(path, ec);
    for (const auto &entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(entry.path(), linkEc) == want)
            return true;
    }
    return false;
}

// Removed whole. A file that the daemon writes into the folder meanwhile
// makes one try fail with the folder still there, so the next try removes
// the same folder: it is removed once, never one made anew.
bool removeFolder(const std::string &path) {
    for (int tries = 0; tries < 100; ++tries) {
        std::error_code ec;
        fs::remove_all(path, ec);
        struct stat st {};
        if (!ec && ::lstat(path.c_str(), &st) != 0)
            return true;
    }
    return false;
}

// What was made at made takes the folder's place in one step, and the
// folder (now at made) is removed: the name is never empty, so the daemon
// cannot make the folder anew before the replacement stands there.
bool putInPlace(const std::string &path, const std::string &made) {
    return ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0 &&
           removeFolder(made);
}

// The folder replaced by a folder of the stranger's.
bool replaceByStrangers(const std::string &path) {
    const std::string theirs = path + ".theirs";
    return ::geteuid() == 0 && ::mkdir(theirs.c_str(), 0700) == 0 &&
           ::chown(theirs.c_str(), FOLDER_STRANGER, FOLDER_STRANGER) == 0 &&
           putInPlace(path, theirs);
}

const FolderCase kFolderCases[] = {
    {"DesktopRemoved", Folder::DESKTOP, removeFolder, true, ""},
    {"DesktopRemovedAndMadeAnewByTheUser", Folder::DESKTOP,
     [](const std::string &path) {
         return ::mkdir((path + ".anew").c_str(), 0700) == 0 && putInPlace(path, path + ".anew");
     },
     true, ""},
    {"DesktopReplacedByAFolderOfAnotherUser", Folder::DESKTOP,
     replaceByStrangers,
     false, "is not a folder of this user."},
    {"DesktopReplacedByALink", Folder::DESKTOP,
     [](const std::string &path) {
         return ::mkdir((path + ".elsewhere").c_str(), 0700) == 0 &&
                ::symlink((path + ".elsewhere").c_str(), (path + ".link").c_str()) == 0 &&
                putInPlace(path, path + ".link");
     },
     false, "is not a folder of this user."},
    {"BusRemoved", Folder::BUS, removeFolder, true, ""},
    {"BusRemovedAndMadeAnewByTheUser", Folder::BUS,
     [](const std::string &path) {
         return ::mkdir((path + ".anew").c_str(), 0700) == 0 && putInPlace(path, path + ".anew");
     },
     true, ""},
    {"BusReplacedByAFolderOfAnotherUser", Folder::BUS,
     replaceByStrangers,
     false, "is not a folder of this user."},
};

class ProgramFolderTest : public ::testing::TestWithParam<FolderCase> {
protected:
    ProgramFolderTest() { zvplat::resetDesktop(); }
    ~ProgramFolderTest() override {
        mDaemon.reset();
        zvplat::resetDesktop();
    }

    static HWND daemonWindow() { return FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr); }
    // The daemon's entries in the desktop folder as this process sees it
    // now (its own view of the folder taken anew).
    bool isDaemonPublished() {
        zvplat::resetDesktop();
        const std::string sockPrefix = "sock." + std::to_string(mDaemon->mPid) + ".";
        const std::vector<std::string> names = zvtest::listDir(mProfile.desktopDir());
        const bool isSocket = std::any_of(names.begin(), names.end(), [&](const std::string &n) {
            return n.rfind(sockPrefix, 0) == 0;
        });
        bool isIcon = false;
        for (const zvplat::TrayIconState &icon : zvplat::trayIcons())
            isIcon = isIcon || icon.pid == mDaemon->mPid;
        return isSocket && isIcon && daemonWindow() != nullptr;
    }

    zvtest::DaemonProfile mProfile{"zv_program_folders"};
    zvtest::TempDir mOut{"zv_program_folders_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
};

TEST_P(ProgramFolderTest, RemovedFolderIsTakenUpAgainOrTheDaemonStopsWithTheReason) {
    const FolderCase &c = GetParam();
    mDaemon = std::make_unique<zvtest::ProgramProcess>(
        ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
    ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
    ASSERT_TRUE(zvtest::waitFor([&] { return isDaemonPublished(); }));
    const HWND before = daemonWindow();
    const std::string path = c.folder == Folder::DESKTOP ? mProfile.desktopDir()
                                                          : mProfile.busDir();
    ASSERT_TRUE(zvtest::waitFor([&] { return isHeldBy(mDaemon->mPid, path); })) << path;
    if (!c.change(path))
        GTEST_SKIP() << "this case cannot be made by this user";

    if (c.isTakenUp) {
        ASSERT_TRUE(zvtest::waitFor([&] {
            struct stat st {};
            return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                   st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
        })) << path;
        // Found again as it was: the same window, its socket and its icon.
        EXPECT_TRUE(zvtest::waitFor([&] { return isDaemonPublished(); }))
            << zvtest::listDir(mProfile.desktopDir()).size() << " entries";
        EXPECT_EQ(daemonWindow(), before);
        // Said once, by the pass that took it up.
        const std::string takenUp = "folder '" + path + "' was removed and has been taken up again.";
        EXPECT_TRUE(zvtest::waitFor([&] { return mProfile.countInLog(takenUp) > 0; }))
            << mProfile.logText();
        EXPECT_EQ(mProfile.countInLog(takenUp), 1);
        EXPECT_TRUE(mDaemon->isRunning()) << mDaemon->stderrText();
        EXPECT_EQ(mProfile.countInLog("The daemon cannot go on"), 0);
        return;
    }
    const int exitCode = mDaemon->waitForExit();
    const std::string log = mProfile.logText();
    EXPECT_EQ(exitCode, 1) << mDaemon->stderrText()
                           << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    const std::string err = mDaemon->stderrText();
    const std::string named = "'" + path + "' ";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // Said once, however many passes saw it.
    EXPECT_EQ(mProfile.countInLog("The daemon cannot go on without it and stops."), 1);
    EXPECT_EQ(mProfile.countInLog(named), 1) << mProfile.logText();
    // What stands at the name is left as it was.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
