// The version steps from 2.0.0 and 2.1.1 to 2.4.0: the function position
// remaps as tables, the identity of every function through the whole chain,
// the rebuilt 2.3.0 list, what a converter does with one file, and injected
// write failures in each step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cfg_step_200_220.h"
#include "cfg_step_220_240.h"
#include "cfg_step_24x_250.h"
#include "dev_pars_2x.h"
#include "file_size_limit.h"
#include "func_type.h"
#include "func_types_2x.h"
#include "ini_values.h"
#include "log_capture.h"
#include "program_run.h"
#include "tree_snapshot.h"
#include "upgrader_support.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

using Remap = int16_t (*)(int16_t);

// One row of a remap table: the position in the older list, then the position expected in the
// newer one.
struct RemapCase {
    int16_t from;
    int16_t to;
};

// Calls the remap once per row. The checks are EXPECT, so a wrong row does not hide the rows after
// it, and the trace names the old position that failed.
void expectRemap(Remap remap, std::initializer_list<RemapCase> cases) {
    for (const RemapCase &c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(remap(c.from), c.to);
    }
}

// The user functions move up by 21: 40 becomes 61 and 58 becomes 79, the last position of the
// 2.2.0 list. From 59 on there is no place left, so the result is 0, the inactive function. This
// remap also turns -1 into 0, while the other three keep -1.
TEST(RemapFunctionIndex2xTest, From200) {
    expectRemap(remapFunctionIndex200To220,
                {{1, 45},  {5, 49},  {6, 1},   {7, 0},   {10, 8}, {14, 12}, {19, 20}, {21, 18},
                 {25, 25}, {26, 24}, {27, 32}, {36, 41}, {37, 0}, {38, 58}, {39, 59}, {40, 61},
                 {58, 79}, {59, 0},  {60, 0},  {79, 0},  {0, 0},  {-1, 0}});
}

// Old 8 and old 9 both end at 8, so this remap cannot be undone from its result. Position 60 moves
// down to 59, while 61 and 79 stay where they are.
TEST(RemapFunctionIndex2xTest, From211) {
    expectRemap(remapFunctionIndex211To220,
                {{0, 0}, {3, 3}, {4, 4}, {8, 8}, {9, 8}, {60, 59}, {61, 61}, {79, 79}, {-1, -1}});
}

// Old 12 and 44 have no successor and become 0. Entries move around two positions that nothing
// here maps to: 26 goes down to 25 and 27 stays, which frees 26; 31 stays and 32 goes up to 33,
// which frees 32. Old 42 and 43 both end at 43.
TEST(RemapFunctionIndex2xTest, From220) {
    expectRemap(remapFunctionIndex220To230, {{-1, -1},
                                             {0, 0},
                                             {11, 11},
                                             {12, 0},
                                             {13, 12},
                                             {26, 25},
                                             {27, 27},
                                             {31, 31},
                                             {32, 33},
                                             {42, 43},
                                             {43, 43},
                                             {44, 0},
                                             {45, 45},
                                             {60, 60},
                                             {61, 61},
                                             {79, 79}});
}

// Moves the same positions as the step from 2.2.0, but differs where that step drops a function:
// 12 stays 12 instead of becoming 0, and 44 stays 44. Old 12 and 13 therefore both give 12 here.
TEST(RemapFunctionIndex2xTest, Within230) {
    expectRemap(remapFunctionIndex230, {{12, 12},
                                        {13, 12},
                                        {26, 25},
                                        {27, 27},
                                        {31, 31},
                                        {32, 33},
                                        {42, 43},
                                        {43, 43},
                                        {44, 44},
                                        {-1, -1}});
}

// Everything that the 2.5.0 step prints for its unhandled position stays out
// of the test's output.
int16_t quietTo250(int16_t index) {
    // GoogleTest allows one stdout capture at a time, so this must not be called while the caller
    // has a capture of its own running.
    testing::internal::CaptureStdout();
    int16_t to = remapFunctionIndex250(index);
    testing::internal::GetCapturedStdout();
    return to;
}

