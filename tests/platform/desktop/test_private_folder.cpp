// The private folders (device bus, desktop): a folder of this user's own
// that nobody else may write to is used as it is, a missing one is made with
// its parents, and anything else at the path (a link, a file, another user's
// folder, one that others may write to) is refused, however often it is
// asked for. A folder once checked is the one used, whatever another user
// who may write in a parent does to its name afterwards.
#include <gtest/gtest.h>

#include "file_util.h"
#include "ftd2xx.h"
#include "open_watch.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "zvplat/desk_files.h"
#include "zvplat/desktop_control.h"
#include "zvplat/ftdi_control.h"
#include "zvplat/user_folder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace {

struct FolderCase {
    const char *name;
    // Prepares the path in the test's folder; false: the case cannot be
    // made here (another user's folder without the right to give it away).
    std::function<bool(const zvtest::TempDir &, const std::string &)> prepare;
    bool isUsable;
};

void PrintTo(const FolderCase &c, std::ostream *out) {
    *out << c.name;
}

bool makeFolder(const std::string &path) {
    return ::mkdir(path.c_str(), 0700) == 0;
}

// The folder asked for is <test folder>/a/b/c; every case but the first
// makes its parents first.
bool makeParents(const zvtest::TempDir &dir) {
    return makeFolder(dir / "a") && makeFolder(dir / "a/b");
}

const FolderCase kFolderCases[] = {
    {"MissingWithItsParents", [](const zvtest::TempDir &, const std::string &) { return true; },
     true},
    {"OwnFolder",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && makeFolder(path);
     },
     true},
    {"LinkToOwnFolder",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && makeFolder(dir / "real") &&
                ::symlink((dir / "real").c_str(), path.c_str()) == 0;
     },
     false},
    {"File",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && std::ofstream(path).good();
     },
     false},
    {"OwnFolderEveryoneMayWriteToWithTheStickyBit",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && makeFolder(path) && ::chmod(path.c_str(), 01777) == 0;
     },
     false},
    {"OwnFolderTheGroupMayWriteTo",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && makeFolder(path) && ::chmod(path.c_str(), 0775) == 0;
     },
     false},
    {"OwnFolderOthersMayOnlyRead",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return makeParents(dir) && makeFolder(path) && ::chmod(path.c_str(), 0755) == 0;
     },
     true},
    {"AnotherUsersFolder",
     [](const zvtest::TempDir &dir, const std::string &path) {
         return ::getuid() == 0 && makeParents(dir) && makeFolder(path) &&
                ::chown(path.c_str(), 65534, 65534) == 0;
     },
     false},
};

