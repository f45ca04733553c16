/*
 * Checks the path, folder, process and system helpers of Util, largely against the real operating
 * system: temporary folders, child processes and the names of running processes. Message boxes and
 * beeps go to records that a test clears and then reads. Many checks compare the printed text too,
 * and it matters which stream it goes to, as some helpers report on stdout and others on stderr.
 * The process tests put the process id into the names they look for, so that runs side by side do
 * not find each other's programs. One of them starts a copy of this very program, steered by
 * environment variables.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>
#include "fake_process.h"
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "daemon_core_exit.h"
#include "process_end_support.h"
#include "util.h"
#include "zvplat/system_control.h"

using zvtest::readFile;
using zvtest::ScopedEnv;
using zvtest::TempDir;
namespace fs = std::filesystem;

// The folder part ends before the last separator of either kind, and the file name starts after
// it. For "dir\\sub/file" that is the '/', which leaves "dir\\sub" and "file". The root "/" gives
// an empty folder, the same as a bare file name does.
TEST(UtilPaths, SplitAndJoin) {
    struct {
        const char *path;
        const char *dir;
        const char *file;
        const char *ext;
    } cases[] = {
        {"C:\\Programs\\App\\app.exe", "C:\\Programs\\App", "app.exe", "exe"},
        {"app.exe", "", "app.exe", "exe"},
        {"/home/user/Zelvapad/daemon.ini", "/home/user/Zelvapad", "daemon.ini", "ini"},
        {"C:/a/b.txt", "C:/a", "b.txt", "txt"},  // both separators split here
        {"dir\\sub/file", "dir\\sub", "file", ""},
        {"dev.", "", "dev.", ""},
        {"dev", "", "dev", ""},
        {"C:\\a.b\\dev", "C:\\a.b", "dev", "b\\dev"},  // the last "." anywhere
        {"", "", "", ""},
        {"/", "", "", ""},
    };
    // The three parts are taken independently from the same path, so an odd extension does not
    // change the folder or the file name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Util::getDir(c.path), c.dir);
        EXPECT_EQ(Util::getFileName(c.path), c.file);
        EXPECT_EQ(Util::getExtension(c.path), c.ext);
    }
    // A separator is added only where one is needed. An empty folder adds none, otherwise the
    // relative name "b" would turn into "/b" at the root.
    EXPECT_EQ(Util::joinPath("a", "b"), "a/b");
    EXPECT_EQ(Util::joinPath("a/", "b"), "a/b");
    EXPECT_EQ(Util::joinPath("", "b"), "b");
    EXPECT_EQ(Util::PATH_SEP, '/');
}

TEST(UtilPaths, SafeNames) {
    // The two flags add refusals to the basic rules; they never allow a name that is refused
    // without them.
    constexpr unsigned STRICT = Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON;
    struct {
        // A std::string and not a plain pointer, because one name holds a zero byte. Cut at that
        // byte it would read "nul" and pass.
        std::string name;
        // The limit is inclusive: 64 characters pass a limit of 64, and 65 do not.
        size_t maxLen;
        bool isSafe;        // with no further refusals
        bool isStrictSafe;  // refusing ".." anywhere and ':' as well
    } cases[] = {
        {"common.cfg", 255, true, true},
        {"2.8.7 beta", 64, true, true},
        {"Serial-0042_x", 64, true, true},
        {"", 255, false, false},
        {".", 255, false, false},
        {"..", 255, false, false},
        {"a..b", 255, true, false},
        {"...", 255, true, false},
        {"../escape", 255, false, false},
        {"sub/file", 255, false, false},
        {"sub\\file", 255, false, false},
        {"C:", 255, true, false},
        {"name:stream", 255, true, false},
        {"line\nbreak", 255, false, false},
        {std::string("nul\0x", 5), 255, false, false},
        {"tab\t", 255, false, false},
        {"del\x7f", 255, false, false},
        {"umlaut \xc3\xa4", 255, true, true},  // bytes above 0x7f are kept
        {std::string(64, 'a'), 64, true, true},
        {std::string(65, 'a'), 64, false, false},
        {std::string(255, 'a'), 255, true, true},
        {std::string(256, 'a'), 255, false, false},
    };
    for (const auto &c : cases) {
        // PrintToString escapes line breaks and zero bytes, so the trace of a failing case stays
        // readable.
        SCOPED_TRACE(testing::PrintToString(c.name) + " max " + std::to_string(c.maxLen));
        EXPECT_EQ(Util::isSafeName(c.name, c.maxLen), c.isSafe);
        EXPECT_EQ(Util::isSafeName(c.name, c.maxLen, STRICT), c.isStrictSafe);
    }
    // Each refusal works on its own.
    EXPECT_FALSE(Util::isSafeName("a..b", 64, Util::NAME_NO_DOUBLE_DOT));
    // A colon passes when only the double dot is refused, and the reverse holds below: neither
    // flag brings in the other.
    EXPECT_TRUE(Util::isSafeName("a:b", 64, Util::NAME_NO_DOUBLE_DOT));
    EXPECT_FALSE(Util::isSafeName("a:b", 64, Util::NAME_NO_COLON));
    EXPECT_TRUE(Util::isSafeName("a..b", 64, Util::NAME_NO_COLON));
}

TEST(UtilFolders, ExistCreateCopyRemove) {
    TempDir dir;
    zvtest::writeFile(dir / "f.txt", "x");
    EXPECT_TRUE(Util::fileExists(dir / "f.txt"));
    EXPECT_FALSE(Util::fileExists(dir / "missing.txt"));
    // A folder is not a file, even though something exists at that path.
    EXPECT_FALSE(Util::fileExists(dir.path()));

    EXPECT_TRUE(Util::isDirThere(dir.path()));
    // isDirThere reports on stdout, createDir below on stderr. Capturing the wrong stream would
    // give an empty text.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Util::isDirThere(dir / "missing"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Directory '" + (dir / "missing") +
                  "' could not be opened. Error: No such file or directory\n");

    EXPECT_TRUE(Util::createDir(dir / "new"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::createDir(dir / "new"));  // an existing folder is a failure too
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Directory '" + (dir / "new") + "' could not be created. Error: File exists\n");
    // errno still holds the cause after the message has been printed, so a caller can tell an
    // existing folder from a real failure.
    EXPECT_EQ(errno, EEXIST);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::createDir(dir / "no/parent"));  // one level only
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name,
    // although the whole path is short enough.
    std::string longName = dir / std::string(300, 'n');
    EXPECT_FALSE(Util::createDir(longName));
    EXPECT_FALSE(Util::createDir(""));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No such file or directory"), std::string::npos);
    EXPECT_NE(err.find("File name too long"), std::string::npos);

    // A tree copied into a folder that exists or not.
    fs::create_directories(dir / "src/a/b");
    zvtest::writeFile(dir / "src/top.cfg", "top");
    zvtest::writeFile(dir / "src/a/b/deep.cfg", "deep");
    // The contents of src land directly in dst, which is created on the way; there is no dst/src.
    EXPECT_TRUE(Util::xcopy(dir / "src", dir / "dst"));
    EXPECT_EQ(readFile(dir / "dst/top.cfg"), "top");
    EXPECT_EQ(readFile(dir / "dst/a/b/deep.cfg"), "deep");
    zvtest::writeFile(dir / "src/top.cfg", "newer");
    // The second copy goes into a folder that now exists. It keeps the same layout and writes over
    // files of the same name.
    EXPECT_TRUE(Util::xcopy(dir / "src", dir / "dst"));
    EXPECT_EQ(readFile(dir / "dst/top.cfg"), "newer");
    EXPECT_FALSE(Util::xcopy(dir / "nothing", dir / "dst2"));
    // A missing source must not leave an empty target folder behind.
    EXPECT_FALSE(fs::exists(dir / "dst2"));
    // Names with blanks and quotes are names, not command text.
    fs::create_directories(dir / "a b\"; x");
    // The quote and the semicolon would end the name and start a new command if the path were
    // pasted into a shell line.
    EXPECT_TRUE(Util::xcopy(dir / "src", dir / "a b\"; x"));
    EXPECT_TRUE(fs::exists(dir / "a b\"; x/a/b/deep.cfg"));

    // Unlike the system call of the same name, this removes a folder together with all it holds. A
    // missing folder and an empty path give a result other than 0.
    EXPECT_EQ(Util::rmdir(dir / "dst"), 0);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_NE(Util::rmdir(dir / "dst"), 0);
    EXPECT_NE(Util::rmdir(""), 0);
}

// The folder is taken away whole under the first free "<dir>_removed_<n>";
// nothing is deleted, and a name in use is never written over.
TEST(UtilFolders, RemoveFoldersMovesTheFolderAsideWhole) {
    TempDir dir;
    const std::string old = dir / "old";
    struct Case {
        const char *name;
        std::vector<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {"first free name", {}, old + "_removed_1"},
        {"taken names skipped", {"_removed_1", "_removed_2"}, old + "_removed_3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its moved folder at "_removed_1". Without clearing the names, the
        // outcome of a case would depend on the one before it.
        for (const char *n : {"_removed_1", "_removed_2", "_removed_3"})
            fs::remove_all(old + n);
        // The case before has moved the folder away, so it is built anew. The file lies two levels
        // down to show that the whole tree moves.
        zvtest::writeFile(old + "/Devices/A1/x.cfg", "set");
        for (const std::string &taken : c.taken)
            zvtest::writeFile(old + taken + "/mine.txt", "kept");
        // A value that is surely wrong shows that the call itself fills in the new path.
        std::string movedTo = "stale";
        EXPECT_EQ(Util::removeFolders(old, movedTo), 0);
        // With "_removed_1" and "_removed_2" taken, the count goes past 1 and 2 and ends at 3.
        EXPECT_EQ(movedTo, c.expected);
        EXPECT_FALSE(fs::exists(old));
        EXPECT_EQ(readFile(c.expected + "/Devices/A1/x.cfg"), "set");
        for (const std::string &taken : c.taken)
            EXPECT_EQ(readFile(old + taken + "/mine.txt"), "kept");
    }
}

TEST(UtilFolders, RemoveFoldersOfNoFolderReportsWhy) {
    TempDir dir;
    zvtest::writeFile(dir / "file", "x");
    struct Case {
        std::string path;
        // The result is the errno value itself, with 0 for success, so a caller can print the
        // reason.
        int err;
    };
    const Case cases[] = {{dir / "missing", ENOENT}, {dir / "file", ENOTDIR}, {"", ENOENT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string movedTo = "stale";
        EXPECT_EQ(Util::removeFolders(c.path, movedTo), c.err);
        // On failure the path is emptied, so an old value cannot be taken for the place the folder
        // went to.
        EXPECT_EQ(movedTo, "");
    }
    // A plain file is refused and stays where it was.
    EXPECT_EQ(readFile(dir / "file"), "x");
}

TEST(UtilSystem, IdentityAndEnvironment) {
    EXPECT_EQ(Util::getProcessId(), getpid());
    int32_t other = 0;
    // The join comes before the comparison, so the id written by the other thread is complete and
    // visible here.
    std::thread([&] { other = Util::getThreadId(); }).join();
    EXPECT_NE(other, Util::getThreadId());
    EXPECT_EQ(Util::getThreadId(), getpid());  // the main thread's id is the process id

    {
        // The scopes matter: each ScopedEnv undoes its change at the end of its block, so the next
        // block starts from the real environment.
        ScopedEnv profile("USERPROFILE", "/some/profile");
        EXPECT_EQ(Util::getUserProfileDir(), "/some/profile");
    }
    {
        // A null value unsets the variable. Only then is HOME used, and the settings folder
        // follows it.
        ScopedEnv profile("USERPROFILE", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(Util::getUserProfileDir(), "/home/someone");
        EXPECT_EQ(zvplat::settingsDir(), "/home/someone/Zelvapad");
    }

    // The expected name comes from the effective user id, not from a variable such as USER, which
    // may be missing or differ.
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Util::getUserName(), pw->pw_name);

    // The text ends with a carriage return and line feed, as system messages do on Windows.
    // Callers that print it need no line break of their own.
    EXPECT_EQ(Util::getSysErrText(2), "No such file or directory\r\n");

    testing::internal::CaptureStdout();
    Util::stopForDebugging();
    Util::raisePriority();  // refused or not, it says nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stopped for debugging ...\n");
}

TEST(UtilSystem, MessageBoxWithBeep) {
    // The records are shared by the whole process, so anything left by an earlier test would spoil
    // the counts below.
    zvplat::resetSystemRecords();
    // The answer is queued before the box is shown; the call then returns it in place of a user's
    // click.
    zvplat::pushMsgBoxAnswer(IDNO);
    EXPECT_EQ(Util::showMessage(nullptr, "Text", "Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto beeps = zvplat::recordedBeeps();
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].frequency, 440u);
    EXPECT_EQ(beeps[0].durationMs, 200u);
    auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Text");
    EXPECT_EQ(boxes[0].caption, "Caption");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    zvplat::resetSystemRecords();
}

// Gives the process tests a folder for their scripts and fake programs, which is removed with them
// at the end of a test.
class UtilProcesses : public testing::Test {
protected:
    // Scripts that the kernel starts by their first line; no shell in between on our side.
    std::string script(const std::string &name, const std::string &body) {
        std::string path = mDir / name;
        zvtest::writeFile(path, "#!/bin/sh\n" + body + "\n");
        // Without the execute permission the kernel would refuse to start the script.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    TempDir mDir;
};

TEST_F(UtilProcesses, StartProgram) {
    // Exit statuses carry 8 bits. Read as signed, 254 becomes 254 - 256 = -2.
    std::string exit254 = script("exit254", "exit 254");
    std::string argCount = script("argcount", "exit $#");
    // Returns 7 only if the argument arrives in one piece. Split at the blank or the semicolon,
    // the first argument would be "a" and the result 1.
    std::string firstArg = script("firstarg", "[ \"$1\" = 'a b;c' ] && exit 7; exit 1");
    struct {
        std::string path;
        std::string arg;
        int result;
    } cases[] = {
        {exit254, "", -2},                              // the status read as signed 8 bits
        {argCount, "", 0},                              // an empty arg is no argument at all
        {argCount, "x", 1},    {firstArg, "a b;c", 7},  // one argument, untouched by any shell
        {"/bin/true", "", 0},  {"/bin/false", "", 1},  {mDir / "does_not_exist", "", -1},
        {mDir.path(), "", -1},  // a folder
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Util::startProgram(c.path, c.arg, true), c.result) << c.path << " " << c.arg;
    }
    std::string marker = mDir / "started";
    std::string touch = script("touch", "echo x > '" + marker + "'");
    // Without waiting, the program's own status is not known yet, so the test asks only that the
    // result is not the -1 of a failed start.
    int r = Util::startProgram(touch, "", false);
    EXPECT_NE(r, -1);
    // The program runs beside the test, so its marker file may come late. The loop waits for at
    // most 500 times 5 ms, about 2.5 seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        Util::sleepMs(5);
    EXPECT_TRUE(fs::exists(marker));
    // A program that cannot be started is reported even when nobody waits for it.
    EXPECT_EQ(Util::startProgram(mDir / "nope", "", false), -1);
}

// Other processes of the machine may run under any name, the daemon's too
// (tests run side by side): the names searched for here are unique.
TEST_F(UtilProcesses, IsProcessRunning) {
    // Linux process ids have at most 7 digits, so the name has at most 13 characters. It stays
    // below the 15 that count, and the checks for case and length compare it whole.
    const std::string unique = "zvfake" + std::to_string(getpid());
    EXPECT_FALSE(Util::isProcessRunning(unique));
    {
        basetest::FakeProcess fake(mDir, unique);
        ASSERT_GT(fake.pid(), 0);
        EXPECT_TRUE(Util::isProcessRunning(unique));
        std::string upper = unique;
        upper[0] = 'Z';
        EXPECT_FALSE(Util::isProcessRunning(upper));  // case counts
        EXPECT_FALSE(
            Util::isProcessRunning(unique.substr(0, unique.size() - 1)));  // shorter: whole
        fake.stop();
        EXPECT_FALSE(Util::isProcessRunning(unique));
    }
    {
        // Only the first 15 characters count.
        const std::string first15 =
            ("zvl" + std::to_string(getpid()) + "xxxxxxxxxxxxxxx").substr(0, 15);
        // For process id 12345, first15 is "zvl12345xxxxxxx". The running name and the one
        // searched for differ only after that, so they match; a change in the 15th character does
        // not.
        basetest::FakeProcess longName(mDir, first15 + "XYZ");
        EXPECT_TRUE(Util::isProcessRunning(first15 + "QQ"));
        EXPECT_FALSE(Util::isProcessRunning(first15.substr(0, 14) + "Q"));
    }
    {
        // A second process under the daemon's executable name is found.
        basetest::FakeProcess daemon(mDir, zvplat::kDaemonExeName);
        EXPECT_TRUE(Util::isProcessRunning("zv_daemon"));
    }
}

// Any user may run a program of the name looked for: only the user's own
// processes count, and the one found is named by its id.
TEST_F(UtilProcesses, OnlyTheOwnUsersProcessesCount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    const std::string unique = "zvuser" + std::to_string(getpid());
    {
        // Runs as another user under the name searched for. The search must pass it over, although
        // the name fits.
        basetest::FakeProcess stranger(mDir, unique, 65534);
        ASSERT_GT(stranger.pid(), 0);
        EXPECT_FALSE(zvplat::isOwnUsersProcess(stranger.pid()));
        EXPECT_FALSE(Util::isProcessRunning(unique));
        EXPECT_EQ(Util::findOtherProcess(unique), 0);
        // The stranger is still running, so the own process gets a name with one more letter; a
        // hit can then only be this one.
        basetest::FakeProcess own(mDir, unique + "x");
        ASSERT_GT(own.pid(), 0);
        EXPECT_TRUE(zvplat::isOwnUsersProcess(own.pid()));
        EXPECT_EQ(Util::findOtherProcess(unique + "x"), own.pid());
    }
    // An id far above the own one, where no process is expected: it counts as not the user's own.
    EXPECT_FALSE(zvplat::isOwnUsersProcess(GetCurrentProcessId() + 1000000));
}

// Run as a copy of this program under a name of its own: it must not find itself.
TEST(UtilProcessesHelper, DISABLED_OwnName) {
    // The DISABLED_ prefix keeps this out of normal runs. The variable also turns it into an empty
    // test when someone runs all disabled tests by hand.
    if (std::getenv("ZV_OWN_NAME_CHECK") == nullptr)
        return;
    std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    // Leaves at once with the answer as the exit status, before the test framework can end the
    // program with a status of its own. 3 means that a process of this name was found.
    std::_Exit(Util::isProcessRunning(self) ? 3 : 0);
}

TEST_F(UtilProcesses, OwnProcessIsNotFound) {
    const std::string name = "zvown" + std::to_string(getpid());
    const std::string copy = mDir / name;
    // Copying through the link gives the program's own file. The copy needs its own name because
    // other runs of the test program may be active under the usual one.
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    // The child inherits these variables. They select the helper test alone and switch on its
    // check.
    ScopedEnv filter("GTEST_FILTER", "UtilProcessesHelper.DISABLED_OwnName");
    ScopedEnv disabled("GTEST_ALSO_RUN_DISABLED_TESTS", "1");
    ScopedEnv check("ZV_OWN_NAME_CHECK", "1");
    EXPECT_EQ(Util::startProgram(copy, "", true), 0);
    // A second instance is found.
    TempDir other;
    // The twin gets a folder of its own, as mDir already holds a file of that name.
    basetest::FakeProcess twin(other, name);
    // The copy still leaves itself out, so the 3 comes from the twin.
    EXPECT_EQ(Util::startProgram(copy, "", true), 3);
}

TEST(UtilBadInput, OverLongNamesGiveClearResults) {
    // Longer than the 4096 bytes that Linux accepts for a path, so the system calls themselves
    // refuse it.
    const std::string longPath = "/tmp/" + std::string(5000, 'z');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Util::fileExists(longPath));
    EXPECT_FALSE(Util::isDirThere(longPath));
    EXPECT_FALSE(Util::createDir(longPath));
    EXPECT_FALSE(Util::xcopy(longPath, longPath + "x"));
    EXPECT_NE(Util::rmdir(longPath), 0);
    // The argument is long as well, but -1 is the same clear result as for any program that cannot
    // be started.
    EXPECT_EQ(Util::startProgram(longPath, std::string(100000, 'a'), true), -1);
    EXPECT_FALSE(Util::isProcessRunning(std::string(5000, 'p')));
    // Both streams are searched, since isDirThere and createDir report on different ones.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("File name too long"), std::string::npos);
    EXPECT_NE(err.find("File name too long"), std::string::npos);
}