// Where a chain begins: the function table of one version and the remaps that lead from it to the
// 2.4.x list. The remaps are applied in the order given, each taking the result of the one before.
struct ChainStart {
    const char *version;
    // Takes a position and the kind of name: 1 gives the token, which is compared with the current
    // token, and 2 gives the display name, which is compared with the names stored in files.
    std::string (*token)(int, int);
    std::vector<Remap> remaps;  // up to 2.4.x; the 2.5.0 one follows
    // The deliberate exceptions: position and the current token it reaches.
    std::map<int, std::string> exceptions;
};

// Adds "INACTIVE" for each position from first to last, both included, to a copy of more. A
// position that is in both gets "INACTIVE".
std::map<int, std::string> inactiveFrom(int first, int last, std::map<int, std::string> more) {
    for (int v = first; v <= last; ++v)
        more[v] = "INACTIVE";
    return more;
}

// A key keeps its function from the first version's table to the current
// one. The exceptions: functions that later lists dropped (SET_TO_DEFAULTS,
// TOGGLE_ROT_CENTER, the 2.0.0 user functions beyond the 2.2.0 list), the
// reserved positions, and the 2.1.1 mode setters, whose positions name the
// 2.2.0 toggles.
TEST(FunctionIdentity2xTest, TokensSurviveTheWholeChain) {
    // Two exceptions traced: 2.0.0 position 14 becomes 12 in the 2.2.0 list, which the next remap
    // sends to 0, so it ends inactive. 2.2.0 position 42 becomes 43 and then 45, the calculator
    // dialog. The 2.3.0 chain has no remap of its own because its positions are already those of
    // 2.4.x.
    const ChainStart starts[] = {
        {"2.0.0",
         V200::getFuncTypeName,
         {remapFunctionIndex200To220, remapFunctionIndex220To230},
         inactiveFrom(59, 79, {{7, "INACTIVE"}, {14, "INACTIVE"}, {37, "INACTIVE"}})},
        {"2.1.1",
         V211::getFuncTypeName,
         {remapFunctionIndex211To220, remapFunctionIndex220To230},
         {{4, "TOGGLE_OBJ_CAM_MODE"},
          {5, "TOGGLE_SCREEN_ORIG_ROT"},
          {6, "TOGGLE_LOCK_HORIZON"},
          {7, "TOGGLE_HOVER"},
          {8, "TOGGLE_TRANSLATION"},
          {13, "INACTIVE"},
          {43, "HNDL_CALC_DLG"},
          {44, "HNDL_CALC_DLG"},
          {45, "INACTIVE"}}},
        {"2.2.0",
         V220::getFuncTypeName,
         {remapFunctionIndex220To230},
         {{12, "INACTIVE"}, {42, "HNDL_CALC_DLG"}, {43, "HNDL_CALC_DLG"}, {44, "INACTIVE"}}},
        {"2.3.0", V230::getFuncTypeName, {}, {{43, "HNDL_CALC_DLG"}, {44, "PANEL"}}},
    };
    for (const ChainStart &start : starts) {
        for (int v = 0; v < 80; ++v) {
            SCOPED_TRACE(std::string(start.version) + ": " + std::to_string(v));
            int16_t to = static_cast<int16_t>(v);
            // For 2.0.0 position 1 this gives 45, then 45 again; the 2.5.0 remap below makes it
            // 56. The 2.5.0 remap has to come last, since it reads 2.4.x positions.
            for (Remap remap : start.remaps)
                to = remap(to);
            to = quietTo250(to);
            auto it = start.exceptions.find(v);
            // Without an exception the expected token is the one the starting version itself
            // gives, so a function that changes on the way fails here unless its position is
            // listed above.
            std::string expected = it != start.exceptions.end() ? it->second : start.token(v, 1);
            EXPECT_EQ(getFuncTypeName(to, FUNC_TYPE_TOKEN), expected);
        }
    }
}

