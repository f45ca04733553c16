// daemon.ini of versions 2.5.x: the default file against the hand-written
// golden file, writing and reading back, reading edited files (missing keys
// and sections, list lines, device types, the xtop entry), the parameter
// helpers' "-" rule and codes, and the version and list helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cnfg.h"
#include "file_util.h"
#include "log_capture.h"
#include "settings_v250.h"
#include "temp_profile.h"
#include "v250_support.h"

using namespace v250_test;

namespace {

// The reference text is fetched through golden() on each call, so a test can edit its copy without
// changing what the next call returns.
std::string iniGolden() {
    return golden("daemon.ini");
}

// The start of a [PROGRAM] or [LOGGING] line of key, up to its value.
std::string paramHead(const std::string &key) {
    // The key and its tab fill 32 characters and " = " follows, so the equals sign is the 34th
    // character of the line. Because the padding and the sign belong to the head, a search for
    // "port" cannot stop at a longer key that merely starts the same way.
    return padded("\t" + key, 32) + " = ";
}

// The text with the whole line that starts with head replaced (or, with an
// empty line, removed); the test fails when there is no such line.
std::string withLine(std::string text, const std::string &head, const std::string &line) {
    // The leading line feed ties the match to the start of a line, so a key name inside a value or
    // remark is not hit. It also means the very first line of the text cannot be found. If a head
    // occurs in two sections, the first one is taken.
    const size_t at = text.find("\n" + head);
    EXPECT_NE(at, std::string::npos) << "no line " << head;
    // EXPECT_NE records the failure but does not leave the function, so this return keeps the
    // replace below from working with npos.
    if (at == std::string::npos)
        return text;
    const size_t end = text.find("\r\n", at + 1);
    // The range starts after the line feed found above and runs through the line's own CRLF (end +
    // 2). An empty replacement therefore removes the line without leaving an empty one, which
    // matters because withSection() takes an empty line as the end of a section.
    text.replace(at + 1, end + 2 - (at + 1), line.empty() ? "" : line + "\r\n");
    return text;
}

// The text with the lines from the section line of section to the empty line
// after it replaced by lines (the section line included).
std::string withSection(std::string text, const std::string &section, const std::string &lines) {
    // The closing bracket is part of the search, so "[LEGACY_COM2_APPLS]" does not match a longer
    // name, and blanks that pad the section line after the bracket do no harm.
    const size_t at = text.find("\n[" + section + "]");
    EXPECT_NE(at, std::string::npos) << "no section " << section;
    if (at == std::string::npos)
        return text;
    const size_t end = text.find("\r\n\r\n", at);
    // The four characters from end on are the CRLF of the section's last line and the empty line.
    // Both go, so a replacement has to bring its own empty line at the end; the callers add a
    // final "\r\n" for that. Passing "" removes the section together with its separator.
    text.replace(at + 1, end + 4 - (at + 1), lines);
    return text;
}

// Here the tab stands outside the 32 padded characters, while paramHead() counts it in and adds a
// blank. Both put the equals sign at the 34th character. The trailing "# x" stands in for the
// remark, which the readers must not take as part of the value.
std::string listLine(const std::string &key, const std::string &value) {
    return "\t" + padded(key, 32) + "= " + padded(value, 34) + "# x\r\n";
}

// Gives every test its own temporary profile. The profile is a member of the fixture, so it exists
// before a test body builds its first V250::Settings, whose constructor looks for daemon.ini in
// that profile's settings folder and writes it there when it is missing.
class V250IniTest : public ::testing::Test {
protected:
    V250IniTest() : mProfile("zv_v250_ini") {}

    std::string iniPath() const { return mProfile.settingsDir() + "/daemon.ini"; }

    // Reads text as daemon.ini into the object s (built on the default file).
    int readText(V250::Settings &s, const std::string &text) {
        // Replaces the file that the constructor of s has read or written, then reads it into the
        // existing object. The result is 0 for a clean read and -2 when something in the text was
        // missing or rejected; -1 stands for a file that cannot be read.
        zvtest::writeFile(iniPath(), text);
        return s.readSettingsFile(iniPath());
    }

