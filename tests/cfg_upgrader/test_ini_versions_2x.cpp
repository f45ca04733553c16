// What sets the versions' daemon.ini apart: an older file read by the next
// version as the upgrade steps meet it, the version line, the default lists
// appended or replaced, the 2.4.x lists and "xtop" scan, and the known
// versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_util.h"
#include "legacy_ini_support.h"
#include "temp_profile.h"

using namespace legacy_ini_test;

namespace {

// A test that needs a certain daemon.ini has to call putIni before it builds the first settings
// object, since the constructor writes the default file if there is none.
class IniVersionsTest : public ::testing::Test {
protected:
    IniVersionsTest() : mProfile("zv_v2x_ini_versions") {}

    std::string iniPath() const { return mProfile.settingsDir() + "/daemon.ini"; }
    // Outside the settings folder, so that writing here leaves the daemon.ini that later
    // constructors read as it is.
    std::string outPath() const { return mProfile.dir() + "/out.ini"; }
    // The profile's daemon.ini holds text from the start.
    void putIni(const std::string &text) const { zvtest::writeFile(iniPath(), text); }

    zvtest::TempProfile mProfile;
};

TEST_F(IniVersionsTest, A220FileReadBy230AndWrittenAfterTheStepIsThe230DefaultFile) {
    putIni(golden("default_220.ini"));
    V230::Settings s(false);
    // The constructor has read this file already; the second read is there for its result. It is
    // -2 because the keys new in 2.3.0 are missing, and their members come out as 0, false or
    // empty.
    EXPECT_EQ(s.readSettingsFile(s.mSettingsPath), -2);
    EXPECT_EQ(s.mCapCharacteristik, 0);
    EXPECT_FALSE(s.mIsLegacyCom1);
    EXPECT_FALSE(s.mIsLegacyCom2);
    EXPECT_EQ(s.mExclusiveDevice, "");
    // The member holds the version found in the file, not that of the class.
    EXPECT_EQ(s.mVersion, "2.2.0");
    EXPECT_EQ(s.mDeviceTimeOut, 1000);
    EXPECT_EQ(s.mSuppApplsList.size(), 10u);
    EXPECT_EQ(zvtest::readFile(iniPath()), golden("default_220.ini"));

    // These three assignments do the work of the upgrade step. The exclusive device needs none:
    // empty is its value in the 2.3.0 default file too.
    s.mCapCharacteristik = 3;
    s.mIsLegacyCom1 = true;
    s.mIsLegacyCom2 = false;
    ASSERT_EQ(s.writeSettingsFile(outPath()), 0);
    // Every value of 2.2.0 kept, the comments and the version those of 2.3.0.
    EXPECT_EQ(zvtest::readFile(outPath()), golden("default_230.ini"));
}

TEST_F(IniVersionsTest, A230FileReadBy240AndWrittenAfterTheStep) {
    putIni(golden("default_230.ini"));
    V240::Settings s(false);
    // A read with errors must leave this member alone; the result of the "xtop" scan is stored
    // only after a read that returns 0.
    s.mXtopApplId = "kept";
    EXPECT_EQ(s.readSettingsFile(s.mSettingsPath), -2);
    for (int32_t value : {s.mMaxBytesInRxQueue, s.mSendMode, s.mSendDelay, s.mBlinkPeriod})
        EXPECT_EQ(value, 0);
    EXPECT_FALSE(s.mIsSingleComPerAppl);
    EXPECT_FALSE(s.mIsTopWndSearch);
    EXPECT_TRUE(s.mLegacyCom2ApplsList.empty());
    EXPECT_TRUE(s.mLegacyCom2ErrApplsList.empty());
    EXPECT_EQ(s.mXtopApplId, "kept");
    EXPECT_EQ(s.mCapCharacteristik, 3);
    // The joined serial numbers are filled in spite of the result -2, as their section was found.
    EXPECT_EQ(s.mSpecialSerNos.size(), 19u);

    // Some of these values equal what the read left. They are set anyway, as the step sets them,
    // and blinkPeriod is the one new number left out.
    s.mMaxBytesInRxQueue = 0;
    s.mSendMode = 1;
    s.mSendDelay = 0;
    s.mIsSingleComPerAppl = false;
    s.mIsTopWndSearch = true;
    s.setDefaultLegacyCom2Appls();
    s.setDefaultLegacyCom2ErrAppls();
    ASSERT_EQ(s.writeSettingsFile(outPath()), 0);
    // The step leaves blinkPeriod as the read left it, and the 2.3.0 name of
    // the fourth application.
    std::string expected = withValue(golden("default_240.ini"), "blinkPeriod", "0");
    expected = withLine(expected, "\tProE-Creo",
                        listLine("ProEngineerWF5", "ZV_ProeWF5.exe xtopWF5",
                                 "# supported application = pluginName processName"));
    EXPECT_EQ(zvtest::readFile(outPath()), expected);
}

TEST_F(IniVersionsTest, VersionLineIsTheVersionsOwnBut211WritesItsMember) {
    putIni(golden("default_200.ini"));
    V220::Settings v220(false);
    // The member says 2.0.0 after the read, yet the file written below must say 2.2.0: this writer
    // does not use the member.
    EXPECT_EQ(v220.mVersion, "2.0.0");
    ASSERT_EQ(v220.writeSettingsFile(outPath()), 0);
    const std::string written = zvtest::readFile(outPath());
    EXPECT_NE(written.find(paramLine("version", "2.2.0", "# program's version number")),
              std::string::npos);

    V211::Settings v211(false);
    v211.mVersion = "";
    ASSERT_EQ(v211.writeSettingsFile(outPath()), 0);
    // The line breaks on both sides pin the whole line, so an empty member has to give an empty
    // value and nothing else.
    EXPECT_NE(zvtest::readFile(outPath()).find(
                  "\r\n" + paramLine("version", "", "# program's version number") + "\r\n"),
              std::string::npos);
    // Read from one file, 2.1.1 and 2.2.0 differ in the version line only.
    v211.mVersion = "2.2.0";
    // Needs a path of its own, because outPath() is written again by 2.2.0 before the two files
    // are compared.
    const std::string path211 = mProfile.dir() + "/211.ini";
    ASSERT_EQ(v211.writeSettingsFile(path211), 0);
    ASSERT_EQ(v220.writeSettingsFile(outPath()), 0);
    EXPECT_EQ(zvtest::readFile(path211), zvtest::readFile(outPath()));
}

TEST_F(IniVersionsTest, DefaultListsAreAppendedUpTo220AndReplaceThemFrom230) {
    putIni(golden("default_220.ini"));
    V220::Settings v220(false);
    // Cleared by hand so that the check below proves that setting the default list turns it on
    // again.
    v220.mIsInventorListed = false;
    v220.setDefaultSuppAppls();
    v220.setDefaultSpecialDevices();
    // Ten entries came from the file and ten defaults were added behind them. The Q40 numbers
    // double in the same way, from 5 to 10.
    ASSERT_EQ(v220.mSuppApplsList.size(), 20u);
    EXPECT_EQ(v220.mSuppApplsList[10].mIdx, 0);  // numbered anew
    EXPECT_EQ(v220.mQ40ModuleSerNos.size(), 10u);
    EXPECT_TRUE(v220.mIsInventorListed);

    V200::Settings v200(false);
    v200.mIsInventorInSuppAppls = false;
    v200.setDefaults();
    // The ten entries of the 2.2.0 file and the nine defaults of 2.0.0.
    EXPECT_EQ(v200.mSuppApplsList.size(), 19u);
    EXPECT_FALSE(v200.mIsInventorInSuppAppls);  // the 2.0.0 defaults leave it

    // The same calls as for 2.2.0, but the counts stay at 10 and 11 instead of doubling.
    V230::Settings v230(false);
    v230.setDefaultSuppAppls();
    v230.setDefaultSpecialDevices();
    EXPECT_EQ(v230.mSuppApplsList.size(), 10u);
    EXPECT_EQ(v230.mRadioModuleSerNos.size(), 11u);

    V240::Settings v240(false);
    // Four entries against three defaults tell the cases apart: appending would give seven and
    // overwriting in place would leave four, so three means that the list was emptied first.
    v240.mLegacyCom2ApplsList = {SuppAppl(0, "a", "A", "a.dll"), SuppAppl(1, "b", "B", "b.dll"),
                                 SuppAppl(2, "c", "C", "c.dll"), SuppAppl(3, "d", "D", "d.dll")};
    v240.setDefaultLegacyCom2Appls();
    ASSERT_EQ(v240.mLegacyCom2ApplsList.size(), 3u);
    EXPECT_EQ(v240.mLegacyCom2ApplsList[0].mName, "Altium Designer");
    EXPECT_EQ(v240.mLegacyCom2ApplsList[0].mIdx, 0);
}

TEST_F(IniVersionsTest, Lists240ReadTheirSectionsAndTheXtopScanNeedsOneEntry) {
    // [SUPP_APPLS] gets exactly one process name with "xtop", and the 2.4.x list gets a bad line
    // between two good ones.
    const std::string text = withSection(
        withSection(golden("default_240.ini"), "SUPP_APPLS",
                    "[SUPP_APPLS]\r\n" + listLine("ProE-Creo", "ZV_ProeWF5.exe xtopWF5") + "\r\n" +
                        listLine("Catia", "ZV_CatiaV5.exe CNEXT") + "\r\n\r\n"),
        "LEGACY_COM2_APPLS",
        "[LEGACY_COM2_APPLS]\r\n" + listLine("Altium Designer", "zv_siapp.dll dxp") + "\r\n" +
            listLine("Bad", "single") + "\r\n" + listLine("Inventor", "inv.dll Inventor") +
            "\r\n\r\n");
    putIni(text);
    V240::Settings s(false);
    EXPECT_EQ(s.readSettingsFile(s.mSettingsPath), -2);  // the "single" line
    ASSERT_EQ(s.mLegacyCom2ApplsList.size(), 2u);
    EXPECT_EQ(s.mLegacyCom2ApplsList[0].mName, "Altium Designer");
    EXPECT_EQ(s.mLegacyCom2ApplsList[0].mPluginName, "zv_siapp.dll");
    EXPECT_EQ(s.mLegacyCom2ApplsList[0].mId, "dxp");
    EXPECT_EQ(s.mLegacyCom2ApplsList[1].mIdx, 1);  // the rejected line took no index
    // Inventor in another list than [SUPP_APPLS] is not the flag's business.
    EXPECT_FALSE(s.mIsInventorInSuppAppls);
    // Asked directly, because the read ended with -2 and did not store the scan's result. The
    // answer is the process name, not the application's name.
    EXPECT_EQ(s.containsXtopAppl(), "xtopWF5");
    EXPECT_EQ(s.mLegacyCom2ErrApplsList.size(), 1u);

    // With the bad line gone the read returns 0 and stores what the scan finds.
    putIni(withLine(text, "\tBad", ""));
    EXPECT_EQ(s.readSettingsFile(s.mSettingsPath), 0);
    EXPECT_EQ(s.mXtopApplId, "xtopWF5");
    putIni(golden("default_240.ini"));
    EXPECT_EQ(s.readSettingsFile(s.mSettingsPath), 0);
    EXPECT_EQ(s.mXtopApplId, "");  // four of them
    s.setDefaults();
    EXPECT_EQ(s.mXtopApplId, "");
}

// All three objects read the same 2.4.x file, so the lists belong to the classes and not to the
// file. 2.4.x names 2.4.0 itself, while the other two stop at the version before their own.
TEST_F(IniVersionsTest, KnownVersionsOfEachVersion) {
    putIni(golden("default_240.ini"));
    EXPECT_EQ(V220::Settings(false).mKnownVersions, (std::vector<std::string>{"2.0.0", "2.1.1"}));
    EXPECT_EQ(V230::Settings(false).mKnownVersions,
              (std::vector<std::string>{"2.0.0", "2.1.1", "2.2.0"}));
    EXPECT_EQ(V240::Settings(false).mKnownVersions,
              (std::vector<std::string>{"2.0.0", "2.1.1", "2.2.0", "2.3.0", "2.4.0"}));
}

TEST_F(IniVersionsTest, ListLinesAtTheEdgesOfTheirColumns) {
    V230::Settings s(false);
    const std::string longName(40, 'N');
    const std::string longPlugin(40, 'p');
    // The entry without process name stands in the middle, so that the read back below shows the
    // renumbering of the one after it.
    s.mSuppApplsList = {SuppAppl(0, "proc", longName, longPlugin),
                        SuppAppl(1, "", "NoProc", "x.dll"),
                        SuppAppl(2, "acad", "AutoCAD", "a.arx")};
    s.mThinnerPlateSerNos.clear();
    s.mRadioModuleSerNos = {"B0000001", "", "B0000003"};
    s.mQ40ModuleSerNos.clear();
    ASSERT_EQ(s.writeSettingsFile(outPath()), 0);
    const std::string text = zvtest::readFile(outPath());
    // Texts longer than their columns are written whole and pushed on.
    EXPECT_NE(text.find("\t" + longName + "= " + longPlugin + " proc# supported application"),
              std::string::npos);
    // An entry without process name is its plug-in and one blank.
    EXPECT_NE(text.find(listLine("NoProc", "x.dll ", "# supported")), std::string::npos);

    // The blank behind "x.dll" is no delimiter, so the NoProc line is written without complaint
    // but rejected here. AutoCAD moves from index 2 to 1.
    EXPECT_EQ(s.readSettingsFile(outPath()), -2);
    ASSERT_EQ(s.mSuppApplsList.size(), 2u);
    EXPECT_EQ(s.mSuppApplsList[0].mName, longName);
    EXPECT_EQ(s.mSuppApplsList[0].mPluginName, longPlugin);
    EXPECT_EQ(s.mSuppApplsList[1].mIdx, 1);
    // An empty serial number ends its section: what follows it is not read.
    EXPECT_EQ(s.mRadioModuleSerNos, std::vector<std::string>{"B0000001"});

    s.mSuppApplsList.clear();
    s.mRadioModuleSerNos.clear();
    ASSERT_EQ(s.writeSettingsFile(outPath()), 0);
    // Empty lists still write their headings, each followed by the empty line that ends a section.
    EXPECT_NE(
        zvtest::readFile(outPath()).find("\r\n[SUPP_APPLS]\r\n\r\n[SPECIAL_DEVICES]\r\n\r\n["),
        std::string::npos);
}

TEST_F(IniVersionsTest, ApplicationLookUpAndKeptStringsOf200) {
    V200::Settings s(false);
    // The look-up goes by process name. A name that is not listed gives index -1, or is handed
    // back itself when the application's name is asked for.
    EXPECT_EQ(s.getSuppApplIdx("SLDWORKS"), 6);
    EXPECT_EQ(s.getApplName("SLDWORKS"), "SolidWorks");
    EXPECT_EQ(s.getApplName("notepad"), "notepad");
    // True stores the strings, false brings them back.
    s.backupStringMembers(true);
    s.mName = "changed";
    s.mSettingsFilePath.clear();
    s.mSuppApplsList.clear();
    EXPECT_EQ(s.getSuppApplIdx("SLDWORKS"), -1);
    // Another object of the class gets the kept copy.
    V200::Settings other(false);
    // Changed first, as the version would be 2.0.0 anyway and the check would prove nothing.
    other.mVersion = "x";
    other.backupStringMembers(false);
    EXPECT_EQ(other.mVersion, "2.0.0");
    // The copy is not used up by the first restore: a second object can still take its strings
    // from it.
    s.backupStringMembers(false);
    EXPECT_EQ(s.mName, "ZV-DLL");
    EXPECT_EQ(s.mSettingsFilePath, iniPath());
}

}  // namespace