// Fixture for tests that convert one file inside this process. The inherited mContext collects
// what a step reports when it is run through convertCfgFile; tests that call a converter directly
// look at its CfgFileResult instead.
class Step2xFileTest : public UpgraderTest {
protected:
    Step2xFileTest() { initLegacy2xGlobals(); }

    // A shipped default file of a version with values replaced; the lines
    // are found by their key.
    std::string defaultWith(const std::string &version,
                            std::initializer_list<std::pair<std::string, std::string>> values) {
        std::string text = readFile(CFG_FIXTURES + "v2x/default_" + version + ".cfg");
        for (const auto &[key, value] : values) {
            // The leading tab and the trailing blank make the match cover the whole key, so a key
            // that is only the beginning of a longer one is not taken for it.
            const std::string head = "\t" + key + " ";
            size_t line = text.find(head);
            // EXPECT and continue instead of ASSERT, because ASSERT returns without a value and
            // cannot be used in a function that returns a string.
            EXPECT_NE(line, std::string::npos) << key;
            if (line == std::string::npos)
                continue;
            size_t eq = text.find("= ", line) + 2;
            // Only the text up to the next blank or line end is replaced, so whatever follows the
            // value on its line stays. With an empty value, as a loader may have, eq and end are
            // equal and the new value is simply inserted.
            size_t end = text.find_first_of(" \r\n", eq);
            text.replace(eq, end - eq, value);
        }
        return text;
    }

    std::string mPath = file("Devices/A1/set.cfg");
    // The display language is kept in the folder's common file only.
    std::string mCommonPath = file("Devices/A1/common.cfg");
};

TEST_F(Step2xFileTest, From200CarriesSettingsTextsAndWarnsOfDroppedUserFunctions) {
    // User functions 00, 20 and 39 stand at 2.0.0 positions 40, 60 and 79. The first is carried to
    // 61; the other two lie beyond 58, the last position that still has a place in 2.2.0, and must
    // be warned about.
    writeFile(mCommonPath, defaultWith("200", {{"showClock", "on"},
                                               {"language", "1"},
                                               {"picture", "3"},
                                               {"xTraLeftLow", "28"},
                                               {"LoadConfiguration_1", "a.cfg"},
                                               {"LoadConfiguration_2", "b.cfg"},
                                               {"User_Function_00", "k41"},
                                               {"User_Function_20", "k43"},
                                               {"User_Function_39", "k44"}}));
    zvtest::LogCapture log("zv_upgrader_steps2x", "log.txt", {WRN});
    CfgFileResult result = convertFrom200To220Cfg(mCommonPath);
    // The log is taken before the file is read back, so the text holds only what the converter
    // itself warned of.
    std::string logText = log.stop();
    EXPECT_EQ(result.mReadResult, 0);
    EXPECT_EQ(result.mWriteResult, 0);

    V220::DevPars written;
    ASSERT_EQ(written.readSettingsFile(mCommonPath, false, true), 0);
    EXPECT_TRUE(written.mAs.mIsClock);
    EXPECT_EQ(written.mAs.mLanguage, 2);
    EXPECT_EQ(written.mAs.mPicture, 3);
    EXPECT_EQ(written.mAs.mMoveMode, 0);
    EXPECT_FALSE(written.mAs.mIsRightHandMode);
    // A key assignment is a function position and is renumbered with the list: 28 becomes 33, the
    // same shift of 5 as 27 to 32 in the remap table.
    EXPECT_EQ(written.mKa.mXll, 33);
    for (int16_t slot : written.mKa.mWheelSlot)
        EXPECT_EQ(slot, 0);
    EXPECT_EQ(written.mFuncList[58].getFunc(), "a.cfg");
    EXPECT_EQ(written.mFuncList[59].getFunc(), "b.cfg");
    // The two loaders of 2.0.0 go from 38 and 39 to 58 and 59. No 2.0.0 position leads to 60, the
    // third loader, so its text must be empty.
    EXPECT_EQ(written.mFuncList[60].getFunc(), "");
    EXPECT_EQ(written.mFuncList[61].getName(), "User_Function_00");
    EXPECT_EQ(written.mFuncList[61].getFunc(), "k41");
    EXPECT_EQ(zvtest::iniValue(readFile(mCommonPath), "PROGRAM", "version"), "2.2.0");
    // Each user function that cannot be carried is named with its file.
    for (const char *name : {"User_Function_20", "User_Function_39"}) {
        size_t at = logText.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // If the name is in the first line of the log, rfind gives npos, and npos + 1 wraps to 0,
        // so the cut still starts at the beginning and the length still comes out right.
        size_t lineStart = logText.rfind('\n', at);
        size_t lineEnd = logText.find('\n', at);
        std::string line = logText.substr(lineStart + 1, lineEnd - lineStart - 1);
        EXPECT_NE(line.find(mCommonPath), std::string::npos) << line;
    }
    // User_Function_19 is the first one without a place in 2.2.0, but this test gives it no text,
    // so there is nothing to lose and no warning is expected.
    EXPECT_EQ(logText.find("User_Function_19"), std::string::npos);
}