    zvtest::TempProfile mProfile;
};

TEST_F(V250IniTest, MissingFileIsWrittenWithTheDefaultsAsTheGoldenFile) {
    V250::Settings s(false);
    EXPECT_EQ(zvtest::readFile(iniPath()), iniGolden());
    EXPECT_EQ(s.mIniFilePath, iniPath());
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, "");  // the defaults replaced the record
    EXPECT_EQ(s.mSpecialSerNos.size(), 0u);      // not collected by the defaults
    // This flag and the xtop id are results of reading a file. The default lists do hold Inventor,
    // as the next test shows by reading the same golden content, but here nothing has been read.
    EXPECT_FALSE(s.mIsInventorInSuppAppls);
    EXPECT_EQ(s.mXtopApplId, "");
}

TEST_F(V250IniTest, ExistingFileIsReadNotRewritten) {
    // The changed port does two jobs: 4711 in the object shows that the file was read, and the
    // unchanged text afterwards shows that the constructor did not put the defaults over it.
    const std::string text =
        withLine(iniGolden(), paramHead("port"), paramHead("port") + padded("4711", 34) + "# p");
    zvtest::writeFile(iniPath(), text);
    V250::Settings s(false);
    EXPECT_EQ(s.mPort, 4711);
    EXPECT_EQ(zvtest::readFile(iniPath()), text);
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, mProfile.settingsDir());
    EXPECT_EQ(s.mSpecialSerNos.size(), 19u);
    EXPECT_TRUE(s.mIsInventorInSuppAppls);
}

// Gives the members values that differ from one another, writes them to a second file and reads
// that into a fresh object. The two dumps are then compared, so a key written under the wrong name
// or read into the wrong member shows up as a differing line.
TEST_F(V250IniTest, WriteThenReadGivesTheSameMembers) {
    V250::Settings s(false);
    s.mName = "My daemon";
    // The writer puts V250::SETTINGS_VERSION into the file whatever this member holds, which is
    // why the expected object gets that constant before the comparison.
    s.mVersion = "not written";
    s.mBaud = 9600;
    s.mMaxBytesInRxQueue = -3;
    s.mPort = 1234;
    s.mIsCfgAutoChange = false;
    s.mIsLastCfgToRem = true;
    s.mIsPrismDemoDisabled = true;
    s.mExplorerDelay = 7;
    s.mDeviceTimeOut = 99;
    s.mSendMode = 2;
    s.mSendDelay = 15;
    s.mCapCharacteristik = 6;
    s.mIsSingleComPerAppl = true;
    // The two legacy switches get opposite values so that an exchange of their keys would be
    // noticed.
    s.mIsLegacyCom1 = false;
    s.mIsLegacyCom2 = true;
    s.mExclusiveDevice = "A1234abc";
    s.mBlinkPeriod = 9999;
    s.mIsTopWndSearch = false;
    s.mSkipTimeout = 250;
    s.mSuppApplsList = {SuppAppl(0, "xtopCreo", "Creo", "creo.dll"),
                        SuppAppl(1, "acad", "AutoCAD", "acad.arx")};
    s.mLegacyCom2ApplsList.clear();  // an empty list stays an empty list
    s.mThinnerPlateSerNos = {"T0000001"};
    s.mRadioModuleSerNos.clear();
    s.mQ40ModuleSerNos = {"Q0000001", "Q0000002"};
    s.mLogPars.mLogFile = "my_log.txt";
    s.mLogPars.mMaxSize = 77;
    s.mLogPars.mIsTmp = true;
    s.mLogPars.mIsTrace = true;
    s.mLogPars.mExclFileToLog = "device.cpp";
    const std::string path = mProfile.dir() + "/out.ini";
    ASSERT_EQ(s.writeSettingsFile(path), 0);
    // An empty list is written as its section line directly followed by the empty line. The
    // section has to stay in the file, so that reading it gives an empty list again.
    EXPECT_NE(zvtest::readFile(path).find("[LEGACY_COM2_APPLS]\r\n\r\n[LEGACY_COM2_ERR_APPLS]"),
              std::string::npos);

    V250::Settings r(false);
    ASSERT_EQ(r.readSettingsFile(path), 0);
    s.mVersion = V250::SETTINGS_VERSION;
    // The folder path is not part of the round trip. It is empty in s, which was built without a
    // file, but r found the daemon.ini that s had written, so the value is copied to keep it out
    // of the comparison.
    s.mLogPars.mSettingsDirPath = r.mLogPars.mSettingsDirPath;
    EXPECT_EQ(V250::printSettings(r), V250::printSettings(s));
    EXPECT_EQ(r.mXtopApplId, "xtopCreo");
    // The combined list is rebuilt by the read from the separate serial number lists: the thinner
    // plate entry comes first, the radio module list adds nothing because it was cleared, and the
    // two Q40 entries follow.
    EXPECT_EQ(r.mSpecialSerNos, (std::vector<std::string>{"T0000001", "Q0000001", "Q0000002"}));
    EXPECT_FALSE(r.mLogPars.mIsDebug);  // tmp and debug are lines of their own
}

