// Whole parameter-set files of versions 2.0.0 to 2.4.x: every version's
// writer against hand-written golden files, the differences between the
// versions' files, the "-" rule, function entries a file cannot hold, the
// writer's lock and failed writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dev_pars_2x.h"
#include "file_size_limit.h"
#include "file_util.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "text_forms.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;

std::string golden(const std::string &name) {
    return zvtest::golden("cfg_upgrader/v2x/" + name);
}

// Splits only at the pair "\r\n", so a lone "\r" or "\n" stays inside its line. "a\r\nb" and
// "a\r\nb\r\n" both give "a" and "b": a line break at the end of the text adds no empty line.
std::vector<std::string> crlfLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// The key of a key line ("" for other lines).
std::string keyOf(const std::string &line) {
    if (line.empty() || line[0] != '\t')
        return "";
    // The search starts behind the tab. In "\tmoveMode   = x" the first blank is at position 9, so
    // 8 characters from position 1 are taken. With neither a blank nor "=", end is npos and substr
    // takes the rest of the line.
    const size_t end = line.find_first_of(" =", 1);
    return line.substr(1, end - 1);
}

// ---- the rich record: every member away from its default ----

struct MemberValue {
    const char *mMember;
    int32_t mValue;
};

// makeRich looks each name up in the field tables of the version at hand and passes over a name
// they lack, so one list serves versions with different members. The numbers include the ends of
// the 16-bit range and INT32_MIN.
const MemberValue RICH_VALUES[] = {
    {"mIsDom", 1},
    {"mTraSens", 15},
    {"mRotSens", -3},
    {"mNullRadius", 100000},
    {"mBrightnessBlue", 0},
    {"mBrightnessDspl", INT32_MIN},
    {"mXSens", -1},
    {"mYSens", 0},
    {"mZSens", 1},
    {"mASens", 2},
    {"mBSens", 15},
    {"mCSens", 16},
    {"mIsX", 0},
    {"mIsY", 0},
    {"mIsZ", 0},
    {"mIsXRev", 1},
    {"mIsYRev", 1},
    {"mIsZRev", 1},
    {"mXRemap", 5},
    {"mYRemap", 4},
    {"mZRemap", 3},
    {"mIsA", 0},
    {"mIsB", 0},
    {"mIsC", 0},
    {"mIsARev", 1},
    {"mIsBRev", 1},
    {"mIsCRev", 1},
    {"mARemap", 2},
    {"mBRemap", 1},
    {"mCRemap", 0},
    {"mMouseDirX", 1},
    {"mMouseDirY", 2},
    {"mMouseDirZ", 3},
    {"mMouseDirA", -1},
    {"mMouseDirB", 1},
    {"mMouseDirC", 2},
    {"mIsMouseMove", 1},
    {"mIsMouseToRestore", 1},
    {"mIsMouseAbs", 1},
    {"mSendDelay", 405},
    {"mAverageNum", 10},
    {"mIsRemap", 1},
    {"mTraLowMidBnd", -1},
    {"mTraMidHghBnd", 30000},
    {"mRotLowMidBnd", 32767},
    {"mRotMidHghBnd", -32768},
    {"mIsToSendToFgWin", 0},
    {"mIsSpcFuncToSend", 1},
    {"mIsWsFuncToSend", 1},  // no key holds it: the files must not change
    {"mIsCapFuncToSend", 1},
    {"mAreChangesToSend", 1},
    {"mBrightnessRed", 15},
    {"mBrightnessGreen", 0},
    {"mAreDevLights", 0},
    {"mRotCenterMode", 0},
    {"mMoveMode", 112},
    {"mIsRightHandMode", 1},
    {"mIsClock", 1},
    {"mIsAutoFit", 1},
    {"mLanguage", 2},
    {"mPicture", 5},
};

