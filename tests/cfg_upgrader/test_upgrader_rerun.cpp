// A run that ends early and the run after it: the real program killed after
// each line it writes, or stopped by a daemon.ini it cannot replace, then
// run again, leaves the profile (the settings folder and its one backup)
// exactly as one clean run does; and a run over a converted folder changes
// nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "program_run.h"
#include "tree_snapshot.h"
#include "upgrader_support.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

// The upgrader, killed once it has written killAfter lines to standard
// output (the first names the versions; every further one comes just before
// a file's conversion). Its end is then somewhere in or after that file.
// The number of lines it wrote.
int runKilledAfter(int killAfter) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execl(ZV_CFG_UPGRADER, ZV_CFG_UPGRADER, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    int lines = 0;
    char c;
    while (lines < killAfter && ::read(fds[0], &c, 1) == 1) {
        if (c == '\n')
            ++lines;
    }
    ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines;
}

class RerunTest : public UpgraderTest, public testing::WithParamInterface<const char *> {
protected:
    // The profile as before the first run: the settings folder of the
    // fixture, no backup, no mark of an upgrade under way.
    void copyFixture() {
        for (const auto &entry : fs::directory_iterator(mProfile.dir())) {
            std::string name = entry.path().filename().string();
            if (name.rfind("Zelvapad", 0) == 0)
                fs::remove_all(entry.path());
        }
        fs::copy(STEP_FIXTURES + GetParam(), folder(), fs::copy_options::recursive);
    }
    zvtest::RunResult runToTheEnd() { return zvtest::runProgram(ZV_CFG_UPGRADER, {}); }
    // The whole profile: the settings folder, its backup and anything else
    // a run leaves beside them.
    Tree profileTree() const { return settingsTree(mProfile.dir()); }

    // One clean run: the profile it leaves and its number of output lines.
    void cleanRun() {
        copyFixture();
        zvtest::RunResult r = runToTheEnd();
        mClean = profileTree();
        mLines = 0;
        for (char c : r.out)
            mLines += c == '\n';
    }

    zvtest::ScopedEnv mAnswers{"ZV_MSGBOX_ANSWERS", "IDOK"};
    Tree mClean;
    int mLines = 0;
};

// One upgrade, one backup: the run after a stopped one goes on with the
// stopped one's backup and leaves no second one, nor any working copy.
TEST_P(RerunTest, KilledAfterAnyLineThenRunAgainIsOneCleanRun) {
    cleanRun();
    ASSERT_GT(mLines, 1);
    ASSERT_EQ(CfgUpgrader::readCfgVersion(folder() + "/daemon.ini"), "2.8.7");
    size_t backups = 0;
    for (const auto &[name, bytes] : mClean)
        backups += name.find('/') == std::string::npos && name.rfind("Zelvapad_", 0) == 0;
    ASSERT_EQ(backups, 1u);
    for (int killAfter = 1; killAfter <= mLines; ++killAfter) {
        SCOPED_TRACE("killed after line " + std::to_string(killAfter));
        copyFixture();
        runKilledAfter(killAfter);
        runToTheEnd();
        expectSameTree(profileTree(), mClean);
    }
}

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

INSTANTIATE_TEST_SUITE_P(Folders, RerunTest,
                         testing::Values("from_200", "from_211", "from_220", "from_230",
                                         "from_242", "from_252", "from_261", "from_285"));

}  // namespace
