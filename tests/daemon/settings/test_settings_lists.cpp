// The application lists and the special-device lists: defaults written and
// read back, rejected lines, the look-ups.
#include <gtest/gtest.h>

#include <sstream>

#include "cnfg.h"
#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Checks how Settings writes, reads back and searches its lists of applications and special
// devices. Two helpers put a small file into the profile's directory, open it as a Cnfg and hand
// it to one section reader, so a test sees the error count, the entries and the log text of that
// section alone. googletest builds a new fixture for each test, so no list or flag passes from one
// test to the next through it. Within a test, repeated reads work on the same mSettings, which
// shows what a later read replaces and what it leaves standing.
class ListsTest : public ::testing::Test {
protected:
    ListsTest() : mSettings("", false) {}

    // Reads one section from a small file made of the given lines.
    int readAppls(const std::string &section, std::initializer_list<std::string> lines,
                  std::vector<SuppAppl> &list) {
        std::string path = mProfile.dir() + "/lists.ini";
        writeFile(path, crlf(lines));
        int ec = 0;
        Cnfg cnfg(path, &ec);
        // The error count starts at 0, so the result is the number of errors of this read.
        return mSettings.readSectionAppls(cnfg, 0, section, list);
    }

    int readDevices(const std::string &text) {
        std::string path = mProfile.dir() + "/devices.ini";
        writeFile(path, text);
        int ec = 0;
        Cnfg cnfg(path, &ec);
        // Starting the count at 5 shows that the reader adds to the count it is given: two
        // rejected lines must give 7, not 2.
        return mSettings.readSectionSpecialDevices(cnfg, 5);
    }

    // Declared before mSettings, so it is constructed first and destroyed last.
    SettingsProfile mProfile;
    Settings mSettings;
};

// Also holds the first list to its own rules: mIdx equals the position and mState is "unknown". A
// failed size check leaves this helper but not the calling test.
void expectSameEntries(const std::vector<SuppAppl> &a, const std::vector<SuppAppl> &b) {
    // Fatal on purpose, because the loop uses positions of a to index b.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].mIdx, static_cast<int>(i));
        EXPECT_EQ(a[i].mIdx, b[i].mIdx);
        EXPECT_EQ(a[i].mId, b[i].mId);
        EXPECT_EQ(a[i].mName, b[i].mName);
        EXPECT_EQ(a[i].mPluginName, b[i].mPluginName);
        EXPECT_EQ(a[i].mState, "unknown");
    }
}

TEST_F(ListsTest, DefaultListsWrittenAndReadBack) {
    mSettings.setDefaults();
    ASSERT_EQ(mSettings.mSuppApplsList.size(), 15u);
    ASSERT_EQ(mSettings.mLegacyCom2ApplsList.size(), 5u);
    ASSERT_EQ(mSettings.mLegacyCom2ErrApplsList.size(), 1u);
    std::string path = mProfile.dir() + "/lists.ini";
    ASSERT_EQ(mSettings.writeSettingsFile(path), 0);

    Settings other("", false);
    // A read does not necessarily empty this union, as SpecialDevicesSectionMissing shows.
    // Clearing it first makes the count below come from this read alone.
    other.mSpecialSerNos.clear();
    EXPECT_EQ(other.readSettingsFile(path), 0);
    expectSameEntries(other.mSuppApplsList, mSettings.mSuppApplsList);
    expectSameEntries(other.mLegacyCom2ApplsList, mSettings.mLegacyCom2ApplsList);
    expectSameEntries(other.mLegacyCom2ErrApplsList, mSettings.mLegacyCom2ErrApplsList);
    // A name with a blank in it must survive as a key, while the id beside it has none.
    EXPECT_EQ(other.mSuppApplsList[11].mName, "3ds Max");
    EXPECT_EQ(other.mSuppApplsList[11].mId, "3dsmax");
    EXPECT_EQ(other.mThinnerPlateSerNos, mSettings.mThinnerPlateSerNos);
    EXPECT_EQ(other.mRadioModuleSerNos, mSettings.mRadioModuleSerNos);
    EXPECT_EQ(other.mQ40ModuleSerNos, mSettings.mQ40ModuleSerNos);
    EXPECT_EQ(other.mThinnerPlateSerNos.size(), 3u);
    EXPECT_EQ(other.mRadioModuleSerNos.size(), 11u);
    EXPECT_EQ(other.mQ40ModuleSerNos.size(), 5u);
    // The union holds the entries of all three type lists: 3 + 11 + 5 = 19.
    EXPECT_EQ(other.mSpecialSerNos.size(), 19u);
    EXPECT_TRUE(other.mIsInventorSuppAppl);
    EXPECT_TRUE(other.mIsNxSuppAppl);
    // Five process names begin with "xtop": no single one to hand on.
    EXPECT_EQ(other.mXtopApplId, "");
}