void setMember(void *record, std::span<const ZvField> fields, size_t offset, const char *member,
               int32_t value) {
    if (const ZvField *found = findLegacyField(fields, member)) {
        // A copy, because the table's offset counts from the start of its part while setFieldValue
        // gets the address of the whole record. The shared table has to keep its own offsets for
        // the next call.
        ZvField field = *found;
        field.mOffset += offset;
        setFieldValue(record, field, value);
    }
}

// Fills the set through the field tables instead of naming members, so the same code compiles for
// records that differ. The offsets in mParts are applied to the address of the set itself, so the
// record has to begin there.
template <class Set> void makeRich(Set &set, const LegacyVersion &version) {
    const LegacyRecordParts &parts = *version.mParts;
    void *record = static_cast<void *>(&set);
    for (const MemberValue &v : RICH_VALUES) {
        setMember(record, LEGACY_BASIC_FIELDS, parts.mBsOffset, v.mMember, v.mValue);
        setMember(record, LEGACY_ADV_SENS_FIELDS, parts.mAsOffset, v.mMember, v.mValue);
        setMember(record, parts.mAdvanced, parts.mAsOffset, v.mMember, v.mValue);
    }
    // Key i (record order): -(i + 1) when i is even, else (i + 1) * 100.
    for (size_t i = 0; i < parts.mKeys.size(); ++i) {
        // Neighbouring keys get different signs and sizes, so two swapped keys show up in the
        // file: -1, 200, -3, 400 for i = 0 to 3.
        const int32_t value =
            i % 2 == 0 ? -static_cast<int32_t>(i + 1) : static_cast<int32_t>(i + 1) * 100;
        setMember(record, parts.mKeys, parts.mKaOffset, parts.mKeys[i].mName, value);
    }
    // 85 codes of three characters make 255. The last i is 84, so two hex digits are enough and
    // code[4] holds the "k", the digits and the ending zero.
    std::string text255;
    for (int i = 0; i < 85; ++i) {
        char code[4];
        std::snprintf(code, sizeof code, "k%02x", i);
        text255 += code;
    }
    // Eleven codes of three characters, 33 in all. With "x" the text is 34 long, the width of the
    // value column in the moveMode test below; with "xy" it is one longer.
    const std::string codes11 = "m01m01m01m01m01m01m01m01m01m01m01";
    for (int i = 0; i < LEGACY_FUNC_LIST_NUM; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "Func_%02d", i);
        char text[8];
        std::snprintf(text, sizeof text, "k%02x", i);
        std::string entryName = name;
        std::string entryText = i % 3 == 0 ? "" : text;
        if (i == 0) {
            entryName = "LongName" + std::string(23, 'x');  // 31 characters
            entryText = text255;
        } else if (i == 1) {
            entryName = "Exact34";
            entryText = codes11 + "x";
        } else if (i == 2) {
            entryName = "Overrun35";
            entryText = codes11 + "xy";
        }
        legacySetFunc(*version.mProfile().mRecord, record, i, entryName, entryText);
    }
}

// ---- each version's set behind one interface ----

struct VersionCase {
    const char *mTag;  // of the golden files
    // True where a default set written to a path holding "common.cfg" has a golden file of its
    // own; false where such a path gives the same file as any other.
    bool mHasCommonRule;
    int mLineNum;
    // Builds a new set, writes it to path and hands back the writer's result, 0 for success and -1
    // for failure. Hiding the set's class here lets one test body serve all the versions.
    std::function<int(const std::string &path, bool isRich)> mWrite;
};

// GoogleTest finds this through the namespace of the parameter type and prints the tag instead of
// raw bytes, so it has to stay in the same namespace as VersionCase.
void PrintTo(const VersionCase &c, std::ostream *os) {
    *os << c.mTag;
}

template <class Set> std::unique_ptr<Set> makeSet() {
    // The branch that does not fit the class is dropped at compile time. With a plain if, both
    // would have to compile for each set, although V240::DevPars is built from three strings and
    // the others from none.
    if constexpr (std::is_constructible_v<Set>)
        return std::make_unique<Set>();
    else
        return std::make_unique<Set>("", "", "");
}

