// A run killed after any line it writes, then run again, leaves the
// profile (the settings folder and its one backup) exactly as one clean run
// does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rerun_fixture.h"
#include "settings_folder.h"
#include "upgrader_support.h"

using namespace upgrader_test;

extern char **environ;

namespace {

// The upgrader, killed once it has written killAfter lines to standard
// output (the first names the versions; every further one comes just before
// a file's conversion). Its end is then somewhere in or after that file.
// The number of lines it wrote.
int runKilledAfter(int killAfter) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Started as the other runs are, without copying this process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(ZV_CFG_UPGRADER), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, ZV_CFG_UPGRADER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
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

// One upgrade, one backup: the run after a stopped one goes on with the
// stopped one's backup and leaves no second one, nor any working copy. A
// stopped run leaves daemon.ini at its start version or at one that the
// daemon counts as left by a step on the way, so that it goes on with the
// marked backup there and gives any other folder a backup of its own.
TEST_P(RerunTest, KilledAfterAnyLineThenRunAgainIsOneCleanRun) {
    copyFixture();
    const std::string start = CfgUpgrader::readCfgVersion(folder() + "/daemon.ini");
    const std::vector<std::string> onTheWay = SettingsFolder::versionsOnTheWay(start);
    ASSERT_FALSE(onTheWay.empty()) << start;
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
        const std::string left = CfgUpgrader::readCfgVersion(folder() + "/daemon.ini");
        EXPECT_TRUE(left == start ||
                    std::find(onTheWay.begin(), onTheWay.end(), left) != onTheWay.end())
            << left;
        runToTheEnd();
        expectSameTree(profileTree(), mClean);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, RerunTest, rerunFolders());

}  // namespace
