// The per-file converters of the steps from 2.4.x on, in this process: what
// each reports and leaves in the file where the folder runs cannot reach,
// such as a 2.4.x list without configuration loaders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cfg_step_220_240.h"
#include "cfg_step_24x_250.h"
#include "cfg_step_25x_286.h"
#include "dev_pars_2x.h"
#include "dev_pars_v250.h"
#include "ini_values.h"
#include "log_capture.h"
#include "upgrader_support.h"

using namespace upgrader_test;

namespace {

class StepFileTest : public UpgraderTest {
protected:
    StepFileTest() { initLegacy2xGlobals(); }

    std::string value(const std::string &section, const std::string &key) {
        return zvtest::iniValue(readFile(mPath), section, key).value_or("<none>");
    }

    std::string mPath = file("Devices/set.cfg");
};

// The line of key in text replaced by "key = value" under newKey.
std::string setFunctionLine(std::string text, const std::string &key, const std::string &newKey,
                            const std::string &value) {
    const size_t at = text.find("\t" + key + " ");
    if (at == std::string::npos) {
        ADD_FAILURE() << key;
        return text;
    }
    const size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, "\t" + newKey + " = " + value);
}

// The loaders are found by their place in the function types, not by their
// names: a user function named "Load..." keeps its place, its text and its
// remapped codes, and loaders of other names are still carried as loaders.
// 2.3.0 files come through the 2.4.0 step first.
TEST_F(StepFileTest, LoadersAreFoundByTheirTypeWhateverTheNames) {
    struct Case {
        const char *name;
        const char *fixture;
        bool isFrom230;
        bool areLoadersRenamed;
    };
    const Case cases[] = {
        {"2.4.x, user function Load...", "v2x/default_240.cfg", false, false},
        {"2.3.0, user function Load...", "v2x/default_230.cfg", true, false},
        {"2.4.x, loaders of other names", "v2x/default_240.cfg", false, true},
        {"2.3.0, loaders of other names", "v2x/default_230.cfg", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = readFile(CFG_FIXTURES + c.fixture);
        const std::string loader1 = c.areLoadersRenamed ? "OpenConfiguration_1" : "LoadConfiguration_1";
        text = setFunctionLine(text, "LoadConfiguration_1", loader1, "Mold.cfg");
        if (c.areLoadersRenamed) {
            text = setFunctionLine(text, "LoadConfiguration_2", "OpenConfiguration_2", "");
            text = setFunctionLine(text, "LoadConfiguration_3", "OpenConfiguration_3", "");
        }
        text = setFunctionLine(text, "User_Function_00", "LoadMyPart", "K21m2d");
        text = setFunctionLine(text, "User_Function_02", "LoadOther", "K22");
        writeFile(mPath, text);
        testing::internal::CaptureStdout();
        if (c.isFrom230) {
            CfgFileResult first = convertFrom230To240Cfg(mPath);
            ASSERT_EQ(first.mReadResult, 0);
            ASSERT_EQ(first.mWriteResult, 0);
        }
        CfgFileResult result = convertFrom24xTo250Cfg(mPath);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.mReadResult, 0);
        EXPECT_EQ(result.mWriteResult, 0);

        V250::DevPars written("", "", "");
        ASSERT_EQ(written.readSettingsFile(mPath, false, true), 0);
        EXPECT_EQ(written.mFuncList[71].getName(), "ExecuteApplication_3");
        EXPECT_EQ(written.mFuncList[72].getName(), loader1);
        EXPECT_EQ(written.mFuncList[72].getFunc(), "Mold.cfg");
        EXPECT_EQ(written.mFuncList[75].getName(), "LoadMyPart");
        EXPECT_EQ(written.mFuncList[75].getFunc(), "K23m38");
        EXPECT_EQ(written.mFuncList[76].getName(), "User_Function_01");
        EXPECT_EQ(written.mFuncList[77].getName(), "LoadOther");
        EXPECT_EQ(written.mFuncList[77].getFunc(), "K24");
        EXPECT_EQ(written.mFuncList[93].getName(), "User_Function_18");
    }
}

