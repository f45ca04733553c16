// The shared parameter helpers: one parameter read by key or by position with
// the "-" rule through a common file, and one parameter set in the own or the
// common file.
#include <gtest/gtest.h>

#include "cnfg.h"
#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Checks the two static helpers of Settings that read and write a single parameter in an own file,
// with an optional common file behind it. A value of "-" in the own file means that the common
// file holds the real one: reading follows it there, and writing changes the common file and
// leaves the dash. SetUp creates both files anew for each test. The tests that write save the Cnfg
// objects and then open the files again, so they check what reached the disk.
class ParamsTest : public ::testing::Test {
protected:
    // The contents carry the cases: rotSens and nullRadius stand in a different order in the two
    // files, so a look-up by key cannot get by on position. "hidden" stands behind an empty line,
    // and [FUNCTIONS] has three lines here but two in the common file.
    void SetUp() override {
        mOwnPath = mProfile.dir() + "/appl.cfg";
        mCommonPath = mProfile.dir() + "/common.cfg";
        writeFile(mOwnPath,
                  crlf({"# parameter set", "[BASIC]", "\ttraSens      = 7      # sensitivity",
                        "\trotSens      = -       # from common", "\tnullRadius   = -",
                        "\tdominant     = off", "", "\thidden = 1", "[FUNCTIONS]", "\tF1 = one",
                        "\tF2 = -", "\tF3 = -"}));
        writeFile(mCommonPath,
                  crlf({"[BASIC]", "\ttraSens = 3", "\tnullRadius = 9", "\trotSens = 12",
                        "[FUNCTIONS]", "\tC1 = common one", "\tC2 = common two"}));
    }

    SettingsProfile mProfile;
    std::string mOwnPath;
    std::string mCommonPath;
};

TEST_F(ParamsTest, ReadByKeyTable) {
    struct Case {
        const char *mKey;
        const char *mSection;
        bool mIsWithCommon;
        // 0 is found, 2 is no such section and 3 is no such key.
        int mResult;
        const char *mValue;
    };
    const Case cases[] = {
        {"traSens", "BASIC", true, 0, "7"},   // own value, comment and blanks dropped
        {"rotSens", "BASIC", true, 0, "12"},  // "-" taken from common.cfg
        {"rotSens", "BASIC", false, 0, "-"},  // "-" without a common file stays "-"
        {"dominant", "BASIC", true, 0, "off"},
        {"hidden", "BASIC", true, 3, ""},   // behind an empty line: not found
        {"traSens", "KEYS", true, 2, ""},   // no such section
        {"TRASENS", "BASIC", true, 3, ""},  // keys are case-sensitive
    };
    for (const Case &c : cases) {
        int ec = 0;
        Cnfg own(mOwnPath, &ec);
        ASSERT_EQ(ec, 0);
        Cnfg common(mCommonPath, &ec);
        ASSERT_EQ(ec, 0);
        std::string value;
        // A null pointer stands for having no common file.
        int r = Settings::readParameter(&own, c.mIsWithCommon ? &common : nullptr, c.mKey, value,
                                        c.mSection);
        EXPECT_EQ(r, c.mResult) << c.mKey << " in " << c.mSection;
        // The value is compared on success alone; the table's empty texts for failures are not
        // checked.
        if (r == 0) {
            EXPECT_EQ(value, c.mValue) << c.mKey;
        }
    }
}

TEST_F(ParamsTest, ReadFailuresAreLogged) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    std::string key;
    std::string value;
    ConsoleLog log;
    Settings::readParameter(own, nullptr, "nope", value, "BASIC");
    // By its result this read is a success with the value "-", as ReadByKeyTable shows, so the log
    // is where the lack of a common file can be seen.
    Settings::readParameter(own, nullptr, "rotSens", value, "BASIC");
    // Position 1 is "F2 = -", so the read by position needs the common file as well.
    Settings::readParameter(own, nullptr, key, value, "FUNCTIONS", 1);
    // Taken once after all three reads: the checks show which texts appear, not which read wrote
    // them.
    std::string text = log.take();
    EXPECT_NE(text.find("| Parameter 'nope' in section 'BASIC' not found! (" + mOwnPath + ")\n"),
              std::string::npos);
    EXPECT_NE(text.find("| scndCnfgP needed but not given!\n"), std::string::npos);
    EXPECT_NE(text.find("| secondCnfgP needed but not given!\n"), std::string::npos);
}

TEST_F(ParamsTest, ReadByKeyCommonFileMissingLeavesDash) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg common(mProfile.dir() + "/no_such_common.cfg", &ec);
    // Makes sure the common file really failed to open; otherwise the dash below would prove
    // nothing.
    ASSERT_EQ(ec, 1);
    std::string value;
    EXPECT_EQ(Settings::readParameter(own, &common, "rotSens", value, "BASIC"), 0);
    EXPECT_EQ(value, "-");
}

