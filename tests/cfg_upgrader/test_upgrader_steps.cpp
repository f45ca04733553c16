// The version steps from 2.4.x on: the 2.5.0 renumbering of function
// positions and codes, the identity of the functions through it, and settings
// folders of 2.4.2, 2.5.2, 2.6.1 and 2.8.5, written by hand, run through the
// real program to the current version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_step_24x_250.h"
#include "func_type.h"
#include "func_types_2x.h"
#include "ini_values.h"
#include "program_run.h"
#include "tree_snapshot.h"
#include "upgrader_support.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

const std::string UNHANDLED_44 = "Unhandled key assignment: 44!\n";

// ---- function positions ----

TEST(RemapFunctionIndex250Test, MovesEachRangeOfThe24xList) {
    struct Case {
        int16_t from;
        int16_t to;
    };
    const Case cases[] = {
        {-1, -1}, {0, 0},    {25, 25},   {26, 27},   {31, 32},   {32, 34}, {33, 35},
        {42, 44}, {43, 45},  {45, 56},   {57, 68},   {58, 72},   {60, 74}, {61, 75},
        {79, 93}, {80, 140}, {195, 255}, {196, 256}, {255, 315},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        testing::internal::CaptureStdout();
        EXPECT_EQ(remapFunctionIndex250(c.from), c.to);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(RemapFunctionIndex250Test, FortyFourStaysWithOneLine) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(remapFunctionIndex250(44), 44);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), UNHANDLED_44);
}

TEST(RemapFunctionCodesTest, RewritesPositionCodesOnly) {
    struct Case {
        const char *text;
        const char *expected;
        const char *out;
    };
    const Case cases[] = {
        {"K21", "K23", ""},              // Ctrl
        {"m2d", "m38", ""},              // left mouse button
        {"k21", "k21", ""},              // a key code
        {"711", "711", ""},              // a character
        {"M1A", "M1b", ""},              // upper-case digits read
        {"K21m2", "K23m02", ""},         // a short last code
        {"K", "K00", ""},                // nothing readable is 0
        {"", "", ""},                    //
        {"K2c", "K2c", "44"},            // no counterpart, with its line
        {"Kz1m3d", "K00m4b", ""},        // reading stops at the first non-digit
        {"Mc4K21", "Mc4K23", ""},        // 196 would need three digits: kept
        {"Mffm01", "Mffm01", ""},        // 255 the same
        {"K21k22K22", "K23k22K24", ""},  // codes in a row
        {"abcK", "abcK00", ""},          //
        {"M3a m2d", "M48 m2d", ""},      // a blank starts a code of its own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(remapFunctionCodes(c.text, remapFunctionIndex250), c.expected);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(c.out).empty() ? "" : UNHANDLED_44);
    }
}

TEST(RemapFunctionCodesTest, NeverGrowsPastAFunctionText) {
    std::string codes;
    for (int i = 0; i < 84; ++i)
        codes += "k01";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {codes + "K", codes + "K00"},          // 253 + 2: still a function text
        {codes + "k01K", codes + "k01K"},      // 256 + 2 would not be: kept
        {codes + "k01K21", codes + "k01K23"},  // same length: rewritten
        {codes + "k01K2c", codes + "k01K2c"},  // 44: kept, with its line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        testing::internal::CaptureStdout();
        std::string result = remapFunctionCodes(c.text, remapFunctionIndex250);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(result.size(), std::max<size_t>(255, c.text.size()));
    }
}

