// The upgrader on a disk that takes nothing (a read-only folder, a full file
// system) or that fills during the upgrade, at whatever step: the cause is
// named, the folder is the one the upgrade started from (nothing moved aside,
// no defaults in its place, never files of two versions), the mark of the
// upgrade stays, and once the disk takes files again the next run ends as one
// run that nothing stopped.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_replace.h"
#include "file_util.h"
#include "ini_values.h"
#include "private_mounts.h"
#include "program_run.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "upgrader_support.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace upgrader_disk_test {

struct DiskRow {
    const char *mName;
    bool mIsFull;        // a full tmpfs, else a read-only folder
    const char *mCause;  // what the system calls it
    // What the box says of the backup, "<backup>" for its path: kept for the
    // next upgrade where the mark beside the folder could be written and the
    // steps' writes were refused; removed where not even the mark fitted
    // (no step ran, and the backup held the same files).
    const char *mBackupText;
};

void PrintTo(const DiskRow &r, std::ostream *out) {
    *out << r.mName;
}

class UpgraderDiskTest : public ::testing::TestWithParam<DiskRow> {
protected:
    void SetUp() override {
        if (!mMounts.isReady())
            GTEST_SKIP() << "no file system of the test's own can be mounted here: "
                         << mMounts.why();
        if (GetParam().mIsFull) {
            if (!mMounts.mountTmpfs(mMountDir.path(), 4096))
                GTEST_SKIP() << "no tmpfs can be mounted here: " << mMounts.why();
            mTmpDir = std::make_unique<zvtest::ScopedEnv>("TMPDIR", mMountDir.path().c_str());
        }
        mProfile = std::make_unique<zvtest::TempProfile>("zv_disk");
        fs::remove_all(folder());
        fs::copy(STEP_FIXTURES + "from_200", folder(), fs::copy_options::recursive);
    }
    void TearDown() override {
        fs::remove(mFiller);
        mProfile.reset();
    }