TEST_F(Step2xFileTest, From211MovesModeAndLanguage) {
    struct Case {
        const char *moveMode;
        int32_t expected;
    };
    const Case cases[] = {{"objscreen", 0},
                          {"objorigin", 1},
                          {"camstandard", 2},
                          {"camtarget", 3},
                          {"camhover", 102}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moveMode);
        // The converter rewrites the file in place as 2.2.0, so every case has to start from a
        // fresh 2.1.1 set.
        writeFile(mCommonPath, defaultWith("211", {{"moveMode", c.moveMode}, {"language", "1"}}));
        CfgFileResult result = convertFrom211To220Cfg(mCommonPath);
        EXPECT_EQ(result.mReadResult, 0);
        EXPECT_EQ(result.mWriteResult, 0);
        V220::DevPars written;
        ASSERT_EQ(written.readSettingsFile(mCommonPath, false, true), 0);
        EXPECT_EQ(written.mAs.mMoveMode, c.expected);
        EXPECT_EQ(written.mAs.mLanguage, 2);
    }
}

// The 2.3.0 list rebuilt from a 2.2.0 file with the default list: every
// system entry carries the 2.3.0 display name of its position.
TEST_F(Step2xFileTest, From220RebuildsTheFunctionList) {
    writeFile(mPath,
              defaultWith("220", {{"LoadConfiguration_3", "c.cfg"}, {"User_Function_18", "k42"}}));
    // Read before the conversion, because the converter replaces this same file and the old names
    // and texts would be gone.
    V220::DevPars before;
    ASSERT_EQ(before.readSettingsFile(mPath, false, true), 0);
    CfgFileResult result = convertFrom220To230Cfg(mPath);
    EXPECT_EQ(result.mReadResult, 0);
    EXPECT_EQ(result.mWriteResult, 0);
    V230::DevPars written;
    ASSERT_EQ(written.readSettingsFile(mPath, false, true), 0);
    // Positions 0 to 57 are the system entries; the loaders follow at 58 to 60 and the user
    // functions at 61 to 79.
    for (int j = 0; j < 58; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(written.mFuncList[j].getName(), V230::getFuncTypeName(j, 2));
    }
    // The pairs are new position first, then old, the reverse of RemapCase. Entry 44 takes its
    // name from old entry 43, although the remap of assigned positions sends 43 to 43.
    const std::pair<int, int> carried[] = {{12, 13}, {25, 26}, {33, 32}, {44, 43}, {11, 11}};
    for (const auto &[to, from] : carried)
        EXPECT_EQ(written.mFuncList[to].getName(), before.mFuncList[from].getName()) << to;
    // Positions 26 and 32 are the two that the remap leaves free, so their names cannot come from
    // the old list.
    EXPECT_EQ(written.mFuncList[26].getName(), "SetWheelToFunctionKeys");
    EXPECT_EQ(written.mFuncList[32].getName(), "HandleFunctionKeys");
    for (int j = 58; j < 80; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(written.mFuncList[j].getFunc(), before.mFuncList[j].getFunc());
        // Texts are compared for the loaders too, but names only from the first user function on.
        if (j >= 61) {
            EXPECT_EQ(written.mFuncList[j].getName(), before.mFuncList[j].getName());
        }
    }
    EXPECT_EQ(written.mFuncList[60].getFunc(), "c.cfg");
    EXPECT_EQ(written.mFuncList[79].getFunc(), "k42");
}