// The form is one capital letter, four digits and three letters or digits, as in "T0000aaa".
TEST_F(ListsTest, DefaultSerialNumbersHaveTheirForm) {
    mSettings.setDefaultSpecialDevices();
    for (auto *list : {&mSettings.mThinnerPlateSerNos, &mSettings.mRadioModuleSerNos,
                       &mSettings.mQ40ModuleSerNos})
        for (const std::string &serNo : *list) {
            // Fatal, since the checks below index positions 0 to 7.
            ASSERT_EQ(serNo.size(), 8u) << serNo;
            // The cast is needed because the character functions are undefined for negative
            // values, which a plain char can hold.
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(serNo[0]))) << serNo;
            for (int i = 1; i < 5; ++i)
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(serNo[i]))) << serNo;
            for (int i = 5; i < 8; ++i)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(serNo[i]))) << serNo;
        }
}

TEST_F(ListsTest, ApplicationLinesAcceptedAndRejected) {
    // Cleared first, so that the check at the end proves this read set it.
    mSettings.mIsInventorSuppAppl = false;
    std::vector<SuppAppl> list;
    ConsoleLog log;
    int errors =
        readAppls("SUPP_APPLS",
                  {"[SUPP_APPLS]", "\tAutoCAD = ZVPLAutoCAD.arx acad    ",
                   "\tTwoWords = plug.dll\tmy process", "\tOneWord = lonely",
                   "# a comment in the first column is skipped", "\tNext = next.exe nextproc",
                   "\tInventor = brokenvalue", "\tLast = last.dll last",
                   "\t# an indented comment ends the section", "\tHidden = hidden.dll hidden"},
                  list);
    // OneWord and Inventor count, since their values have no blank or TAB to split at. The comment
    // in the first column costs nothing, and Hidden is not reached because the indented comment
    // has ended the section.
    EXPECT_EQ(errors, 2);
    std::string text = log.take();
    EXPECT_NE(text.find("| Plug-in/process deliminator not found for application 'OneWord'!"),
              std::string::npos);
    EXPECT_NE(text.find("| Plug-in/process deliminator not found for application 'Inventor'!"),
              std::string::npos);
    // AutoCAD, TwoWords, Next and Last remain.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].mPluginName, "ZVPLAutoCAD.arx");
    // The blanks behind "acad" in the file are not part of the id.
    EXPECT_EQ(list[0].mId, "acad");
    EXPECT_EQ(list[0].mName, "AutoCAD");
    // A TAB separates plug-in and process as well as a blank does. The split is at the TAB here,
    // so the later blank stays inside the id "my process".
    EXPECT_EQ(list[1].mPluginName, "plug.dll");
    EXPECT_EQ(list[1].mId, "my process");
    // The rejected line does not use up an index.
    EXPECT_EQ(list[2].mName, "Next");
    EXPECT_EQ(list[2].mIdx, 2);
    EXPECT_EQ(list[3].mName, "Last");
    EXPECT_EQ(list[3].mIdx, 3);
    // The flag is set by the key, even though its value was rejected.
    EXPECT_TRUE(mSettings.mIsInventorSuppAppl);
}

