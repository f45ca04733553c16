// A run that ends early and the run after it: a run stopped by a daemon.ini
// it cannot replace, then run again, leaves the profile (the settings folder
// and its one backup) exactly as one clean run does; and a run over a
// converted folder changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "program_run.h"
#include "rerun_fixture.h"
#include "upgrader_support.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

// The first step cannot replace daemon.ini (a folder stands where its
// working copy goes): its files are converted, daemon.ini keeps the old
// version, and No ends the run. The next run converts no file a second time
// and makes no second backup.
TEST_P(RerunTest, DaemonIniThatCannotBeReplacedThenRunAgainIsOneCleanRun) {
    cleanRun();
    copyFixture();
    const std::string blocker = folder() + "/daemon.ini.upgrading";
    fs::create_directories(blocker + "/inside");
    {
        zvtest::ScopedEnv no("ZV_MSGBOX_ANSWERS", "IDNO");
        zvtest::RunResult r = runToTheEnd();
        EXPECT_EQ(static_cast<int8_t>(r.exitCode), -2);
    }
    fs::remove_all(blocker);
    zvtest::RunResult r = runToTheEnd();
    EXPECT_EQ(r.exitCode, 0);
    expectSameTree(profileTree(), mClean);
}

TEST_P(RerunTest, RunOverAConvertedFolderChangesNothing) {
    cleanRun();
    zvtest::RunResult r = runToTheEnd();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Converting configuration files of version 2.8.7 to 2.8.7 ...\n");
    expectSameTree(profileTree(), mClean);
}

INSTANTIATE_TEST_SUITE_P(Folders, RerunTest, rerunFolders());

}  // namespace