TEST_F(V250IniTest, LinesKeepTheirColumnsAndLongValuesStayWhole) {
    V250::Settings s(false);
    // Forty characters are six more than the 34 of the value column. The value must not be cut, so
    // the remark moves right and starts directly after the last x, with no blank between them.
    s.mExclusiveDevice = std::string(40, 'x');
    const std::string path = mProfile.dir() + "/out.ini";
    ASSERT_EQ(s.writeSettingsFile(path), 0);
    const std::vector<std::string> lines = crlfLines(zvtest::readFile(path));
    ASSERT_GT(lines.size(), 20u);
    // The nine characters of "[PROGRAM]" and 23 blanks make the 32 of the key column. The section
    // line has index 2, so the twenty keys take the indexes 3 to 22, and exclusiveDevice, the 17th
    // of them, is found at index 19 below.
    EXPECT_EQ(lines[2], "[PROGRAM]" + std::string(23, ' '));
    EXPECT_EQ(lines[19], paramHead("exclusiveDevice") + std::string(40, 'x') +
                             "# if a device's serial number is given here the driver will ignore "
                             "all other devices");
    // An empty value still fills its column with 34 blanks, so the remark stays aligned.
    EXPECT_EQ(lines.back(), paramHead("fileToLog") + std::string(34, ' ') +
                                "# name of the exclusively logged file");
}

TEST_F(V250IniTest, FailedWriteKeepsTheOldFile) {
    V250::Settings s(false);
    zvtest::LogCapture log("zv_v250_log", "log.txt");
    // The parent folder does not exist, so the file cannot be created and the writer returns -1.
    // The capture has to be running before this call to receive the message.
    EXPECT_EQ(s.writeSettingsFile(mProfile.dir() + "/missing/daemon.ini"), -1);
    EXPECT_NE(log.stop().find("Writing default settings file '" + mProfile.dir() +
                              "/missing/daemon.ini' failed!"),
              std::string::npos);
    EXPECT_EQ(zvtest::readFile(iniPath()), iniGolden());
}

// ---- reading edited files ----

struct ReadCase {
    const char *mName;
    std::function<std::string(std::string)> mEdit;
    int mResult;
    std::vector<std::string> mLogged;  // texts the log must hold
    std::function<void(const V250::Settings &)> mCheck;
};

// The twenty keys of the [PROGRAM] section. MissingProgramSectionLogsEveryKey uses their number as
// the expected count of messages, so a key added to the section has to be added here too.
const std::string PROGRAM_KEYS[] = {
    "name",
    "version",
    "baud",
    "maxBytesInRxQueue",
    "port",
    "cfgAutoChange",
    "rememberLastCfg",
    "disablePrismDemo",
    "explorerDelay",
    "deviceTimeOut",
    "sendMode",
    "sendDelay",
    "capCharacteristic",
    "singleComPerAppl",
    "enableLegacyCom1",
    "enableLegacyCom2",
    "exclusiveDevice",
    "blinkPeriod",
    "searchTopWindow",
    "skipTimeout",
};

std::string withoutProgram(std::string text) {
    return withSection(text, "PROGRAM", "");
}

