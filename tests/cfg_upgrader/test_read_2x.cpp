// Reading the parameter-set files of versions 2.0.0 to 2.4.x: every golden
// file read and written again, one table of broken files for all versions,
// the function list, the 2.1.1 move-mode word and numbers that do not fit
// their 16-bit member.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "read_2x_support.h"
#include "temp_dir.h"

using namespace read_2x_test;

namespace {

// ---- fixpoint: read and written again, the same bytes ----

struct FixpointCase {
    const char *mGolden;
    const char *mFileName;  // the name it is read and written under
    VersionIdx mReader;
    VersionIdx mWriter;
};

const FixpointCase FIXPOINT_CASES[] = {
    {"default_200.cfg", "dev.cfg", V_200, V_200},
    {"rich_200.cfg", "dev.cfg", V_200, V_200},
    {"default_211.cfg", "dev.cfg", V_211, V_211},
    {"rich_211.cfg", "dev.cfg", V_211, V_211},
    {"default_220.cfg", "dev.cfg", V_220, V_220},
    {"common_220.cfg", "common.cfg", V_220, V_220},
    {"rich_220.cfg", "common.cfg", V_220, V_220},
    {"default_230.cfg", "dev.cfg", V_230, V_230},
    {"common_230.cfg", "common.cfg", V_230, V_230},
    {"rich_230.cfg", "common.cfg", V_230, V_230},
    {"default_240.cfg", "dev.cfg", V_240, V_240},
    {"common_240.cfg", "common.cfg", V_240, V_240},
    // Its values lie outside the 2.4.x ranges: the upgrader reads 2.4.x files
    // with the 2.3.0 reader, which checks none.
    {"rich_240.cfg", "common.cfg", V_230, V_240},
};

class FixpointTest : public ::testing::TestWithParam<FixpointCase> {};

TEST_P(FixpointTest, ReadAndWrittenAgainGivesTheSameBytes) {
    const FixpointCase &c = GetParam();
    zvtest::TempDir from("zv_read_2x_from");
    zvtest::TempDir to("zv_read_2x_to");
    const std::string text = golden(c.mGolden);
    zvtest::writeFile(from / c.mFileName, text);

    const Snapshot snap = versions()[c.mReader].mRead(from.path(), from / c.mFileName, true, {});
    ASSERT_EQ(snap.mResult, 0) << snap.mLog;
    ASSERT_EQ(versions()[c.mWriter].mWrite(snap.record(), to / c.mFileName), 0);
    const std::string written = zvtest::readFile(to / c.mFileName);
    EXPECT_EQ(written.size(), text.size());
    // Line by line, so that a difference names its line.
    const std::vector<std::string> want = v250_test::crlfLines(text);
    const std::vector<std::string> got = v250_test::crlfLines(written);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Goldens, FixpointTest, ::testing::ValuesIn(FIXPOINT_CASES),
                         [](const auto &info) {
                             std::string name = info.param.mGolden;
                             return name.substr(0, name.find('.'));
                         });

// ---- broken files, every version ----

// The version's own file and the common file a case starts from.
std::string ownBase(VersionIdx v) {
    static const char *const NAMES[] = {"default_200.cfg", "default_211.cfg", "default_220.cfg",
                                        "default_230.cfg", "default_240.cfg"};
    return golden(NAMES[v]);
}

std::string commonBase(VersionIdx v) {
    static const char *const NAMES[] = {"default_200.cfg", "default_211.cfg", "common_220.cfg",
                                        "common_230.cfg", "common_240.cfg"};
    return golden(NAMES[v]);
}

std::string withFuncLine(std::string text, int idx, const std::string &line) {
    const size_t at = funcLineStart(text, idx);
    text.replace(at, text.find("\r\n", at) - at, line);
    return text;
}

std::string withoutLastFunc(std::string text) {
    const size_t at = funcLineStart(text, 79);
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

using Edit = std::function<std::string(std::string)>;

struct Expect {
    int mResult;
    int32_t mValue;
};

struct BrokenCase {
    const char *mName;
    Edit mOwn;
    Edit mCommon;  // null: the folder has no common.cfg
    const char *mKey;
    int32_t mPreset;  // the member's value before the read
    std::array<Expect, V_NUM> mExpect;
    const char *mLogged;      // a text every version's log holds, or null
    const char *mSecondKey;   // a second member looked at, or null
    int32_t mSecondExpected;  // its value in every version
};

const BrokenCase BROKEN_CASES[] = {
    // 2.0.0 stores what the failed look-up left (nothing), 2.1.1 to 2.3.0
    // leave the member, 2.4.x takes the default set's.
    {"MissingKey",
     [](std::string t) { return withoutKey(t, "transSens"); },
     nullptr,
     "transSens",
     9,
     {{{-2, 0}, {-2, 9}, {-2, 9}, {-2, 9}, {-2, 7}}},
     "Parameter 'transSens' in section 'BASIC' not found!",
     nullptr,
     0},
    // Without the section 2.0.0 converts what the last look-up before left:
    // brightnessDspl's 13.
    {"MissingSection",
     [](std::string t) { return replaced(t, "[ADVANCED]", "[ADVANCED_]"); },
     nullptr,
     "xTransSens",
     9,
     {{{-2, 13}, {-2, 9}, {-2, 9}, {-2, 9}, {-2, 7}}},
     "Section 'ADVANCED' not found!",
     nullptr,
     0},
    // An empty line ends the section: the keys after it are missing.
    {"EmptyLineInSection",
     [](std::string t) { return withLineBefore(t, "nullRadius", ""); },
     nullptr,
     "nullRadius",
     9,
     {{{-2, 0}, {-2, 9}, {-2, 9}, {-2, 9}, {-2, 3}}},
     "Parameter 'nullRadius' in section 'BASIC' not found!",
     nullptr,
     0},
    {"ExtraKey",
     [](std::string t) { return withLineBefore(t, "nullRadius", "\tnewKey = 12"); },
     nullptr,
     "nullRadius",
     9,
     {{{0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}}},
     nullptr,
     nullptr,
     0},
    {"TrailingComment",
     [](std::string t) { return withValue(t, "nullRadius", "5") + "# the end\r\n"; },
     nullptr,
     "nullRadius",
     9,
     {{{0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}}},
     nullptr,
     nullptr,
     0},
    {"DashWithoutCommon",
     [](std::string t) { return withValue(t, "ctrl", "-"); },
     nullptr,
     "ctrl",
     9,
     {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
     nullptr,
     nullptr,
     0},
    {"DashFromCommon",
     [](std::string t) { return withValue(t, "ctrl", "-"); },
     [](std::string t) { return withValue(t, "ctrl", "55"); },
     "ctrl",
     9,
     {{{0, 55}, {0, 55}, {0, 55}, {0, 55}, {0, 55}}},
     nullptr,
     nullptr,
     0},
    // The first "-" the common file lacks is an error; from then on no "-"
    // read by key is looked up there (brightnessBlue stays "-": 0).
    {"CommonLacksKey",
     [](std::string t) {
         return withValue(withValue(t, "nullRadius", "-"), "brightnessBlue", "-");
     },
     [](std::string t) { return withValue(withoutKey(t, "nullRadius"), "brightnessBlue", "4"); },
     "nullRadius",
     9,
     {{{-2, 0}, {-2, 9}, {-2, 9}, {-2, 9}, {-2, 3}}},
     "Parameter 'nullRadius' in section 'BASIC' not found!",
     "brightnessBlue",
     0},
    // The any-movement keys are read after every other key (but by 2.3.0):
    // the failed look-up of anyTraLow in the common file then comes after
    // xRotRightLow, which stands below it in the file, has taken its value
    // from there. Read in file order, the failure would leave xRotRightLow
    // "-", that is 0.
    {"AnyMovementKeysReadLast",
     [](std::string t) { return withValue(withValue(t, "anyTraLow", "-"), "xRotRightLow", "-"); },
     [](std::string t) { return withValue(withoutKey(t, "anyTraLow"), "xRotRightLow", "55"); },
     "xRotRightLow",
     9,
     {{{-2, 55}, {-2, 55}, {-2, 55}, {-2, 0}, {-2, 55}}},
     "Parameter 'anyTraLow' in section 'KEYS' not found!",
     nullptr,
     0},
    {"Int16Wraps70000",
     [](std::string t) { return withValue(t, "1", "70000"); },
     nullptr,
     "1",
     9,
     {{{0, 4464}, {0, 4464}, {0, 4464}, {0, 4464}, {0, 4464}}},
     "Value '70000' of parameter '1' does not fit 16 bits; '4464' is stored.",
     nullptr,
     0},
    {"Int16Wraps40000",
     [](std::string t) { return withValue(t, "traLowMidBnd", "40000"); },
     nullptr,
     "traLowMidBnd",
     9,
     {{{0, -25536}, {0, -25536}, {0, -25536}, {0, -25536}, {0, -25536}}},
     "Value '40000' of parameter 'traLowMidBnd' does not fit 16 bits; '-25536' is stored.",
     nullptr,
     0},
};

class BrokenFileTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFileTest, EveryVersionReadsItByItsRules) {
    const BrokenCase &c = GetParam();
    for (int v = 0; v < V_NUM; ++v) {
        const Version &version = versions()[v];
        SCOPED_TRACE(version.mName);
        zvtest::TempDir dir("zv_read_2x_broken");
        zvtest::writeFile(dir / "dev.cfg", c.mOwn(ownBase(VersionIdx(v))));
        if (c.mCommon)
            zvtest::writeFile(dir / "common.cfg", c.mCommon(commonBase(VersionIdx(v))));
        const Prepare prepare = [&c](const LegacyCfgProfile &p, void *record) {
            setByKey(p, record, c.mKey, c.mPreset);
            if (c.mSecondKey != nullptr)
                setByKey(p, record, c.mSecondKey, -100);
        };

        const Snapshot snap = version.mRead(dir.path(), dir / "dev.cfg", true, prepare);
        EXPECT_EQ(snap.mResult, c.mExpect[v].mResult) << snap.mLog;
        EXPECT_EQ(snap.value(c.mKey), c.mExpect[v].mValue);
        if (c.mSecondKey != nullptr) {
            EXPECT_EQ(snap.value(c.mSecondKey), c.mSecondExpected);
        }
        if (c.mLogged != nullptr) {
            EXPECT_NE(snap.mLog.find(c.mLogged), std::string::npos) << snap.mLog;
        }

        // Without failOnErrors the same values, and 0.
        const Snapshot lax = version.mRead(dir.path(), dir / "dev.cfg", false, prepare);
        EXPECT_EQ(lax.mResult, 0);
        EXPECT_EQ(lax.mBytes, snap.mBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFileTest, ::testing::ValuesIn(BROKEN_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

// ---- the function list ----

struct FuncExpect {
    int mResult;
    const char *mName;  // null: the default set's entry
    const char *mText;
};

struct FuncCase {
    const char *mName;
    Edit mOwn;
    Edit mCommon;
    int mIdx;  // the entry looked at
    std::array<FuncExpect, V_NUM> mExpect;
};

const FuncCase FUNC_CASES[] = {
    // 2.0.0 has no default set: the entry takes what the look-up left.
    {"SeventyNineLines",
     withoutLastFunc,
     nullptr,
     79,
     {{{-2, "", ""},
       {-2, nullptr, nullptr},
       {-2, nullptr, nullptr},
       {-2, nullptr, nullptr},
       {-2, nullptr, nullptr}}}},
    {"EightyFiveLines",
     [](std::string t) {
         for (int i = 0; i < 5; ++i)
             t += "\tExtra_" + std::to_string(i) + " = x\r\n";
         return t;
     },
     nullptr,
     79,
     {{{0, nullptr, nullptr},
       {0, nullptr, nullptr},
       {0, nullptr, nullptr},
       {0, nullptr, nullptr},
       {0, nullptr, nullptr}}}},
    // Without common.cfg: 2.0.0 asks only an opened one, 2.1.1 and 2.2.0 ask
    // it all the same and fail, 2.3.0 and 2.4.x ask only while it is clean.
    {"DashWithoutCommon",
     [](std::string t) { return withFuncLine(t, 5, "\tMine = -"); },
     nullptr,
     5,
     {{{0, "Mine", "-"},
       {-2, nullptr, nullptr},
       {-2, nullptr, nullptr},
       {0, "Mine", "-"},
       {0, "Mine", "-"}}}},
    {"DashFromCommon",
     [](std::string t) { return withFuncLine(t, 5, "\tMine = -"); },
     [](std::string t) { return withFuncLine(t, 5, "\tShared = k42"); },
     5,
     {{{0, "Shared", "k42"},
       {0, "Shared", "k42"},
       {0, "Shared", "k42"},
       {0, "Shared", "k42"},
       {0, "Shared", "k42"}}}},
};

class FuncListTest : public ::testing::TestWithParam<FuncCase> {};

TEST_P(FuncListTest, EntriesComeFromTheFileTheCommonFileOrTheDefaultSet) {
    const FuncCase &c = GetParam();
    for (int v = 0; v < V_NUM; ++v) {
        const Version &version = versions()[v];
        SCOPED_TRACE(version.mName);
        zvtest::TempDir dir("zv_read_2x_funcs");
        zvtest::writeFile(dir / "dev.cfg", c.mOwn(ownBase(VersionIdx(v))));
        if (c.mCommon)
            zvtest::writeFile(dir / "common.cfg", c.mCommon(commonBase(VersionIdx(v))));

        const Snapshot snap = version.mRead(dir.path(), dir / "dev.cfg", true, {});
        const FuncExpect &e = c.mExpect[v];
        EXPECT_EQ(snap.mResult, e.mResult) << snap.mLog;
        std::string name = e.mName != nullptr ? e.mName : "";
        std::string text = e.mText != nullptr ? e.mText : "";
        if (e.mName == nullptr) {
            ASSERT_TRUE(legacyDefaultFunc(version.mProfile(), c.mIdx, name, text));
        }
        EXPECT_EQ(snap.funcName(c.mIdx), name);
        EXPECT_EQ(snap.funcText(c.mIdx), text);
        EXPECT_EQ(snap.funcIdx(c.mIdx), c.mIdx);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FuncListTest, ::testing::ValuesIn(FUNC_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

TEST(FuncCountTest, CountsFollowTheLoadEntries) {
    // The default lists: 2.0.0 has 40 system entries and two loaders, 2.1.1
    // two loaders at 59 and 60, 2.2.0 on three up to 60.
    const int sysFuncNum[] = {40, 61, 61, 61, 61};
    const int loadCfgNum[] = {2, 2, 3, 3, 3};
    for (int v = 0; v < V_NUM; ++v) {
        SCOPED_TRACE(versions()[v].mName);
        zvtest::TempDir dir("zv_read_2x_count");
        std::string text = ownBase(VersionIdx(v));
        zvtest::writeFile(dir / "dev.cfg", text);
        Snapshot snap = versions()[v].mRead(dir.path(), dir / "dev.cfg", true, {});
        EXPECT_EQ(snap.sysFuncNum(), sysFuncNum[v]);
        EXPECT_EQ(snap.loadCfgNum(), loadCfgNum[v]);

        // A user entry named "Load..." after the system entries raises the
        // first count; "LOAD" and a loader's name inside another do not.
        text = withFuncLine(text, 70, "\tLoadMine = x");
        text = withFuncLine(text, 72, "\tLOADMINE = x");
        text = withFuncLine(text, 74, "\tMyLoadConfiguration_9 = x");
        zvtest::writeFile(dir / "dev.cfg", text);
        snap = versions()[v].mRead(dir.path(), dir / "dev.cfg", true, {});
        EXPECT_EQ(snap.sysFuncNum(), 71);
        EXPECT_EQ(snap.loadCfgNum(), loadCfgNum[v] + 1);
    }
}

// ---- the 2.1.1 move-mode word ----

TEST(MoveModeWordTest, WordsBecomeCodesAnythingElseMinusOne) {
    struct Case {
        const char *mValue;
        const char *mCommonValue;  // null: no common.cfg
        int32_t mExpected;
    };
    const Case cases[] = {
        {"objscreen", nullptr, 0}, {"camhover", nullptr, 4}, {"camstandard objorigin", nullptr, 1},
        {"Camhover", nullptr, -1}, {"2", nullptr, -1},       {"-", nullptr, -1},
        {"-", "camtarget", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mValue);
        zvtest::TempDir dir("zv_read_2x_move");
        zvtest::writeFile(dir / "dev.cfg",
                          withValue(golden("default_211.cfg"), "moveMode", c.mValue));
        if (c.mCommonValue != nullptr)
            zvtest::writeFile(dir / "common.cfg",
                              withValue(golden("default_211.cfg"), "moveMode", c.mCommonValue));
        const Snapshot snap = versions()[V_211].mRead(dir.path(), dir / "dev.cfg", true, {});
        EXPECT_EQ(snap.mResult, 0) << snap.mLog;
        EXPECT_EQ(snap.value("moveMode"), c.mExpected);
    }
}

// ---- results and log entries ----

TEST(ReadResultTest, UnopenedFileChangesNothing) {
    for (const Version &version : versions()) {
        SCOPED_TRACE(version.mName);
        zvtest::TempDir dir("zv_read_2x_none");
        const Prepare prepare = [](const LegacyCfgProfile &p, void *record) {
            setByKey(p, record, "nullRadius", 9);
        };
        const Snapshot snap = version.mRead(dir.path(), dir / "none.cfg", true, prepare);
        EXPECT_EQ(snap.mResult, -1);
        EXPECT_EQ(snap.value("nullRadius"), 9);
        EXPECT_NE(snap.mLog.find("err: 1 File '" + (dir / "none.cfg") + "' not found!"),
                  std::string::npos)
            << snap.mLog;
    }
}

TEST(ReadResultTest, EachVersionLogsItsTexts) {
    struct Texts {
        const char *mOpen;
        const char *mEnd;
        const char *mError;
    };
    const Texts texts[] = {
        {"filePath: ", "mSettingsPath: ", "Error reading settings file!"},
        {"filePath: ", "mSettingsPath: ", "Errors reading settings file! Using defaults there."},
        {"filePath: ", "mSettingsPath: ", "Errors reading settings file! Using defaults there."},
        {"Reading file: ", "mSettingsPath: ",
         "Errors reading settings file! Using defaults there."},
        {"Reading file: ", "mSettingsPath: , er: 3",
         "Errors reading settings file! Using defaults there."},
    };
    for (int v = 0; v < V_NUM; ++v) {
        SCOPED_TRACE(versions()[v].mName);
        zvtest::TempDir dir("zv_read_2x_logs");
        zvtest::writeFile(dir / "dev.cfg", withoutKey(ownBase(VersionIdx(v)), "nullRadius"));
        const Snapshot snap = versions()[v].mRead(dir.path(), dir / "dev.cfg", true, {});
        EXPECT_EQ(snap.mResult, -2);
        for (const char *text : {texts[v].mOpen, texts[v].mEnd, texts[v].mError})
            EXPECT_NE(snap.mLog.find(text), std::string::npos) << text << "\n" << snap.mLog;
        EXPECT_NE(snap.mLog.find(texts[v].mOpen + (dir / "dev.cfg") + ", err: 0 OK"),
                  std::string::npos)
            << snap.mLog;
        // The look-ups log as the version's daemon settings class.
        const std::string lookupClass = std::string("V") +
                                        (v == V_200   ? "200"
                                         : v == V_211 ? "211"
                                         : v == V_220 ? "220"
                                         : v == V_230 ? "230"
                                                      : "240") +
                                        "::Settings";
        EXPECT_NE(snap.mLog.find(lookupClass), std::string::npos) << snap.mLog;
    }
}

}  // namespace
