// The chain of version steps: the built-in table against the versions the
// current settings know, finding and running a version's step, the per-file
// frame's results, the progress names, the successor of a version and the
// function-index remaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cfg_step_200_220.h"
#include "cfg_step_220_240.h"
#include "log_capture.h"
#include "settings.h"
#include "settings_folder.h"
#include "upgrader_support.h"

using namespace upgrader_test;

namespace {

// Fixture for the chain tests. mContext starts without settings; a test that needs the known
// versions calls currentSettings(), which fills them in. The others set mContext.mTableP to a
// table of their own or use the built-in one.
class ChainTest : public UpgraderTest {
protected:
    // The current settings object of a run, reading the folder's daemon.ini.
    Settings &currentSettings() {
        // Built on the first call and reused after that. daemon.ini has to be written before the
        // constructor runs, since Settings reads it; a version a test wrote there earlier is
        // replaced by 2.8.7.
        if (!mSettingsP) {
            writeFile(iniPath(), iniText("2.8.7"));
            mSettingsP = std::make_unique<Settings>("", false);
            // The context gets a bare pointer in the fifth place, and the fixture keeps ownership
            // through mSettingsP.
            mContext.mSettings = {nullptr, nullptr, nullptr, nullptr, mSettingsP.get()};
        }
        return *mSettingsP;
    }
    std::unique_ptr<Settings> mSettingsP;
};

TEST_F(ChainTest, BuiltInTableHasARowForEveryKnownVersion) {
    std::vector<std::string> fromVersions;
    for (const CfgStepRow &row : builtInStepTable())
        fromVersions.push_back(row.mFromVersion);
    // Comparing the vectors checks the order as well as the content, so a row added in the wrong
    // place fails here too.
    EXPECT_EQ(fromVersions, currentSettings().mKnownVersions);
    // The fixed count catches a version dropped from both lists at once, which the comparison
    // above would let pass.
    EXPECT_EQ(fromVersions.size(), 21u);
}

// What the daemon counts as left by the chain's steps: from every version
// the chain converts, a way that ends at the current version; a version the
// chain reads by its first five characters goes the same way.
TEST_F(ChainTest, EveryKnownVersionHasAWayToTheCurrentOne) {
    for (const CfgStepRow &row : builtInStepTable()) {
        SCOPED_TRACE(row.mFromVersion);
        // The way leaves out the version it starts from. The assertion before back() matters,
        // because back() on an empty vector is undefined.
        const std::vector<std::string> way = SettingsFolder::versionsOnTheWay(row.mFromVersion);
        ASSERT_FALSE(way.empty());
        EXPECT_EQ(way.back(), "2.8.7");
    }
    EXPECT_EQ(SettingsFolder::versionsOnTheWay("2.5.2 beta 2"),
              (std::vector<std::string>{"2.6.3", "2.8.5", "2.8.7"}));
    // The stops are not the table's targets: the row for 2.3.0 leads to 2.4.0, while the way from
    // it begins with 2.4.2.
    EXPECT_EQ(SettingsFolder::versionsOnTheWay("2.3.0"),
              (std::vector<std::string>{"2.4.2", "2.5.0", "2.6.3", "2.8.5", "2.8.7"}));
    // No way exists from 2.8.6, which has no row, from the current version itself, from an unknown
    // or empty version, or from text too short to hold a full version, such as 2.5.
    for (const char *none : {"2.8.6", "2.8.7", "1.9.0", "", "2.5"})
        EXPECT_TRUE(SettingsFolder::versionsOnTheWay(none).empty()) << none;
}

TEST_F(ChainTest, BuiltInTableTargets) {
    const std::pair<const char *, const char *> targets[] = {
        {"2.0.0", "2.2.0"}, {"2.1.1", "2.2.0"}, {"2.2.0", "2.3.0"}, {"2.3.0", "2.4.0"},
        {"2.4.0", "2.5.0"}, {"2.4.1", "2.5.0"}, {"2.4.2", "2.5.0"}, {"2.5.0", "2.6.3"},
        {"2.5.1", "2.6.3"}, {"2.5.2", "2.6.3"}, {"2.6.0", "2.6.3"}, {"2.6.1", "2.6.3"},
        {"2.6.2", "2.6.3"}, {"2.6.3", "2.8.5"}, {"2.7.0", "2.8.5"}, {"2.8.0", "2.8.5"},
        {"2.8.1", "2.8.5"}, {"2.8.2", "2.8.5"}, {"2.8.3", "2.8.5"}, {"2.8.4", "2.8.5"},
        {"2.8.5", "2.8.6"}};
    for (const auto &[from, target] : targets) {
        SCOPED_TRACE(from);
        const CfgStepRow *rowP = CfgUpgrader::findStepRow(mContext, from);
        // Stops this test on a missing row, since the next line reads through the pointer.
        // EXPECT_STREQ then compares the text; EXPECT_EQ on two C strings would compare addresses.
        ASSERT_NE(rowP, nullptr);
        EXPECT_STREQ(rowP->mTargetVersion, target);
    }
    // The lookup takes the exact text. "2.5.2 beta 2" finds no row here, although versionsOnTheWay
    // reads it as 2.5.2, and a trailing space is enough to miss 2.4.1.
    for (const char *none : {"2.8.6", "2.8.7", "2.5.2 beta 2", "2.4.1 ", "", "3.0.0"})
        EXPECT_EQ(CfgUpgrader::findStepRow(mContext, none), nullptr) << none;
}

TEST_F(ChainTest, ConvertFromToRunsTheRowsStepAndReportsItsTarget) {
    writeFile(iniPath(), iniText("2.4.1"));
    static const CfgStep step = {"x: ", nullptr, true, nullptr, iniWorkFails, "2.5.0"};
    // The row for 2.4.0 has no step, so it stands for a version that is listed but cannot be
    // converted. The table and the context hold plain pointers, so step and table must outlive the
    // calls below.
    CfgStepTable table = {{"2.4.0", "2.5.0", nullptr}, {"2.4.1", "2.5.0", &step}};
    mContext.mTableP = &table;
    std::string target = "before";
    // The step's own failure does not change the result.
    EXPECT_EQ(CfgUpgrader::convertFromTo(mContext, iniPath(), "2.4.1", target), 0);
    EXPECT_EQ(target, "2.5.0");

    // Capture starts after the successful run, so the text holds what the refused versions log.
    zvtest::LogCapture log("zv_upgrader_chain", "log.txt");
    target = "kept";
    // Three ways to be refused: a row without a step, text that is not exactly a row's version,
    // and 2.5.0, which is a target here but has no row. Each returns -1 and leaves target as the
    // caller set it.
    for (const char *version : {"2.4.0", "2.4.1 beta", "2.5.0"}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(CfgUpgrader::convertFromTo(mContext, iniPath(), version, target), -1);
        EXPECT_EQ(target, "kept");
    }
    std::string text = log.stop();
    EXPECT_NE(text.find("Conversion from version 2.4.1 beta is not possible!"), std::string::npos);
    EXPECT_NE(text.find("Conversion from version 2.4.0 is not possible!"), std::string::npos);
}

TEST_F(ChainTest, PerFileFrameResults) {
    struct Case {
        const char *name;
        std::string extra;
        const CfgStep *stepP;
        int result;
        bool isListed;
        const char *version;  // afterwards
    };
    // The false flag keeps a file that could not be read (-1) off the failed list. A file that
    // could not be written (-2) is listed whatever the flag says.
    static const CfgStep notListing = {"n: ", convertMarked<'A'>, false, "2.6.3", nullptr, nullptr};
    const Case cases[] = {
        {"converted and stamped", "", &STEP_A, 0, false, "2.3.0"},
        {"unreadable, listed", "\r\n# readFailsA", &STEP_A, -1, true, "2.2.0"},
        {"unwritable, listed", "\r\n# writeFailsA", &STEP_A, -2, true, "2.2.0"},
        {"unreadable, not listed", "\r\n# readFailsA", &notListing, -1, false, "2.2.0"},
        {"unwritable, listed by a step that lists no unread file", "\r\n# writeFailsA", &notListing,
         -2, true, "2.2.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows from call to call, so it is emptied to hold this case's file alone.
        mContext.mFailedFiles.clear();
        const std::string path = file("Devices/A1/x.cfg");
        writeFile(path, cfgText("2.2.0", c.extra));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(CfgUpgrader::convertCfgFile(mContext, *c.stepP, path), c.result);
        // The progress line is the step's label and the shortened path, and it appears for failed
        // files too.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string(c.stepP->mLabel) + "/A1/x.cfg\n");
        EXPECT_EQ(mContext.mFailedFiles,
                  c.isListed ? std::vector<std::string>{path} : std::vector<std::string>{});
        // A failed file keeps 2.2.0: the new version is stamped only after both reading and
        // writing succeeded.
        EXPECT_EQ(CfgUpgrader::readCfgVersion(path), c.version);
    }
}

TEST_F(ChainTest, FileStampFailureListsNothing) {
    // Converted, but without [PROGRAM] the stamp cannot be set.
    const std::string path = file("Devices/A1/x.cfg");
    writeFile(path, crlf({"[BASIC]", "\ttraSens = 4"}));
    ::testing::internal::CaptureStdout();
    // The result is the same -2 as for a failed write, but the file is not listed and the
    // converter's change stays in it, as the checks below show.
    EXPECT_EQ(CfgUpgrader::convertCfgFile(mContext, STEP_A, path), -2);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mContext.mFailedFiles.empty());
    EXPECT_NE(readFile(path).find("stepA = done"), std::string::npos);
}

// The paths the recording converter was called with.
std::vector<std::string> gConvertedPaths;
// The converter is handed nothing but the path, so the calls are collected in a global. Returning
// {0, 0} reports reading and writing as successful, which lets the frame go on to stamp the file.
CfgFileResult recordConversion(const std::string &path) {
    gConvertedPaths.push_back(path);
    return {0, 0};
}

// What each built-in step does with a file by the version the file names:
// the table's steps, each with a converter that only records its call.
TEST_F(ChainTest, EachStepByTheFilesVersion) {
    std::vector<const CfgStep *> realSteps;
    for (const CfgStepRow &row : builtInStepTable()) {
        // Looks at the last step alone, so rows that share a step must be neighbours in the table;
        // otherwise the step would be collected twice and the count below would fail.
        if (realSteps.empty() || realSteps.back() != row.mStepP)
            realSteps.push_back(row.mStepP);
    }
    // Must hold before going on: each case string below has eight letters and is indexed by step.
    ASSERT_EQ(realSteps.size(), 8u);
    std::vector<CfgStep> steps;
    steps.reserve(realSteps.size());
    for (const CfgStep *stepP : realSteps) {
        steps.push_back(*stepP);
        // Only the converter is swapped; label, listing flag and stamps stay those of the built-in
        // step.
        steps.back().mConvertFile = recordConversion;
    }
    CfgStepTable table;
    std::vector<std::string> targets(steps.size());
    std::vector<std::string> ownVersions(steps.size());
    for (const CfgStepRow &row : builtInStepTable()) {
        size_t i = std::find(realSteps.begin(), realSteps.end(), row.mStepP) - realSteps.begin();
        // Takes the address of an element of steps, which is complete by now; adding to it later
        // could move the elements and leave the rows dangling.
        table.push_back({row.mFromVersion, row.mTargetVersion, &steps[i]});
        targets[i] = row.mTargetVersion;
        // Later rows overwrite earlier ones, so a step with several rows ends with its last
        // version: 2.4.2 for the step that takes 2.4.0, 2.4.1 and 2.4.2.
        ownVersions[i] = row.mFromVersion;
    }
    mContext.mTableP = &table;

    // One letter a step, in chain order (to 2.2.0 from 2.0.0, from 2.1.1,
    // to 2.3.0, 2.4.0, 2.5.0, 2.6.3, 2.8.5, 2.8.6): c converted, - left
    // alone, L listed as failed and left alone.
    const char *const TARGET = "<the step's target>";
    const char *const OWN = "<the step's own version>";
    struct Case {
        const char *version;  // nullptr: no version line
        const char *steps;
    };
    // For "2.5.2 beta 2" the first five steps end at 2.5.0 or below and leave the file alone, the
    // sixth covers 2.5.2 and converts it, and the last two start above it and list it as failed.
    // Missing or unreadable versions are converted by every step.
    const Case cases[] = {
        // As the 2.5.x programs stamp every file: read as 2.5.2.
        {"2.5.2 beta 2", "-----cLL"},
        {"2.5.2.1", "-----cLL"},
        {nullptr, "cccccccc"},
        {"2.5", "cccccccc"},
        {"", "cccccccc"},
        {"unknown", "cccccccc"},
        {OWN, "cccccccc"},
        {TARGET, "--------"},
        {"2.8.7", "--------"},
        {"3.0.0", "--------"},
        // An earlier step's version: a file that step could not convert.
        {"2.0.0", "cLLLLLLL"},
        {"2.4.1", "----cLLL"},
    };
    const std::string path = file("Devices/A1/x.cfg");
    for (const Case &c : cases) {
        for (size_t i = 0; i < steps.size(); ++i) {
            // TARGET and OWN are recognised by address, not by text, so a case must use these very
            // pointers.
            std::string version = c.version == nullptr ? std::string()
                                  : c.version == TARGET ? targets[i]
                                  : c.version == OWN    ? ownVersions[i]
                                                        : std::string(c.version);
            SCOPED_TRACE(std::string(c.version == nullptr ? "no version" : c.version) + " (" +
                         version + "), step " + steps[i].mLabel);
            const std::string text =
                c.version == nullptr
                    ? crlf({"[PROGRAM]", "\tname = set", "", "[BASIC]", "\ttraSens = 4"})
                    : cfgText(version);
            writeFile(path, text);
            gConvertedPaths.clear();
            mContext.mFailedFiles.clear();
            ::testing::internal::CaptureStdout();
            CfgUpgrader::convertCfgFile(mContext, steps[i], path);
            const std::string out = ::testing::internal::GetCapturedStdout();
            const char expected = c.steps[i];
            EXPECT_EQ(gConvertedPaths.size(), expected == 'c' ? 1u : 0u);
            EXPECT_EQ(mContext.mFailedFiles.size(), expected == 'L' ? 1u : 0u);
            EXPECT_EQ(out.empty(), expected != 'c');
            // A file that is not converted must stay the same byte for byte, with no stamp added.
            if (expected != 'c') {
                EXPECT_EQ(readFile(path), text);
            } else if (c.version != nullptr) {
                // A step without a file stamp converts the file but leaves the version it named.
                EXPECT_EQ(CfgUpgrader::readCfgVersion(path),
                          steps[i].mFileStamp != nullptr ? steps[i].mFileStamp : version);
            }
        }
    }
}

TEST_F(ChainTest, ProgressNames) {
    // Files below Devices lose that folder name, so Devices/common.cfg and the top common.cfg both
    // show as /common.cfg. DevicesX shows that the whole folder name must match. Paths outside the
    // settings folder come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {file("Devices/A1/x.cfg"), "/A1/x.cfg"},
        {file("Devices/common.cfg"), "/common.cfg"},
        {file("Applications/acad.cfg"), "/Applications/acad.cfg"},
        {file("common.cfg"), "/common.cfg"},
        {file("DevicesX/a.cfg"), "/DevicesX/a.cfg"},
        {"/elsewhere/a.cfg", "/elsewhere/a.cfg"},
        {"short", "short"},
    };
    for (const auto &[path, name] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CfgUpgrader::progressName(mContext, path), name);
    }
}