// The function a 2.4.x position names is the function its 2.5.0 position
// names, and stays so up to the current version (the list is not
// renumbered after 2.5.0). The reserved 43 becomes the calculator dialog and
// the reserved 44 has no counterpart: both are the deliberate exceptions.
TEST(FunctionIdentityTest, TokensSurviveTheRenumbering) {
    for (int v = 0; v < 80; ++v) {
        SCOPED_TRACE(v);
        testing::internal::CaptureStdout();
        int16_t to = remapFunctionIndex250(static_cast<int16_t>(v));
        testing::internal::GetCapturedStdout();
        std::string before = V230::getFuncTypeName(v, 1);
        std::string after = getFuncTypeName(to, FUNC_TYPE_TOKEN);
        if (v == 43) {
            EXPECT_EQ(before, "RESERVED_1");
            EXPECT_EQ(after, "HNDL_CALC_DLG");
        } else if (v == 44) {
            EXPECT_EQ(before, "RESERVED_2");
            EXPECT_EQ(after, "PANEL");
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// ---- whole folders through the program ----

struct ExpectedValue {
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> value;  // nothing: no such line
    int line;
};

std::string cell(const std::string &text) {
    return zvtest::trimmed(text);
}

// "file | section | key | value" lines; "#" lines are comments.
std::vector<ExpectedValue> readValueTable(const std::string &path) {
    std::vector<ExpectedValue> rows;
    std::istringstream in(readFile(path));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t bar = line.find('|'); cells.size() < 3 && bar != std::string::npos;
             bar = line.find('|', start)) {
            cells.push_back(cell(line.substr(start, bar - start)));
            start = bar + 1;
        }
        EXPECT_EQ(cells.size(), 3u) << path << ":" << n;
        if (cells.size() != 3)
            continue;
        std::string value = cell(line.substr(start));
        std::optional<std::string> expected;
        if (value != "<none>")
            expected = value;
        rows.push_back({cells[0], cells[1], cells[2], expected, n});
    }
    return rows;
}

struct FolderCase {
    const char *name;
    const char *folder;  // below the steps fixtures
    const char *answer;  // of the conversion-error box, where there is one
    int exitCode;
    const char *stdoutGolden;
    const char *representative;  // below the settings folder; nullptr: values only
    const char *representativeGolden;
    const char *valueTable;
    std::vector<std::string> unchanged;  // left as they were
    std::vector<std::string> listed;     // in the conversion-error box
    const char *startVersion;
    const char *after;  // below the steps fixtures: the whole folder after the run
};

void PrintTo(const FolderCase &c, std::ostream *os) {
    *os << c.name;
}

class StepFolderTest : public UpgraderTest, public testing::WithParamInterface<FolderCase> {
protected:
    zvtest::RunResult run(const char *answer) {
        zvtest::ScopedEnv env("ZV_MSGBOX_ANSWERS", answer);
        zvtest::RunResult result = zvtest::runProgram(ZV_CFG_UPGRADER, {});
        result.exitCode = static_cast<int8_t>(result.exitCode);
        return result;
    }
};

TEST_P(StepFolderTest, ReachesTheCurrentVersion) {
    const FolderCase &c = GetParam();
    const std::string source = STEP_FIXTURES + c.folder;
    fs::remove_all(folder());
    fs::copy(source, folder(), fs::copy_options::recursive);
    const auto before = zvtest::treeSnapshot(folder());

    zvtest::RunResult r = run(c.answer);

    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, replaceAll(readFile(STEP_FIXTURES + c.stdoutGolden), "<folder>", folder()));
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_EQ(zvtest::treeSnapshot(backupPath(c.startVersion)), before);

    if (c.representative != nullptr) {
        EXPECT_EQ(readFile(file(c.representative)),
                  readFile(STEP_FIXTURES + c.representativeGolden));
    }
    for (const std::string &name : c.unchanged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(file(name)), before.at(name));
    }
    if (c.listed.empty()) {
        EXPECT_EQ(r.err, "");
    }
    for (const std::string &name : c.listed)
        EXPECT_NE(r.err.find("\n/" + name + "\n"), std::string::npos) << name;

    for (const ExpectedValue &row : readValueTable(STEP_FIXTURES + c.valueTable)) {
        SCOPED_TRACE(std::string(c.valueTable) + ":" + std::to_string(row.line));
        EXPECT_EQ(zvtest::iniValue(readFile(file(row.file)), row.section, row.key), row.value);
    }
    // Every file the run rewrote is stored with CR LF, whatever it had.
    for (const auto &[name, bytes] : zvtest::treeSnapshot(folder())) {
        if (bytes == "<dir>" || before.count(name) == 0 || bytes == before.at(name))
            continue;
        SCOPED_TRACE(name);
        size_t bare = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            bare += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
        EXPECT_EQ(bare, 0u);
    }
    // Nothing of the run's own is left in the folder.
    EXPECT_FALSE(fs::exists(iniPath() + ".upgrading"));
    // Every file of the folder, converted, stamped, refused or untouched.
    expectSameTree(settingsTree(folder()), zvtest::treeSnapshot(STEP_FIXTURES + c.after));
}