TEST_F(StepFileTest, MissingFileIsReportedAndNotMade) {
    struct Case {
        const char *name;
        CfgFileResult (*convert)(const std::string &);
    };
    const Case cases[] = {
        {"2.4.x -> 2.5.0", convertFrom24xTo250Cfg},
        {"2.5.x -> 2.6.3", convertFrom25xTo263Cfg},
        {"-> 2.8.5", convertTo285Cfg},
        {"2.8.5 -> 2.8.6", convertFrom285To286Cfg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CfgFileResult result = c.convert(mPath);
        EXPECT_EQ(result.mReadResult, -1);
        EXPECT_EQ(result.mWriteResult, 0);
        EXPECT_FALSE(std::filesystem::exists(mPath));
    }
}

// The checks of 2.6.3 and 2.8.5 leave every file as it was: the stamp of a
// clean one is the frame's. The step to 2.8.6 writes only a clean one.
TEST_F(StepFileTest, TwoFiveFormatChecksLeaveTheFile) {
    const std::string clean = readFile(CFG_FIXTURES + "v250/default_set.cfg");
    std::string bad = clean;
    // Out of the 0..15 of a sensitivity: the reader's -2.
    const std::string line = "\ttransSens                       = 7 ";
    bad.replace(bad.find(line), line.size(), "\ttransSens                       = 99");
    struct Case {
        const char *name;
        CfgFileResult (*convert)(const std::string &);
        const std::string &text;
        int readResult;
        bool isChanged;
    };
    const Case cases[] = {
        {"2.6.3 clean", convertFrom25xTo263Cfg, clean, 0, false},
        {"2.6.3 bad", convertFrom25xTo263Cfg, bad, -2, false},
        {"2.8.5 clean", convertTo285Cfg, clean, 0, false},
        {"2.8.5 bad", convertTo285Cfg, bad, -2, false},
        {"2.8.6 clean", convertFrom285To286Cfg, clean, 0, true},
        {"2.8.6 bad", convertFrom285To286Cfg, bad, -2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(mPath, c.text);
        CfgFileResult result = c.convert(mPath);
        EXPECT_EQ(result.mReadResult, c.readResult);
        EXPECT_EQ(result.mWriteResult, 0);
        EXPECT_EQ(readFile(mPath) != c.text, c.isChanged);
    }
}

// A key of the first level that already holds a function keeps it; the
// second level is filled whatever it held, except the keys 1 to 5 and Menu.
TEST_F(StepFileTest, SecondLevelOf286) {
    const std::string base = readFile(CFG_FIXTURES + "v250/default_set.cfg");
    struct Case {
        const char *key;
        const char *value;
        const char *checkedKey;
        const char *expected;
    };
    const Case cases[] = {
        {"6", "0", "6", "46"},       {"6", "12", "6", "12"},
        {"6", "12", "6B", "46"},     {"panel", "7", "panelB", "7"},
        {"4B", "9", "4B", "9"},      {"menueB", "3", "menueB", "3"},
        {"topB", "2", "topB", "49"}, {"2D3DB", "0", "2D3DB", "43"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value + ": " + c.checkedKey);
        std::string text = base;
        std::string head = "\t" + std::string(c.key);
        head += std::string(32 - head.size(), ' ') + " = ";
        size_t at = text.find("\n" + head) + 1 + head.size();
        text.replace(at, text.find(' ', at) - at, c.value);
        writeFile(mPath, text);
        CfgFileResult result = convertFrom285To286Cfg(mPath);
        ASSERT_EQ(result.mReadResult, 0);
        EXPECT_EQ(value("KEYS", c.checkedKey), c.expected);
    }
}

}  // namespace
