// Writing whole 2.5.x parameter-set files: the default set against the
// hand-written golden files, the "-" rule, function lines and failures.
#include <gtest/gtest.h>

#include <string>

#include "v250_support.h"

using namespace v250_test;

namespace {

// Checks what writeSettingsFileFirstTime puts on disk for a parameter set built in memory. Each
// test writes into its own temporary folder and reads the bytes back, comparing them with a golden
// file or searching them for single lines. The parameterized cases pair a file name with the
// golden text that name must lead to, while the other tests change single members before writing,
// or vary the target path. Line layout comes from the helpers padded and linePrefix: a key column
// of 32 and a value column of 34.
struct GoldenCase {
    const char *mFileName;  // written into a fresh folder
    const char *mGolden;
};

class FirstTimeGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FirstTimeGoldenTest, DefaultSetIsWrittenByteForByteAsTheFormatSays) {
    zvtest::TempDir dir("zv_v250_golden");
    const std::string path = dir / GetParam().mFileName;
    auto set = setOf("");
    ASSERT_EQ(set->writeSettingsFileFirstTime(path), 0);
    const std::string written = zvtest::readFile(path);
    EXPECT_EQ(written, golden(GetParam().mGolden));

    const std::vector<std::string> lines = crlfLines(written);
    // A trailing piece without CR LF would also count as a line, so the check of the last two
    // bytes completes this one. Stopping here on a wrong count also keeps that substr from running
    // on an empty text.
    ASSERT_EQ(lines.size(), 334u);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    // The value column starts at character 36 of every parameter line.
    for (const std::string &line : lines) {
        // Function lines carry no '#' and may have an empty text, whose blank at index 35 would
        // fail the check below.
        if (line.empty() || line[0] != '\t' || line.find('#') == std::string::npos)
            continue;
        SCOPED_TRACE(line);
        // Counted from 0, the TAB is at index 0, the key fills 1 to 32, "= " sits at 33 and 34,
        // and the value starts at 35.
        EXPECT_EQ(line.substr(33, 2), "= ");
        EXPECT_NE(line[35], ' ');
    }
}

// Cases are named by index because the file names hold dots, which GoogleTest does not allow in
// test names.
INSTANTIATE_TEST_SUITE_P(
    V250, FirstTimeGoldenTest,
    ::testing::Values(GoldenCase{"application.cfg", "default_set.cfg"},
                      GoldenCase{"common.cfg", "common.cfg"},
                      // A name that only holds "common.cfg" counts as a common file.
                      GoldenCase{"old_common.cfg.bak", "common.cfg"}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(FirstTimeWriteTest, FunctionLinesCarryNameAndTextAsStored) {
    zvtest::TempDir dir("zv_v250_func");
    auto set = setOf("");
    // 31 characters in a key column of 32 leave exactly one blank before the "=".
    const std::string name31(31, 'n');
    // Longer than the value column of 34, so the text must be neither cut nor padded: the line end
    // follows it directly.
    const std::string longText(40, 't');
    set->mFuncList[80].setName(name31);
    set->mFuncList[80].setFunc(longText);
    set->mKa.m2 = -1;
    ASSERT_EQ(set->writeSettingsFileFirstTime(dir / "a.cfg"), 0);
    const std::string text = zvtest::readFile(dir / "a.cfg");
    EXPECT_NE(text.find("\t" + name31 + " = " + longText + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(linePrefix("2", "-1") + "# device key '2'\r\n"), std::string::npos);
    // An empty function text leaves 34 blanks before the line end.
    EXPECT_NE(
        text.find("\t" + padded("User_Function_06", 32) + "= " + std::string(34, ' ') + "\r\n"),
        std::string::npos);
}

TEST(FirstTimeWriteTest, DirectionOrRotationOutOfItsValuesIsWrittenUnknown) {
    zvtest::TempDir dir("zv_v250_unknown");
    auto set = setOf("");
    // One value above and one below the valid ones; the write still succeeds.
    set->mAs.mMouseDirY = 7;
    set->mAs.mRotCenterMode = -3;
    ASSERT_EQ(set->writeSettingsFileFirstTime(dir / "a.cfg"), 0);
    const std::string text = zvtest::readFile(dir / "a.cfg");
    EXPECT_NE(text.find(linePrefix("mouseDirYTrans", "unknown!")), std::string::npos);
    EXPECT_NE(text.find(linePrefix("rotCenterMode", "unknown!")), std::string::npos);
}

TEST(FirstTimeWriteTest, UnwritablePathGivesMinusOneAndNoFile) {
    zvtest::TempDir dir("zv_v250_nowrite");
    auto set = setOf("");
    EXPECT_EQ(set->writeSettingsFileFirstTime(dir / "missing/a.cfg"), -1);
    EXPECT_EQ(set->writeSettingsFileFirstTime(dir.path()), -1);
    // Holds for both failed calls: neither the absent subfolder nor a partial file may have been
    // created.
    EXPECT_TRUE(zvtest::listDir(dir.path()).empty());
}

TEST(FirstTimeWriteTest, AReplacedFileIsWhollyNew) {
    zvtest::TempDir dir("zv_v250_replace");
    zvtest::writeFile(dir / "a.cfg", std::string(100000, 'x'));
    auto set = setOf("");
    ASSERT_EQ(set->writeSettingsFileFirstTime(dir / "a.cfg"), 0);
    EXPECT_EQ(zvtest::readFile(dir / "a.cfg"), golden("default_set.cfg"));
    // The target must be the sole entry, so a helper file left by the replacement would fail here.
    EXPECT_EQ(zvtest::listDir(dir.path()), std::vector<std::string>{"a.cfg"});
}

}  // namespace