const ReadCase READ_CASES[] = {
    {"OlderFileWithoutSkipTimeout",
     [](std::string t) { return withLine(t, paramHead("skipTimeout"), ""); },
     -2,
     {"Parameter 'skipTimeout' in section 'PROGRAM' not found!", "Error reading settings file!"},
     [](const V250::Settings &s) {
         // A missing number becomes 0 and not the default, which is 100 for this key. The members
         // checked next show that the read goes on after the error: the other [PROGRAM] keys and
         // the later sections are still taken from the file.
         EXPECT_EQ(s.mSkipTimeout, 0);
         EXPECT_EQ(s.mBlinkPeriod, 200);
         EXPECT_TRUE(s.mIsTopWndSearch);
         EXPECT_EQ(s.mSuppApplsList.size(), 10u);
     }},
    {"NoProgramSection",
     &withoutProgram,
     -2,
     {"Section 'PROGRAM' not found!"},
     [](const V250::Settings &s) {
         // Without the section its texts end up empty, its numbers 0 and its switches false,
         // although the object was built with the defaults. The lists and the [LOGGING] values
         // further down are not affected.
         EXPECT_EQ(s.mName, "");
         EXPECT_EQ(s.mVersion, "");
         EXPECT_EQ(s.mBaud, 0);
         EXPECT_EQ(s.mPort, 0);
         EXPECT_FALSE(s.mIsCfgAutoChange);
         EXPECT_FALSE(s.mIsLegacyCom1);
         EXPECT_FALSE(s.mIsTopWndSearch);
         EXPECT_EQ(s.mSkipTimeout, 0);
         EXPECT_EQ(s.mSuppApplsList.size(), 10u);
         EXPECT_EQ(s.mLogPars.mMaxSize, 500);
         EXPECT_EQ(s.mLogPars.mLogFile, "zv_daemon_log.txt");
     }},
    {"ListLineWithThreeBlanks",
     [](std::string t) {
         // The value is split into plug-in and id at the blanks, and a run of blanks counts as one
         // gap: "zv_siapp.dll   dxp" gives "zv_siapp.dll" and "dxp", with no blanks left on the
         // id.
         return withSection(t, "LEGACY_COM2_APPLS",
                            "[LEGACY_COM2_APPLS]\r\n" +
                                listLine("Altium Designer", "zv_siapp.dll   dxp") + "\r\n");
     },
     0,
     {},
     [](const V250::Settings &s) {
         ASSERT_EQ(s.mLegacyCom2ApplsList.size(), 1u);
         EXPECT_EQ(s.mLegacyCom2ApplsList[0].mName, "Altium Designer");
         EXPECT_EQ(s.mLegacyCom2ApplsList[0].mPluginName, "zv_siapp.dll");
         EXPECT_EQ(s.mLegacyCom2ApplsList[0].mId, "dxp");
         EXPECT_EQ(s.mLegacyCom2ApplsList[0].mState, "unknown");
     }},
    {"OneWordIsRejectedAndTheNextTakesTheNextIndex",
     [](std::string t) {
         // The index counts accepted entries, not lines. A gets 0, B has no blank to split at and
         // is dropped, and C gets 1 although it stands on the third line.
         return withSection(t, "LEGACY_COM2_APPLS",
                            "[LEGACY_COM2_APPLS]\r\n" + listLine("A", "a.dll x") +
                                listLine("B", "single") + listLine("C", "c.dll y") + "\r\n");
     },
     -2,
     {"Plug-in/process deliminator not found for application 'B'!"},
     [](const V250::Settings &s) {
         ASSERT_EQ(s.mLegacyCom2ApplsList.size(), 2u);
         EXPECT_EQ(s.mLegacyCom2ApplsList[1].mName, "C");
         EXPECT_EQ(s.mLegacyCom2ApplsList[1].mIdx, 1);
     }},
    {"InventorLineRejectedButFlagged",
     [](std::string t) {
         // The value is a single word, so no entry is made, yet the Inventor flag is set. The flag
         // therefore follows the key of the line and does not prove that the list holds such an
         // entry.
         return withSection(t, "SUPP_APPLS",
                            "[SUPP_APPLS]\r\n" + listLine("Inventor", "inv.dll") + "\r\n");
     },
     -2,
     {"Plug-in/process deliminator not found for application 'Inventor'!"},
     [](const V250::Settings &s) {
         EXPECT_TRUE(s.mSuppApplsList.empty());
         EXPECT_TRUE(s.mIsInventorInSuppAppls);
     }},
    {"DeviceTypesAreCaseSensitive",
     [](std::string t) {
         // The lower-case "tp" is refused and its serial number is dropped, while the "BT" line
         // after it is still taken. The combined list is rebuilt even though the read ends with
         // -2.
         return withSection(t, "SPECIAL_DEVICES",
                            "[SPECIAL_DEVICES]\r\n" + listLine("T0000001", "tp") +
                                listLine("B0000001", "BT") + "\r\n");
     },
     -2,
     {"'tp' is not a valid device type!"},
     [](const V250::Settings &s) {
         EXPECT_TRUE(s.mThinnerPlateSerNos.empty());
         EXPECT_EQ(s.mSpecialSerNos, std::vector<std::string>{"B0000001"});
     }},
    {"NoSpecialDevicesSection",
     [](std::string t) { return withSection(t, "SPECIAL_DEVICES", ""); },
     -2,
     {"Section [SPECIAL_DEVICES] could not be found!"},
     [](const V250::Settings &s) {
         EXPECT_TRUE(s.mRadioModuleSerNos.empty());
         EXPECT_EQ(s.mSpecialSerNos, std::vector<std::string>{"before"});  // not rebuilt
     }},
    {"NoApplicationListsIsNoError",
     [](std::string t) {
         // The two legacy application lists may be absent: the result stays 0 and the lists come
         // out empty. That differs from [PROGRAM] and [SPECIAL_DEVICES], whose absence gives -2.
         return withSection(withSection(t, "LEGACY_COM2_APPLS", ""), "LEGACY_COM2_ERR_APPLS", "");
     },
     0,
     {},
     [](const V250::Settings &s) {
         EXPECT_TRUE(s.mLegacyCom2ApplsList.empty());
         EXPECT_TRUE(s.mLegacyCom2ErrApplsList.empty());
     }},
    {"TmpAndDebugAreRead",
     [](std::string t) {
         // "on" counts as true, and of "12kB" the leading digits are used, giving 12. Both new
         // lines end right after the value, so a line without a remark is accepted as well.
         t = withLine(t, paramHead("tmp"), paramHead("tmp") + "on");
         return withLine(t, paramHead("maxSize"), paramHead("maxSize") + "12kB");
     },
     0,
     {},
     [](const V250::Settings &s) {
         EXPECT_TRUE(s.mLogPars.mIsTmp);
         EXPECT_FALSE(s.mLogPars.mIsDebug);
         EXPECT_EQ(s.mLogPars.mMaxSize, 12);
     }},
};

