// The value checkers of the .cfg reader.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "logging.h"
#include "zv_dev_pars.h"

namespace {

// Sends the log to a file of its own for the life of the fixture.
class CheckerTest : public ::testing::Test {
protected:
    std::string logText() const { return mLog.text(); }
    // As a fixture member this is built before each test body and destroyed after it, because
    // gtest creates a fresh CheckerTest object per test.
    zvtest::LogCapture mLog{"zv_checker", "checker_log.txt"};
};

}  // namespace

TEST_F(CheckerTest, IntValuesInAndOutOfRange) {
    struct Case {
        const char *text;
        int want;
        int err;
    };
    // The range is [0, 15] and the default is 7, so a want of 7 together with err 5 means the
    // value was refused. Text without digits gives 0 and err 0, which is not a failure. Reading
    // skips leading blanks and takes a sign, so "  +3" gives 3.
    const Case cases[] = {
        {"15", 15, 0},
        {"0", 0, 0},
        {"16", 7, 5},
        {"-1", 7, 5},
        {"12abc", 12, 0},  // reading stops at the first non-digit
        {"", 0, 0},        // no digits give 0
        {"  +3", 3, 0},
        {"\t9 # c", 9, 0},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"99999999999999999999999", 7, 5},  // beyond every int range
    };
    for (const Case &c : cases) {
        // err is input as well as output: a nonzero value on entry makes the checker return the
        // default. Each row therefore needs its own zero, or the 5 from "16" would spoil the rows
        // after it.
        int err = 0;
        EXPECT_EQ(checkAndSetIntVal("transSens", c.text, err, 0, 15, 7), c.want) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
    }
    EXPECT_NE(logText().find("Value '16' is out of range [0, 15] for parameter 'transSens'! "
                             "Setting to default '7' instead."),
              std::string::npos);
}

// A nonzero err on entry means the text is not used. Each text here would convert to something
// other than the default: "5" is in range yet the result is 3, "off" gives true, "vert" gives 1
// instead of 2, and "object" gives 1 instead of 0.
TEST_F(CheckerTest, ReadErrorGivesDefaultAndKeepsErr) {
    int err = 3;
    EXPECT_EQ(checkAndSetIntVal("nullRadius", "5", err, 0, 15, 3), 3);
    EXPECT_EQ(err, 3);
    err = 2;
    EXPECT_TRUE(checkAndSetBoolVal("xTranslation", "off", err, true));
    EXPECT_EQ(err, 2);
    err = 3;
    EXPECT_EQ(checkAndSetDirVal("mouseDirXTrans", "vert", err, 1), 1);
    err = 3;
    EXPECT_EQ(checkAndSetRotVal("rotCenterMode", "object", err, 1), 1);
    // One read covers all four calls. The log names defaults by their .cfg words, so true appears
    // as 'on', direction 1 as 'horz' and rotation centre 1 as 'screen'.
    const std::string log = logText();
    EXPECT_NE(log.find("Parameter 'nullRadius' could not be read! Setting to default '3' instead."),
              std::string::npos);
    EXPECT_NE(
        log.find("Parameter 'xTranslation' could not be read! Setting to default 'on' instead."),
        std::string::npos);
    EXPECT_NE(log.find("Parameter 'mouseDirXTrans' could not be read! Setting to default 'horz'"),
              std::string::npos);
    EXPECT_NE(log.find("Parameter 'rotCenterMode' could not be read! Setting to default 'screen'"),
              std::string::npos);
}

// A default that has no .cfg word, here 7 and -1, must still give a readable message.
TEST_F(CheckerTest, UnknownDefaultTextsInLog) {
    int err = 3;
    checkAndSetDirVal("mouseDirYRot", "", err, 7);
    err = 3;
    checkAndSetRotVal("rotCenterMode", "", err, -1);
    const std::string log = logText();
    EXPECT_NE(log.find("Parameter 'mouseDirYRot' could not be read! Setting to default 'unknown!'"),
              std::string::npos);
    EXPECT_NE(
        log.find("Parameter 'rotCenterMode' could not be read! Setting to default 'unknown!'"),
        std::string::npos);
}

TEST_F(CheckerTest, TextConversionsNeverFail) {
    struct BoolCase {
        const char *text;
        bool want;
    };
    // The word "on" is searched for inside the text, so "none" counts as true, and case matters.
    // Text without it gives false even though the default passed in is true: the default is for
    // read errors, not for unknown words.
    for (const BoolCase &c : {BoolCase{"on", true},
                              {"none", true},
                              {" on ", true},
                              {"off", false},
                              {"ON", false},
                              {"", false},
                              {"yes", false}}) {
        int err = 0;
        EXPECT_EQ(checkAndSetBoolVal("dominant", c.text, err, true), c.want) << c.text;
        EXPECT_EQ(err, 0);
    }
    struct IntCase {
        const char *text;
        int want;
    };
    // Words are matched anywhere in the text, and "off" wins over "horz" even when it comes
    // second. Text that names no direction gives -1 with err still 0, so callers can't detect it
    // through err.
    for (const IntCase &c : {IntCase{"off", 0},
                             {"horz", 1},
                             {"vert", 2},
                             {"horz off", 0},
                             {"vertical", 2},
                             {"up", -1},
                             {"", -1}}) {
        int err = 0;
        EXPECT_EQ(checkAndSetDirVal("mouseDirXTrans", c.text, err, 0), c.want) << c.text;
        EXPECT_EQ(err, 0);
    }
    // "object" wins over "screen" whatever their order in the text. "Screen" fails on its capital
    // letter and gives -1, not the default 1.
    for (const IntCase &c :
         {IntCase{"object", 0}, {"screen", 1}, {"screen object", 0}, {"Screen", -1}, {"", -1}}) {
        int err = 0;
        EXPECT_EQ(checkAndSetRotVal("rotCenterMode", c.text, err, 1), c.want) << c.text;
        EXPECT_EQ(err, 0);
    }
}