TEST_F(ChainTest, GetNextVersion) {
    // Called for what it puts into mContext; the returned reference is not needed.
    currentSettings();
    // The successor is not the step's target: 2.4.0 is followed by 2.4.1, though its step leads to
    // 2.5.0. Nor is it simply the next known version, as 2.0.0 goes past 2.1.1 to 2.2.0. With no
    // successor the result is empty and a line is logged.
    const std::pair<const char *, const char *> cases[] = {
        {"2.0.0", "2.2.0"}, {"2.1.1", "2.2.0"}, {"2.4.0", "2.4.1"}, {"2.4.2", "2.5.0"},
        {"2.7.0", "2.8.0"}, {"2.8.5", ""},      {"2.8.7", ""},      {"x", ""}};
    zvtest::LogCapture log("zv_upgrader_chain", "log.txt");
    for (const auto &[version, next] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(CfgUpgrader::getNextVersion(mContext, version), next);
    }
    std::string text = log.stop();
    EXPECT_NE(text.find("No successor for version 2.8.5 found!"), std::string::npos);
    EXPECT_NE(text.find("No successor for version x found!"), std::string::npos);
    EXPECT_EQ(text.find("No successor for version 2.4.0"), std::string::npos);
}

TEST_F(ChainTest, RemapFunctionIndex200To220) {
    // The old order is not kept: 1 becomes 45 while 6 becomes 1. Indexes without a counterpart,
    // such as 7 and 37, and values out of range, such as -1 and 300, give 0.
    const std::pair<int16_t, int16_t> cases[] = {
        {1, 45},  {5, 49},  {6, 1},   {7, 0},   {10, 8},  {14, 12}, {15, 14}, {19, 20},
        {21, 18}, {25, 25}, {26, 24}, {27, 32}, {36, 41}, {37, 0},  {38, 58}, {39, 59},
        {40, 61}, {58, 79}, {59, 0},  {60, 0},  {0, 0},   {-1, 0},  {300, 0}};
    for (const auto &[from, to] : cases)
        EXPECT_EQ(remapFunctionIndex200To220(from), to) << from;
}

