// The real cfg_upgrader on a disk that takes nothing (a read-only folder, a
// full file system), its upgrade-error dialog answered Yes: the cause is
// named, the folder stays as it was (nothing moved aside, no defaults in its
// place), and once the disk takes files again the next run upgrades it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    EXPECT_NE(run.err.find("was kept; nothing was moved aside or deleted.\nIts unchanged files "
                           "are kept in the backup\n  '" +
                           folder() + "_2.0.0'\n"),
              std::string::npos)
        << run.err;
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
    ::testing::Values(DiskRow{"ReadOnlyFolder", false, "Read-only file system"},
                      DiskRow{"FullTmpfs", true, "No space left on device"}),
    [](const ::testing::TestParamInfo<DiskRow> &info) { return std::string(info.param.mName); });

}  // namespace upgrader_disk_test
