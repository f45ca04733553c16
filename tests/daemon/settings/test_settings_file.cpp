// daemon.ini as a whole: the first start, reading it in its many shapes, the
// reload, rewriting one parameter, the dump and the other deliverables' files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "logging.h"
#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Runs Settings against real files in a temporary profile and compares the results with a stored
// first-start file, byte for byte where the layout matters. Most tests take that text, change
// single lines with replaceLine, write it out and then check the return code, the members and the
// file left behind. In these checks 0 means success, -1 a file that can't be opened and -2 a
// missing key or a refused change. The fixture gives each test its own profile, while the logger
// is global and has to be reset by whoever changes it.
const std::string GOLDEN = std::string(ZV_FIXTURES_DIR) + "/settings/daemon_first_start.ini";

std::string replaceLine(const std::string &text, const std::string &keyStart,
                        const std::string &newLine) {
    // The leading TAB makes the key match only at the start of an indented entry, and the first
    // hit counts. The cut begins at that TAB, so newLine has to bring its own, while the old CR LF
    // stays: with "port" and "\tport = 1" the whole entry including its comment is exchanged. A
    // key that isn't found gives the text back unchanged.
    size_t pos = text.find("\t" + keyStart);
    if (pos == std::string::npos)
        return text;
    size_t end = text.find("\r\n", pos);
    return text.substr(0, pos) + newLine + text.substr(end);
}

class SettingsFileTest : public ::testing::Test {
protected:
    std::string exePath() const { return mProfile.dir() + "/prog/zv_daemon"; }

    SettingsProfile mProfile;
};

TEST_F(SettingsFileTest, FirstStartWritesTheDefaultFileAndFolders) {
    // The file lies beside the program before the first start, so that its copy can be looked for
    // in the settings folder below.
    writeFile(mProfile.dir() + "/prog/Applications/Blender/zelvane.cfg", "x\r\n");
    Settings s(exePath(), true);

    EXPECT_EQ(readFile(mProfile.iniPath()), readFile(GOLDEN));
    EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Devices"));
    EXPECT_TRUE(
        std::filesystem::exists(mProfile.settingsDir() + "/Applications/Blender/zelvane.cfg"));
    EXPECT_FALSE(std::filesystem::exists(mProfile.iniPath() + ".tmp"));

    // The defaults replaced the logging parameters but for where the log
    // goes; the derived values wait for the next read.
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, mProfile.settingsDir());
    EXPECT_TRUE(s.mSpecialSerNos.empty());
    EXPECT_EQ(s.mXtopApplId, "");
    EXPECT_FALSE(s.mIsRemoteSoftwareSet);
    EXPECT_FALSE(s.mIsRemoteDaemon);
    EXPECT_EQ(s.mPort, 31415);
    EXPECT_EQ(s.mProgDir, mProfile.dir() + "/prog");
    EXPECT_EQ(s.mSettingsFilePath, mProfile.iniPath());
    EXPECT_EQ(s.mKnownVersions.size(), 21u);
}

TEST_F(SettingsFileTest, SecondStartReadsTheWrittenFileBack) {
    { Settings first(exePath(), true); }
    std::string written = readFile(mProfile.iniPath());
    Settings s(exePath(), true);
    // Starting over a complete file must leave its bytes alone.
    EXPECT_EQ(readFile(mProfile.iniPath()), written);
    EXPECT_EQ(s.readSettingsFile(mProfile.iniPath()), 0);

    EXPECT_EQ(s.mName, "Zelvane daemon");
    EXPECT_EQ(s.mVersion, "2.8.7");
    EXPECT_EQ(s.mBaud, 38400);
    EXPECT_EQ(s.mIpv4Addr, "localhost");
    EXPECT_EQ(s.mPort, 31415);
    EXPECT_TRUE(s.mIsCfgAutoChange);
    EXPECT_FALSE(s.mIsLastCfgToRem);
    EXPECT_EQ(s.mExplorerDelay, 10);
    EXPECT_EQ(s.mDeviceTimeOut, 1000);
    EXPECT_EQ(s.mSendMode, 1);
    EXPECT_EQ(s.mCapCharacteristik, 3);
    EXPECT_TRUE(s.mIsSingleComPerAppl);
    EXPECT_TRUE(s.mIsLegacyCom1);
    EXPECT_FALSE(s.mIsLegacyCom2);
    EXPECT_EQ(s.mBlinkPeriod, 200);
    EXPECT_TRUE(s.mIsTopWndSearch);
    EXPECT_EQ(s.mSkipTimeout, 100);
    EXPECT_EQ(s.mTimeBeforeSleeping, 10);
    EXPECT_EQ(s.mWheelAccelerator, 180);
    // The list was empty after a first start; reading the file fills it.
    EXPECT_EQ(s.mSpecialSerNos.size(), 19u);
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, mProfile.settingsDir());
    EXPECT_EQ(s.mLogPars.mLogFile, "zv_daemon_log.txt");
    EXPECT_EQ(s.mLogPars.mMaxSize, 5000);
}