// The steps' default lists replace the folders' own rows.
TEST_P(StepFolderTest, IniListsAreTheDefaults) {
    const FolderCase &c = GetParam();
    fs::remove_all(folder());
    fs::copy(STEP_FIXTURES + c.folder, folder(), fs::copy_options::recursive);
    run(c.answer);
    const std::string ini = readFile(iniPath());
    struct Row {
        const char *section;
        const char *key;
        const char *value;
    };
    const Row legacyRows[] = {
        {"LEGACY_COM2_APPLS", "Altium Designer", "zv_siapp.dll DXP"},
        {"LEGACY_COM2_APPLS", "SolidWorks eDrawings", "zv_siapp.dll EModelViewer"},
        {"LEGACY_COM2_APPLS", "Teamcenter Visualization", "zv_siapp.dll VisView"},
        {"LEGACY_COM2_APPLS", "Autodesk Design Review", "zv_siapp.dll DesignReview"},
    };
    for (const Row &row : legacyRows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(zvtest::iniValue(ini, row.section, row.key), std::string(row.value));
    }
    if (std::string(c.startVersion) == "2.8.5")
        return;  // its [SUPP_APPLS] is not touched by the last step
    const Row suppRows[] = {
        {"SUPP_APPLS", "ProEngineerWF2", "ZVPLProeWF2.exe xtopWF2"},
        {"SUPP_APPLS", "Creo", "ZVPLCreo10_xx.dll xtopCreo"},
        {"SUPP_APPLS", "Inventor", "ZVPLInventor_xx.dll Inventor"},
        {"SUPP_APPLS", "GstarCAD", "ZVPLGstarCAD.grx gcad"},
        {"SUPP_APPLS", "NX", "ZVPLNX_xx.dll ugraf"},
        {"SUPP_APPLS", "Blender", "zelvane.py Blender"},
    };
    for (const Row &row : suppRows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(zvtest::iniValue(ini, row.section, row.key), std::string(row.value));
    }
}

const FolderCase FOLDER_CASES[] = {
    {"From200",
     "from_200",
     "IDOK",
     0,
     "stdout_200.txt",
     nullptr,
     nullptr,
     "values_200.txt",
     {"Devices/C3/no_key.cfg", "Applications/X.CFG"},
     {"Devices/C3/no_key.cfg"},
     "2.0.0",
     "after_200"},
    {"From200Cancel",
     "from_200",
     "IDCANCEL",
     -3,
     "stdout_200.txt",
     nullptr,
     nullptr,
     "values_200.txt",
     {"Devices/C3/no_key.cfg", "Applications/X.CFG"},
     {"Devices/C3/no_key.cfg"},
     "2.0.0",
     "after_200"},
    {"From211",
     "from_211",
     "IDOK",
     0,
     "stdout_211.txt",
     nullptr,
     nullptr,
     "values_211.txt",
     {"Devices/D4/no_key.cfg", "Applications/X.CFG"},
     {"Devices/D4/no_key.cfg"},
     "2.1.1",
     "after_211"},
    {"From220",
     "from_220",
     "IDOK",
     0,
     "stdout_220.txt",
     nullptr,
     nullptr,
     "values_220.txt",
     {"Devices/E5/no_key.cfg", "Applications/X.CFG"},
     {"Devices/E5/no_key.cfg"},
     "2.2.0",
     "after_220"},
    {"From230",
     "from_230",
     "IDOK",
     0,
     "stdout_230.txt",
     nullptr,
     nullptr,
     "values_230.txt",
     {"Devices/F6/no_key.cfg", "Applications/X.CFG"},
     {"Devices/F6/no_key.cfg"},
     "2.3.0",
     "after_230"},
    {"From242Ok",
     "from_242",
     "IDOK",
     0,
     "stdout_242.txt",
     "Devices/A1/rich.cfg",
     "expected_242_rich.cfg",
     "values_242.txt",
     {"Devices/A1/no_key.cfg"},
     {"Devices/A1/no_key.cfg", "Devices/A1/bad_value.cfg"},
     "2.4.2",
     "after_242"},
    {"From242Cancel",
     "from_242",
     "IDCANCEL",
     -3,
     "stdout_242.txt",
     "Devices/A1/rich.cfg",
     "expected_242_rich.cfg",
     "values_242.txt",
     {"Devices/A1/no_key.cfg"},
     {"Devices/A1/no_key.cfg", "Devices/A1/bad_value.cfg"},
     "2.4.2",
     "after_242"},
    {"From252",
     "from_252",
     "IDOK",
     0,
     "stdout_252.txt",
     "Devices/B2/rep.cfg",
     "expected_25x_rep.cfg",
     "values_252.txt",
     {"Devices/B2/bad.cfg"},
     {"Devices/B2/bad.cfg"},
     "2.5.2 beta 2",
     "after_252"},
    {"From261",
     "from_261",
     "IDOK",
     0,
     "stdout_261.txt",
     "Devices/B2/rep.cfg",
     "expected_25x_rep.cfg",
     "values_261.txt",
     {"Devices/B2/bad.cfg"},
     {"Devices/B2/bad.cfg"},
     "2.6.1",
     "after_261"},
    {"From285",
     "from_285",
     "IDOK",
     0,
     "stdout_285.txt",
     "Devices/B2/rep.cfg",
     "expected_25x_rep.cfg",
     "values_285.txt",
     {"Devices/B2/bad.cfg"},
     {"Devices/B2/bad.cfg"},
     "2.8.5",
     "after_285"},
};

INSTANTIATE_TEST_SUITE_P(Folders, StepFolderTest, testing::ValuesIn(FOLDER_CASES),
                         [](const testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