TEST_F(Step2xFileTest, From230CopiesTheWholeSet) {
    writeFile(mPath, defaultWith("230", {{"transSens", "9"},
                                         {"ctrl", "40"},
                                         {"wheelSlot28", "61"},
                                         {"LoadConfiguration_2", "b.cfg"},
                                         {"User_Function_18", "k42"}}));
    V230::DevPars before;
    ASSERT_EQ(before.readSettingsFile(mPath, false, true), 0);
    CfgFileResult result = convertFrom230To240Cfg(mPath);
    EXPECT_EQ(result.mReadResult, 0);
    EXPECT_EQ(result.mWriteResult, 0);
    // The step writes 2.4.2 as the version, not the 2.4.0 of its name.
    EXPECT_EQ(zvtest::iniValue(readFile(mPath), "PROGRAM", "version"), "2.4.2");
    V240::DevPars written("", "", "");
    ASSERT_EQ(written.readSettingsFile(mPath, false, true), 0);
    EXPECT_EQ(written.mBs.mTraSens, 9);
    EXPECT_EQ(written.mKa.mCtrl, 40);
    // The wheel slot keys count from 1 and the array from 0, so wheelSlot28 is element 27. Its 61
    // stays 61, as this step renumbers nothing.
    EXPECT_EQ(written.mKa.mWheelSlot[27], 61);
    EXPECT_EQ(written.mFuncList[59].getFunc(), "b.cfg");
    EXPECT_EQ(written.mFuncList[79].getFunc(), "k42");
    for (int j = 0; j < 80; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(written.mFuncList[j].getName(), before.mFuncList[j].getName());
        EXPECT_EQ(written.mFuncList[j].getFunc(), before.mFuncList[j].getFunc());
    }
}

