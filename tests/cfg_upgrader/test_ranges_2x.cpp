// The range check of the 2.4.x reader: its table, the replacements from the
// default set, the error sum and its entries; the same file read by the
// 2.3.0 reader, which checks nothing.
#include <gtest/gtest.h>

#include <string>

#include "read_2x_support.h"
#include "temp_dir.h"

using namespace read_2x_test;

namespace {

// Golden parameter files with a key or a section header changed are written to a temporary folder
// and read through the version table's mRead; the tests then judge the snapshot by its result
// code, member values and log text. Where a prepare callback is given, it first puts preset
// numbers into the record, so a member the reader stored can be told from one it left alone. The
// last test calls checkAndSetIntVal directly, without a file.
struct RangeCase {
    const char *mName;
    const char *mKey;
    const char *mValue;  // null: the key is left out
    int32_t mExpected;
    // The number logged after "er: ": 5 for a value outside its range, 3 for a key that is not
    // found. A sum of 0 gives result 0, another sum gives -2 when failOnErrors is set.
    int mErrSum;
    const char *mLogged;  // null: no ERR entry of the check
};

// Limits are tested in pairs: 15 for transSens passes, 16 becomes the default 7 and adds 5. Text
// that is no number is not an error: "abc" converts to 0, which lies in the range, so 0 is stored
// and the check logs nothing.
const RangeCase RANGE_CASES[] = {
    {"SensAtMax", "transSens", "15", 15, 0, nullptr},
    {"SensAboveMax", "transSens", "16", 7, 5,
     "Value '16' is out of range [0, 15] for parameter 'transSens'! Setting to default '7' "
     "instead."},
    {"DelayAtMax", "mSendDelay", "405", 405, 0, nullptr},
    {"DelayAboveMax", "mSendDelay", "406", 30, 5,
     "Value '406' is out of range [0, 405] for parameter 'mSendDelay'!"},
    {"MoveModeAtMax", "moveMode", "113", 113, 0, nullptr},
    {"MoveModeAboveMax", "moveMode", "114", 0, 5,
     "Value '114' is out of range [0, 113] for parameter 'moveMode'!"},
    {"AverageBeyondComment", "averageNum", "15", 15, 0, nullptr},
    {"LanguageNegative", "language", "-1", 0, 5,
     "Value '-1' is out of range [0, 2] for parameter 'language'!"},
    {"KeyNegative", "ctrl", "-1", 33, 5,
     "Value '-1' is out of range [0, 2147483647] for parameter 'ctrl'! Setting to default '33' "
     "instead."},
    {"WheelSlotMissing", "wheelSlot05", nullptr, 38, 3,
     "Parameter 'wheelSlot05' could not be read! Setting to default '38' instead."},
    {"Letters", "picture", "abc", 0, 0, nullptr},
    // A "-" nothing resolves is 0, which every range takes.
    {"UnresolvedDash", "xTransRemap", "-", 0, 0, nullptr},
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, OutOfRangeAndMissingNumbersTakeTheDefaultSets) {
    const RangeCase &c = GetParam();
    const std::string key = c.mKey;
    std::string text = golden("common_240.cfg");
    text = c.mValue != nullptr ? withValue(text, key, c.mValue) : withoutKey(text, key);
    zvtest::TempDir dir("zv_ranges_2x");
    zvtest::writeFile(dir / "dev.cfg", text);
    // 99 is no row's expected value, so a member that the reader did not write fails the test.
    const Prepare prepare = [&key](const LegacyCfgProfile &p, void *record) {
        setByKey(p, record, key, 99);
    };

    const Snapshot snap = versions()[V_240].mRead(dir.path(), dir / "dev.cfg", true, prepare);
    EXPECT_EQ(snap.mResult, c.mErrSum == 0 ? 0 : -2) << snap.mLog;
    EXPECT_EQ(snap.value(key), c.mExpected);
    EXPECT_NE(snap.mLog.find("mSettingsPath: , er: " + std::to_string(c.mErrSum)),
              std::string::npos)
        << snap.mLog;
    if (c.mLogged != nullptr) {
        EXPECT_NE(snap.mLog.find(c.mLogged), std::string::npos) << snap.mLog;
    } else {
        EXPECT_EQ(snap.mLog.find("checkAndSetIntVal"), std::string::npos) << snap.mLog;
    }

    // Without failOnErrors the sum no longer affects the result, but the default is still stored
    // in place of the bad value.
    const Snapshot lax = versions()[V_240].mRead(dir.path(), dir / "dev.cfg", false, prepare);
    EXPECT_EQ(lax.mResult, 0);
    EXPECT_EQ(lax.value(key), c.mExpected);
}

// mName becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RangeTest, ::testing::ValuesIn(RANGE_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

TEST(RangeFileTest, WithoutAdvancedNumbersTakeDefaultsOthersStay) {
    zvtest::TempDir dir("zv_ranges_2x_adv");
    zvtest::writeFile(dir / "dev.cfg",
                      replaced(golden("common_240.cfg"), "[ADVANCED]", "[ADVANCED_]"));
    const Prepare prepare = [](const LegacyCfgProfile &p, void *record) {
        setByKey(p, record, "mSendDelay", 99);
        setByKey(p, record, "xTranslation", 0);
        setByKey(p, record, "mouseDirXTrans", 2);
        setByKey(p, record, "rotCenterMode", 0);
    };
    const Snapshot snap = versions()[V_240].mRead(dir.path(), dir / "dev.cfg", true, prepare);
    EXPECT_EQ(snap.mResult, -2);
    EXPECT_EQ(snap.value("mSendDelay"), 30);
    EXPECT_EQ(snap.value("xRotRemap"), 3);
    // These three keep what prepare put in: unlike mSendDelay, which went from 99 to 30, they get
    // no default when their look-up fails.
    EXPECT_EQ(snap.value("xTranslation"), 0);
    EXPECT_EQ(snap.value("mouseDirXTrans"), 2);
    EXPECT_EQ(snap.value("rotCenterMode"), 0);
    // 2 for each of the 54 keys of the section.
    EXPECT_NE(snap.mLog.find("er: 108"), std::string::npos) << snap.mLog;
}

TEST(RangeFileTest, TheSameFileReadByThe230ReaderKeepsEveryValue) {
    std::string text = golden("default_240.cfg");
    // The 2.4.x reader turns these three values into 7, 0 and 33; the 2.3.0 reader has to store
    // them as they stand and return 0.
    text = withValue(text, "transSens", "16");
    text = withValue(text, "moveMode", "114");
    text = withValue(text, "ctrl", "-1");
    zvtest::TempDir dir("zv_ranges_2x_230");
    zvtest::writeFile(dir / "dev.cfg", text);
    const Snapshot snap = versions()[V_230].mRead(dir.path(), dir / "dev.cfg", true, {});
    EXPECT_EQ(snap.mResult, 0) << snap.mLog;
    EXPECT_EQ(snap.value("transSens"), 16);
    EXPECT_EQ(snap.value("moveMode"), 114);
    EXPECT_EQ(snap.value("ctrl"), -1);
}

TEST(CheckAndSetIntValTest, ValueRangeAndReadError) {
    // A const set is enough here, because the check returns the number and leaves storing it to
    // the caller.
    const V240::DevPars set("", "", "");
    zvtest::LogCapture log("zv_ranges_2x_check", "log.txt");
    int err = 0;
    EXPECT_EQ(set.checkAndSetIntVal("transSens", "15", err, 0, 15, 7), 15);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(set.checkAndSetIntVal("transSens", "16", err, 0, 15, 7), 7);
    EXPECT_EQ(err, 5);
    // A nonzero err on entry stands for a failed look-up: "12" lies in the range, yet the default
    // 7 is returned and err stays 3.
    err = 3;
    EXPECT_EQ(set.checkAndSetIntVal("transSens", "12", err, 0, 15, 7), 7);
    EXPECT_EQ(err, 3);
    err = 0;
    EXPECT_EQ(set.checkAndSetIntVal("transSens", "abc", err, 0, 15, 7), 0);
    EXPECT_EQ(err, 0);
    const std::string text = log.stop();
    EXPECT_NE(text.find("Value '16' is out of range [0, 15] for parameter 'transSens'! Setting to "
                        "default '7' instead."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Parameter 'transSens' could not be read! Setting to default '7' instead."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("V240::DevPars"), std::string::npos) << text;
}

}  // namespace