TEST_F(ParamsTest, ReadByKeyKeyMissingInCommonIsReportedAndLaterDashesStillResolve) {
    // common.cfg without rotSens: that one value fails, but the next "-" value
    // of the same read is still taken from common.cfg.
    writeFile(mCommonPath, crlf({"[BASIC]", "\tnullRadius = 9"}));
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg common(mCommonPath, &ec);
    std::string value;
    // The 3 comes from the common file, since the own file does have the key.
    EXPECT_EQ(Settings::readParameter(own, &common, "rotSens", value, "BASIC"), 3);
    EXPECT_EQ(Settings::readParameter(own, &common, "nullRadius", value, "BASIC"), 0);
    EXPECT_EQ(value, "9");
}

TEST_F(ParamsTest, ReadByPositionTable) {
    struct Case {
        int mIndex;
        bool mIsWithCommon;
        int mResult;
        const char *mKey;
        const char *mValue;
    };
    const Case cases[] = {
        {0, true, 0, "F1", "one"},
        {1, true, 0, "C2", "common two"},  // "-": key and value of common's line at the same index
        {1, false, 0, "F2", "-"},
        {2, true, 3, "", ""},  // common.cfg has only two lines there
        {3, true, 3, "", ""},  // own section has three lines
    };
    for (const Case &c : cases) {
        int ec = 0;
        Cnfg own(mOwnPath, &ec);
        Cnfg common(mCommonPath, &ec);
        std::string key;
        std::string value;
        // Here key is an output too. At index 1 the own line "F2 = -" is replaced as a whole by
        // the common line, so the caller gets "C2" and not "F2".
        int r = Settings::readParameter(&own, c.mIsWithCommon ? &common : nullptr, key, value,
                                        "FUNCTIONS", c.mIndex);
        EXPECT_EQ(r, c.mResult) << "index " << c.mIndex;
        if (r == 0) {
            EXPECT_EQ(key, c.mKey);
            EXPECT_EQ(value, c.mValue);
        }
    }
}

TEST_F(ParamsTest, ReadByPositionConsultsUnopenedCommonFileAndFails) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg common(mProfile.dir() + "/no_such_common.cfg", &ec);
    std::string key;
    std::string value;
    // Reading by key returns 0 and the dash when the common file is not open; reading by position
    // fails.
    EXPECT_NE(Settings::readParameter(own, &common, key, value, "FUNCTIONS", 1), 0);
}

TEST_F(ParamsTest, WriteByKeyGoesToOwnOrCommonFile) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg common(mCommonPath, &ec);
    // With -1 as the line the parameter is found by its key. traSens has a value of its own, so
    // the own file is changed.
    EXPECT_EQ(Settings::writeParameter(own, &common, "traSens", "11", "BASIC", -1), 0);
    // rotSens is "-" in the own file, so the 4 goes to the common file.
    EXPECT_EQ(Settings::writeParameter(own, &common, "rotSens", "4", "BASIC", -1), 0);
    // Both objects have to be saved, because the two writes went to different files.
    EXPECT_EQ(own.writeFile(), 0);
    EXPECT_EQ(common.writeFile(), 0);

    Cnfg ownAgain(mOwnPath, &ec);
    Cnfg commonAgain(mCommonPath, &ec);
    std::string value;
    // Read without a common file, so that a dash shows up as it stands instead of being followed.
    EXPECT_EQ(Settings::readParameter(ownAgain, nullptr, "traSens", value, "BASIC"), 0);
    EXPECT_EQ(value, "11");
    EXPECT_EQ(Settings::readParameter(ownAgain, nullptr, "rotSens", value, "BASIC"), 0);
    EXPECT_EQ(value, "-");
    EXPECT_EQ(Settings::readParameter(commonAgain, nullptr, "rotSens", value, "BASIC"), 0);
    EXPECT_EQ(value, "4");
    // The common file also has a traSens, and its 3 must not be touched by the write to the own
    // file.
    EXPECT_EQ(Settings::readParameter(commonAgain, nullptr, "traSens", value, "BASIC"), 0);
    EXPECT_EQ(value, "3");
    // The comment of the rewritten line stays.
    EXPECT_NE(readFile(mOwnPath).find("# sensitivity"), std::string::npos);
}