// Whether the path given out leads to the folder at path.
bool isSameFolder(const std::string &given, const std::string &path) {
    struct stat a {}, b {};
    return ::stat(given.c_str(), &a) == 0 && ::lstat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PrivateFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolderTest, OwnFolderUsedOthersRefusedOnEveryLook) {
    const FolderCase &c = GetParam();
    zvtest::TempDir dir("private_folder");
    const std::string path = dir / "a/b/c";
    if (!c.prepare(dir, path))
        GTEST_SKIP() << "this case cannot be made by this user";
    struct stat before {};
    const bool isThere = ::lstat(path.c_str(), &before) == 0;
    // The first look and the later ones (the checking pass asks every time),
    // given directly and named by an environment variable.
    zvtest::ScopedEnv named("ZV_TEST_PRIVATE_DIR", path.c_str());
    for (int look = 0; look < 3; ++look) {
        for (const std::string &given :
             {zvplat::usablePrivateFolder(path, "Test"),
              zvplat::privateUserFolder("ZV_TEST_PRIVATE_DIR", "unused", "Test")}) {
            SCOPED_TRACE("look " + std::to_string(look) + ": '" + given + "'");
            EXPECT_EQ(given.empty(), !c.isUsable);
            if (c.isUsable) {
                EXPECT_TRUE(isSameFolder(given, path));
            }
        }
    }
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (c.isUsable) {
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 022, 0u);
        if (!isThere) {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    } else {
        // What was there is left as it was.
        ASSERT_TRUE(isThere);
        EXPECT_EQ(st.st_mode, before.st_mode);
        EXPECT_EQ(st.st_uid, before.st_uid);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

// --- a parent that another user may write to ---------------------------

constexpr uid_t STRANGER = 1234;

// Runs step in a child process of the stranger (as this user where this
// process may not change its user); whether it succeeded.
bool asStranger(const std::function<bool()> &step) {
    if (::geteuid() != 0)
        return step();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool isDone = ::setresgid(STRANGER, STRANGER, STRANGER) == 0 &&
                            ::setresuid(STRANGER, STRANGER, STRANGER) == 0 && step();
        ::_exit(isDone ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// One private folder as its users hold it: taken into use (before the swap)
// and used again (after it), each step leaving a file of its own.
struct SwapCase {
    const char *name;
    std::function<void(const std::string &dir)> take;
    std::function<void()> use;
    // Entries that use() leaves in the folder.
    std::vector<std::string> left;
    std::function<void()> forget;
};

void PrintTo(const SwapCase &c, std::ostream *out) {
    *out << c.name;
}

const SwapCase kSwapCases[] = {
    {"Desktop",
     [](const std::string &dir) {
         zvplat::resetDesktop();
         zvplat::setDesktopDir(dir);
         RegisterWindowMessageA("before the swap");
     },
     [] {
         RegisterWindowMessageA("after the swap");
         zvplat::withDeskLock("probe", [] {
             zvplat::writeDeskFile("probe", "1\n");
             zvplat::appendDeskFile("probe", "2\n");
         });
         EXPECT_EQ(zvplat::readDeskFile("probe"), "1\n2\n");
     },
     {"messages", "probe", "probe.lock"},
     [] {
         zvplat::setDesktopDir("");
         zvplat::resetDesktop();
     }},
    {"DeviceBus",
     [](const std::string &dir) {
         zvplat::setFtdiBusDir(dir);
         DWORD n = 99;
         EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
         EXPECT_EQ(n, 0u);
     },
     [] {
         zvplat::FtdiDeviceEndpoint device([](const zvplat::FtdiHostEvent &) {});
         zvplat::FtdiDeviceInfo info;
         info.serialNumber = "ZVSWAP1";
         device.plug(info);
         DWORD n = 0;
         EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
         EXPECT_EQ(n, 1u);
         FT_HANDLE h = nullptr;
         char serial[] = "ZVSWAP1";
         ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
         EXPECT_EQ(FT_Close(h), FT_OK);
     },
     {".lock"},
     [] { zvplat::setFtdiBusDir(""); }},
};

class ParentSwapTest : public ::testing::TestWithParam<SwapCase> {};

// The folder lies in a folder of another user's. After it was taken into
// use, that user renames it and puts a link to a folder of theirs in its
// place: everything goes on in the folder that was checked, and nothing is
// opened or made in the stranger's.
TEST_P(ParentSwapTest, RenamedFolderKeepsBeingUsedAndTheStrangersGetsNothing) {
    const SwapCase &c = GetParam();
    zvtest::TempDir root("parent_swap");
    const std::string parent = root / "shared";
    const std::string theirs = root / "theirs";
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(parent.c_str(), STRANGER, STRANGER), 0);
        ASSERT_EQ(::chown(theirs.c_str(), STRANGER, STRANGER), 0);
    }
    const std::string dir = parent + "/private";
    c.take(dir);

    ASSERT_TRUE(asStranger([&] {
        return ::rename(dir.c_str(), (dir + ".real").c_str()) == 0 &&
               ::symlink(theirs.c_str(), dir.c_str()) == 0;
    }));
    zvtest::OpenWatch watch(theirs);
    ASSERT_TRUE(watch.isWatching());
    c.use();

    EXPECT_EQ(watch.events(), 0);
    EXPECT_TRUE(zvtest::listDir(theirs).empty());
    const std::vector<std::string> real = zvtest::listDir(dir + ".real");
    for (const std::string &name : c.left)
        EXPECT_NE(std::find(real.begin(), real.end(), name), real.end()) << name;
    c.forget();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParentSwapTest, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
