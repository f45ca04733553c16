/*
 * Starts real child processes through CreateProcessA, and in one test through spawnProgram and
 * runTiedProgram, and checks what reaches the child: its words, signal state, folder and
 * environment. Most tests run a small probe program whose first argument selects what it does; it
 * reports through a file or its exit code. The helper start() launches it and exitCodeAfterEnd()
 * waits, reads the code and closes the handles, so a test must do its other work with the handles
 * between the two.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "thirty_two_bit.h"
#include "zvplat/process_stop.h"
#include "zvplat/win_system.h"

namespace {

const std::string kProbe = ZV_PROCESS_PROBE;

// Starts a command line; the process information, or a failed test.
PROCESS_INFORMATION start(const std::string &commandLine, const char *app = nullptr,
                          const char *dir = nullptr, const char *env = nullptr) {
    // CreateProcessA takes a writable command line, so it is given a copy. An empty line is passed
    // as a null pointer.
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    const BOOL ok = CreateProcessA(app, line.empty() ? nullptr : line.data(), nullptr, nullptr,
                                   FALSE, 0, const_cast<char *>(env), dir, &si, &pi);
    // This check does not stop the test, so the caller gets the structure even after a failure;
    // tests that go on to use the process handle assert it first.
    EXPECT_TRUE(ok) << commandLine << " errno " << errno;
    return pi;
}

// Takes over both handles: the code has to be read before they are closed, and pi must not be used
// afterwards. The wait has no time limit, so a sleeping child must be terminated first.
DWORD exitCodeAfterEnd(const PROCESS_INFORMATION &pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(ProcessStart, CommandLineReachesTheChildAsTextWithoutAShell) {
    zvtest::TempDir dir("zv_proc_args");
    const std::string out = dir / "args";
    const std::string marker = dir / "marker";
    // Each piece is something a shell would change: it would split at the semicolon, run the
    // substitutions, strip the single quotes and expand the star. Here only blanks, double quotes
    // and backslashes count, so "$(touch marker)" arrives as two plain words, and the two
    // backslashes in front of an ordinary letter both stay.
    const std::string line = "\"" + kProbe + "\" args " + out + " a;b $(touch " + marker +
                             ") `id` 'single' \"two words\" q\\\"uote back\\\\slash \"\" *";
    const PROCESS_INFORMATION pi = start(line);
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(exitCodeAfterEnd(pi), 0u);
    const std::vector<std::string> expected = {
        "a;b",       "$(touch", marker + ")",    "`id`", "'single'",
        "two words", "q\"uote", "back\\\\slash", "",     "*"};
    EXPECT_EQ(zvtest::readLines(out), expected);
    // The file would exist if a shell had run the touch command.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A program starts with no signal blocked, whatever the thread that starts it
// blocks: the daemon's threads block its stop signals, and a program that
// kept them blocked could never be stopped by them. Nor does it inherit the
// starter's ignoring of the file size signal (the daemon handles refused
// writes itself; the program it starts may not).
TEST(ProcessStart, ProgramsBeginWithNoSignalBlockedWhateverTheStarterBlocks) {
    zvtest::TempDir dir("zv_proc_mask");
    const std::string script = dir / "mask.sh";
    const std::string out = dir / "mask";
    // /proc/self is grep's own entry here; grep shows the script's state because the blocked mask
    // and ignored signals pass through fork and exec.
    zvtest::writeFile(script, "#!/bin/sh\ngrep '^SigBlk:' /proc/self/status > '" + out +
                                  "'\ngrep '^SigIgn:' /proc/self/status >> '" + out + "'\n");
    struct sigaction ignored {
    }, sizeBefore{};
    ignored.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec unless the starter resets it, so without that
    // reset the child would show this one. The former action is kept for restoring at the end.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignored, &sizeBefore), 0);
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signo);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &before), 0);

    const struct {
        const char *mWay;
        std::function<int()> mRun;
    } ways[] = {
        {"CreateProcessA", [&] { return static_cast<int>(exitCodeAfterEnd(start(script))); }},
        {"spawnProgram", [&] { return zvplat::spawnProgram(script, nullptr, 0, true); }},
        {"runTiedProgram", [&] { return zvplat::runTiedProgram(script, -1); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.mWay);
        // Removes the last way's output so that it cannot pass for this one's.
        std::filesystem::remove(out);
        EXPECT_EQ(way.mRun(), 0);
        const std::string status = zvtest::readFile(out);
        // Searching backwards from position 0 matches only at the start of the text. Sixteen zero
        // digits mean that none of the 64 signals is blocked.
        EXPECT_EQ(status.rfind("SigBlk:\t0000000000000000\n", 0), 0u) << status;
        const size_t ign = status.find("SigIgn:\t");
        ASSERT_NE(ign, std::string::npos) << status;
        const unsigned long long ignoredMask =
            std::stoull(status.substr(ign + std::strlen("SigIgn:\t")), nullptr, 16);
        // Signal n is bit n - 1 of the mask. Only this bit is tested, as other signals may have
        // been ignored before the test began.
        EXPECT_EQ(ignoredMask & (1ULL << (SIGXFSZ - 1)), 0u) << status;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGXFSZ, &sizeBefore, nullptr);
}

TEST(ProcessStart, CommandLinesSplitByTheUsualRules) {
    // Backslashes are special only in front of a double quote. An even number is halved and the
    // quote then opens or closes a quoted part: two give one backslash. An odd number is halved as
    // well, but the last one makes the quote a plain character: three give one backslash and a
    // quote. Inside a quoted part, two quotes in a row give one.
    struct {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"prog", {"prog"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -i", {"C:\\Program Files\\x.exe", "-i"}},
        {"C:\\dir\\x.exe a\\b", {"C:\\dir\\x.exe", "a\\b"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p \"\"", {"p", ""}},
        {"p ab\"c d\"e", {"p", "abc de"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zvplat::splitCommandLine(c.line), c.words);
    }
}

TEST(ProcessStart, TerminatedChildEndsWithTheGivenCode) {
    const PROCESS_INFORMATION pi = start("\"" + kProbe + "\" sleep");
    ASSERT_NE(pi.hProcess, nullptr);
    // The first thread of a Linux process has the process's own id.
    EXPECT_EQ(pi.dwThreadId, pi.dwProcessId);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));

    // A handle opened by id sees the same child; without the right it cannot end it.
    HANDLE byId = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pi.dwProcessId);
    ASSERT_NE(byId, nullptr);
    char image[520] = {};
    // The path is made canonical because the image name is the real path, with links resolved.
    EXPECT_EQ(std::string(image, GetProcessImageFileNameA(byId, image, sizeof(image))),
              std::filesystem::canonical(kProbe).string());
    EXPECT_FALSE(TerminateProcess(byId, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Unlike byId, the handle from CreateProcessA carries the right to terminate.
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 7));
    EXPECT_EQ(WaitForSingleObject(byId, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // The end of the process also signals its thread handle.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(byId, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(byId);
    // Waits a second time on the ended process: it stays signalled and keeps its code until the
    // handles are closed.
    EXPECT_EQ(exitCodeAfterEnd(pi), 7u);
}

TEST(ProcessStart, GonePidCannotBeOpened) {
    const PROCESS_INFORMATION pi = start("\"" + kProbe + "\" exit 0");
    ASSERT_NE(pi.hProcess, nullptr);
    const DWORD pid = pi.dwProcessId;
    // The child has to be ended and its handles closed before the id counts as gone.
    EXPECT_EQ(exitCodeAfterEnd(pi), 0u);
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ProcessStart, ExitStatusReadsAsSignedEightBits) {
    EXPECT_EQ(exitCodeAfterEnd(start("\"" + kProbe + "\" exit 3")), 3u);
    // Linux passes on only the low eight bits of an exit status: -2 becomes 0xFE, which is read as
    // signed and widened to 0xFFFFFFFE. A status of 128 or more therefore comes back as a negative
    // number.
    EXPECT_EQ(exitCodeAfterEnd(start("\"" + kProbe + "\" exit -2")), 0xFFFFFFFEu);
}

TEST(ProcessStart, ProgramIsFoundByNameAndWithoutItsExtension) {
    const std::string folder = std::filesystem::path(kProbe).parent_path().string();
    const std::string name = std::filesystem::path(kProbe).filename().string();
    zvtest::ScopedEnv path("PATH", folder + ":/usr/bin:/bin");
    EXPECT_EQ(exitCodeAfterEnd(start(name + " exit 4")), 4u);
    // The ".exe" is dropped to find the probe, whose file name does not carry it.
    EXPECT_EQ(exitCodeAfterEnd(start(name + ".exe exit 5")), 5u);
    // As the application name: the current folder, no search.
    const std::string app = kProbe + ".exe";
    // With an application name given, the first word only fills argv[0]; "x" is not looked up, and
    // the probe still finds "exit" as its first argument.
    EXPECT_EQ(exitCodeAfterEnd(start("x exit 6", app.c_str())), 6u);

    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    // Both error values are cleared so that the checks below see what this call sets.
    errno = 0;
    EXPECT_FALSE(CreateProcessA(name.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, "/",
                                &si, &pi));  // relative to the caller's folder, not searched
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(errno, ENOENT);
    std::string missing = "zv_no_such_program_here arg";
    EXPECT_FALSE(CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ProcessStart, FolderAndEnvironmentOfTheChild) {
    zvtest::TempDir dir("zv_proc_where");
    const std::string out = dir / "where";
    // Each entry ends with a 0 and the block with one more, which the string literal adds by
    // itself.
    const char env[] = "ZV_PROBE_VALUE=from the block\0OTHER=1\0";
    EXPECT_EQ(exitCodeAfterEnd(
                  start("\"" + kProbe + "\" where " + out, nullptr, dir.path().c_str(), env)),
              0u);
    // getcwd reports the folder without symbolic links, hence the canonical path.
    const std::vector<std::string> expected = {std::filesystem::canonical(dir.path()).string(),
                                               "from the block"};
    EXPECT_EQ(zvtest::readLines(out), expected);

    // No block is passed this time, so the child gets the caller's environment. The value is the
    // second line of the file, after the folder.
    zvtest::ScopedEnv value("ZV_PROBE_VALUE", "inherited");
    EXPECT_EQ(exitCodeAfterEnd(start("\"" + kProbe + "\" where " + out)), 0u);
    EXPECT_EQ(zvtest::readLines(out).at(1), "inherited");
}

TEST(ProcessStart, Wow64IsAThirtyTwoBitProgramOnASixtyFourBitSystem) {
    // Starts as TRUE so that a call which leaves it untouched shows up in a 64-bit build.
    BOOL isWow64 = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &isWow64));
    EXPECT_EQ(isWow64 != FALSE, sizeof(void *) == 4);

    PROCESS_INFORMATION pi = start("\"" + kProbe + "\" sleep");
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_TRUE(IsWow64Process(pi.hProcess, &isWow64));
    // This probe is expected to have the same pointer size as the test itself.
    EXPECT_EQ(isWow64 != FALSE, sizeof(void *) == 4);
    TerminateProcess(pi.hProcess, 0);
    exitCodeAfterEnd(pi);

    const std::string probe32 = ZV_PROCESS_PROBE32;
    if (probe32.empty())
        GTEST_SKIP() << "no 32-bit toolchain in this build";
    // The subject is the kernel's own 32-bit support: an emulated program,
    // whether the kernel handed it to the emulator or the command named one,
    // is a 64-bit emulator to the process list.
    const zvtest::ThirtyTwoBitWay way = zvtest::thirtyTwoBitWay(probe32);
    if (way.mIsEmulated && way.mIsPossible)
        GTEST_SKIP() << "32-bit programs run emulated here: " << way.mReason;
    // Only native 32-bit support gets past here. If the kernel refuses such programs and no
    // emulator is found, the way is emulated but not possible, so the test fails with the reason
    // instead of being skipped.
    ASSERT_TRUE(way.mIsPossible) << way.mReason;
    pi = start("\"" + probe32 + "\" sleep");
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_TRUE(IsWow64Process(pi.hProcess, &isWow64));
    EXPECT_TRUE(isWow64);
    TerminateProcess(pi.hProcess, 0);
    exitCodeAfterEnd(pi);
}

}  // namespace