// GoogleTest finds this overload by the parameter's type and uses it in its messages; without it a
// case would be shown as raw bytes. It has to stay in the namespace of ReadCase to be found.
void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.mName;
}

class V250IniReadTest : public V250IniTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(V250IniReadTest, ReadsAsTheFileSays) {
    const ReadCase &c = GetParam();
    V250::Settings s(false);
    // A marker that no file contains. If it is still there after the read, the combined list was
    // not rebuilt, which is what NoSpecialDevicesSection expects.
    s.mSpecialSerNos = {"before"};
    // Started after the constructor, so that messages from building the object are not mixed with
    // those of the read under test.
    zvtest::LogCapture log("zv_v250_log", "log.txt");
    EXPECT_EQ(readText(s, c.mEdit(iniGolden())), c.mResult);
    const std::string logged = log.stop();
    for (const std::string &text : c.mLogged)
        EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
    // A clean result must also be silent: the closing error message may not appear together with a
    // return code of 0.
    if (c.mResult == 0) {
        EXPECT_EQ(logged.find("Error reading settings file!"), std::string::npos) << logged;
    }
    c.mCheck(s);
}

// The names become part of the test names, so mName has to be unique and may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, V250IniReadTest, ::testing::ValuesIn(READ_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

TEST_F(V250IniTest, MissingProgramSectionLogsEveryKey) {
    V250::Settings s(false);
    zvtest::LogCapture log("zv_v250_log", "log.txt");
    EXPECT_EQ(readText(s, withoutProgram(iniGolden())), -2);
    const std::string logged = log.stop();
    size_t count = 0;
    // The search position is advanced by one after each hit, so the next search cannot find the
    // same message again. The expected total is 20, one message for each missing key rather than
    // one for the section.
    for (size_t at = 0; (at = logged.find("Section 'PROGRAM' not found!", at)) != std::string::npos;
         ++at)
        ++count;
    EXPECT_EQ(count, std::size(PROGRAM_KEYS));
}

TEST_F(V250IniTest, XtopEntryOnlyWhenThereIsExactlyOneAndTheReadIsClean) {
    struct Case {
        std::vector<std::string> mIds;
        const char *mExpected;
    };
    // One xtop id is reported, and with none or with four of them the result is an empty text,
    // because no single entry can be chosen.
    const Case cases[] = {
        {{"acad"}, ""},
        {{"acad", "xtopCreo"}, "xtopCreo"},
        {{"xtopWF2", "xtopWF3", "xtopWF4", "xtopWF5"}, ""},
    };
    V250::Settings s(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mExpected);
        std::string lines = "[SUPP_APPLS]\r\n";
        for (const std::string &id : c.mIds)
            lines += listLine("Appl " + id, "plugin.dll " + id);
        // The marker is set again for each case. Two cases expect an empty id, and without the
        // marker an empty member could simply be left over from before the read.
        s.mXtopApplId = "before";
        EXPECT_EQ(readText(s, withSection(iniGolden(), "SUPP_APPLS", lines + "\r\n")), 0);
        EXPECT_EQ(s.mXtopApplId, c.mExpected);
        EXPECT_EQ(s.containsXtopAppl(), c.mExpected);
    }
    // A read with errors leaves it as it was.
    s.mXtopApplId = "before";
    // The Creo line alone would give "xtopCreo". The second line has no id and makes the read
    // return -2, and that is enough to leave the member untouched.
    const std::string lines = "[SUPP_APPLS]\r\n" + listLine("Creo", "creo.dll xtopCreo") +
                              listLine("Bad", "one") + "\r\n";
    EXPECT_EQ(readText(s, withSection(iniGolden(), "SUPP_APPLS", lines)), -2);
    EXPECT_EQ(s.mXtopApplId, "before");
}

