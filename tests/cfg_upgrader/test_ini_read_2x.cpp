// The reading rules of the legacy daemon.ini, one table of edited files:
// bad list lines, device types, keys the section does not reach, "-"
// values, missing sections, and how values convert.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file_util.h"
#include "legacy_ini_support.h"
#include "log_capture.h"
#include "temp_profile.h"

using namespace legacy_ini_test;

namespace {

// This comment holds a "=" and blanks of its own, so a reader that did not cut it off would take
// its words into the process name.
const char *const SUPP = "# supported application = pluginName processName";

// mEdit gets the whole default text and returns the whole file to read. mResult is the return
// value of that read: 0, or -2 when something was missing or rejected. mCheck then looks at the
// members, which held the default file's values before.
struct ReadCase {
    const char *mName;
    std::function<std::string(const std::string &)> mEdit;  // of the 2.3.0 default file
    int mResult;
    const char *mLogged;  // a text of the log; null: nothing asked
    std::function<void(const V230::Settings &)> mCheck;
};

// Flattens each entry to one text such as "0:AutoCAD/acad.arx/acad", so that a single comparison
// covers order, index and all three names.
std::vector<std::string> ids(const std::vector<SuppAppl> &list) {
    std::vector<std::string> result;
    for (const SuppAppl &e : list)
        result.push_back(std::to_string(e.mIdx) + ":" + e.mName + "/" + e.mPluginName + "/" +
                         e.mId);
    return result;
}

// The empty line at the end is part of the format: it closes the section for the reader.
std::string appls(const std::vector<std::string> &lines) {
    std::string text = "[SUPP_APPLS]\r\n";
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text + "\r\n";
}

// The first text of each case becomes part of a test name, so it must be unique and made of
// letters, digits or underscores.
std::vector<ReadCase> readCases() {
    return {
        {"NoDelimiter",
         [](const std::string &t) {
             // Catia's value is a single word and has no blank to split at. Its line is dropped
             // and reading goes on, so AutoCAD gets index 0 and not 1.
             return withSection(t, "SUPP_APPLS",
                                appls({listLine("Catia", "ZV_CatiaV5.exe", SUPP),
                                       listLine("AutoCAD", "acad.arx acad", SUPP)}));
         },
         -2, "Plug-in/process deliminator not found for application 'Catia'!",
         [](const V230::Settings &s) {
             EXPECT_EQ(ids(s.mSuppApplsList), std::vector<std::string>{"0:AutoCAD/acad.arx/acad"});
             // The default file lists Inventor and had set the flag; the 2.3.0 reader clears it
             // when the new list has none.
             EXPECT_FALSE(s.mIsInventorInSuppAppls);
         }},
        {"InventorRejectedStillFlagged",
         [](const std::string &t) {
             // Blanks at the end of the value do not count as the delimiter, so the entry is
             // rejected. The flag depends on the application's name alone and is set all the same.
             return withSection(t, "SUPP_APPLS", appls({listLine("Inventor", "inv.dll   ", SUPP)}));
         },
         -2, "deliminator not found for application 'Inventor'",
         [](const V230::Settings &s) {
             EXPECT_TRUE(s.mSuppApplsList.empty());
             EXPECT_TRUE(s.mIsInventorInSuppAppls);
         }},
        {"ProcessNameOfTwoWords",
         [](const std::string &t) {
             // The value is split at the first run of blanks and tabs only: "max.dlu" is the
             // plug-in and "3ds max", with its inner blank, the process. The name of 40 characters
             // is longer than its column and must still be read whole.
             return withSection(t, "SUPP_APPLS",
                                appls({listLine("3ds Max", "max.dlu \t 3ds max", SUPP),
                                       listLine(std::string(40, 'A'), "a.dll a", SUPP)}));
         },
         0, nullptr,
         [](const V230::Settings &s) {
             EXPECT_EQ(ids(s.mSuppApplsList),
                       (std::vector<std::string>{"0:3ds Max/max.dlu/3ds max",
                                                 "1:" + std::string(40, 'A') + "/a.dll/a"}));
         }},
        {"NoSuppApplsSection",
         [](const std::string &t) { return withSection(t, "SUPP_APPLS", ""); }, 0, nullptr,
         [](const V230::Settings &s) { EXPECT_TRUE(s.mSuppApplsList.empty()); }},
        {"UnknownDeviceTypeSkipped",
         [](const std::string &t) {
             // S1 ends up in no list, while the lines after the bad one are still read.
             return withSection(t, "SPECIAL_DEVICES",
                                "[SPECIAL_DEVICES]\r\n" + listLine("S1", "tp") + "\r\n" +
                                    listLine("S2", "BT") + "\r\n" + listLine("S3", "Q40") +
                                    "\r\n\r\n");
         },
         -2, "'tp' is not a valid device type!",
         [](const V230::Settings &s) {
             EXPECT_TRUE(s.mThinnerPlateSerNos.empty());
             EXPECT_EQ(s.mSpecialSerNos, (std::vector<std::string>{"S2", "S3"}));
         }},
        {"NoSpecialDevicesSection",
         [](const std::string &t) { return withSection(t, "SPECIAL_DEVICES", ""); }, -2,
         "Section [SPECIAL_DEVICES] could not be found!",
         [](const V230::Settings &s) {
             // The lists by type are emptied even though the section is missing. Unlike a missing
             // [SUPP_APPLS], which reads as an empty list with result 0, this one is an error.
             EXPECT_TRUE(s.mRadioModuleSerNos.empty());
             // The joined list stays as the previous read left it.
             EXPECT_EQ(s.mSpecialSerNos, std::vector<std::string>{"kept"});
         }},
        {"KeyAfterAnEmptyLine",
         [](const std::string &t) {
             // The line is taken out of its place and put back directly before [SUPP_APPLS],
             // behind the empty line that ends [PROGRAM]. There the reader no longer finds it,
             // although no other heading stands between.
             const std::string line = paramLine("exclusiveDevice", "A1234567", "# e");
             return withLine(withLine(t, paramHead("exclusiveDevice"), ""), "[SUPP_APPLS]",
                             line + "\r\n[SUPP_APPLS]");
         },
         -2, "Parameter 'exclusiveDevice' in section 'PROGRAM' not found!",
         [](const V230::Settings &s) { EXPECT_EQ(s.mExclusiveDevice, ""); }},
        {"DashValuesCountAsRead",
         [](const std::string &t) {
             // A "-" becomes 0 for a number, false for a switch and stays "-" for a text. The keys
             // were found, so the result is 0 even though a message is logged.
             return withValue(withValue(withValue(t, "baud", "-"), "cfgAutoChange", "-"), "name",
                              "-");
         },
         0, "scndCnfgP needed but not given!",
         [](const V230::Settings &s) {
             EXPECT_EQ(s.mBaud, 0);
             EXPECT_FALSE(s.mIsCfgAutoChange);
             EXPECT_EQ(s.mName, "-");
         }},
        {"ValueConversions",
         [](const std::string &t) {
             // None of these values is an error. "On" gives false and "none" gives true, so the
             // texts must not be taken at their meaning. A number is read as far as its digits go:
             // "12ab" gives 12, "x9" gives 0.
             std::string text = withValue(t, "cfgAutoChange", "On");
             text = withValue(text, "enableLegacyCom1", "none");
             text = withValue(text, "port", "12ab");
             return withValue(text, "explorerDelay", "x9");
         },
         0, nullptr,
         [](const V230::Settings &s) {
             EXPECT_FALSE(s.mIsCfgAutoChange);
             EXPECT_TRUE(s.mIsLegacyCom1);
             EXPECT_EQ(s.mPort, 12);
             EXPECT_EQ(s.mExplorerDelay, 0);
         }},
        {"NoLoggingSection",
         [](const std::string &t) {
             // The changed name shows that the values of [PROGRAM] are still taken over when the
             // logging section is missing.
             return withValue(withSection(t, "LOGGING", ""), "name", "keep");
         },
         -2, "Error reading settings file!",
         [](const V230::Settings &s) {
             EXPECT_EQ(s.mName, "keep");
             EXPECT_EQ(s.mLogPars.mLogFile, "");
             EXPECT_EQ(s.mLogPars.mMaxSize, 0);
             EXPECT_FALSE(s.mLogPars.mIsLogToFile);
             EXPECT_EQ(s.mLogPars.mExclFileToLog, "");
         }},
        {"NoProgramSection",
         [](const std::string &t) {
             // Relies on [PROGRAM] standing before [SUPP_APPLS] in the golden file; everything
             // between them goes.
             const size_t from = t.find("[PROGRAM]");
             const size_t to = t.find("[SUPP_APPLS]");
             return t.substr(0, from) + t.substr(to);
         },
         -2, nullptr,
         [](const V230::Settings &s) {
             // The name was "ZV-DLL" after the first read: a missing key resets its member instead
             // of leaving the old value.
             EXPECT_EQ(s.mName, "");
             EXPECT_EQ(s.mBaud, 0);
             EXPECT_FALSE(s.mIsLegacyCom1);
         }},
    };
}

class IniReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    IniReadTest() : mProfile("zv_v2x_ini_read") {}
    zvtest::TempProfile mProfile;
};