TEST_F(SettingsFileTest, ReadTable) {
    // One Settings object goes through all cases, so each read must also overwrite what the case
    // before left behind. The remote address case, for example, turns mIsRemoteDaemon on and the
    // loopback case after it expects it off.
    const std::string golden = readFile(GOLDEN);
    Settings s(exePath(), false);  // no folder: defaults in memory, nothing written
    const std::string path = mProfile.dir() + "/case.ini";

    struct Case {
        // mEdit turns the stored text into the file of the case, mResult is the expected return
        // code and mCheck looks at the members after the read.
        const char *mName;
        std::function<std::string(const std::string &)> mEdit;
        int mResult;
        std::function<void(const Settings &)> mCheck;
    };
    auto line = [](const char *key, const char *value) {
        // The inner lambda outlives the call that makes it, so it captures the two pointers by
        // value; they point to literals, which stay valid. The pair "port" and "-" gives the line
        // "\tport = -" without padding or comment.
        return [=](const std::string &t) {
            return replaceLine(t, key, std::string("\t") + key + " = " + value);
        };
    };
    const Case cases[] = {
        {"switch in capitals reads off", line("cfgAutoChange", "ON"), 0,
         [](const Settings &x) { EXPECT_FALSE(x.mIsCfgAutoChange); }},
        {"switch 'only' reads on", line("rememberLastCfg", "only"), 0,
         [](const Settings &x) { EXPECT_TRUE(x.mIsLastCfgToRem); }},
        {"number with trailing letters takes the default", line("port", "31416abc"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mPort, 31415); }},
        {"number of letters alone takes the default", line("port", "abc"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mPort, 31415); }},
        {"negative number below the range takes the default", line("sendDelay", "-25"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mSendDelay, 0); }},
        {"huge number takes the default", line("baud", "99999999999999999999"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mBaud, 38400); }},
        {"text with blanks and TAB before the comment", line("name", "My daemon \t # mine"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mName, "My daemon"); }},
        {"dash value takes the default", line("port", "-"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mPort, 31415); }},
        {"missing key is reported by its INI text and takes the default",
         [](const std::string &t) { return replaceLine(t, "baud", "# no baud"); }, -2,
         [](const Settings &x) { EXPECT_EQ(x.mBaud, 38400); }},
        {"dash switch", line("enableLegacyCom1", "-"), 0,
         [](const Settings &x) { EXPECT_FALSE(x.mIsLegacyCom1); }},
        {"missing key",
         [](const std::string &t) { return replaceLine(t, "port", "\t# port removed"); }, -2,
         [](const Settings &x) { EXPECT_EQ(x.mPort, 31415); }},
        {"key in other capitals",
         [](const std::string &t) { return replaceLine(t, "port", "\tPort = 4711"); }, -2,
         [](const Settings &x) { EXPECT_EQ(x.mPort, 31415); }},
        {"empty line hides the keys behind it",
         [](const std::string &t) { return replaceLine(t, "port", "\r\n\tport = 4711"); }, -2,
         [](const Settings &x) {
             // The empty line ends the reading of the section, so the port 4711 behind it is not
             // seen. The wheel accelerator becomes 0 and the legacy switch off, although the
             // stored file gives 180 and on: a missing key does not take the value of the
             // first-start file.
             EXPECT_EQ(x.mIpv4Addr, "localhost");
             EXPECT_EQ(x.mPort, 31415);
             EXPECT_EQ(x.mWheelAccelerator, 0);
             EXPECT_FALSE(x.mIsLegacyCom1);
         }},
        {"first of two equal keys counts",
         [](const std::string &t) {
             // The new text holds a line break of its own and so puts two port lines where one
             // was.
             return replaceLine(t, "port", "\tport = 1111\r\n\tport = 2222");
         },
         0, [](const Settings &x) { EXPECT_EQ(x.mPort, 1111); }},
        {"lines in another order",
         [](const std::string &t) {
             // The port entry is first turned into a comment and then put back in front of the
             // name, so just one port line remains to be found.
             std::string u = replaceLine(t, "port", "# moved");
             return replaceLine(u, "name", "\tport = 5555\r\n\tname = Zelvane daemon");
         },
         0, [](const Settings &x) { EXPECT_EQ(x.mPort, 5555); }},
        {"LF line ends",
         [](const std::string &t) {
             std::string u;
             // Dropping each CR leaves plain LF line ends, and the keys must still be found to the
             // end of the section.
             for (char c : t)
                 if (c != '\r')
                     u += c;
             return u;
         },
         0, [](const Settings &x) { EXPECT_EQ(x.mWheelAccelerator, 180); }},
        {"remote address and software",
         [](const std::string &t) {
             // Both derived flags are checked in one case: the address is not local and the
             // software entry is not empty.
             return replaceLine(replaceLine(t, "ipv4Addr", "\tipv4Addr = 192.168.1.7"),
                                "remoteSoftware", "\tremoteSoftware = mstsc");
         },
         0,
         [](const Settings &x) {
             EXPECT_TRUE(x.mIsRemoteDaemon);
             EXPECT_TRUE(x.mIsRemoteSoftwareSet);
         }},
        {"loopback address", line("ipv4Addr", "127.0.0.1"), 0,
         [](const Settings &x) { EXPECT_FALSE(x.mIsRemoteDaemon); }},
        {"localhost in other capitals", line("ipv4Addr", "LocalHost"), 0,
         [](const Settings &x) { EXPECT_TRUE(x.mIsRemoteDaemon); }},
        {"another loopback address", line("ipv4Addr", "127.0.0.2"), 0,
         [](const Settings &x) { EXPECT_TRUE(x.mIsRemoteDaemon); }},
        {"empty address", line("ipv4Addr", ""), 0,
         [](const Settings &x) { EXPECT_FALSE(x.mIsRemoteDaemon); }},
        {"no [LOGGING] section",
         [](const std::string &t) { return t.substr(0, t.find("[LOGGING]")); }, -2,
         [](const Settings &x) {
             // With the section cut off, the log file name comes out empty while the size still
             // gets its default of 5000.
             EXPECT_EQ(x.mLogPars.mLogFile, "");
             EXPECT_EQ(x.mLogPars.mMaxSize, 5000);
         }},
        {"old version text is read as it is", line("version", "2.5.0"), 0,
         [](const Settings &x) { EXPECT_EQ(x.mVersion, "2.5.0"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        writeFile(path, c.mEdit(golden));
        ConsoleLog log;
        EXPECT_EQ(s.readSettingsFile(path), c.mResult);
        std::string text = log.take();
        // The error message has to appear exactly when the result is -2. Values that merely fall
        // back to a default return 0 and must not raise it.
        EXPECT_EQ(text.find("Error reading settings file!") != std::string::npos, c.mResult == -2);
        c.mCheck(s);
    }
}

TEST_F(SettingsFileTest, ReloadWithFileGoneChangesNothing) {
    Settings s(exePath(), true);
    EXPECT_EQ(s.readSettingsFile(mProfile.iniPath()), 0);
    // These values differ from both the file and the defaults, so a read that set anything before
    // noticing the missing file would show: the port would go from 4242 back to 31415.
    s.mPort = 4242;
    s.mName = "changed";
    size_t lists = s.mSuppApplsList.size();
    std::filesystem::remove(mProfile.iniPath());
    EXPECT_EQ(s.readSettingsFile(mProfile.iniPath()), -1);
    EXPECT_EQ(s.mPort, 4242);
    EXPECT_EQ(s.mName, "changed");
    EXPECT_EQ(s.mSuppApplsList.size(), lists);
    EXPECT_EQ(s.mSpecialSerNos.size(), 19u);
}

TEST_F(SettingsFileTest, FileWithErrorsIsNeitherDefaultedNorRewritten) {
    std::string text = replaceLine(readFile(GOLDEN), "port", "\t# no port");
    writeFile(mProfile.iniPath(), text);
    // The folders of a finished first start are there already, so the missing port line is the
    // only thing out of the ordinary.
    std::filesystem::create_directories(mProfile.settingsDir() + "/Devices");
    std::filesystem::create_directories(mProfile.settingsDir() + "/Applications");
    Settings s(exePath(), true);
    EXPECT_EQ(s.mPort, 31415);
    EXPECT_EQ(s.mBaud, 38400);
    // The port took its default in memory alone; the user's file must not be repaired or replaced
    // because of an error in it.
    EXPECT_EQ(readFile(mProfile.iniPath()), text);
}

TEST_F(SettingsFileTest, WriteDaemonIniParamChangesOneLine) {
    Settings s(exePath(), true);
    std::string before = readFile(mProfile.iniPath());
    EXPECT_EQ(s.writeDaemonIniParam("PROGRAM", "enableLegacyCom2", "on"), 0);
    std::string after = readFile(mProfile.iniPath());
    // The rewritten line has the layout of the INI writer: indent, key padded
    // to 32, separator, blank, value padded to 34, the old comment.
    std::string expectedLine = std::string("\tenableLegacyCom2") + std::string(32 - 16, ' ') +
                               "= on" + std::string(32, ' ') +
                               "# if disabled some applications are refusing to use the "
                               "Generic Plug-in: off/on";
    // Comparing the whole text proves that no other line moved. enableLegacyCom2 has 16
    // characters, so 16 blanks fill the key up to 32, and the two characters of "on" need 32
    // blanks to reach 34.
    EXPECT_EQ(after, replaceLine(before, "enableLegacyCom2", expectedLine));
    EXPECT_EQ(s.readSettingsFile(mProfile.iniPath()), 0);
    EXPECT_TRUE(s.mIsLegacyCom2);

    // An unknown key, an unknown section and a value with a line break are refused with -2. The
    // last one would otherwise put a second line, here a section header, into the file.
    EXPECT_EQ(s.writeDaemonIniParam("PROGRAM", "noSuchKey", "on"), -2);
    EXPECT_EQ(s.writeDaemonIniParam("NO_SECTION", "port", "1"), -2);
    EXPECT_EQ(s.writeDaemonIniParam("PROGRAM", "enableLegacyCom2", "off\r\n[LOGGING]"), -2);
    // None of the three refused calls may have touched the file.
    EXPECT_EQ(readFile(mProfile.iniPath()), after);
    std::filesystem::remove(mProfile.iniPath());
    // Without the file there is nothing to change, and the result is -1 instead of -2.
    EXPECT_EQ(s.writeDaemonIniParam("PROGRAM", "enableLegacyCom2", "off"), -1);
}

TEST_F(SettingsFileTest, WritingLongValuesAndTheVersionLine) {
    Settings s(exePath(), false);
    // The version in memory is not what gets written: the line checked below still carries 2.8.7.
    s.mVersion = "9.9.9";
    // 40 characters exceed the value column of 34. The value is written uncut and the comment
    // follows it without a blank.
    s.mExclAppl = std::string(40, 'x');
    std::string path = mProfile.dir() + "/out.ini";
    EXPECT_EQ(s.writeSettingsFile(path), 0);
    std::string text = readFile(path);
    EXPECT_NE(text.find("\tversion                         = 2.8.7                             #"),
              std::string::npos);
    EXPECT_NE(text.find(" = " + std::string(40, 'x') + "# only this application"),
              std::string::npos);
}

TEST_F(SettingsFileTest, WriteToUnopenablePathFails) {
    Settings s(exePath(), false);
    // The parent folders don't exist, and the writer must fail instead of creating them.
    std::string path = mProfile.dir() + "/missing/folder/other.ini";
    ConsoleLog log;
    EXPECT_EQ(s.writeSettingsFile(path), -1);
    // The message names the settings file, whatever the path was.
    EXPECT_NE(log.take().find("| Writing default settings file 'daemon.ini' failed!"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SettingsFileTest, WriteReplacesAnExistingFileWhole) {
    Settings s(exePath(), true);
    // The filler resembles no part of a real settings file, so anything left of it would break the
    // comparison with the stored text.
    writeFile(mProfile.iniPath(), std::string(20000, '#'));
    EXPECT_EQ(s.writeSettingsFile(mProfile.iniPath()), 0);
    EXPECT_EQ(readFile(mProfile.iniPath()), readFile(GOLDEN));
}

// A dump line: the name right-aligned in its column, ": " and the value.
std::string dumpLine(const std::string &prefix, const std::string &name, int width,
                     const std::string &value) {
    // The name must not be longer than the width, since the difference is unsigned and would wrap
    // to a huge count. For mName and a width of 24 it gives 19 blanks.
    return prefix + std::string(width - name.size(), ' ') + name + ": " + value;
}

TEST_F(SettingsFileTest, PrintSettings) {
    Settings s(exePath(), true);
    // The first start leaves the serial number lists empty, so the file is read once more to have
    // them in the dump.
    s.readSettingsFile(mProfile.iniPath());
    std::string text = printSettings(s);
    // The inner find gives the first line end and the outer one the second, so the text compared
    // is exactly the first two lines.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              dumpLine("", "mName", 24, "Zelvane daemon\n") +
                  dumpLine("", "mVersion", 24, "2.8.7\n"));
    EXPECT_LT(text.find(dumpLine("", "mIpv4Addr", 24, "localhost\n")),
              text.find(dumpLine("", "mRemoteSoftware", 24, "\n")));
    EXPECT_NE(text.find(dumpLine("", "mIsCfgAutoChange", 24, "1\n")), std::string::npos);
    EXPECT_NE(text.find(dumpLine("", "mIsLegacyCom2", 24, "0\n")), std::string::npos);
    EXPECT_NE(text.find(dumpLine("", "mWheelAccelerator", 24, "180\n")), std::string::npos);
    // Names are right-aligned in 25 columns here: AutoCAD has 7 characters and gets 18 blanks, the
    // plug-in file has 15 and gets 10. The id is set in 11 columns.
    EXPECT_NE(text.find("mIdx:  9, mId:       acad, mName: " + std::string(18, ' ') +
                        "AutoCAD, mPluginName: " + std::string(10, ' ') +
                        "ZVPLAutoCAD.arx, mState: unknown\n"),
              std::string::npos);
    // The three lists in order: the last application line before the serial numbers.
    EXPECT_LT(text.find("DesignReview"),
              text.rfind("mName: " + std::string(17, ' ') + "Inventor, mPluginName"));
    // The leading line end pins the entry to the start of a line, without the indent that the
    // logging block has.
    EXPECT_NE(text.find("\nmThinnerPlateSerNos[0]: T1207ab4\n"), std::string::npos);
    EXPECT_NE(text.find("\nmQ40ModuleSerNos[4]: Q1610Z71\n"), std::string::npos);
    EXPECT_NE(text.find("mLogPars:\n" + dumpLine("  ", "mSectionName", 16, "LOGGING\n")),
              std::string::npos);
    // The dump must end with this empty value; anything printed after the logging block would fail
    // the check.
    std::string tail = dumpLine("  ", "mExclFileToLog", 16, "\n");
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SettingsFileTest, OtherDeliverablesUseTheirOwnFiles) {
    struct Case {
        SettingsBuild mBuild;
        const char *mFile;
        const char *mName;
        const char *mLogFile;
    };
    // The upgrader shares the settings file and the log file name with the daemon, yet its program
    // name is that of the ZV-DLL.
    const Case cases[] = {
        {SettingsBuild::ZV_DLL, "zv_api_dll.ini", "ZV-DLL", "zv_dll_log.txt"},
        {SettingsBuild::SIAPP_DLL, "siapp_dll.ini", "SIAPP-DLL", "siapp_dll_log.txt"},
        {SettingsBuild::CFG_UPGRADER, "daemon.ini", "ZV-DLL", "zv_daemon_log.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mFile);
        // The round before has created the folder and a file in it, so each case starts by
        // removing both.
        std::filesystem::remove_all(mProfile.settingsDir());
        // Without the folder nothing can be written and nothing is created,
        // checks asked for or not.
        {
            Settings s("", true, c.mBuild);
            EXPECT_FALSE(std::filesystem::exists(mProfile.settingsDir()));
            EXPECT_EQ(s.mName, c.mName);
            EXPECT_EQ(s.mLogPars.mLogFile, c.mLogFile);
        }
        std::filesystem::create_directories(mProfile.settingsDir());
        // The folder alone is enough for the defaults to be written, even with the checks turned
        // off.
        Settings s("", false, c.mBuild);
        std::string text = readFile(mProfile.settingsDir() + "/" + c.mFile);
        std::string golden = readFile(GOLDEN);
        // Appending 34 blanks and cutting at 34 pads the value to its column: ZV-DLL with 6
        // characters gets 28 blanks. Only the name and the log file may differ from the daemon's
        // file.
        golden = replaceLine(golden, "name",
                             std::string("\tname                            = ") +
                                 (std::string(c.mName) + std::string(34, ' ')).substr(0, 34) +
                                 "# program's name");
        golden = replaceLine(golden, "logFile",
                             std::string("\tlogFile                         = ") +
                                 (std::string(c.mLogFile) + std::string(34, ' ')).substr(0, 34) +
                                 "# name of log file");
        EXPECT_EQ(text, golden);
        EXPECT_EQ(s.readSettingsFile(mProfile.settingsDir() + "/" + c.mFile), 0);
        EXPECT_EQ(s.mName, c.mName);
    }
}

// A settings file that is no file to read, a FIFO without a writer or a link
// to a device, is an unreadable file: every deliverable's settings take the
// defaults at once, the log says why, and the node stays what it is.
TEST_F(SettingsFileTest, ASettingsFileThatIsNoRegularFileGivesTheDefaults) {
    struct Case {
        SettingsBuild mBuild;
        const char *mFile;
        const char *mName;
    };
    const Case cases[] = {
        {SettingsBuild::DAEMON, "daemon.ini", "Zelvane daemon"},
        {SettingsBuild::ZV_DLL, "zv_api_dll.ini", "ZV-DLL"},
        {SettingsBuild::SIAPP_DLL, "siapp_dll.ini", "SIAPP-DLL"},
        {SettingsBuild::CFG_UPGRADER, "daemon.ini", "ZV-DLL"},
    };
    for (const Case &c : cases) {
        // Opening a FIFO for reading waits until a writer comes, and /dev/zero never reaches an
        // end. Code that simply opened and read the path would therefore hang here rather than
        // fail.
        for (bool isFifo : {true, false}) {
            SCOPED_TRACE(std::string(c.mFile) + (isFifo ? " FIFO" : " link to /dev/zero"));
            // Removing the folder takes away the link itself and not the device it points to.
            std::filesystem::remove_all(mProfile.settingsDir());
            std::filesystem::create_directories(mProfile.settingsDir());
            const std::string path = mProfile.settingsDir() + "/" + c.mFile;
            if (isFifo)
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else
                std::filesystem::create_symlink("/dev/zero", path);
            // The capture has to start before the constructor, because the message is written
            // while it runs.
            ConsoleLog log;
            Settings s("", false, c.mBuild);
            const std::string out = log.take();
            EXPECT_EQ(s.mName, c.mName);
            EXPECT_EQ(s.mPort, 31415);
            EXPECT_EQ(s.mExplorerDelay, 10);
            EXPECT_EQ(s.mTimeBeforeSleeping, 10);
            EXPECT_NE(out.find("'" + path + "' is not read: not a regular file!"),
                      std::string::npos)
                << out;
            // is_fifo follows a link and is_symlink does not, so the two checks together show that
            // neither node was replaced by a regular file.
            EXPECT_EQ(isFifo, std::filesystem::is_fifo(path));
            EXPECT_EQ(!isFifo, std::filesystem::is_symlink(path));
        }
    }
}

TEST_F(SettingsFileTest, LoggerIsInitialisedFromTheLoggingSection) {
    std::string text = readFile(GOLDEN);
    // The three edited lines name a log file of the test's own and turn on writing to it for
    // creation messages, which are the ones looked for below.
    text = replaceLine(text, "logFile", "\tlogFile = settings_test_log.txt");
    text = replaceLine(text, "logToFile", "\tlogToFile = on");
    text = replaceLine(text, "creation", "\tcreation = on");
    writeFile(mProfile.iniPath(), text);
    std::filesystem::create_directories(mProfile.settingsDir() + "/Devices");
    std::filesystem::create_directories(mProfile.settingsDir() + "/Applications");
    {
        // The inner scope makes the destructor run before the log is read, as its message is
        // expected there too.
        Settings s(exePath(), true);
        EXPECT_EQ(gLogging.mLogFile, "settings_test_log.txt");
        EXPECT_TRUE(gLogging.mIsLogToFile);
    }
    std::string log = readFile(mProfile.settingsDir() + "/settings_test_log.txt");
    // The logger outlives this test and would go on writing to a file in a folder that is about to
    // be removed, so it goes back to its defaults.
    gLogging.init(LogPars());
    EXPECT_NE(log.find("Logging initialized after reading 'daemon.ini'."), std::string::npos);
    EXPECT_NE(log.find("Constructed."), std::string::npos);
    EXPECT_NE(log.find("Destructed."), std::string::npos);
}

}  // namespace
