// Private folders removed under the running process and taken up again by
// the checking pass: each on the path it was given out on, its publishers
// told once, and never on another folder's path, also when another role
// takes its folder for the first time while the removed one is gone. Its own
// program: the pass looks at every role this process has ever asked for.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zvplat/private_folders.h"
#include "zvplat/user_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Whether the path given out leads to the folder at path.
bool isSameFolder(const std::string &given, const std::string &path) {
    struct stat a {}, b {};
    return ::stat(given.c_str(), &a) == 0 && ::lstat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The paths the publishers were told of, in order (hooks stay for good).
std::vector<std::string> &toldPaths() {
    static std::vector<std::string> told;
    static const bool isHooked = [] {
        zvplat::addFolderRetakenHook([](const std::string &path) { toldPaths().push_back(path); });
        return true;
    }();
    (void)isHooked;
    return told;
}

struct TakeUpCase {
    const char *name;
    // What happens while the folder is gone, before the checking pass.
    enum class Meanwhile { NOTHING, OTHER_FOLDER_TAKEN_FIRST, FOLDER_ASKED_FOR } meanwhile;
};

void PrintTo(const TakeUpCase &c, std::ostream *out) {
    *out << c.name;
}

const TakeUpCase kTakeUpCases[] = {
    {"Alone", TakeUpCase::Meanwhile::NOTHING},
    {"WhileAnotherRoleTakesItsFolderFirst", TakeUpCase::Meanwhile::OTHER_FOLDER_TAKEN_FIRST},
    {"AfterAnotherThreadAskedForItFirst", TakeUpCase::Meanwhile::FOLDER_ASKED_FOR},
};

// The folders of every case stay until the program ends: a folder that a
// role still asks for and that is gone would be taken up by a later pass.
class TakeUpFolders : public ::testing::Test {
protected:
    static std::string folder(const std::string &name) {
        static const zvtest::TempDir dir("folder_takeup");
        return dir / name;
    }
};

class FolderTakeUpTest : public TakeUpFolders,
                         public ::testing::WithParamInterface<TakeUpCase> {};

TEST_P(FolderTakeUpTest, RemovedFolderIsTakenUpOnItsPathAndToldOnce) {
    const TakeUpCase &c = GetParam();
    const std::string removed = folder(std::string(c.name) + ".desktop");
    const std::string other = folder(std::string(c.name) + ".bus");
    const std::string removedRole = std::string("Removed ") + c.name;
    const std::string otherRole = std::string("Other ") + c.name;
    toldPaths().clear();
    const std::string given = zvplat::usablePrivateFolder(removed, removedRole);
    ASSERT_TRUE(isSameFolder(given, removed));
    ASSERT_EQ(::rmdir(removed.c_str()), 0);

    std::string otherGiven;
    if (c.meanwhile == TakeUpCase::Meanwhile::OTHER_FOLDER_TAKEN_FIRST) {
        otherGiven = zvplat::usablePrivateFolder(other, otherRole);
        ASSERT_TRUE(isSameFolder(otherGiven, other));
        EXPECT_NE(otherGiven, given);
    }
    if (c.meanwhile == TakeUpCase::Meanwhile::FOLDER_ASKED_FOR) {
        EXPECT_EQ(zvplat::usablePrivateFolder(removed, removedRole), given);
    }
    std::vector<std::string> takenUp;
    EXPECT_EQ(zvplat::keepPrivateFolders(&takenUp), "");

    // Made anew at its name and reached on the path given out before.
    EXPECT_TRUE(isSameFolder(given, removed));
    EXPECT_EQ(zvplat::usablePrivateFolder(removed, removedRole), given);
    EXPECT_EQ(toldPaths(), std::vector<std::string>{given});
    EXPECT_EQ(takenUp, std::vector<std::string>{removedRole + " folder '" + removed + "'"});
    if (!otherGiven.empty()) {
        EXPECT_TRUE(isSameFolder(otherGiven, other));
    }
    // Told once: a later pass finds nothing new.
    takenUp.clear();
    EXPECT_EQ(zvplat::keepPrivateFolders(&takenUp), "");
    EXPECT_TRUE(takenUp.empty());
    EXPECT_EQ(toldPaths().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderTakeUpTest, ::testing::ValuesIn(kTakeUpCases),
                         [](const ::testing::TestParamInfo<TakeUpCase> &info) {
                             return std::string(info.param.name);
                         });

// A folder that no role asks for any more gives its number up to the next
// folder taken: a process that moves from folder to folder does not hold a
// descriptor for each.
TEST_F(TakeUpFolders, FolderNoLongerAskedForGivesItsNumberToTheNext) {
    const std::string first = folder("first");
    const std::string given = zvplat::usablePrivateFolder(first, "Moving");
    ASSERT_TRUE(isSameFolder(given, first));
    ASSERT_EQ(::rmdir(first.c_str()), 0);
    const std::string second = folder("second");
    EXPECT_EQ(zvplat::usablePrivateFolder(second, "Moving"), given);
    EXPECT_TRUE(isSameFolder(given, second));
    std::vector<std::string> takenUp;
    EXPECT_EQ(zvplat::keepPrivateFolders(&takenUp), "");
    EXPECT_TRUE(takenUp.empty());
}

}  // namespace