template <class Set>
int writeSet(const LegacyVersion &version, const std::string &path, bool isRich) {
    auto set = makeSet<Set>();
    if (isRich)
        makeRich(*set, version);
    return set->writeSettingsFileFirstTime(path);
}

std::vector<VersionCase> versionCases() {
    using namespace std::placeholders;
    // std::bind copies its arguments; std::cref makes it hold a reference to the version's own
    // description instead. The number is the line count of the default file, 30 lines fewer for
    // 2.0.0 than for the rest.
    return {
        {"200", false, 215, std::bind(&writeSet<V200::DevPars>, std::cref(V200::VERSION), _1, _2)},
        {"211", false, 245, std::bind(&writeSet<V211::DevPars>, std::cref(V211::VERSION), _1, _2)},
        {"220", true, 245, std::bind(&writeSet<V220::DevPars>, std::cref(V220::VERSION), _1, _2)},
        {"230", true, 245, std::bind(&writeSet<V230::DevPars>, std::cref(V230::VERSION), _1, _2)},
        {"240", true, 245, std::bind(&writeSet<V240::DevPars>, std::cref(V240::VERSION), _1, _2)},
    };
}

class FilesGoldenTest : public ::testing::TestWithParam<VersionCase> {
protected:
    // The folders are made first because the writer gives -1 for a missing one. EXPECT is used
    // since ASSERT cannot stand in a function that returns a value.
    std::string written(const std::string &relPath, bool isRich) {
        const std::string path = mDir / relPath;
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(GetParam().mWrite(path, isRich), 0) << relPath;
        return zvtest::readFile(path);
    }
    std::string commonGolden() const {
        const std::string tag = GetParam().mTag;
        return golden((GetParam().mHasCommonRule ? "common_" : "default_") + tag + ".cfg");
    }

    zvtest::TempDir mDir{"zv_v2x_files"};
};

TEST_P(FilesGoldenTest, DefaultSetAsDeviceFileAndAsCommonFile) {
    const std::string tag = GetParam().mTag;
    const std::string device = written("Devices/appl.cfg", false);
    EXPECT_EQ(device, golden("default_" + tag + ".cfg"));
    EXPECT_EQ(crlfLines(device).size(), static_cast<size_t>(GetParam().mLineNum));
    // crlfLines gives the same count with or without a break after the last line, so that break
    // needs a check of its own.
    EXPECT_EQ(device.substr(device.size() - 2), "\r\n");

    EXPECT_EQ(written("common.cfg", false), commonGolden());
    // Any path holding the name counts: a backup, a folder of that name.
    EXPECT_EQ(written("old/common.cfg.bak", false), commonGolden());
    EXPECT_EQ(written("sets/common.cfg/appl.cfg", false), commonGolden());
    EXPECT_EQ(written("my_common.cfg", false), commonGolden());
    // The name is looked for as it is written.
    EXPECT_EQ(written("Common.cfg", false), golden("default_" + tag + ".cfg"));
}

TEST_P(FilesGoldenTest, RichSetIsWrittenAsItIsHeld) {
    // The path is one the common rule applies to, so for versions that have the rule this also
    // shows that it leaves values away from their defaults as they are.
    EXPECT_EQ(written("common.cfg", true), golden("rich_" + std::string(GetParam().mTag) + ".cfg"));
}

// Tab, key and blanks fill 33 characters: "\tmoveMode" takes 9 and gets 24 blanks. The
// 31-character name of entry 0 takes 32 with its tab and leaves a single blank before "= ".
TEST_P(FilesGoldenTest, EveryKeyLineKeepsItsColumns) {
    for (const std::string &line : crlfLines(written("appl.cfg", true))) {
        if (keyOf(line).empty())
            continue;
        SCOPED_TRACE(line);
        // Keys up to 31 characters: "= " stands at columns 34 and 35.
        EXPECT_EQ(line.substr(33, 2), "= ");
    }
}

