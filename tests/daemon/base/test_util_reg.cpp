/*
 * Checks the registry helpers of Util against a registry kept in a temporary folder. The fixture
 * points the registry at that folder before a test and away from it afterwards; in between, a test
 * builds keys with the plain registry calls, calls Util, and compares its return code and often
 * the text it printed. For single string values the code names the step that failed: -1 for
 * opening the key, -2 for reading, writing or deleting the value, -3 for closing the key. Failures
 * of setting and closing are injected, for one call at a time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "util.h"
#include "zvplat/registry_control.h"

using zvtest::TempDir;

namespace {
// InstallDir relies on this key being absent at first, then writes the daemon's full path as its
// default value, the one with the empty name.
const char *const kInstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\zv_daemon.exe";

// mDir is made before SetUp runs and deleted after TearDown, so the registry is pointed away
// before its folder goes. Keys made by one test are not there for the next.
class UtilRegistry : public testing::Test {
protected:
    void SetUp() override { zvplat::setRegistryDir(mDir.path()); }
    void TearDown() override { zvplat::setRegistryDir(""); }

    // Also succeeds when the key exists, since RegCreateKeyExA then opens it. A failed ASSERT
    // leaves only this helper: the test is marked as failed, but its body goes on.
    void createKey(HKEY root, const std::string &path, REGSAM view = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Creates the key if needed, so a test can set a value in a deep path with one call. The view
    // flag picks the 64-bit or 32-bit tree; 0 leaves the default.
    void setValue(HKEY root, const std::string &path, const std::string &name, DWORD type,
                  const std::string &data, REGSAM view = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The bytes are stored as given, with no zero added. Callers that want a terminated string
        // pass it with an explicit length, as "first\0" with 6.
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type,
                                 reinterpret_cast<const BYTE *>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    TempDir mDir;
};
}  // namespace

TEST_F(UtilRegistry, CurrentUserValues) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Util::writeRegSz("Software\\Zelvapad", "lastDevice", "x"), -1);  // not created
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "*** Error opening registry key 'Software\\Zelvapad' (Return code: 2!)\n");
    // The refused write must not have made the key on its way.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelvapad", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    createKey(HKEY_CURRENT_USER, "Software\\Zelvapad");
    // A path with backslashes, an empty value, and one with characters that a line-based text file
    // would use as marks of its own: all must come back unchanged.
    const std::string values[] = {"C:\\Program Files\\Zelvapad", "", "with = and % and \n and ]["};
    for (const auto &v : values) {
        EXPECT_EQ(Util::writeRegSz("Software\\Zelvapad", "installDir", v), 0);
        // Starting from "old" shows that reading the empty value really clears the string, rather
        // than leaving it alone.
        std::string read = "old";
        EXPECT_EQ(Util::readRegSz("Software\\Zelvapad", "installDir", read), 0);
        EXPECT_EQ(read, v);
    }
    // Key names compare without regard to case.
    std::string read;
    EXPECT_EQ(Util::readRegSz("SOFTWARE\\zelvapad", "installDir", read), 0);

    testing::internal::CaptureStdout();
    read = "kept";
    // A value that is not there returns -2 without a message and leaves the caller's string as it
    // was, so a default put there beforehand survives.
    EXPECT_EQ(Util::readRegSz("Software\\Zelvapad", "missing", read), -2);  // silent
    EXPECT_EQ(read, "kept");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // 300 characters do not fit the 256-byte buffer.
    EXPECT_EQ(Util::writeRegSz("Software\\Zelvapad", "long", std::string(300, 'l')), 0);
    testing::internal::CaptureStdout();
    // Also -2, but 234 (ERROR_MORE_DATA) is printed, unlike a missing value. No cut-off part of
    // the 300 characters reaches the caller.
    EXPECT_EQ(Util::readRegSz("Software\\Zelvapad", "long", read), -2);
    EXPECT_EQ(read, "kept");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Error reading registry value 'long' in key 'Software\\Zelvapad' (Return code: "
              "234)!\n");

    EXPECT_EQ(Util::deleteRegValue("Software\\Zelvapad", "installDir"), 0);
    EXPECT_EQ(Util::readRegSz("Software\\Zelvapad", "installDir", read), -2);
    testing::internal::CaptureStdout();
    // Deleting is stricter than reading: a value that is already gone is printed as error 2 as
    // well as returned as -2.
    EXPECT_EQ(Util::deleteRegValue("Software\\Zelvapad", "installDir"), -2);
    EXPECT_EQ(Util::deleteRegValue("Software\\Nowhere", "installDir"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Error deleting registry value of 'installDir' (Return code: 2!)\n"
              "*** Error opening registry key 'Software\\Nowhere' (Return code: 2!)\n");
}

TEST_F(UtilRegistry, FailuresOfSetAndClose) {
    createKey(HKEY_CURRENT_USER, "Software\\Zelvapad");
    testing::internal::CaptureStdout();
    // An injected failure hits the next call of that name and is then used up. It has to be set
    // after createKey, which makes registry calls of its own.
    zvplat::failNextRegCall("RegSetValueExA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Util::writeRegSz("Software\\Zelvapad", "v", "data"), -2);
    // The set now succeeds and the close fails, which gives -3 rather than -2. The 5 and 6 in the
    // text below are ERROR_ACCESS_DENIED and ERROR_INVALID_HANDLE.
    zvplat::failNextRegCall("RegCloseKey", ERROR_INVALID_HANDLE);
    EXPECT_EQ(Util::writeRegSz("Software\\Zelvapad", "v", "data"), -3);
    zvplat::failNextRegCall("RegCloseKey", ERROR_INVALID_HANDLE);
    std::string read;
    EXPECT_EQ(Util::readRegSz("Software\\Zelvapad", "v", read), -3);
    // A failed close counts as a failed read: the string stays empty.
    EXPECT_EQ(read, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Error setting registry value 'data' into 'v' (Return code: 5!)\n"
              "*** Error closing registry key 'Software\\Zelvapad' (Return code: 6!)\n"
              "*** Error closing registry key 'Software\\Zelvapad' (Return code: 6!)\n");
}

TEST_F(UtilRegistry, InstallDir) {
    // Without its key (as on every machine of this platform): the folder of
    // the running program, and nothing on the terminal.
    testing::internal::CaptureStdout();
    // The link leads to the running test program, so its folder is the expected fallback whatever
    // the working directory is.
    std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(Util::getInstallDir(), exeDir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Another key that is missing is still named.
    testing::internal::CaptureStdout();
    std::string value;
    EXPECT_EQ(Util::readRegSz("Software\\Zelvapad\\Missing", "x", value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Error opening registry key 'Software\\Zelvapad\\Missing' (Return code: 2!)\n");
    // With it: the folder part of the default value (written with its zero byte).
    setValue(HKEY_LOCAL_MACHINE, kInstallKey, "", REG_SZ,
             std::string("/opt/zelvapad/zv_daemon\0", 24));
    // The 24 bytes are 23 characters and the zero. Neither the file name nor the zero may show in
    // the result.
    EXPECT_EQ(Util::getInstallDir(), "/opt/zelvapad");
    setValue(HKEY_LOCAL_MACHINE, kInstallKey, "", REG_SZ,
             std::string("C:\\Zelvapad\\zv_daemon.exe\0", 26));
    // Backslashes split as well, although this platform joins paths with '/'. Here it is 25
    // characters and the zero.
    EXPECT_EQ(Util::getInstallDir(), "C:\\Zelvapad");
}

TEST_F(UtilRegistry, RootNames) {
    EXPECT_EQ(Util::getRegRootName(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(Util::getRegRootName(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
    EXPECT_EQ(Util::getRegRootName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(Util::getRegRootName(HKEY_USERS), "HKEY_USERS");
    EXPECT_EQ(Util::getRegRootName(HKEY_CURRENT_CONFIG), "HKEY_CURRENT_CONFIG");
    // A valid root, but not one of the five with a name here, so it gives the fixed text instead
    // of an empty string.
    EXPECT_EQ(Util::getRegRootName(HKEY_PERFORMANCE_DATA), "Unknown registry main key!");
}

TEST_F(UtilRegistry, ViewsAndTheirFallback) {
    // A key of the 64-bit view only, and one of the 32-bit view only.
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cad64", KEY_WOW64_64KEY);
    createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cad32", KEY_WOW64_32KEY);
    HKEY key = nullptr;
    // The 32-bit view of SOFTWARE lies under WOW6432Node, so a key made with KEY_WOW64_32KEY must
    // be reachable by that path without a view flag.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Cad32", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The 32-bit view falls back to the 64-bit one.
    EXPECT_EQ(Util::openRegKey(HKEY_LOCAL_MACHINE, false, "SOFTWARE\\Cad64", key), 0);
    RegCloseKey(key);
    EXPECT_EQ(Util::openRegKey(HKEY_LOCAL_MACHINE, false, "SOFTWARE\\Cad32", key), 0);
    RegCloseKey(key);
    EXPECT_EQ(Util::openRegKey(HKEY_LOCAL_MACHINE, true, "SOFTWARE\\Cad64", key), 0);
    RegCloseKey(key);
    // The fallback goes one way only: asking for the 64-bit view does not find a 32-bit key.
    // openRegKey returns the registry's own error code, not the -1 of the string helpers.
    EXPECT_EQ(Util::openRegKey(HKEY_LOCAL_MACHINE, true, "SOFTWARE\\Cad32", key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(UtilRegistry, SearchOfStringValues) {
    const std::string base = "SOFTWARE\\Cad";
    setValue(HKEY_LOCAL_MACHINE, base + "\\R24\\Profiles\\Default", "ProductName", REG_SZ,
             std::string("Cad 2024\0", 9), KEY_WOW64_64KEY);
    setValue(HKEY_LOCAL_MACHINE, base + "\\R24\\Profiles\\Default", "Other", REG_SZ,
             std::string("o\0", 2), KEY_WOW64_64KEY);
    // Four bytes of a number, there to show that the search for strings passes over other types.
    setValue(HKEY_LOCAL_MACHINE, base + "\\R24\\Profiles\\Default", "Count", REG_DWORD,
             std::string("\x04\0\0\0", 4), KEY_WOW64_64KEY);
    setValue(HKEY_LOCAL_MACHINE, base + "\\A", "ProductName", REG_SZ, std::string("first\0", 6),
             KEY_WOW64_64KEY);

    // Every string value of one key, and none of its numbers.
    HKEY key = nullptr;
    ASSERT_EQ(Util::openRegKey(HKEY_LOCAL_MACHINE, true, base + "\\R24\\Profiles\\Default", key),
              0);
    std::vector<RegSzValue> values;
    // An empty name asks for the string values of any name. ERROR_NO_MORE_ITEMS is the normal end
    // of the enumeration here, not a failure.
    EXPECT_EQ(Util::getRegSzValues(key, "", values), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].mName, "ProductName");
    EXPECT_EQ(values[0].mValue, "Cad 2024");
    EXPECT_EQ(values[1].mName, "Other");

    // Depth first, in enumeration order; a grandchild's path is the start, child and grandchild.
    std::vector<RegSzKey> keys;
    // With a name given, keys without that value are left out: base, R24 and Profiles are walked
    // through but do not appear.
    EXPECT_EQ(Util::getRegSzKeys(HKEY_LOCAL_MACHINE, base, true, 0, "ProductName", keys), 0);
    ASSERT_EQ(keys.size(), 2u);
    // A was written after R24 but comes first, so the order of the results is not the order of
    // creation.
    EXPECT_EQ(keys[0].mKeyPath, base + "\\A");
    EXPECT_EQ(keys[0].mValues[0].mValue, "first");
    EXPECT_EQ(keys[1].mKeyPath, base + "\\R24\\Profiles\\Default");
    // The key also holds "Other"; a search by name returns just the value asked for.
    ASSERT_EQ(keys[1].mValues.size(), 1u);
    EXPECT_EQ(keys[1].mValues[0].mValue, "Cad 2024");

    testing::internal::CaptureStdout();
    // A start key that cannot be opened is an error, and the message puts the root's name in front
    // of the path.
    EXPECT_EQ(
        Util::getRegSzKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", true, 0, "ProductName", keys), -1);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "*** Error opening registry key 'HKEY_LOCAL_MACHINE/SOFTWARE\\None' (Return code: 2!)\n");
}

TEST_F(UtilRegistry, SearchDepthIsBounded) {
    std::string path = "SOFTWARE\\Deep";
    // Builds a chain five levels longer than the search may go, so the value at its end lies out
    // of reach while the one on the first level is found.
    for (int i = 0; i < Util::REG_SEARCH_MAX_DEPTH + 5; ++i)
        path += "\\k";
    setValue(HKEY_LOCAL_MACHINE, path, "ProductName", REG_SZ, std::string("deep\0", 5));
    setValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Deep\\k", "ProductName", REG_SZ,
             std::string("near\0", 5));
    std::vector<RegSzKey> keys;
    // Reaching the depth limit is not reported: the call returns 0 and the deeper keys are simply
    // absent from the result.
    EXPECT_EQ(
        Util::getRegSzKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Deep", true, 0, "ProductName", keys), 0);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].mValues[0].mValue, "near");
}