    std::string folder() const { return mProfile->settingsDir(); }
    std::string iniVersion() const {
        return zvtest::iniValue(zvtest::readFile(folder() + "/daemon.ini"), "PROGRAM", "version")
            .value_or("");
    }
    // Fills the file system of the profile up to its last byte.
    void fill() {
        mFiller = mProfile->dir() + "/filler";
        const int fd = ::open(mFiller.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    zvtest::RunResult runYes() {
        zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES");
        zvtest::RunResult result = zvtest::runProgram(ZV_CFG_UPGRADER, {});
        result.exitCode = static_cast<int8_t>(result.exitCode);
        return result;
    }

    // Declared first: gone last, once everything on the mount has gone.
    zvtest::TempDir mMountDir{"zv_disk_mount"};
    zvtest::PrivateMounts mMounts;
    std::unique_ptr<zvtest::ScopedEnv> mTmpDir;
    std::unique_ptr<zvtest::TempProfile> mProfile;
    std::string mFiller;
};

TEST_P(UpgraderDiskTest, YesNamesTheCauseAndLeavesTheFolderForTheNextRun) {
    const DiskRow &row = GetParam();
    if (row.mIsFull) {
        // The backup the daemon's prompt makes before it runs the upgrader.
        fs::copy(folder(), folder() + "_2.0.0", fs::copy_options::recursive);
        fill();
    } else {
        ASSERT_TRUE(mMounts.bind(folder(), folder(), true)) << mMounts.why();
    }
    const Tree before = settingsTree(folder());
    const std::vector<std::string> profileBefore = zvtest::listDir(mProfile->dir());

    const zvtest::RunResult run = runYes();

    EXPECT_EQ(run.exitCode, -1) << run.err << run.out;
    EXPECT_NE(run.err.find("[Zelvapad - Upgrade Error] Upgrading\n  '" + folder() +
                           "/daemon.ini'\nfailed!\nCause: '" + row.mCause + "'."),
              std::string::npos)
        << run.err;
    std::string backupText = row.mBackupText;
    backupText.replace(backupText.find("<backup>"), 8, folder() + "_2.0.0");
    EXPECT_NE(run.err.find(backupText), std::string::npos) << run.err;
    // As the box says.
    EXPECT_EQ(fs::exists(folder() + "_2.0.0"), !row.mIsFull);
    expectSameTree(settingsTree(folder()), before);
    std::vector<std::string> profileAfter = zvtest::listDir(mProfile->dir());
    for (const std::string &name : profileAfter) {
        EXPECT_EQ(name.find("_removed_"), std::string::npos) << name;
    }
    EXPECT_EQ(iniVersion(), "2.0.0");

    // The disk takes files again: the next run upgrades the folder.
    if (row.mIsFull)
        fs::remove(mFiller);
    else
        ASSERT_TRUE(mMounts.unmount(folder())) << mMounts.why();
    const zvtest::RunResult again = runYes();
    EXPECT_EQ(iniVersion(), "2.8.7") << again.err << again.out;
    EXPECT_FALSE(fs::exists(folder() + "_removed_1"));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, UpgraderDiskTest,
    ::testing::Values(DiskRow{"ReadOnlyFolder", false, "Read-only file system",
                              "was kept; nothing was moved aside or deleted.\nIts unchanged files "
                              "are kept in the backup\n  '<backup>'\nwhich the next upgrade goes "
                              "on with.\n"},
                      DiskRow{"FullTmpfs", true, "No space left on device",
                              "was kept; nothing in it was moved aside or deleted.\nNo file was "
                              "converted, so its backup\n  '<backup>'\nheld the same files and "
                              "was removed.\n"}),
    [](const ::testing::TestParamInfo<DiskRow> &info) { return std::string(info.param.mName); });

// ---- a disk that fills during the upgrade ----

// A profile on a tmpfs of its own, sized from the folder it holds (the
// programs stay outside it), and a filler beside the profile that leaves a
// given number of pages free.
class SmallDiskTest : public ::testing::Test {
protected:
    // sizePages: the file system's size; false (with the reason) when none
    // can be mounted here.
    bool mountDisk(long sizePages) {
        if (!mMounts.isReady() ||
            !mMounts.mountTmpfs(mMountDir.path(), sizePages * zvtest::TMPFS_PAGE / 1024)) {
            mWhy = mMounts.why();
            return false;
        }
        // What the test framework keeps for itself (captured output) stays
        // off the disk that the test fills.
        const char *tmp = std::getenv("TMPDIR");
        mTestTmpDir = std::make_unique<zvtest::ScopedEnv>("TEST_TMPDIR",
                                                          tmp != nullptr && *tmp ? tmp : "/tmp");
        mTmpDir = std::make_unique<zvtest::ScopedEnv>("TMPDIR", mMountDir.path().c_str());
        mProfile = std::make_unique<zvtest::TempProfile>("zv_fill");
        mFiller = mMountDir.path() + "/filler";
        return true;
    }
    void TearDown() override {
        freeDisk();
        mProfile.reset();
    }

    std::string folder() const { return mProfile->settingsDir(); }
    std::string markPath() const { return folder() + ".upgrade"; }

    // Leaves exactly pages free: the filler takes everything, then gives
    // the pages back.
    void leaveFree(long pages) { ASSERT_EQ(zvtest::leaveFreePages(mFiller, pages), ""); }
    void fillDisk() { leaveFree(0); }
    void freeDisk() {
        std::error_code ec;
        fs::remove(mFiller, ec);
    }
    // Everything in the profile (the settings folder, its backup, the mark
    // beside it) but what a run writes for itself.
    Tree profileTree() const { return settingsTree(mProfile->dir()); }
    void removeSettings() {
        for (const auto &entry : fs::directory_iterator(mProfile->dir())) {
            if (entry.path().filename().string().rfind("Zelvapad", 0) == 0)
                fs::remove_all(entry.path());
        }
    }
    // No working copy and nothing moved aside, anywhere in the profile.
    void expectNothingOfTheRunLeft() const {
        for (const auto &[name, bytes] : zvtest::treeSnapshot(mProfile->dir())) {
            EXPECT_EQ(name.find(CfgUpgrader::WORK_SUFFIX), std::string::npos) << name;
            EXPECT_EQ(name.find("_removed_"), std::string::npos) << name;
        }
    }

    // Declared first: gone last, once everything on the mount has gone.
    zvtest::TempDir mMountDir{"zv_fill_mount"};
    zvtest::PrivateMounts mMounts;
    std::unique_ptr<zvtest::ScopedEnv> mTestTmpDir;
    std::unique_ptr<zvtest::ScopedEnv> mTmpDir;
    std::unique_ptr<zvtest::TempProfile> mProfile;
    std::string mFiller;
    std::string mWhy;
};

// The real program over a 2.0.0 folder, by hand (it makes the backup itself),
// every box answered Yes, on a disk with every number of free pages from none
// to what the whole upgrade needs: each run ends with the folder as it
// started (and its backup and mark, once a step ran; no backup when none
// could run) or as one run that nothing stopped leaves it, never between; the next run, once the disk has room,
// ends as that run. The levels meet the backup that does not fit, the mark
// that does not fit after it, and parameter sets refused in one step or
// another.
TEST_F(SmallDiskTest, EveryFillLevelLeavesTheStartOrTheEndAndTheNextRunEnds) {
    const std::string fixture = STEP_FIXTURES + "from_200";
    const long folderPages = zvtest::tmpfsPagesOf(fixture);
    // The folder, its backup, the converted files beside both and the
    // filler's slack, each more than once over.
    if (!mountDisk(8 * folderPages + 64))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << mWhy;
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES");

    fs::copy(fixture, folder(), fs::copy_options::recursive);
    const Tree start = settingsTree(folder());
    const zvtest::RunResult cleanRun = zvtest::runProgram(ZV_CFG_UPGRADER, {});
    ASSERT_EQ(static_cast<int8_t>(cleanRun.exitCode), 0) << cleanRun.err;
    const Tree clean = profileTree();
    ASSERT_EQ(zvtest::iniValue(clean.at("Zelvapad/daemon.ini"), "PROGRAM", "version"), "2.8.7");

    std::set<std::string> seen;
    bool isDone = false;
    for (long pages = 0; !isDone && pages <= 4 * folderPages; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        removeSettings();
        fs::copy(fixture, folder(), fs::copy_options::recursive);
        leaveFree(pages);
        const zvtest::RunResult run = zvtest::runProgram(ZV_CFG_UPGRADER, {});
        const int code = static_cast<int8_t>(run.exitCode);
        isDone = code == 0;
        if (isDone) {
            expectSameTree(profileTree(), clean);
            continue;
        }
        EXPECT_EQ(code, -1) << run.err;
        expectSameTree(settingsTree(folder()), start);
        expectNothingOfTheRunLeft();
        if (fs::exists(markPath())) {
            // The backup and the mark were made: the conversion ran out.
            expectSameTree(settingsTree(folder() + "_2.0.0"), start);
            EXPECT_NE(run.err.find("Cause: 'No space left on device'"), std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("Zelvapad - Convert Error"), std::string::npos) << run.err;
            EXPECT_EQ(readFile(markPath()), "2.0.0\n");
            const size_t named = run.err.find("' could not be written: No space left on device");
            ASSERT_NE(named, std::string::npos) << run.err;
            const std::string refused = run.err.substr(0, named);
            seen.insert(refused.compare(refused.size() - 4, 4, ".cfg") == 0 ? "a parameter set"
                                                                            : "daemon.ini");
        } else if (run.err.find("[Zelvapad - Upgrade Error]") != std::string::npos) {
            // The backup was made and the mark did not fit after it: no step
            // ran, and the backup of the same files went, as the box says.
            EXPECT_NE(run.err.find("Cause: 'No space left on device'"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("No file was converted, so its backup\n  '" + folder() +
                                   "_2.0.0'\nheld the same files and was removed."),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("goes on with"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(folder() + "_2.0.0"));
            seen.insert("the mark");
        } else {
            EXPECT_NE(run.err.find("The backup of '" + folder() + "' to '" + folder() +
                                   "_2.0.0' failed: No space left on device; nothing was "
                                   "converted."),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(folder() + "_2.0.0"));
            seen.insert("the backup");
        }

        freeDisk();
        const zvtest::RunResult again = zvtest::runProgram(ZV_CFG_UPGRADER, {});
        EXPECT_EQ(static_cast<int8_t>(again.exitCode), 0) << again.err;
        expectSameTree(profileTree(), clean);
    }
    EXPECT_TRUE(isDone);
    // daemon.ini's part comes after the sets of its step, whose room it
    // finds: the table below refuses it on purpose.
    for (const char *refused : {"the backup", "the mark", "a parameter set"})
        EXPECT_EQ(seen.count(refused), 1u) << refused;
}

// A chain of two test steps whose writes all go the way of the settings
// writers (a working copy renamed over the file), with a trigger that fills
// the disk at one chosen point of the run.
struct FillPoint {
    const char *mName;
    // "": before the run; else the trigger text of the file that fills the
    // disk, or "iniA" for step A's daemon.ini work.
    const char *mTrigger;
    bool mIsAfterWrite;  // filled once the file's conversion is written
};

void PrintTo(const FillPoint &p, std::ostream *out) {
    *out << p.mName;
}

std::function<void()> gFill;
std::string gTrigger;
bool gIsAfterWrite = false;

void fillIf(bool isTrigger) {
    if (isTrigger && gFill) {
        gFill();
        gFill = nullptr;
    }
}

template <char Id> CfgFileResult convertThroughReplace(const std::string &path) {
    const std::string text = readFile(path);
    const bool isTrigger = !gTrigger.empty() && text.find(gTrigger) != std::string::npos;
    fillIf(isTrigger && !gIsAfterWrite);
    const int err = replaceFile(path, text + "\tstep" + std::string(1, Id) + " = done\r\n");
    fillIf(isTrigger && gIsAfterWrite);
    return {0, err == 0 ? 0 : -1};
}

int iniThroughReplace(UpgradeContext &, const std::string &workPath) {
    fillIf(gTrigger == "iniA");
    return replaceFile(workPath, readFile(workPath) + "# converted\r\n") == 0 ? 0 : -1;
}

const CfgStep FILL_STEP_A = {"A: ",   convertThroughReplace<'A'>, true,
                             "2.3.0", iniThroughReplace,          "2.3.0"};
const CfgStep FILL_STEP_B = {"B: ", convertThroughReplace<'B'>, true, "2.4.0", nullptr, "2.8.7"};
const CfgStepTable FILL_STEPS = {{"2.2.0", "2.3.0", &FILL_STEP_A},
                                 {"2.3.0", "2.8.7", &FILL_STEP_B}};

class DiskFillsTest : public SmallDiskTest, public ::testing::WithParamInterface<FillPoint> {
protected:
    void SetUp() override {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    void TearDown() override {
        gFill = nullptr;
        gTrigger.clear();
        zvplat::clearMsgBoxAnswers();
        zvplat::setTerminalOverride(-1);
        SmallDiskTest::TearDown();
    }
    // daemon.ini at 2.2.0 and four sets, the one before last (in the order
    // the chain takes them) and the last marked.
    void makeFolder() {
        removeSettings();
        writeFile(folder() + "/daemon.ini", iniText("2.2.0"));
        writeFile(folder() + "/Applications/acad.cfg", cfgText("2.2.0"));
        writeFile(folder() + "/Devices/A1/x.cfg", cfgText("2.2.0"));
        writeFile(folder() + "/Devices/A1/common.cfg", cfgText("2.2.0", "\r\n# beforeLast"));
        writeFile(folder() + "/common.cfg", cfgText("2.2.0", "\r\n# last"));
    }
    // The driver in this process, over the test chain, as a fresh run.
    int run() {
        UpgradeContext context;
        context.mTableP = &FILL_STEPS;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int result = CfgUpgrader::convertToCurrentVersion(context);
        mOut = ::testing::internal::GetCapturedStdout();
        mErr = ::testing::internal::GetCapturedStderr();
        return result;
    }
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    std::string mOut;
    std::string mErr;
};

// Whatever write the disk refuses (the backup, a set part way through the
// last step, the last step's daemon.ini after its last set, the first step's
// daemon.ini after all its sets), the folder is the one the run started
// from, never a mixture with a version stamped over it; its mark stays once
// the backup is there; the box names the cause. With room again, the next
// run ends as one that nothing stopped.
TEST_P(DiskFillsTest, RefusedWriteLeavesTheStartAndTheNextRunEnds) {
    const FillPoint &point = GetParam();
    if (!mountDisk(256))
        GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << mWhy;
    makeFolder();
    ASSERT_EQ(run(), 0) << mErr;
    const Tree clean = profileTree();
    ASSERT_EQ(zvtest::iniValue(clean.at("Zelvapad/daemon.ini"), "PROGRAM", "version"), "2.8.7");

    makeFolder();
    const Tree start = settingsTree(folder());
    gTrigger = point.mTrigger;
    gIsAfterWrite = point.mIsAfterWrite;
    gFill = [this] { fillDisk(); };
    if (gTrigger.empty())
        fillIf(true);
    zvplat::resetSystemRecords();
    EXPECT_EQ(run(), -1) << mErr;
    EXPECT_FALSE(gFill) << "the disk was never filled";

    expectSameTree(settingsTree(folder()), start);
    expectNothingOfTheRunLeft();
    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    if (gTrigger.empty()) {
        EXPECT_FALSE(fs::exists(folder() + "_2.2.0"));
        EXPECT_FALSE(fs::exists(markPath()));
        // Its line on standard error: the program's test above.
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(readFile(markPath()), "2.2.0\n");
        expectSameTree(settingsTree(folder() + "_2.2.0"), start);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvapad - Upgrade Error");
        EXPECT_NE(boxes[0].text.find("failed!\nCause: 'No space left on device'."),
                  std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("was kept; nothing was moved aside or deleted."),
                  std::string::npos)
            << boxes[0].text;
    }

    freeDisk();
    gTrigger.clear();
    zvplat::resetSystemRecords();
    EXPECT_EQ(run(), 0) << mErr;
    expectSameTree(profileTree(), clean);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Points, DiskFillsTest,
                         ::testing::Values(FillPoint{"BackupDoesNotFit", "", false},
                                           FillPoint{"SetPartWay", "beforeLast", false},
                                           FillPoint{"AfterTheLastSet", "# last", true},
                                           FillPoint{"IniAfterAllSetsOfAStep", "iniA", false}),
                         [](const ::testing::TestParamInfo<FillPoint> &info) {
                             return std::string(info.param.mName);
                         });

}  // namespace upgrader_disk_test