// The shipped default set of each source version becomes the whole file of
// the target version: the target's shipped defaults where the two versions
// agree, the source's values (renumbered) where they differ.
TEST_F(Step2xFileTest, DefaultSetsBecomeWholeFilesOfTheNextVersion) {
    struct Case {
        const char *source;
        CfgFileResult (*convert)(const std::string &);
        const char *expected;
    };
    const Case cases[] = {{"200", convertFrom200To220Cfg, "expected_200_220.cfg"},
                          {"211", convertFrom211To220Cfg, "expected_211_220.cfg"},
                          {"220", convertFrom220To230Cfg, "expected_220_230.cfg"},
                          {"230", convertFrom230To240Cfg, "expected_230_240.cfg"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        writeFile(mPath, readFile(CFG_FIXTURES + "v2x/default_" + c.source + ".cfg"));
        CfgFileResult result = c.convert(mPath);
        EXPECT_EQ(result.mReadResult, 0);
        EXPECT_EQ(result.mWriteResult, 0);
        // The whole text is compared, so a change in layout, line ends or a key that no other test
        // reads shows up here as well.
        EXPECT_EQ(readFile(mPath), readFile(STEP_FIXTURES + c.expected));
    }
}

// A set that the step's writer cannot write keeps its content and version.
// Where the cause is the file's own (its working copy's name is held by a
// folder), it is listed and no later step touches it; where the disk refused
// the bytes (a file grown past the size it may have), it is no fault of the
// file: not listed, the refusal noted for the run, which stops there.
TEST_F(Step2xFileTest, WriteFailureKeepsTheFileAndNamesItsCause) {
    struct Case {
        const char *version;
        const CfgStep *step;
    };
    const Case cases[] = {{"200", &STEP_200_TO_220},
                          {"211", &STEP_211_TO_220},
                          {"220", &STEP_220_TO_230},
                          {"230", &STEP_230_TO_240}};
    const std::string work = mPath + CfgUpgrader::WORK_SUFFIX;
    for (bool isDisk : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.version) + (isDisk ? " disk" : " file"));
            // The context is shared by all rounds. A path left in mFailedFiles would make the next
            // conversion return at once, and the round would pass without reaching the writer.
            mContext.mFailedFiles.clear();
            mContext.mWriteError = 0;
            mContext.mRefusedPath.clear();
            const std::string text = readFile(CFG_FIXTURES + "v2x/default_" + c.version + ".cfg");
            writeFile(mPath, text);
            if (!isDisk)
                writeFile(work + "/held", "x");
            testing::internal::CaptureStdout();
            int result = 0;
            {
                // The limit lasts only for this block, so the next round can write its set again.
                // 1024 bytes is too little for a whole set, while 1 << 30 is far more than one
                // needs and leaves the other round unhindered.
                zvtest::FileSizeLimit limit(isDisk ? 1024 : 1 << 30);
                ASSERT_TRUE(limit.isActive());
                result = CfgUpgrader::convertCfgFile(mContext, *c.step, mPath);
            }
            if (!isDisk) {
                // The later steps find it listed.
                for (const CfgStep *later : {&STEP_220_TO_230, &STEP_230_TO_240, &STEP_24X_TO_250})
                    EXPECT_EQ(CfgUpgrader::convertCfgFile(mContext, *later, mPath), -1);
            }
            testing::internal::GetCapturedStdout();
            // The folder was put there by the test, so it has to go before the listing below,
            // which expects the set alone.
            fs::remove_all(work);
            EXPECT_LT(result, 0);
            EXPECT_EQ(readFile(mPath), text);
            EXPECT_EQ(zvtest::listDir(folder() + "/Devices/A1"),
                      std::vector<std::string>{"set.cfg"});
            if (isDisk) {
                EXPECT_TRUE(mContext.mFailedFiles.empty());
                // EFBIG is the error for a write past the allowed file size. It shows that the
                // system's own error number reaches the context unchanged.
                EXPECT_EQ(mContext.mWriteError, EFBIG);
                EXPECT_EQ(mContext.mRefusedPath, mPath);
            } else {
                // Exactly one entry: the three later calls that were turned away must not list the
                // file again.
                EXPECT_EQ(mContext.mFailedFiles, std::vector<std::string>{mPath});
                EXPECT_EQ(mContext.mWriteError, 0);
            }
        }
    }
}

// A second run over a converted folder finds the current version: it
// changes nothing in the folder or its backup.
TEST_F(Step2xFileTest, SecondRunChangesNothing) {
    fs::remove_all(folder());
    fs::copy(STEP_FIXTURES + "from_200", folder(), fs::copy_options::recursive);
    // Stays set for both runs. The first one needs it, since this folder holds a file that cannot
    // be converted and the error box has to be answered with IDOK for exit code 0.
    zvtest::ScopedEnv env("ZV_MSGBOX_ANSWERS", "IDOK");
    ASSERT_EQ(zvtest::runProgram(ZV_CFG_UPGRADER, {}).exitCode, 0);
    const auto converted = zvtest::treeSnapshot(folder());
    const auto backup = zvtest::treeSnapshot(backupPath("2.0.0"));
    zvtest::RunResult second = zvtest::runProgram(ZV_CFG_UPGRADER, {});
    EXPECT_EQ(second.exitCode, 0);
    // This is the whole output: the version is current at the start, so no step reports anything,
    // not even about the file that the first run could not convert.
    EXPECT_EQ(second.out, "Converting configuration files of version 2.8.7 to 2.8.7 ...\n");
    EXPECT_EQ(zvtest::treeSnapshot(folder()), converted);
    // The backup must still hold the 2.0.0 files; a second run that saved the folder again under
    // this name would replace them with converted ones.
    EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.0.0")), backup);
}

}  // namespace
