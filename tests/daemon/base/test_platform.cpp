/*
 * Exercises Win32-style calls on Linux, together with the zvplat functions that steer or inspect
 * them: language choice, the profile folder, message boxes, child processes and the process list,
 * and a registry kept in files. Much of the input is process-wide state, such as environment
 * variables, the terminal override, queued answers and the registry folder, so the tests set it
 * through scoped objects or a fixture's SetUp and TearDown. The message box tests feed answers in
 * from several sources, then compare the returned button with the record kept of each box. The
 * registry tests work through handles and also look at the files on disk.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "typed_input.h"
#include "wait.h"
#include "zvplat/instance_lock.h"
#include "zvplat/process_stop.h"
#include "zvplat/registry_control.h"
#include "zvplat/system_control.h"
#include "zvplat/win_system.h"

using zvtest::ScopedEnv;
using zvtest::TempDir;

// The language picks the low part of the id and the region the part above it: de_CH gives 0x0807,
// which is (2 << 10) | 7. Text after "." or "@" plays no part. A known language with a region that
// has no entry of its own falls back to the language's default (de_BE gives 0x0407), and an
// unknown language, "C" or an empty text gives 0x0409.
TEST(PlatformLanguage, LocaleToLanguageId) {
    struct {
        const char *locale;
        LANGID id;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_CH.UTF-8", 0x0807},
        {"de_AT.UTF-8", 0x0C07},
        {"de_LU", 0x1007},
        {"de_LI.UTF-8@euro", 0x1407},
        {"de", 0x0407},
        {"de_BE.UTF-8", 0x0407},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"fr_FR.UTF-8", 0x040C},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zvplat::langIdOfLocale(c.locale), c.id) << c.locale;

    // LC_ALL is set to empty here so that a value inherited from the caller's environment cannot
    // decide the result. LC_MESSAGES then has to win over LANG, which names another language.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "de_AT.UTF-8");
    ScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0C07);  // an empty LC_ALL does not count
    // Declared after the first guard on the same variable, so it is destroyed before it and the
    // two unwind in reverse order.
    ScopedEnv all2("LC_ALL", "de_CH.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
}

// The profile folder is the one the shell shows for the variable's value
// ("ls $HOME/Zelvapad"): ".." after a link leads to the parent of the link's
// target, never to the folder the link lies in; the rest of the text is kept.
// A relative value is taken from the folder the process started in (this
// test's working folder).
TEST(PlatformProfileFolder, HomeIsTheFolderTheShellShows) {
    namespace fs = std::filesystem;
    TempDir dir("zv_platform_homes");
    // The expected paths are compared as text, so the root must be free of links itself; a
    // temporary folder reached through a link would otherwise make right answers look different.
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/away/t");
    fs::create_directories(root + "/away/h/Zelvapad");
    fs::create_directories(root + "/home/Zelvapad");
    fs::create_directories(root + "/near/sub");
    fs::create_directories(root + "/near/h/Zelvapad");  // what a cut of the text reaches
    fs::create_directory_symlink(root + "/away/t", root + "/near/lnk");
    fs::create_directory_symlink(root + "/near/lnk", root + "/near/lnk2");
    // The way from the working folder to the root, for the relative cases. It holds only while the
    // working folder stays the same, and nothing in the test changes it.
    const std::string fromStart = fs::relative(root, fs::current_path()).string();

    // Kept in a named string because the case stores only a pointer to the text; a temporary would
    // be gone before the loop reads it.
    const std::string beyondLink = root + "/near/lnk/../h";
    struct Case {
        const char *mName;
        const char *mProfile;  // USERPROFILE; null: unset
        std::string mHome;     // HOME
        std::string mWanted;   // the profile folder
    };
    // near/lnk leads to away/t, so near/lnk/.. is away and near/lnk/../h is away/h. Cutting
    // "lnk/.." out of the text would give near/h, which exists as well, so only the comparison of
    // paths shows that mistake. In the last case nothing below root/new exists, so there is no
    // link to follow and x/.. simply cancels out.
    const Case cases[] = {
        {"a link, then ..", nullptr, root + "/near/lnk/../h", root + "/away/h"},
        {"a link to a link, then ..", nullptr, root + "/near/lnk2/../h", root + "/away/h"},
        {"USERPROFILE beyond a link", beyondLink.c_str(), "/elsewhere", root + "/away/h"},
        {"relative, a link, then ..", nullptr, fromStart + "/near/lnk/../h", root + "/away/h"},
        {"relative", nullptr, fromStart + "/home", root + "/home"},
        {"a folder, then ..", nullptr, root + "/near/sub/../h", root + "/near/h"},
        {"a link not left stays named", nullptr, root + "/near/lnk", root + "/near/lnk"},
        {"trailing separators", nullptr, root + "/home//", root + "/home"},
        {"empty and . parts", nullptr, root + "//./home/.", root + "/home"},
        {".. above the root", nullptr, "/../.." + root + "/home", root + "/home"},
        {"empty USERPROFILE", "", root + "/home", root + "/home"},
        {"not there yet", nullptr, root + "/new/x/../h", root + "/new/h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        // A null value unsets USERPROFILE and an empty one counts as unset; in both cases HOME
        // decides.
        ScopedEnv profile("USERPROFILE", c.mProfile);
        ScopedEnv home("HOME", c.mHome);
        EXPECT_EQ(zvplat::profileDir(), c.mWanted);
        EXPECT_EQ(zvplat::settingsDir(), c.mWanted + "/Zelvapad");
        // A second check that does not rely on the expected text: the unresolved path is given to
        // the file system, which follows the links itself, and both paths must reach the same
        // folder. It does not apply to "a link not left stays named" and "not there yet", where no
        // Zelvapad folder exists.
        const std::string named =
            std::string(c.mProfile != nullptr && *c.mProfile != '\0' ? c.mProfile : c.mHome) +
            "/Zelvapad";
        if (fs::exists(named)) {
            EXPECT_TRUE(fs::equivalent(zvplat::settingsDir(), named));
        }
    }
    // A folder that is not there yet is found beside the link's target too,
    // where the folder's lock file lies.
    EXPECT_EQ(zvplat::resolvedFolderPath(root + "/near/lnk/../h/Zelvapad2"),
              root + "/away/h/Zelvapad2");
}

// Starts each test with no recorded boxes and with the terminal override at 0, so that a box does
// not wait for typed input. Tests that need the terminal set the override to 1 themselves, and
// TearDown sets it to -1 even after a failed assertion.
class PlatformMsgBox : public testing::Test {
protected:
    void SetUp() override {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    void TearDown() override {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(-1);
    }
    // Unsets the variable for the whole test, since a list inherited from the caller's environment
    // would answer the boxes. As a member it is built before SetUp and outlives TearDown.
    ScopedEnv mAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

// Five boxes use up the sources in turn: one pushed answer, three words of the list, then the
// default. The push is made after the list is set and still comes first. The word "bogus" is used
// up by t4 and recorded as "env", although the button returned is the cautious one for MB_YESNO.
TEST_F(PlatformMsgBox, AnswerOrder) {
    ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES, IDCANCEL,bogus");
    zvplat::pushMsgBoxAnswer(IDNO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "t1", "c", MB_YESNOCANCEL), IDNO);   // the test control first
    EXPECT_EQ(MessageBoxA(nullptr, "t2", "c", MB_YESNOCANCEL), IDYES);  // then the list
    EXPECT_EQ(MessageBoxA(nullptr, "t3", "c", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "t4", "c", MB_YESNO), IDNO);  // a bad word: the cautious one
    EXPECT_EQ(MessageBoxA(nullptr, "t5", "Caption", MB_OKCANCEL),
              IDCANCEL);  // list used up: default
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Caption] t5"), std::string::npos);
    auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    const char *sources[] = {"control", "env", "env", "env", "default"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(boxes[i].source, sources[i]) << i;
    EXPECT_EQ(boxes[4].text, "t5");
    EXPECT_EQ(boxes[4].answer, IDCANCEL);
}

TEST_F(PlatformMsgBox, TerminalAnswers) {
    zvplat::setTerminalOverride(1);
    // The empty line and "maybe" are no answers, so the first box reads on until "n". The second
    // box takes "y", which leaves nothing for the third. Each box must therefore consume only its
    // own lines.
    zvtest::TypedInput input("\nmaybe\nn\ny\n");
    ASSERT_TRUE(input.isMade());
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Upgrade?", "Zelvapad", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Zelvapad", MB_YESNOCANCEL), IDYES);
    // The end of the input answers cautiously.
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Zelvapad", MB_RETRYCANCEL), IDCANCEL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Zelvapad] Upgrade?\n  Yes (y) / No (n)"), std::string::npos) << err;
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].source, "terminal");
}

// A stopping process: the box that waits on the terminal is closed with its
// cautious answer, every later one takes it at once, and neither holds the
// C library's standard input (a flush of every stream goes through).
TEST_F(PlatformMsgBox, ClosedTerminalBoxesTakeTheCautiousAnswer) {
    zvplat::setTerminalOverride(1);
    // The box has to meet neither a typed line nor the end of the input; either could let it
    // answer before closeTerminalBoxes is called.
    zvtest::TypedInput input("", true);
    ASSERT_TRUE(input.isMade());
    testing::internal::CaptureStderr();
    std::atomic<int> answer{0};
    std::atomic<long> tid{0};
    std::thread box([&] {
        // Published before the box is opened, so a nonzero id says only that the thread runs, not
        // that it waits. That is why the wait below also looks at the system call the thread is
        // in.
        tid = ::syscall(SYS_gettid);
        answer = MessageBoxA(nullptr, "Upgrade?", "Zelvapad", MB_YESNOCANCEL);
    });
    // Closed once it waits for the terminal (its thread inside poll).
    ASSERT_TRUE(zvtest::waitFor([&] {
        if (tid.load() == 0)
            return false;
        // For a blocked thread the kernel's file begins with the number of the system call. The
        // space after the number makes the match exact: on x86-64, where poll is 7, it keeps 72
        // from matching.
        const std::string call =
            zvtest::readFile("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
        return call.rfind(std::to_string(SYS_poll) + " ", 0) == 0;
    }));
    // Has to run while the box is still waiting. If that thread held the lock of standard input,
    // the test would hang here rather than fail an expectation.
    std::fflush(nullptr);
    zvplat::closeTerminalBoxes();
    box.join();
    EXPECT_EQ(answer.load(), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Zelvapad", MB_YESNO), IDNO);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("-> IDCANCEL (stopping)"), std::string::npos) << err;
    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The box that was closed while waiting still counts as a terminal box, though nothing was
    // typed. The later one is recorded as a default because it never asked, even with the override
    // still at 1.
    EXPECT_EQ(boxes[0].source, "terminal");
    EXPECT_EQ(boxes[1].source, "default");
    zvplat::resetSystemRecords();
}

// With no pushed answer, no list and no terminal, the button set alone decides. The icon and
// topmost bits are combined into two of the types to show that they do not disturb the choice.
TEST_F(PlatformMsgBox, CautiousDefaults) {
    struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO | MB_TOPMOST, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases)
        EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << c.type;
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(zvplat::answerName(IDIGNORE), "IDIGNORE");
    EXPECT_EQ(zvplat::answerId("IDRETRY"), IDRETRY);
    // Names are matched with their case, and 0 stands for no match.
    EXPECT_EQ(zvplat::answerId("idretry"), 0);
}

TEST(PlatformPrograms, SpawnAndProcessList) {
    TempDir dir;
    std::string script = dir / "minus2";
    zvtest::writeFile(script, "#!/bin/sh\nexit 254\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char *argv[] = {script.c_str(), nullptr};
    // The exit status is read as a signed byte: 254 - 256 = -2.
    EXPECT_EQ(_spawnv(_P_WAIT, script.c_str(), argv), -2);
    // Cleared first so that ENOENT can only come from the next call. The return value alone would
    // not do, as -1 is also the signed reading of exit status 255.
    errno = 0;
    EXPECT_EQ(_spawnv(_P_WAIT, (dir / "none").c_str(), argv), -1);
    EXPECT_EQ(errno, ENOENT);

    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 e{};
    // The structure's size must be filled in before the first call, as the Win32 interface
    // demands.
    e.dwSize = sizeof(e);
    bool foundSelf = false;
    int count = 0;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
        ++count;
        if (e.th32ProcessID == GetCurrentProcessId()) {
            foundSelf = true;
            // Compared with the target of the exe link and not with the kernel's short process
            // name, which is cut to 15 characters.
            EXPECT_EQ(std::string(e.szExeFile),
                      std::filesystem::read_symlink("/proc/self/exe").filename().string());
            EXPECT_EQ(e.th32ParentProcessID, static_cast<DWORD>(getppid()));
        }
    }
    // The loop ends on any false result; this code tells the end of the list from a failed read.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(foundSelf);
    EXPECT_GT(count, 1);
    EXPECT_TRUE(CloseHandle(snap));
    EXPECT_FALSE(CloseHandle(snap));  // closed already
    EXPECT_FALSE(Process32First(snap, &e));

    char path[8];
    // A cut path returns the full buffer size, here 8, for seven characters and the terminator.
    // This relies on the test program's path being longer than seven characters.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof(path)), 8u);  // cut, terminated
    EXPECT_EQ(path[7], '\0');
    char user[2];
    DWORD size = sizeof(user);
    EXPECT_FALSE(GetUserNameA(user, &size));  // too small for any name with its terminator
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Points the registry at a folder inside a temporary one, so the tests neither see nor change
// another store. The "reg" folder is not created here, which lets a test check that reading leaves
// it absent. The temporary folder is a member and so outlives TearDown.
class PlatformRegistry : public testing::Test {
protected:
    void SetUp() override { zvplat::setRegistryDir(mDir / "reg"); }
    void TearDown() override { zvplat::setRegistryDir(""); }
    TempDir mDir;
};

TEST_F(PlatformRegistry, KeysValuesAndFiles) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Reading an empty store creates nothing.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(mDir / "reg"));
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad\\B", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const BYTE number[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
    // The name and the data hold characters that a line-based text file would have to escape:
    // spaces, "=", "%", a zero byte, a newline and 0xff. The length is passed as 3 because the
    // zero byte would end the text at once.
    EXPECT_EQ(RegSetValueExA(key, "odd name = %", 0, REG_BINARY,
                             reinterpret_cast<const BYTE *>("\0\n\xff"), 3),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    HKEY other = nullptr;
    // The different case must lead to the Software\Zelvapad key made above, not to a second one.
    // The new subkey "a" is made after "B" so that neither creation order nor byte order ("B" is
    // 0x42, "a" is 0x61) gives the sequence expected below.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\ZELVAPAD\\a", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &other, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(other);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &other, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    // Subkeys in name order, whatever the case.
    char name[16];
    DWORD nameSize = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(other, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "a");
    // The call before replaced the size with the length of the name, 1 for "a". Without the reset
    // there would be no room for "B" and its terminator.
    nameSize = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(other, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "B");
    nameSize = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(other, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Zelvapad"),
              ERROR_ACCESS_DENIED);  // has subkeys
    RegCloseKey(other);

    // A reading handle cannot write.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad\\B", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, number, 4), ERROR_ACCESS_DENIED);
    BYTE data[8];
    // Two bytes are too few for the three stored, so the query fails but reports the size needed.
    // The size must be set back to the whole buffer before the next try, which also finds the name
    // in another case.
    DWORD type = 0, size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "odd name = %", nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    size = sizeof(data);
    EXPECT_EQ(RegQueryValueExA(key, "ODD NAME = %", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), size), std::string("\0\n\xff", 3));
    RegCloseKey(key);

    // The store is a file per root key; a fresh reader sees the same tree.
    EXPECT_TRUE(std::filesystem::exists(mDir / "reg/HKEY_CURRENT_USER.reg"));
    // Nothing was written below this root, so it has no file.
    EXPECT_FALSE(std::filesystem::exists(mDir / "reg/HKEY_LOCAL_MACHINE.reg"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad\\B", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char valueName[32];
    DWORD valueNameSize = sizeof(valueName);
    // "n" comes first both by name and by order of creation, so index 1 is the other value.
    // Passing null for the data asks for name and type only.
    EXPECT_EQ(RegEnumValueA(key, 1, valueName, &valueNameSize, nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(valueName, "odd name = %");
    RegCloseKey(key);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Zelvapad\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad\\B", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A made-up handle and a predefined root that the store does not serve are refused with the
    // same error.
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(HKEY_PERFORMANCE_DATA, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

// A key made in the 32-bit view of HKEY_LOCAL_MACHINE is stored below WOW6432Node. It can be
// reached by that plain path, but not under its own name in the 64-bit view.
TEST_F(PlatformRegistry, ThirtyTwoBitView) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A subkey opened through a 32-bit handle stays in that view.
    HKEY sub = nullptr;
    // No view flag is passed here, so the view can come only from the parent handle.
    ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Vendor\\Sub", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &key),
        ERROR_FILE_NOT_FOUND);
    // The current user's keys are the same in both views.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Vendor", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
}