TEST_F(ListsTest, FlagsComeOnlyFromSupportedApplications) {
    // Both flags start cleared, so a true value later can come only from a read in this test.
    mSettings.mIsInventorSuppAppl = false;
    mSettings.mIsNxSuppAppl = false;
    std::vector<SuppAppl> list;
    EXPECT_EQ(
        readAppls("LEGACY_COM2_APPLS",
                  {"[LEGACY_COM2_APPLS]", "\tInventor = a.dll Inventor", "\tNX = b.dll ugraf"},
                  list),
        0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(mSettings.mIsInventorSuppAppl);
    EXPECT_FALSE(mSettings.mIsNxSuppAppl);
    // The NX line that left the flag alone under LEGACY_COM2_APPLS sets it under SUPP_APPLS.
    EXPECT_EQ(readAppls("SUPP_APPLS", {"[SUPP_APPLS]", "\tNX = b.dll ugraf"}, list), 0);
    EXPECT_TRUE(mSettings.mIsNxSuppAppl);
    // A later read without the line leaves the flag set.
    EXPECT_EQ(readAppls("SUPP_APPLS", {"[SUPP_APPLS]", "\tOther = c.dll other"}, list), 0);
    EXPECT_TRUE(mSettings.mIsNxSuppAppl);
}

TEST_F(ListsTest, NoProcessNameAfterTheBlanks) {
    // "plugin" followed by a TAB and blanks: the value is trimmed first, so
    // the deliminator is gone too.
    std::vector<SuppAppl> list;
    // What is left after trimming is "plugin", which is rejected like any value of one word.
    EXPECT_EQ(readAppls("SUPP_APPLS", {"[SUPP_APPLS]", "\tX = plugin\t   "}, list), 1);
    EXPECT_TRUE(list.empty());
    // Values are trimmed, so a blank inside one always has a process name
    // behind it; a key without a value has no deliminator either.
    ConsoleLog log;
    EXPECT_EQ(readAppls("SUPP_APPLS", {"[SUPP_APPLS]", "\tY"}, list), 1);
    EXPECT_NE(log.take().find("deliminator not found for application 'Y'!"), std::string::npos);
    EXPECT_TRUE(list.empty());
}

TEST_F(ListsTest, MissingSectionIsAnEmptyListWithoutError) {
    // Filled beforehand, so that an empty result proves the reader clears the list even when it
    // finds no section.
    std::vector<SuppAppl> list{SuppAppl(0, "a", "b", "c")};
    EXPECT_EQ(readAppls("LEGACY_COM2_ERR_APPLS", {"[SUPP_APPLS]", "\tX = p q"}, list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(ListsTest, LongApplicationNameIsWrittenInFull) {
    mSettings.mSuppApplsList = {SuppAppl(0, "proc", std::string(40, 'N'), "plugin.exe")};
    std::ostringstream out;
    mSettings.writeSectionSuppAppls(out);
    // A name longer than its column is neither cut nor padded, so "=" follows it directly. The
    // value column is 34 wide: "plugin.exe proc" has 15 characters and gets 19 blanks.
    EXPECT_EQ(out.str(), "[SUPP_APPLS]\r\n\t" + std::string(40, 'N') + "= " + "plugin.exe proc" +
                             std::string(34 - 15, ' ') +
                             "# supported application = pluginName processName\r\n\r\n");
}

// An id is handed on when it is the single one in the list that begins with "xtop"; with none or
// several the result is empty.
TEST_F(ListsTest, FindXtopApplId) {
    // Builds a list from ids alone, with the index taken from the position; name and plug-in are
    // fillers.
    auto list = [](std::initializer_list<const char *> ids) {
        std::vector<SuppAppl> l;
        for (const char *id : ids)
            l.emplace_back(static_cast<int>(l.size()), id, "n", "p");
        return l;
    };
    EXPECT_EQ(findXtopApplId(list({"acad", "xtopCreo", "CNEXT"})), "xtopCreo");
    // The prefix is compared with case.
    EXPECT_EQ(findXtopApplId(list({"acad", "XTOPCreo"})), "");
    // An id shorter than the prefix must not match.
    EXPECT_EQ(findXtopApplId(list({"xto", "acad"})), "");
    EXPECT_EQ(findXtopApplId(list({"xtop"})), "xtop");
    EXPECT_EQ(findXtopApplId(list({"xtopA", "xtopB"})), "");
    EXPECT_EQ(findXtopApplId(list({})), "");
}

TEST_F(ListsTest, LookUps) {
    mSettings.setDefaults();
    EXPECT_EQ(getSuppApplIdx("acad", mSettings.mSuppApplsList), 9);
    EXPECT_EQ(getSuppApplIdx("ACAD", mSettings.mSuppApplsList), -1);
    EXPECT_EQ(getSuppApplIdx("acad", {}), -1);
    std::vector<SuppAppl> twice{SuppAppl(0, "p", "First", "a"), SuppAppl(1, "p", "Second", "b")};
    // With a duplicate id the first entry wins.
    EXPECT_EQ(getSuppApplIdx("p", twice), 0);

    // Each output starts with a value other than the expected one, so getApplInfo has to write all
    // four.
    bool isSupp = false, isCom2 = true, isCom2Err = false;
    int idx = 0;
    EXPECT_EQ(mSettings.getApplInfo("Inventor", isSupp, isCom2, isCom2Err, idx), "Inventor");
    EXPECT_TRUE(isSupp);
    EXPECT_FALSE(isCom2);
    EXPECT_TRUE(isCom2Err);
    EXPECT_EQ(idx, 6);

    // This id is found in the legacy list alone: the name comes from there, but idx stays -1
    // because it refers to the supported list.
    EXPECT_EQ(mSettings.getApplInfo("eDrawings", isSupp, isCom2, isCom2Err, idx),
              "SolidWorks eDrawings");
    EXPECT_FALSE(isSupp);
    EXPECT_TRUE(isCom2);
    EXPECT_FALSE(isCom2Err);
    EXPECT_EQ(idx, -1);

    // An id found in none of the lists is returned as its own name.
    EXPECT_EQ(mSettings.getApplInfo("notepad", isSupp, isCom2, isCom2Err, idx), "notepad");
    EXPECT_FALSE(isSupp || isCom2 || isCom2Err);
    EXPECT_EQ(idx, -1);

    // An id in several lists takes the name of the last list looked at.
    mSettings.mLegacyCom2ApplsList.emplace_back(5, "acad", "AutoCAD legacy", "zv_siapp.dll");
    EXPECT_EQ(mSettings.getApplInfo("acad", isSupp, isCom2, isCom2Err, idx), "AutoCAD legacy");
    EXPECT_TRUE(isSupp && isCom2);
    // Still the position in the supported list, not the 5 of the entry just added, although the
    // name came from that entry.
    EXPECT_EQ(idx, 9);
}

TEST_F(ListsTest, SpecialDevicesReadWithRejectedTypes) {
    ConsoleLog log;
    int errors =
        readDevices(crlf({"[SPECIAL_DEVICES]", "\tQ0000aaa = Q40", "\tT0000aaa = TP",
                          "\tB0000aaa = BT", "\tX0000aaa = tp", "\tY0000aaa =", "\tD0000aaa = TP",
                          "\tD0000aaa = BT", "\tZ0000aaa = Q40 # comment", "", "\tAfter = TP"}));
    // The two errors are 'tp', since types are compared with case, and the empty type. After is
    // not read, because the empty line ends the section.
    EXPECT_EQ(errors, 5 + 2);
    std::string logText = log.take();
    EXPECT_NE(logText.find("| 'tp' is not a valid device type!"), std::string::npos);
    EXPECT_NE(logText.find("| '' is not a valid device type!"), std::string::npos);
    // D0000aaa is listed under two types and goes into both lists; each list keeps the order of
    // the file.
    EXPECT_EQ(mSettings.mThinnerPlateSerNos, (std::vector<std::string>{"T0000aaa", "D0000aaa"}));
    EXPECT_EQ(mSettings.mRadioModuleSerNos, (std::vector<std::string>{"B0000aaa", "D0000aaa"}));
    EXPECT_EQ(mSettings.mQ40ModuleSerNos, (std::vector<std::string>{"Q0000aaa", "Z0000aaa"}));
    // Joined in the order TP, BT, Q40 whatever the order in the file. D0000aaa appears twice
    // because duplicates are kept.
    EXPECT_EQ(mSettings.mSpecialSerNos,
              (std::vector<std::string>{"T0000aaa", "D0000aaa", "B0000aaa", "D0000aaa", "Q0000aaa",
                                        "Z0000aaa"}));

    // Written back grouped by type: TP, BT, Q40.
    std::ostringstream out;
    mSettings.writeSectionSpecialDevices(out);
    std::string text = out.str();
    EXPECT_EQ(text.substr(0, 19), "[SPECIAL_DEVICES]\r\n");
    EXPECT_LT(text.find("T0000aaa"), text.find("B0000aaa"));
    EXPECT_LT(text.find("B0000aaa"), text.find("Q0000aaa"));
    // The columns are 32 and 34 wide: 8 characters of serial number and 24 blanks, then 2
    // characters of type and 32 blanks.
    EXPECT_NE(text.find("\tT0000aaa" + std::string(24, ' ') + "= TP" + std::string(32, ' ') +
                        "# Thinner plate device\r\n"),
              std::string::npos);
    // The second line end makes the empty line that closes the section.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST_F(ListsTest, SpecialDevicesSectionMissing) {
    readDevices(crlf({"[SPECIAL_DEVICES]", "\tT0000aaa = TP"}));
    ASSERT_EQ(mSettings.mSpecialSerNos.size(), 1u);
    ConsoleLog log;
    // A missing device section counts as one error, unlike a missing application section, which
    // counts as none.
    EXPECT_EQ(readDevices(crlf({"[PROGRAM]", "\tname = x"})), 5 + 1);
    EXPECT_NE(log.take().find("| Section [SPECIAL_DEVICES] could not be found!"),
              std::string::npos);
    // The list of the type is emptied although there was nothing to read in its place.
    EXPECT_TRUE(mSettings.mThinnerPlateSerNos.empty());
    // The union keeps what the previous read collected.
    EXPECT_EQ(mSettings.mSpecialSerNos, (std::vector<std::string>{"T0000aaa"}));
}

}  // namespace