TEST_F(ParamsTest, WriteFailuresTable) {
    struct Case {
        const char *mName;
        const char *mKey;
        const char *mCommonText;  // null: no common file given
        bool mIsSamePath;
        int mLine;
        // -1 is a key missing in the own file, -2 a dash whose key is missing in the common file.
        // -4 covers the same missing key without a separate common file, and a line that does not
        // exist.
        int mResult;
    };
    const Case cases[] = {
        {"key missing in own file", "nope", "[BASIC]", false, -1, -1},
        {"dash key missing in common", "rotSens", "[BASIC]\r\n\ttraSens = 1\r\n", false, -1, -2},
        {"no common file, key missing", "nope", nullptr, false, -1, -4},
        {"same file, key missing", "nope", "", true, -1, -4},
        {"by line beyond the file", "x", nullptr, false, 40, -4},
    };
    for (const Case &c : cases) {
        int ec = 0;
        Cnfg own(mOwnPath, &ec);
        Cnfg common;
        Cnfg *commonP = nullptr;
        // A second Cnfg on the same path counts as no common file: the missing key gives -4 here,
        // not -1.
        if (c.mIsSamePath) {
            common.open(mOwnPath);
            commonP = &common;
        } else if (c.mCommonText != nullptr) {
            writeFile(mCommonPath, c.mCommonText);
            common.open(mCommonPath);
            commonP = &common;
        }
        EXPECT_EQ(Settings::writeParameter(own, commonP, c.mKey, "5", "BASIC", c.mLine), c.mResult)
            << c.mName;
    }
}

TEST_F(ParamsTest, TextsThatWouldBreakTheFileAreRefused) {
    struct Case {
        const char *mKey;
        const char *mValue;
        int mLine;
    };
    // The first three rows are refused for their value, which holds a line break or a "#". The
    // others are refused for their key: with "=", a TAB, section brackets, nothing at all or a
    // leading blank, the line would not read back as that key.
    const Case cases[] = {
        {"traSens", "5\r\n[KEYS]", -1},
        {"traSens", "5 # 6", -1},
        {"traSens", "5\n\tother = 1", -1},
        {"G=1", "x", 0},
        {"G\tH", "x", 0},
        {"[KEYS]", "x", 0},
        {"", "x", 0},
        {" G", "x", 0},
    };
    const std::string before = readFile(mOwnPath);
    for (const Case &c : cases) {
        int ec = 0;
        Cnfg own(mOwnPath, &ec);
        // Rows with -1 write by key into [BASIC], rows with 0 replace the first line of
        // [FUNCTIONS], where the key itself is written.
        EXPECT_EQ(Settings::writeParameter(own, nullptr, c.mKey, c.mValue,
                                           c.mLine < 0 ? "BASIC" : "FUNCTIONS", c.mLine),
                  -4)
            << c.mKey << " = " << c.mValue;
        // Saved even after the refusal, so that a change left behind in memory would show in the
        // file.
        own.writeFile();
        EXPECT_EQ(readFile(mOwnPath), before);
    }
}

TEST_F(ParamsTest, WriteSamePathWritesDashKeyDirectly) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg sameFile(mOwnPath, &ec);
    // With a separate common file the dash would send the 6 there. Both paths are the same here,
    // so the dash itself is overwritten.
    EXPECT_EQ(Settings::writeParameter(own, &sameFile, "rotSens", "6", "BASIC", -1), 0);
    EXPECT_EQ(own.writeFile(), 0);
    Cnfg again(mOwnPath, &ec);
    std::string value;
    Settings::readParameter(again, nullptr, "rotSens", value, "BASIC");
    EXPECT_EQ(value, "6");
}

TEST_F(ParamsTest, WriteByLineReplacesKeyAndValueOrGoesToCommon) {
    int ec = 0;
    Cnfg own(mOwnPath, &ec);
    Cnfg common(mCommonPath, &ec);
    EXPECT_EQ(Settings::writeParameter(own, &common, "G1", "first", "FUNCTIONS", 0), 0);
    EXPECT_EQ(Settings::writeParameter(own, &common, "G2", "second", "FUNCTIONS", 1), 0);
    own.writeFile();
    common.writeFile();
    Cnfg ownAgain(mOwnPath, &ec);
    Cnfg commonAgain(mCommonPath, &ec);
    std::string key;
    std::string value;
    EXPECT_EQ(Settings::readParameter(ownAgain, nullptr, key, value, "FUNCTIONS", 0), 0);
    EXPECT_EQ(key + "=" + value, "G1=first");
    EXPECT_EQ(Settings::readParameter(ownAgain, nullptr, key, value, "FUNCTIONS", 1), 0);
    // The own line keeps its old key as well as the dash; G2 appears in the common file alone.
    EXPECT_EQ(key + "=" + value, "F2=-");
    EXPECT_EQ(Settings::readParameter(commonAgain, nullptr, key, value, "FUNCTIONS", 1), 0);
    EXPECT_EQ(key + "=" + value, "G2=second");
}

}  // namespace