// The tag becomes the last part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants no name twice, so a tag cannot be written as "2.0.0".
INSTANTIATE_TEST_SUITE_P(V2x, FilesGoldenTest, ::testing::ValuesIn(versionCases()),
                         [](const auto &info) { return std::string(info.param.mTag); });

// ---- the versions against each other ----

// The keys of the lines in which two texts differ (the line number when the
// line has no key); a different number of lines differs everywhere.
std::set<std::string> differingKeys(const std::string &a, const std::string &b) {
    const std::vector<std::string> la = crlfLines(a);
    const std::vector<std::string> lb = crlfLines(b);
    std::set<std::string> keys;
    // Shifted lines cannot be compared in pairs. The marker is no key, so a test that compares the
    // result with a set of keys fails and shows the reason.
    if (la.size() != lb.size())
        return {"<line count>"};
    for (size_t i = 0; i < la.size(); ++i)
        if (la[i] != lb[i])
            keys.insert(keyOf(la[i]).empty() ? std::to_string(i + 1) : keyOf(la[i]));
    return keys;
}

TEST(FilesVersionsTest, Version230And240FilesDifferOnlyInTheVersionLine) {
    zvtest::TempDir dir("zv_v2x_230_240");
    V230::DevPars v230;
    V240::DevPars v240("", "", "");
    for (bool isRich : {false, true}) {
        SCOPED_TRACE(isRich ? "rich" : "defaults");
        if (isRich)
            makeRich(v230, V230::VERSION);
        // Gives both sets the same values, so a difference between the files comes from the
        // writers and not from the versions' defaults.
        copyLegacyRecordBytes(static_cast<V240::ZvDevPars &>(v240),
                              static_cast<const V230::ZvDevPars &>(v230));
        for (const char *name : {"appl.cfg", "common.cfg"}) {
            // "/" binds before "+", so the files are aappl.cfg and acommon.cfg in dir itself, not
            // files in a folder "a". "acommon.cfg" still holds "common.cfg", which is enough for
            // the common rule.
            ASSERT_EQ(v230.writeSettingsFileFirstTime(dir / "a" + name), 0);
            ASSERT_EQ(v240.writeSettingsFileFirstTime(dir / "b" + name), 0);
            EXPECT_EQ(differingKeys(zvtest::readFile(dir / "a" + name),
                                    zvtest::readFile(dir / "b" + name)),
                      std::set<std::string>{"version"});
        }
    }
}

TEST(FilesVersionsTest, Version211And220FilesDifferAtMostInFourLines) {
    zvtest::TempDir dir("zv_v2x_211_220");
    const std::set<std::string> allowed = {"version", "moveMode", "rightHandMode", "language"};
    for (bool isRich : {false, true}) {
        SCOPED_TRACE(isRich ? "rich" : "defaults");
        V211::DevPars v211;
        if (isRich)
            makeRich(v211, V211::VERSION);
        V220::DevPars v220;
        copyLegacyRecordBytes(static_cast<V220::ZvDevPars &>(v220),
                              static_cast<const V211::ZvDevPars &>(v211));
        for (const char *name : {"appl.cfg", "common.cfg"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(v211.writeSettingsFileFirstTime(dir / "a" + name), 0);
            ASSERT_EQ(v220.writeSettingsFileFirstTime(dir / "b" + name), 0);
            const std::set<std::string> keys = differingKeys(zvtest::readFile(dir / "a" + name),
                                                             zvtest::readFile(dir / "b" + name));
            // std::includes needs sorted ranges, which std::set gives. It passes when each
            // differing key is allowed, even if rightHandMode and language agree; the next check
            // asks for the two keys that have to differ.
            EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), keys.begin(), keys.end()))
                << ::testing::PrintToString(keys);
            EXPECT_TRUE(keys.count("version") == 1 && keys.count("moveMode") == 1);
        }
    }
}