TEST_F(V250IniTest, UnreadableFileChangesNothing) {
    V250::Settings s(false);
    // The value 42 is neither the default nor zero, so it shows that a file that cannot be opened
    // leaves the members alone, unlike a missing section, which resets them.
    s.mPort = 42;
    EXPECT_EQ(s.readSettingsFile(mProfile.dir() + "/none.ini"), -1);
    EXPECT_EQ(s.mPort, 42);
}

// ---- parameter helpers ----

class V250ParamTest : public V250IniTest {
protected:
    void SetUp() override {
        zvtest::writeFile(mOwn, "[S]\r\n\ta = -\r\n\tb = 2\r\n\tc = -\r\n\r\n");
        zvtest::writeFile(mCommon, "[S]\r\n\ta = 10\r\n\tb = 20\r\n\tc = 30\r\n\r\n");
    }
    // Both paths are built from mProfile, which belongs to the base class and is therefore
    // complete before these initialisers run.
    std::string mOwn = mProfile.dir() + "/own.cfg";
    std::string mCommon = mProfile.dir() + "/common.cfg";
};

TEST_F(V250ParamTest, DashIsTakenFromTheSecondFile) {
    int code = 0;
    Cnfg own(mOwn, &code);
    Cnfg common(mCommon, &code);
    std::string value;
    EXPECT_EQ(V250::Settings::readParameter(own, &common, "a", value, "S"), 0);
    EXPECT_EQ(value, "10");
    // With no second reader there is nothing to resolve the dash with; it is handed back as the
    // value and the result is still 0.
    EXPECT_EQ(V250::Settings::readParameter(own, nullptr, "c", value, "S"), 0);
    EXPECT_EQ(value, "-");
    std::string key;
    // With an index the key is an output. Indexes start at 0, so 2 means the third line, c, and
    // its dash is then looked up by that key in the common file.
    EXPECT_EQ(V250::Settings::readParameter(own, &common, key, value, "S", 2), 0);
    EXPECT_EQ(key, "c");
    EXPECT_EQ(value, "30");
}

TEST_F(V250ParamTest, DashWithASecondReaderThatFailed) {
    int code = 0;
    Cnfg own(mOwn, &code);
    std::string value;
    std::string key;
    // A second file that could not be opened is never consulted by key; by
    // index it is asked and its failure is the result.
    Cnfg missing(mProfile.dir() + "/none.cfg", &code);
    EXPECT_EQ(V250::Settings::readParameter(own, &missing, "a", value, "S"), 0);
    EXPECT_EQ(value, "-");
    EXPECT_NE(V250::Settings::readParameter(own, &missing, key, value, "S", 0), 0);
    // A second file whose last look-up failed is still consulted, by key and
    // by index: one key it lacks does not leave the others unresolved.
    Cnfg common(mCommon, &code);
    // Provokes a failed look-up, code 3, to leave the second reader in its error state before the
    // next call uses it.
    EXPECT_EQ(common.getParameter("zz", value, "S", true), 3);
    EXPECT_EQ(V250::Settings::readParameter(own, &common, "c", value, "S"), 0);
    EXPECT_EQ(value, "30");
    EXPECT_EQ(common.getParameter("zz", value, "S", true), 3);
    EXPECT_EQ(V250::Settings::readParameter(own, &common, key, value, "S", 0), 0);
    EXPECT_EQ(value, "10");
}