TEST_F(ChainTest, RemapFunctionIndex211To220) {
    // Old 8 and 9 both end at 8, so the mapping cannot be reversed. Unlike the remap from 2.0.0, a
    // negative index passes through unchanged.
    const std::pair<int16_t, int16_t> cases[] = {{3, 3},   {8, 8},   {9, 8}, {60, 59},
                                                 {61, 61}, {79, 79}, {0, 0}, {-5, -5}};
    for (const auto &[from, to] : cases)
        EXPECT_EQ(remapFunctionIndex211To220(from), to) << from;
}

TEST_F(ChainTest, RemapFunctionIndex220To230AndKeep) {
    // 12 and 44 are dropped to 0. The other pairs sit at the edges of the shifts: 13 and 26 move
    // down by one, 27 and 31 stay, 32 and 42 move up by one, and 43 stays, sharing its result with
    // 42.
    const std::pair<int16_t, int16_t> cases[] = {{12, 0},  {44, 0},  {11, 11}, {0, 0},   {13, 12},
                                                 {26, 25}, {27, 27}, {31, 31}, {32, 33}, {42, 43},
                                                 {43, 43}, {45, 45}, {79, 79}, {-3, -3}};
    for (const auto &[from, to] : cases)
        EXPECT_EQ(remapFunctionIndex220To230(from), to) << from;
    // Includes 12 and 44, which the remap above drops, and 32767, the largest int16_t.
    for (int16_t k : {-1, 0, 12, 44, 32767})
        EXPECT_EQ(CfgUpgrader::keepFunctionIndex(k), k);
}

}  // namespace