TEST(FilesVersionsTest, Version211WritesTheMoveModeAsAWord) {
    zvtest::TempDir dir("zv_v2x_move");
    // The values 0 to 4 have a word. One outside that range does not make the write fail but is
    // written as "unknown!".
    const std::pair<int32_t, const char *> cases[] = {
        {0, "objscreen"}, {1, "objorigin"}, {2, "camstandard"}, {3, "camtarget"},
        {4, "camhover"},  {5, "unknown!"},  {-1, "unknown!"},   {102, "unknown!"},
    };
    for (const auto &[value, word] : cases) {
        SCOPED_TRACE(value);
        V211::DevPars set;
        set.mAs.mMoveMode = value;
        ASSERT_EQ(set.writeSettingsFileFirstTime(dir / "a.cfg"), 0);
        // Tab, 8 letters and 24 blanks put "= " at column 34. The word is then filled up to 34
        // characters: "objscreen" has 9 and gets 25 blanks, so the comment begins at column 70.
        std::string expected = "\tmoveMode" + std::string(24, ' ') + "= " + word;
        expected += std::string(34 - std::strlen(word), ' ') +
                    "# move mode: objscreen/objorigin/camstandard/camtarget/camhover\r\n";
        EXPECT_NE(zvtest::readFile(dir / "a.cfg").find(expected), std::string::npos);
    }
}

// ---- function entries a file cannot hold ----

TEST(FilesFunctionsTest, EntryThatCannotStandInAFileIsWrittenAsTheDefaultEntry) {
    zvtest::TempDir dir("zv_v2x_funcs");
    const std::pair<const char *, const char *> entries[] = {
        {"", "k01"},     {"a=b", "k01"},        {"Tab\tName", "k01"},
        {"Name", "x#y"}, {"Name", "line\nend"}, {"Name", "cr\rend"},
    };
    const std::vector<std::string> defaultLines = crlfLines(golden("default_230.cfg"));
    const size_t firstFuncLine = 165;  // the 80 function lines follow [FUNCTIONS]
    ASSERT_EQ(defaultLines[firstFuncLine - 1].substr(0, 11), "[FUNCTIONS]");
    for (const auto &[name, text] : entries) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name) + "|" + text));
        V230::DevPars set;
        legacySetFunc(LEGACY_2X_RECORD, &set, 7, name, text);
        legacySetFunc(LEGACY_2X_RECORD, &set, 70, name, text);
        zvtest::LogCapture log("zv_v2x_log", "log.txt");
        ASSERT_EQ(set.writeSettingsFileFirstTime(dir / "a.cfg"), 0);
        const std::string logged = log.stop();
        const std::vector<std::string> lines = crlfLines(zvtest::readFile(dir / "a.cfg"));
        ASSERT_EQ(lines.size(), 245u);
        // The entry is replaced and not left out, so the entries after it keep their lines:
        // indexes 172 and 235 hold what the default file has there.
        EXPECT_EQ(lines[firstFuncLine + 7], defaultLines[firstFuncLine + 7]);
        EXPECT_EQ(lines[firstFuncLine + 70], defaultLines[firstFuncLine + 70]);
        EXPECT_NE(logged.find("|ERR|"), std::string::npos) << logged;
        EXPECT_NE(logged.find("Function 70 '"), std::string::npos) << logged;
    }
}

// ---- logging, lock and failures ----