TEST_F(V250ParamTest, WriteParameterCodes) {
    int code = 0;
    {
        Cnfg own(mOwn, &code);
        Cnfg common(mCommon, &code);
        // The same unknown key gives -1 when there is a separate common file, and -4 further down
        // when the second reader is null or is the own reader itself.
        EXPECT_EQ(V250::Settings::writeParameter(own, &common, "zz", "1", "S", -1), -1);
        // The own value of a is "-", so 11 goes to the common file. The next call finds a real
        // value for b and changes the own file, leaving the common 20 as it is.
        EXPECT_EQ(V250::Settings::writeParameter(own, &common, "a", "11", "S", -1), 0);
        EXPECT_EQ(V250::Settings::writeParameter(own, &common, "b", "22", "S", -1), 0);
        EXPECT_EQ(V250::Settings::writeParameter(own, nullptr, "zz", "1", "S", -1), -4);
        EXPECT_EQ(V250::Settings::writeParameter(own, &own, "zz", "1", "S", -1), -4);
        EXPECT_EQ(own.writeFile(), 0);
        EXPECT_EQ(common.writeFile(), 0);
    }
    // The first pair of readers has gone out of scope; new ones are opened so that the checks see
    // what was written to disk and not what the old objects held.
    std::string value;
    Cnfg own(mOwn, &code);
    Cnfg common(mCommon, &code);
    EXPECT_EQ(own.getParameter("a", value, "S", true), 0);
    EXPECT_EQ(value, "-");  // the own file keeps "-"
    EXPECT_EQ(common.getParameter("a", value, "S", true), 0);
    EXPECT_EQ(value, "11");
    EXPECT_EQ(own.getParameter("b", value, "S", true), 0);
    EXPECT_EQ(value, "22");
    EXPECT_EQ(common.getParameter("b", value, "S", true), 0);
    EXPECT_EQ(value, "20");

    // -2: the common file lacks the section that a "-" value has to go to;
    // -4: a value with a line break would break the own file. (-3, the own
    // line found but not settable, has no file shape that reaches it.)
    zvtest::writeFile(mCommon, "[T]\r\n\ta = 1\r\n\r\n");
    Cnfg noSection(mCommon, &code);
    EXPECT_EQ(V250::Settings::writeParameter(own, &noSection, "a", "5", "S", -1), -2);
    zvtest::writeFile(mOwn, "[S]\r\n\ta = 1\r\n\r\n");
    // The file was just replaced, so a new reader is needed; own still holds the earlier content
    // with the dash in it.
    Cnfg ownShort(mOwn, &code);
    Cnfg other(mProfile.dir() + "/own2.cfg", &code);
    EXPECT_EQ(V250::Settings::writeParameter(ownShort, &other, "a", "5\r\nx", "S", -1), -4);
}

TEST_F(V250IniTest, WriteDaemonIniParam) {
    V250::Settings s(false);
    // The function is static and changes the file, not the object. The new port reaches s through
    // the read that follows.
    EXPECT_EQ(V250::Settings::writeDaemonIniParam(iniPath(), "PROGRAM", "port", "4711"), 0);
    ASSERT_EQ(s.readSettingsFile(iniPath()), 0);
    EXPECT_EQ(s.mPort, 4711);
    EXPECT_EQ(
        V250::Settings::writeDaemonIniParam(mProfile.dir() + "/none.ini", "PROGRAM", "port", "1"),
        -1);
    EXPECT_EQ(V250::Settings::writeDaemonIniParam(iniPath(), "PROGRAM", "nokey", "1"), -2);
    // The line break would end the port line and start a section line of its own, so the value is
    // refused with the same -2 as an unknown key.
    EXPECT_EQ(V250::Settings::writeDaemonIniParam(iniPath(), "PROGRAM", "port", "1\r\n[X]"), -2);
}

// ---- helpers ----

TEST_F(V250IniTest, VersionTests) {
    V250::Settings s(false);
    // The comparison looks at the beginning of the text, so anything after "2.5.2" is ignored,
    // even the x directly behind it. The shorter "2.5" and the empty text count as another
    // version.
    for (const char *v : {"2.5.2", "2.5.2 beta 1", "2.5.2 beta 2", "2.5.2x"}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(V250::Settings::isOtherVersion(v));
    }
    for (const char *v : {"2.5.0", "2.5.1", "2.5", "", "2.8.7"}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(V250::Settings::isOtherVersion(v));
    }
    // Here the whole text has to match an entry: "2.4.2" is known and "2.4.2 beta" is not. The
    // text "2.5.1" is neither known nor the same version.
    EXPECT_TRUE(s.isKnownVersion("2.0.0"));
    EXPECT_TRUE(s.isKnownVersion("2.4.2"));
    EXPECT_TRUE(s.isKnownVersion("2.5.0"));
    EXPECT_FALSE(s.isKnownVersion("2.5.1"));
    EXPECT_FALSE(s.isKnownVersion("2.4.2 beta"));
    EXPECT_FALSE(s.isKnownVersion(""));
}