TEST_P(IniReadTest, EditedFileReadsAsTheRulesSay) {
    const ReadCase &c = GetParam();
    const std::string path = mProfile.settingsDir() + "/daemon.ini";
    // The default file must be there before the object is built. Its constructor then fills the
    // members from it, so an empty or zero member found later is the work of the second read.
    zvtest::writeFile(path, golden("default_230.ini"));
    V230::Settings s(false);
    // A mark no file contains; it shows whether the read replaced the joined list.
    s.mSpecialSerNos = {"kept"};
    zvtest::writeFile(path, c.mEdit(golden("default_230.ini")));
    // Started only now, so a message found in the log comes from the read under test and not from
    // the constructor.
    zvtest::LogCapture log("zv_v2x_ini_log", "log.txt");
    EXPECT_EQ(s.readSettingsFile(path), c.mResult);
    const std::string logged = log.stop();
    if (c.mLogged != nullptr) {
        EXPECT_NE(logged.find(c.mLogged), std::string::npos) << logged;
    }
    c.mCheck(s);
}

INSTANTIATE_TEST_SUITE_P(V230, IniReadTest, ::testing::ValuesIn(readCases()),
                         [](const auto &info) { return std::string(info.param.mName); });

// A suite name of its own is needed, as googletest does not let a plain TEST share a suite with
// TEST_P. The profile is therefore made here.
TEST(IniReadTest240, InventorFlagIsNeverClearedByTheReaderOf240) {
    zvtest::TempProfile profile("zv_v2x_ini_read");
    const std::string path = profile.settingsDir() + "/daemon.ini";
    zvtest::writeFile(path, golden("default_240.ini"));
    V240::Settings s240(false);
    EXPECT_TRUE(s240.mIsInventorInSuppAppls);
    // Without the section the list is empty and the result still 0, but the flag set by the
    // constructor's read stays.
    zvtest::writeFile(path, withSection(golden("default_240.ini"), "SUPP_APPLS", ""));
    EXPECT_EQ(s240.readSettingsFile(path), 0);
    EXPECT_TRUE(s240.mIsInventorInSuppAppls);

    // Built on the same file without applications, a new 2.3.0 object has nothing that sets its
    // flag.
    V230::Settings s230(false);
    EXPECT_FALSE(s230.mIsInventorInSuppAppls);
}

}  // namespace
