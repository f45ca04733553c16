// The private folders (device bus, desktop): a folder of this user's own
// that nobody else may write to is used as it is, a missing one is made with
// its parents, and anything else at the path (a link, a file, another user's
// folder, one that others may write to) is refused, however often it is
// asked for.
#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_dir.h"
#include "zvplat/user_folder.h"

#include <sys/stat.h>
#include <unistd.h>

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
        EXPECT_EQ(zvplat::usablePrivateFolder(path, "Test"), c.isUsable ? path : "")
            << "look " << look;
        EXPECT_EQ(zvplat::privateUserFolder("ZV_TEST_PRIVATE_DIR", "unused", "Test"),
                  c.isUsable ? path : "")
            << "look " << look;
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

}  // namespace