TEST_F(V250IniTest, ApplInfoTakesTheLastListThatHoldsTheId) {
    V250::Settings s(false);
    s.mSuppApplsList = {SuppAppl(0, "acad", "AutoCAD", "a.arx"),
                        SuppAppl(1, "Inventor", "Inventor supp", "i.dll")};
    s.mLegacyCom2ApplsList = {SuppAppl(0, "dxp", "Altium", "zv_siapp.dll")};
    s.mLegacyCom2ErrApplsList = {SuppAppl(0, "Inventor", "Inventor err", "i.dll"),
                                 SuppAppl(1, "dxp", "Altium err", "zv_siapp.dll")};
    struct Case {
        const char *mId;
        const char *mName;
        bool mIsSupp, mIsCom2, mIsErr;
        int mSuppIdx;
    };
    // Each flag tells whether its own list holds the id. The name comes from the supported list if
    // the id is there, otherwise from the legacy COM2 list: Inventor gives "Inventor supp" and dxp
    // gives "Altium", although both also stand in the error list. An id found nowhere is returned
    // as its own name.
    const Case cases[] = {
        {"Inventor", "Inventor supp", true, false, true, 1},
        {"dxp", "Altium", false, true, true, -1},
        {"acad", "AutoCAD", true, false, false, 0},
        {"other", "other", false, false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mId);
        bool isSupp = false, isCom2 = false, isErr = false;
        // Starts at a value no case expects, so the -1 for an id outside the supported list must
        // have been written by the call.
        int idx = 99;
        EXPECT_EQ(s.getApplInfo(c.mId, isSupp, isCom2, isErr, idx), c.mName);
        EXPECT_EQ(isSupp, c.mIsSupp);
        EXPECT_EQ(isCom2, c.mIsCom2);
        EXPECT_EQ(isErr, c.mIsErr);
        EXPECT_EQ(idx, c.mSuppIdx);
    }
    EXPECT_EQ(V250::Settings::getSuppApplIdx("x", {}), -1);
}

TEST_F(V250IniTest, SavedStringsComeBack) {
    V250::Settings s(false);
    // True stores the current texts and false puts them back, so the saving call has to come
    // first. The texts of the log record are included.
    s.saveOrRestoreStrings(true);
    const std::string path = s.mIniFilePath;
    s.mIniFilePath = "elsewhere";
    s.mName = "changed";
    s.mLogPars.mSectionName = "OTHER";
    s.mPort = 1;
    s.saveOrRestoreStrings(false);
    EXPECT_EQ(s.mIniFilePath, path);
    EXPECT_EQ(s.mName, "ZV-DLL");
    EXPECT_EQ(s.mLogPars.mSectionName, "LOGGING");
    EXPECT_EQ(s.mPort, 1);  // numbers are not kept
}

TEST_F(V250IniTest, DumpShowsEveryMemberInItsShape) {
    V250::Settings s(false);
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::string text = V250::printSettings(s);
        // Cuts the dump at the line feeds; text after the last one would be dropped, so each line
        // checked below was properly ended.
        for (size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            out.push_back(text.substr(from, at - from));
        return out;
    }();
    ASSERT_GT(lines.size(), 20u);
    // In the first part the names are right-aligned to 24 characters, for example 19 blanks and
    // the five of "mName". The log record at the end uses 18.
    EXPECT_EQ(lines[0], "                   mName: ZV-DLL");
    EXPECT_EQ(lines[5], std::string(8, ' ') + "mIsCfgAutoChange: 1");
    EXPECT_EQ(lines[19], std::string(12, ' ') + "mSkipTimeout: 100");
    EXPECT_EQ(lines[20], "mIdx:  0, mId:    xtopWF2, mName:            ProEngineerWF2, "
                         "mPluginName:            ZV_ProeWF2.exe, mState: unknown");
    // The serial numbers start here and the log record starts at index 53, so 19 lines lie
    // between, as many as ExistingFileIsReadNotRewritten finds in the combined list.
    EXPECT_EQ(lines[34], "mThinnerPlateSerNos[0]: T1207ab4");
    EXPECT_EQ(lines[53], "mLogPars:");
    EXPECT_EQ(lines[54], "      mSectionName: LOGGING");
    EXPECT_EQ(lines.back(), "    mExclFileToLog: ");
}

}  // namespace