TEST(FilesWriterTest, WriterLogsThePathItWrites) {
    zvtest::TempDir dir("zv_v2x_crt");
    const std::pair<const char *, std::function<int(const std::string &)>> writers[] = {
        {"V200::DevPars",
         [](const std::string &p) { return V200::DevPars().writeSettingsFileFirstTime(p); }},
        {"V211::DevPars",
         [](const std::string &p) { return V211::DevPars().writeSettingsFileFirstTime(p); }},
        {"V220::DevPars",
         [](const std::string &p) { return V220::DevPars().writeSettingsFileFirstTime(p); }},
        {"V230::DevPars",
         [](const std::string &p) { return V230::DevPars().writeSettingsFileFirstTime(p); }},
        {"V240::DevPars",
         [](const std::string &p) {
             return V240::DevPars("", "", "").writeSettingsFileFirstTime(p);
         }},
    };
    for (const auto &[logClass, write] : writers) {
        SCOPED_TRACE(logClass);
        zvtest::LogCapture log("zv_v2x_log", "log.txt", {LogType::CRT});
        ASSERT_EQ(write(dir / "x.cfg"), 0);
        const std::string logged = log.stop();
        // The log's class column keeps the end of "<class>::<function>".
        EXPECT_NE(logged.find("|CRT|"), std::string::npos) << logged;
        // Only the end of the class column is compared, so logClass just names the failing case.
        EXPECT_NE(logged.find("::writeSettingsFileFirstTime| Writing file: " + (dir / "x.cfg")),
                  std::string::npos)
            << logged;
    }
}

TEST(FilesWriterTest, WriterWaitsForTheSetsLock) {
    zvtest::TempDir dir("zv_v2x_lock");
    V240::DevPars set("", "", "");
    set.mMutex.lock();
    // 1 is neither of the results these tests know from the writer, 0 and -1, so it stands for a
    // write that has not returned.
    std::atomic<int> result{1};
    std::thread writer([&] { result = set.writeSettingsFileFirstTime(dir / "a.cfg"); });
    // The writer has started and waits: nothing is written while the lock is held.
    ASSERT_TRUE(zvtest::waitFor([&] { return set.mMutex.mIsLocked.load(); }));
    // Gives a writer that ignores the lock time to finish; the two checks below would then see its
    // result or its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(fs::exists(dir / "a.cfg"));
    // Has to come before join, which would otherwise wait for a writer that itself waits for this
    // lock.
    set.mMutex.unlock();
    writer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(zvtest::readFile(dir / "a.cfg"), golden("default_240.cfg"));
    // The lock is free again.
    EXPECT_EQ(set.writeSettingsFileFirstTime(dir / "a.cfg"), 0);
}

class FilesFailureTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FilesFailureTest, MissingFolderGivesMinusOneAndNoFile) {
    zvtest::TempDir dir("zv_v2x_nofolder");
    EXPECT_EQ(GetParam().mWrite(dir / "missing/a.cfg", false), -1);
    EXPECT_EQ(GetParam().mWrite(dir.path(), false), -1);
    EXPECT_TRUE(zvtest::listDir(dir.path()).empty());
}

TEST_P(FilesFailureTest, WriteFailingMidwayLeavesTheOldFileByteForByte) {
    zvtest::TempDir dir("zv_v2x_midway");
    const std::string old = "# an older file\r\n\tdominant = on\r\n";
    const std::string path = dir / "common.cfg";
    zvtest::writeFile(path, old);
    {
        // Room for part of the new file only.
        zvtest::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        EXPECT_EQ(GetParam().mWrite(path, true), -1);
    }
    EXPECT_EQ(zvtest::readFile(path), old);
    // A partly written helper file left beside the old one would show up here.
    EXPECT_EQ(zvtest::listDir(dir.path()), std::vector<std::string>{"common.cfg"});
    // Without the limit the same write goes through.
    EXPECT_EQ(GetParam().mWrite(path, true), 0);
    EXPECT_EQ(zvtest::readFile(path), golden("rich_" + std::string(GetParam().mTag) + ".cfg"));
}

INSTANTIATE_TEST_SUITE_P(V2x, FilesFailureTest, ::testing::ValuesIn(versionCases()),
                         [](const auto &info) { return std::string(info.param.mTag); });

}  // namespace
