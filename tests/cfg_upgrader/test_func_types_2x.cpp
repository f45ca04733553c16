// The function-type tables of 2.0.0 to 2.4.x against the rows of the formats'
// tables (fixtures), and the answers past the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_util.h"
#include "func_types_2x.h"
#include "text_forms.h"

namespace {

namespace fs = std::filesystem;

// mUserType is also the measure of the fixture's length: the file must have mUserType + 1 rows, 41
// for 2.0.0 and 62 for the others.
struct FuncTypesVersion {
    const char *mName;
    std::string (*mFuncTypeName)(int, int);
    const char *mFixture;
    int mUserType;
};

// The row test and the negative-type test both loop over this table, so a new entry is covered by
// both. 2.3.0 and 2.4.x share one fixture: an edit of func_types_230.csv changes what is expected
// of both.
const FuncTypesVersion VERSIONS[] = {
    {"2.0.0", &V200::getFuncTypeName, "func_types_200.csv", 40},
    {"2.1.1", &V211::getFuncTypeName, "func_types_211.csv", 61},
    {"2.2.0", &V220::getFuncTypeName, "func_types_220.csv", 61},
    {"2.3.0", &V230::getFuncTypeName, "func_types_230.csv", 61},
    {"2.4.x", &V240::getFuncTypeName, "func_types_230.csv", 61},
};

// Splits at every comma without any quoting, so a cell cannot hold a comma itself. An empty last
// cell is lost, as getline finds nothing after the final comma: "7,A,B," gives three cells, not
// four.
std::vector<std::vector<std::string>> readCsv(const std::string &name) {
    std::istringstream in(
        zvtest::golden("cfg_upgrader/v2x/" + name));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        std::string cell;
        while (std::getline(cellsIn, cell, ','))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

TEST(LegacyFuncTypesTest, EveryRowMatchesTheTableOfItsVersion) {
    for (const FuncTypesVersion &version : VERSIONS) {
        SCOPED_TRACE(version.mName);
        const auto rows = readCsv(version.mFixture);
        // Checked before the loop, because a fixture with lost rows would otherwise pass with
        // fewer comparisons.
        ASSERT_EQ(static_cast<int>(rows.size()), version.mUserType + 1);
        for (const auto &row : rows) {
            // Has to be fatal: the lines below index up to row[3].
            ASSERT_EQ(row.size(), 4u);
            const int type = std::stoi(row[0]);
            SCOPED_TRACE(type);
            // The columns are not in the order of the mode numbers: after the type come the names
            // of mode 1, mode 2 and, last, mode 0.
            EXPECT_EQ(version.mFuncTypeName(type, 1), row[1]);
            EXPECT_EQ(version.mFuncTypeName(type, 2), row[2]);
            EXPECT_EQ(version.mFuncTypeName(type, 0), row[3]);
        }
    }
}

struct NameCase {
    std::string (*mFuncTypeName)(int, int);
    int mType;
    int mMode;
    const char *mExpected;
};

TEST(LegacyFuncTypesTest, TypesPastTheTableOtherModesAndNegativeTypes) {
    // In mode 0 a type past the table is "u" and the type itself in lower-case hex, not its
    // distance from the first user type: 100 gives "u64", 300 gives "u12c". In the modes 3 and 5 a
    // type within the table gives an empty text, the end type (63, or 42 in 2.0.0) gives
    // FUNC_TYPE_END, and its neighbours on both sides are unknown.
    const NameCase cases[] = {
        // 2.3.0 (and 2.4.x): user functions from 61 up, the end at 63
        {&V230::getFuncTypeName, 61, 2, "User_Function"},
        {&V230::getFuncTypeName, 62, 1, "USER_FUNC"},
        {&V230::getFuncTypeName, 63, 1, "USER_FUNC"},
        {&V230::getFuncTypeName, 63, 2, "User_Function"},
        {&V230::getFuncTypeName, 100, 0, "u64"},
        {&V230::getFuncTypeName, 300, 0, "u12c"},
        {&V230::getFuncTypeName, 63, 3, "FUNC_TYPE_END"},
        {&V230::getFuncTypeName, 62, 3, "FUNC_TYPE_UNKNOWN"},
        {&V230::getFuncTypeName, 64, 3, "FUNC_TYPE_UNKNOWN"},
        {&V230::getFuncTypeName, 5, 3, ""},
        {&V230::getFuncTypeName, 61, 3, ""},
        {&V240::getFuncTypeName, 63, 3, "FUNC_TYPE_END"},
        {&V240::getFuncTypeName, 62, 0, "u3e"},
        // 2.2.0 and 2.1.1
        {&V220::getFuncTypeName, 63, 0, "u3f"},
        {&V220::getFuncTypeName, 64, 1, "USER_FUNC"},
        {&V220::getFuncTypeName, 62, 2, "User_Function"},
        {&V220::getFuncTypeName, 63, 3, "FUNC_TYPE_END"},
        {&V220::getFuncTypeName, 62, 3, "FUNC_TYPE_UNKNOWN"},
        {&V211::getFuncTypeName, 63, 3, "FUNC_TYPE_END"},
        {&V211::getFuncTypeName, 8, 2, "SetCameraModeHover"},
        {&V211::getFuncTypeName, 300, 0, "u12c"},
        // 2.0.0: user functions from 40 up, the end at 42
        {&V200::getFuncTypeName, 41, 0, "u29"},
        {&V200::getFuncTypeName, 42, 0, "u2a"},
        {&V200::getFuncTypeName, 42, 1, "USER_FUNC"},
        {&V200::getFuncTypeName, 100, 0, "u64"},
        {&V200::getFuncTypeName, 42, 5, "FUNC_TYPE_END"},
        {&V200::getFuncTypeName, 41, 5, "FUNC_TYPE_UNKNOWN"},
        {&V200::getFuncTypeName, 43, 5, "FUNC_TYPE_UNKNOWN"},
        {&V200::getFuncTypeName, 7, 5, ""},
        {&V200::getFuncTypeName, 40, 5, ""},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.mType) + " mode " + std::to_string(c.mMode));
        EXPECT_EQ(c.mFuncTypeName(c.mType, c.mMode), c.mExpected);
    }
}

// Mode 0 matters most here: a negative type must not get a "u" name in hex as the types past the
// table do.
TEST(LegacyFuncTypesTest, NegativeTypesAreUnknownInEveryMode) {
    for (const FuncTypesVersion &version : VERSIONS) {
        SCOPED_TRACE(version.mName);
        for (int type : {-1, -5, -300})
            for (int mode : {0, 1, 2, 3, 7})
                EXPECT_EQ(version.mFuncTypeName(type, mode), "FUNC_TYPE_UNKNOWN");
    }
}

}  // namespace
