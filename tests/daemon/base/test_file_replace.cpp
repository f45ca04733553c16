// Replacing a settings file whole: permissions and links survive, failures
// are reported, and a killed writer's temporary file does not stay.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_replace.h"
#include "file_util.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "logging.h"

namespace fs = std::filesystem;

namespace {

bool hasTempFile(const std::string &dir) {
    for (const std::string &name : zvtest::listDir(dir))
        if (name.find(".zvtmp.") != std::string::npos)
            return true;
    return false;
}

TEST(FileReplace, WritesNewFileAndReplacesOldKeepingItsPermissions) {
    zvtest::TempDir dir("zvreplace");
    const std::string path = dir / "daemon.ini";
    ASSERT_EQ(replaceFile(path, "first\r\n"), 0);
    EXPECT_EQ(zvtest::readFile(path), "first\r\n");

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(replaceFile(path, "second"), 0);
    EXPECT_EQ(zvtest::readFile(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(hasTempFile(dir.path()));
}

TEST(FileReplace, ReplacesTheFileALinkNamesAndKeepsTheLink) {
    zvtest::TempDir dir("zvreplace");
    fs::create_directory(dir / "real");
    const std::string target = dir / "real/common.cfg";
    zvtest::writeFile(target, "old");
    fs::create_symlink("real/common.cfg", dir / "common.cfg");

    ASSERT_EQ(replaceFile(dir / "common.cfg", "new"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "common.cfg"));
    EXPECT_EQ(zvtest::readFile(target), "new");
    EXPECT_FALSE(hasTempFile(dir / "real"));
    EXPECT_FALSE(hasTempFile(dir.path()));
}

TEST(FileReplace, ReportsAFailureAndLeavesTheOldFile) {
    zvtest::TempDir dir("zvreplace");
    // No such folder.
    EXPECT_EQ(replaceFile(dir / "missing/daemon.ini", "x"), ENOENT);
    // A folder where the file should be: the rename fails, nothing is left.
    fs::create_directory(dir / "daemon.ini");
    zvtest::writeFile(dir / "daemon.ini/keep", "k");
    EXPECT_NE(replaceFile(dir / "daemon.ini", "x"), 0);
    EXPECT_EQ(zvtest::readFile(dir / "daemon.ini/keep"), "k");
    EXPECT_FALSE(hasTempFile(dir.path()));
}

// A FIFO or folder where a settings file stands, or that a link names, stays
// what it is: only a regular file is replaced. (A link to a device node is the
// same case; the test does not risk the machine's own device nodes.)
TEST(FileReplace, WhatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    zvtest::TempDir dir("zvreplace");
    ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
    fs::create_symlink("fifo.cfg", dir / "linked.cfg");
    fs::create_directory(dir / "folder.cfg");
    zvtest::LogCapture log("zvreplace_log", "log.txt");
    for (const char *name : {"fifo.cfg", "linked.cfg", "folder.cfg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(replaceFile(dir / name, "[S]\r\n"), EINVAL);
        EXPECT_NE(
            log.text().find("Replacing file '" + (dir / name) + "' refused: not a regular file!"),
            std::string::npos)
            << log.text();
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.cfg"));
    EXPECT_TRUE(fs::is_symlink(dir / "linked.cfg"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.cfg"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.cfg"));
    EXPECT_FALSE(hasTempFile(dir.path()));
}

TEST(FileReplace, FailureIsLogged) {
    zvtest::TempDir dir("zvreplace");
    LogPars pars;
    pars.mIsLogToCnsl = true;
    gLogging.init(pars);
    ::testing::internal::CaptureStdout();
    replaceFile(dir / "missing/x.cfg", "x");
    const std::string out = ::testing::internal::GetCapturedStdout();
    gLogging.init(LogPars());
    EXPECT_NE(out.find("Replacing file '" + (dir / "missing/x.cfg") + "' failed"),
              std::string::npos)
        << out;
}

// A killed writer has ended once the kernel says so, whether or not its
// parent has reaped it yet (a daemon started again at once after a kill can
// find its upgrader not yet reaped).
TEST(FileReplace, NextWriteRemovesTheTemporaryFileOfAKilledWriter) {
    for (const bool isReaped : {true, false}) {
        SCOPED_TRACE(isReaped ? "reaped" : "not yet reaped");
        zvtest::TempDir dir("zvreplace");
        const std::string path = dir / "acad.cfg";
        zvtest::writeFile(path, "old");
        // A writer that dies half-way through its temporary file.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string tmp = path + ".zvtmp." + std::to_string(getpid()) + ".0";
            const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0 && ::write(fd, "half", 4) == 4)
                ::raise(SIGKILL);
            _exit(1);
        }
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | (isReaped ? 0 : WNOWAIT)), 0);
        ASSERT_EQ(info.si_code, CLD_KILLED);
        ASSERT_TRUE(hasTempFile(dir.path()));
        EXPECT_EQ(zvtest::readFile(path), "old");

        // A temporary file of a writer that still runs (this process), and one
        // of another target, stay.
        const std::string live = path + ".zvtmp." + std::to_string(getpid()) + ".999999";
        const std::string other = dir / "other.cfg.zvtmp.1.0";
        zvtest::writeFile(live, "busy");
        zvtest::writeFile(other, "other");

        ASSERT_EQ(replaceFile(path, "new"), 0);
        EXPECT_EQ(zvtest::readFile(path), "new");
        EXPECT_EQ(zvtest::listDir(dir.path()),
                  (std::vector<std::string>{"acad.cfg", fs::path(live).filename().string(),
                                            "other.cfg.zvtmp.1.0"}));
        if (!isReaped) {
            int status = 0;
            EXPECT_EQ(waitpid(child, &status, 0), child);
        }
    }
}

TEST(FileReplace, TempNamesAreRecognisedOnlyForTheirTarget) {
    EXPECT_TRUE(isReplaceTempName("a.cfg.zvtmp.12.0", "a.cfg"));
    EXPECT_FALSE(isReplaceTempName("a.cfg.zvtmp.12.0", "b.cfg"));
    EXPECT_FALSE(isReplaceTempName("a.cfg.zvtmp.12", "a.cfg"));
    EXPECT_FALSE(isReplaceTempName("a.cfg.zvtmp.x.0", "a.cfg"));
    EXPECT_FALSE(isReplaceTempName("a.cfg", "a.cfg"));
}

}  // namespace
