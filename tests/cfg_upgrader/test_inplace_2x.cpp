// The sets of versions 2.0.0 to 2.4.x bound to files: the in-place update
// writer, the sets built on a settings folder with the common-file fallback,
// and the write-back at a set's end.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "cnfg.h"
#include "read_2x_support.h"
#include "settings_2x.h"
#include "temp_dir.h"

namespace {

using namespace read_2x_test;

// Runs one list of file tests against the set classes of five versions, with Kind tying each class
// to its record type and profile so that members are addressed by row number. A test writes a
// complete set file and a common.cfg, changes or damages one of them, lets the set read or update
// it, and compares bytes, values and return codes. The first-time writer supplies the expected
// text. A set that kept its path writes the file back when it is destroyed, so the inner scopes
// decide when a file may be checked.
template <class SetT, class RecordT, const LegacyCfgProfile &(*PROFILE)()> struct Kind {
    using Set = SetT;
    using Record = RecordT;
    static const LegacyCfgProfile &profile() { return PROFILE(); }
};

using Kinds = ::testing::Types<Kind<V200::DevPars, V200::ZvDevPars, &V200::getProfile>,
                               Kind<V211::DevPars, V211::ZvDevPars, &V211::getProfile>,
                               Kind<V220::DevPars, V220::ZvDevPars, &V220::getProfile>,
                               Kind<V230::DevPars, V230::ZvDevPars, &V230::getProfile>,
                               Kind<V240::DevPars, V240::ZvDevPars, &V240::getProfile>>;

// The row numbers start at npos and are found anew for each test, because the order of rows and
// the choice of shared ones differ by profile. Tests must go through these rows and not name a key
// themselves.
template <class K> class InPlace2xTest : public ::testing::Test {
protected:
    using Set = typename K::Set;
    using Record = typename K::Record;

    // Picks the first shared row and the first two unshared rows outside [KEYS]. The shared test
    // comes before the [KEYS] test, so a shared row may lie in [KEYS], while the two unshared ones
    // cannot.
    void SetUp() override {
        initLegacy2xGlobals();
        const LegacyCfgProfile &p = K::profile();
        for (size_t i = 0; i < p.mRows.size(); ++i) {
            const std::string section = p.mRows[i].mSection;
            if (p.mRows[i].isShared() && mSharedRow == LegacyCfgProfile::npos)
                mSharedRow = i;
            else if (section == "KEYS")
                continue;
            else if (!p.mRows[i].isShared() && mOwnRow == LegacyCfgProfile::npos)
                mOwnRow = i;
            else if (!p.mRows[i].isShared() && mOtherRow == LegacyCfgProfile::npos)
                mOtherRow = i;
        }
        // A version whose writer writes no "-" gets one by hand in [KEYS].
        for (size_t i = 0; i < p.mRows.size() && mSharedRow == LegacyCfgProfile::npos; ++i) {
            // The loop condition ends the search at the first [KEYS] row, and skips it altogether
            // when the profile already had a shared row. That row is not claimed by the unshared
            // picks above, so the three rows stay distinct.
            if (std::string(p.mRows[i].mSection) == "KEYS") {
                mSharedRow = i;
                mIsDashedByHand = true;
            }
        }
        // A fatal failure in SetUp keeps the test body from running, so npos is never used as an
        // index into the profile.
        ASSERT_NE(mOwnRow, LegacyCfgProfile::npos);
        ASSERT_NE(mOtherRow, LegacyCfgProfile::npos);
        ASSERT_NE(mSharedRow, LegacyCfgProfile::npos);
    }

    // A set file's text with the "-" of the shared row.
    std::string dashed(const std::string &text) const {
        // Where the version's own writer puts the "-" the text is returned unchanged. Expected
        // texts must pass through here as well, or they would show a number where the file keeps
        // its "-".
        return mIsDashedByHand ? withValue(text, key(mSharedRow), "-") : text;
    }

    static std::unique_ptr<Set> defaultSet() { return newSet<Set, Record>(); }
    static std::unique_ptr<Set> folderSet(const std::string &progDir, const std::string &dir,
                                          const std::string &subdir, std::string fileName) {
        // The constructor can change the name it is given, so it needs a variable and not a
        // literal. Taking fileName by value supplies one and keeps the change away from the
        // caller.
        return std::make_unique<Set>(progDir, dir, subdir, fileName);
    }
    // The cast to Record comes first, because it moves the pointer to the record part of the set.
    // Casting the set straight to void * would give the address of the whole object, which need
    // not be the same.
    static void *record(Set &set) { return static_cast<void *>(static_cast<Record *>(&set)); }

    static const char *key(size_t row) { return K::profile().mRows[row].mKey; }
    // One row number indexes both mRows and mFields, so the two lists of a profile have to run in
    // the same order.
    static int32_t value(Set &set, size_t row) {
        return getFieldValue(record(set), K::profile().mFields[row]);
    }
    // Another value than the member's that every version reads back.
    static int32_t changed(Set &set, size_t row) { return value(set, row) == 0 ? 1 : 0; }
    // Works from the current value, so a second call does not always undo the first: 7 becomes 0
    // and then 1, whereas 0 becomes 1 and then 0 again.
    static void change(Set &set, size_t row) {
        setFieldValue(record(set), K::profile().mFields[row], changed(set, row));
    }
    // The first user entry but two, renamed.
    static int userEntry() { return K::profile().mSysFuncTypeNum + 2; }
    // Changes only the set in memory; the file sees the new name when the set is next written.
    static void renameUserEntry(Set &set) {
        legacySetFunc(*K::profile().mRecord, record(set), userEntry(), "MyFunc", "my text");
    }
    // The first-time writer's text of the set for a file of that name.
    static std::string firstTimeText(Set &set, const std::string &name) {
        // A folder of its own keeps the reference text from overwriting the files under test. The
        // file name is passed on because a set file and common.cfg can differ in their shared
        // lines.
        zvtest::TempDir other("zv_inplace_2x_other");
        EXPECT_EQ(set.writeSettingsFileFirstTime(other / name), 0);
        return zvtest::readFile(other / name);
    }
    // A default set of folder dir, with the set's file and common.cfg
    // written by the first-time writer.
    std::unique_ptr<Set> setWithFiles(const zvtest::TempDir &dir) const {
        // Both files come from the same default values, so after a later change the set differs
        // from them only in the changed members. The folder path is set first, as the update looks
        // for common.cfg there.
        std::unique_ptr<Set> set = defaultSet();
        set->mSettingsDirPath = dir.path();
        EXPECT_EQ(set->writeSettingsFileFirstTime(dir / "common.cfg"), 0);
        EXPECT_EQ(set->writeSettingsFileFirstTime(dir / "set.cfg"), 0);
        zvtest::writeFile(dir / "set.cfg", dashed(zvtest::readFile(dir / "set.cfg")));
        return set;
    }
    // The value a fresh set of folder dir reads from path.
    static int32_t readValue(const std::string &dir, const std::string &path, size_t row) {
        // The second argument is false, so this set does not keep the path and leaves the file
        // untouched when it is destroyed. A check made through here cannot alter what it checks.
        std::unique_ptr<Set> set = defaultSet();
        set->mSettingsDirPath = dir;
        EXPECT_EQ(set->readSettingsFile(path, false, true), 0);
        return value(*set, row);
    }

    size_t mOwnRow = LegacyCfgProfile::npos;
    size_t mOtherRow = LegacyCfgProfile::npos;
    size_t mSharedRow = LegacyCfgProfile::npos;
    bool mIsDashedByHand = false;
};

TYPED_TEST_SUITE(InPlace2xTest, Kinds);

// Covers the three kinds of line an update meets: a plain value, a "-" whose value belongs in
// common.cfg, and a renamed function entry.
TYPED_TEST(InPlace2xTest, UpdateGivesTheFirstTimeBytesAndSendsDashValuesToCommonFile) {
    zvtest::TempDir dir("zv_inplace_2x");
    auto set = this->setWithFiles(dir);
    this->change(*set, this->mOwnRow);
    this->change(*set, this->mSharedRow);
    this->renameUserEntry(*set);
    const int32_t sharedValue = this->value(*set, this->mSharedRow);

    EXPECT_EQ(set->writeSettingsFile(dir / "set.cfg"), 0);
    // The "-" lines stay, every other line takes its value: the bytes of the
    // first-time writer for the changed set.
    EXPECT_EQ(zvtest::readFile(dir / "set.cfg"),
              this->dashed(this->firstTimeText(*set, "set.cfg")));
    // The line in set.cfg is still "-", so this value can only arrive through common.cfg. The next
    // check reads common.cfg directly to show that it holds the number itself.
    EXPECT_EQ(this->readValue(dir.path(), dir / "set.cfg", this->mSharedRow), sharedValue);
    EXPECT_EQ(this->readValue(dir.path(), dir / "common.cfg", this->mSharedRow), sharedValue);
}

// The blocks share one set and one pair of files and run in order. Each puts back the file it
// spoiled or writes the one it needs, so a new block must leave common.cfg whole for those after
// it.
TYPED_TEST(InPlace2xTest, UpdateResults) {
    zvtest::TempDir dir("zv_inplace_2x");
    auto set = this->setWithFiles(dir);
    const std::string full = zvtest::readFile(dir / "set.cfg");
    const std::string common = zvtest::readFile(dir / "common.cfg");
    const std::string ownKey = this->key(this->mOwnRow);
    const std::string sharedKey = this->key(this->mSharedRow);

    {
        SCOPED_TRACE("file missing");
        EXPECT_EQ(set->writeSettingsFile(dir / "absent.cfg"), -1);
        EXPECT_FALSE(std::filesystem::exists(dir / "absent.cfg"));
    }
    {
        SCOPED_TRACE("common.cfg missing: nothing written");
        std::filesystem::remove(dir / "common.cfg");
        // The member stays changed for the following blocks, so a byte comparison with the old
        // text shows that nothing was written and not merely that the values were equal.
        this->change(*set, this->mOwnRow);
        EXPECT_EQ(set->writeSettingsFile(dir / "set.cfg"), -2);
        EXPECT_EQ(zvtest::readFile(dir / "set.cfg"), full);
        zvtest::writeFile(dir / "common.cfg", common);
    }
    {
        // The result is still 0 and the key is not added: an update replaces lines that exist, and
        // only the trace log tells of the one left out.
        SCOPED_TRACE("a key the file lacks is skipped");
        zvtest::writeFile(dir / "set.cfg", withoutKey(full, ownKey));
        zvtest::LogCapture log("zv_inplace_2x_log", "log.txt", {TRC});
        EXPECT_EQ(set->writeSettingsFile(dir / "set.cfg"), 0);
        EXPECT_NE(log.stop().find("Reading parameter '" + ownKey + "' from "), std::string::npos);
        EXPECT_EQ(zvtest::readFile(dir / "set.cfg"),
                  withoutKey(this->dashed(this->firstTimeText(*set, "set.cfg")), ownKey));
    }
    {
        SCOPED_TRACE("a \"-\" key common.cfg lacks is skipped");
        zvtest::writeFile(dir / "set.cfg", full);
        // Here set.cfg has its "-" but the matching line is gone from common.cfg, so the value has
        // nowhere to go. The update still returns 0 and does not append the key.
        zvtest::writeFile(dir / "common.cfg", withoutKey(common, sharedKey));
        zvtest::LogCapture log("zv_inplace_2x_log", "log.txt", {TRC});
        EXPECT_EQ(set->writeSettingsFile(dir / "set.cfg"), 0);
        EXPECT_NE(log.stop().find("Writing parameter '" + sharedKey + "' to " + dir.path() +
                                  "/common.cfg failed!"),
                  std::string::npos);
        EXPECT_EQ(zvtest::readFile(dir / "common.cfg"), withoutKey(common, sharedKey));
        zvtest::writeFile(dir / "common.cfg", common);
    }
    {
        SCOPED_TRACE("the file cannot be written back");
        zvtest::writeFile(dir / "set.cfg", full);
        int result = 0;
        {
            // The limit of 100 bytes is far below a complete set file, so writing it back fails.
            // The inner scope lifts the limit before the checks, which read files and may print. A
            // skip leaves the whole test, so the last block does not run either.
            zvtest::FileSizeLimit limit(100);
            if (!limit.isActive())
                GTEST_SKIP() << "file size limit not available";
            result = set->writeSettingsFile(dir / "set.cfg");
        }
        EXPECT_EQ(result, -3);
        EXPECT_EQ(zvtest::readFile(dir / "set.cfg"), full);
    }
    {
        SCOPED_TRACE("common.cfg cannot be written back");
        const std::string section = TypeParam::profile().mRows[this->mSharedRow].mSection;
        // A file with just the shared "-" line stays well under the limit, while the complete
        // common.cfg exceeds it. Only the second file can then fail, which separates -4 from the
        // -3 above.
        const std::string small = "[" + section + "]\r\n\t" + padded(sharedKey, 32) + "= -\r\n";
        zvtest::writeFile(dir / "set.cfg", small);
        int result = 0;
        {
            // The extra 200 bytes leave room for set.cfg to be written whole. They must not reach
            // the size of common.cfg, or the update would succeed.
            zvtest::FileSizeLimit limit(small.size() + 200);
            result = set->writeSettingsFile(dir / "set.cfg");
        }
        EXPECT_EQ(result, -4);
        EXPECT_EQ(zvtest::readFile(dir / "common.cfg"), common);
    }
}

// If the two spellings were taken for two files, each would be loaded and saved separately and the
// later save would drop the changes of the earlier one.
TYPED_TEST(InPlace2xTest, CommonFileNamedTwoWaysIsWrittenOnce) {
    zvtest::TempDir dir("zv_inplace_2x");
    auto set = this->setWithFiles(dir);
    // A "-" in the common file itself: its value stays in that one file.
    zvtest::writeFile(dir / "common.cfg", withValue(zvtest::readFile(dir / "common.cfg"),
                                                    this->key(this->mSharedRow), "-"));
    this->change(*set, this->mOwnRow);
    this->change(*set, this->mSharedRow);
    // The "/./" makes the path differ as text from the folder's common.cfg while naming the same
    // file. The expected text is not passed through dashed, because the "-" must be replaced by
    // its number here.
    EXPECT_EQ(set->writeSettingsFile(dir.path() + "/./common.cfg"), 0);
    EXPECT_EQ(zvtest::readFile(dir / "common.cfg"), this->firstTimeText(*set, "common.cfg"));
}

TYPED_TEST(InPlace2xTest, CommentLineInFunctionsDoesNotShiftUserEntries) {
    zvtest::TempDir dir("zv_inplace_2x");
    auto set = this->setWithFiles(dir);
    const std::string note = "# my own functions";
    std::string text = zvtest::readFile(dir / "set.cfg");
    // The note goes before the entry that precedes the renamed one. A writer that counted it as an
    // entry would be off by one and rename the neighbour instead.
    text.insert(funcLineStart(text, this->userEntry() - 1), note + "\r\n");
    zvtest::writeFile(dir / "set.cfg", text);

    this->renameUserEntry(*set);
    EXPECT_EQ(set->writeSettingsFile(dir / "set.cfg"), 0);
    std::string expected = this->dashed(this->firstTimeText(*set, "set.cfg"));
    expected.insert(funcLineStart(expected, this->userEntry() - 1), note + "\r\n");
    EXPECT_EQ(zvtest::readFile(dir / "set.cfg"), expected);
}

TYPED_TEST(InPlace2xTest, SetReadWithKeepPathIsWrittenBackAtItsEnd) {
    zvtest::TempDir dir("zv_inplace_2x");
    // The returned set is dropped at once; only its two files are needed.
    this->setWithFiles(dir);
    const std::string before = zvtest::readFile(dir / "set.cfg");
    int32_t newValue = 0;
    {
        // With the keep-path argument false the change is lost at the end of the scope, and the
        // file keeps its bytes.
        auto kept = this->defaultSet();
        kept->mSettingsDirPath = dir.path();
        ASSERT_EQ(kept->readSettingsFile(dir / "set.cfg", false, true), 0);
        this->change(*kept, this->mOwnRow);
    }
    EXPECT_EQ(zvtest::readFile(dir / "set.cfg"), before);
    {
        auto kept = this->defaultSet();
        kept->mSettingsDirPath = dir.path();
        ASSERT_EQ(kept->readSettingsFile(dir / "set.cfg", true, true), 0);
        this->change(*kept, this->mOwnRow);
        // The value is saved before the scope closes, since the set is gone by the time the file
        // has been written.
        newValue = this->value(*kept, this->mOwnRow);
    }
    EXPECT_EQ(this->readValue(dir.path(), dir / "set.cfg", this->mOwnRow), newValue);
}

// The subfolder "Dev" does not exist beforehand, so both of its files have to come from cfgs in
// the program folder.
TYPED_TEST(InPlace2xTest, NewFolderIsFilledFromTheShippedSets) {
    zvtest::TempDir prog("zv_inplace_2x_prog");
    zvtest::TempDir root("zv_inplace_2x_root");
    std::filesystem::create_directory(prog / "cfgs");
    auto shipped = this->defaultSet();
    this->change(*shipped, this->mOwnRow);
    this->change(*shipped, this->mSharedRow);
    ASSERT_EQ(shipped->writeSettingsFileFirstTime(prog / "cfgs/common.cfg"), 0);
    ASSERT_EQ(shipped->writeSettingsFileFirstTime(prog / "cfgs/dev.cfg"), 0);
    const std::string expected = this->firstTimeText(*shipped, "dev.cfg");
    // This is the value after a second change, made further down on the set read from the copy. A
    // default of 7 is shipped as 0, and the set then turns it into 1, which is the number expected
    // at the end.
    const int32_t newValue = this->changed(*shipped, this->mOwnRow);
    {
        auto set = this->folderSet(prog.path(), root.path(), "Dev", "dev.cfg");
        EXPECT_EQ(set->mSettingsPath, root / "Dev/dev.cfg");
        EXPECT_EQ(zvtest::readFile(root / "Dev/common.cfg"),
                  zvtest::readFile(prog / "cfgs/common.cfg"));
        EXPECT_EQ(this->firstTimeText(*set, "dev.cfg"), expected);
        this->change(*set, this->mOwnRow);
    }
    // Written back at the set's end.
    EXPECT_EQ(this->readValue(root / "Dev", root / "Dev/dev.cfg", this->mOwnRow), newValue);
}

// The shipped set of each version's tests.
template <class Set> std::string richFixture() {
    // A set type not listed falls through to the last branch, so a version added to Kinds needs
    // its own branch here or it would silently use the 2.4.x fixture.
    if constexpr (std::is_same_v<Set, V200::DevPars>)
        return golden("rich_200.cfg");
    else if constexpr (std::is_same_v<Set, V211::DevPars>)
        return golden("rich_211.cfg");
    else if constexpr (std::is_same_v<Set, V220::DevPars>)
        return golden("rich_220.cfg");
    else if constexpr (std::is_same_v<Set, V230::DevPars>)
        return golden("rich_230.cfg");
    else
        return golden("rich_240.cfg");
}

TYPED_TEST(InPlace2xTest, FixtureCopiedIntoNewFolderIsKeptOrWrittenAnewComplete) {
    zvtest::TempDir prog("zv_inplace_2x_prog");
    zvtest::TempDir root("zv_inplace_2x_root");
    std::filesystem::create_directory(prog / "cfgs");
    const std::string rich = richFixture<typename TestFixture::Set>();
    zvtest::writeFile(prog / "cfgs/dev.cfg", rich);
    auto defaults = this->defaultSet();
    ASSERT_EQ(defaults->writeSettingsFileFirstTime(prog / "cfgs/common.cfg"), 0);
    auto probe = this->defaultSet();
    probe->mSettingsDirPath = prog / "cfgs";
    // Asks the version itself whether it reads the fixture without error, so the test holds no
    // list of versions. The path is not kept, which leaves the shipped file as it was.
    const bool isClean = probe->readSettingsFile(prog / "cfgs/dev.cfg", false, true) == 0;
    {
        // The set is created and destroyed before the checks, so in the clean case the equal bytes
        // cover the copy and the write-back together.
        auto set = this->folderSet(prog.path(), root.path(), "Dev", "dev.cfg");
        EXPECT_EQ(set->mSettingsPath, root / "Dev/dev.cfg");
    }
    if (isClean) {
        EXPECT_EQ(zvtest::readFile(root / "Dev/dev.cfg"), rich);
        EXPECT_EQ(zvtest::readFile(root / "Dev/common.cfg"),
                  zvtest::readFile(prog / "cfgs/common.cfg"));
    } else {
        // Values the version does not take (2.4.x checks ranges): the file
        // was written anew complete and now reads without error.
        auto reread = this->defaultSet();
        reread->mSettingsDirPath = root / "Dev";
        EXPECT_EQ(reread->readSettingsFile(root / "Dev/dev.cfg", false, true), 0);
    }
}

TYPED_TEST(InPlace2xTest, MissingFileTakesCommonFileWrittenFromDefaults) {
    zvtest::TempDir prog("zv_inplace_2x_prog");
    zvtest::TempDir root("zv_inplace_2x_root");
    // The folder exists but is empty and the program folder has no cfgs, so the defaults are the
    // only source left.
    std::filesystem::create_directory(root / "Dev");
    auto defaults = this->defaultSet();
    const std::string expected = this->firstTimeText(*defaults, "common.cfg");

    auto set = this->folderSet(prog.path(), root.path(), "Dev", "absent.cfg");
    EXPECT_EQ(set->mSettingsPath, root / "Dev/common.cfg");
    EXPECT_FALSE(std::filesystem::exists(root / "Dev/absent.cfg"));
    EXPECT_EQ(zvtest::readFile(root / "Dev/common.cfg"), expected);
    EXPECT_EQ(this->firstTimeText(*set, "common.cfg"), expected);
}

TYPED_TEST(InPlace2xTest, FileWithMissingKeyIsRewrittenCompleteWithItsValues) {
    zvtest::TempDir prog("zv_inplace_2x_prog");
    zvtest::TempDir root("zv_inplace_2x_root");
    std::filesystem::create_directory(root / "Dev");
    auto source = this->defaultSet();
    this->change(*source, this->mOwnRow);
    const int32_t newValue = this->value(*source, this->mOwnRow);
    ASSERT_EQ(source->writeSettingsFileFirstTime(root / "Dev/common.cfg"), 0);
    const std::string full = this->firstTimeText(*source, "dev.cfg");
    // dev.cfg lacks one key while common.cfg is complete, so either file could serve and
    // mSettingsPath shows which one was taken.
    zvtest::writeFile(root / "Dev/dev.cfg", withoutKey(full, this->key(this->mOtherRow)));

    auto set = this->folderSet(prog.path(), root.path(), "Dev", "dev.cfg");
    if (std::is_same_v<typename TestFixture::Set, V200::DevPars>) {
        // Any failure takes the folder's common file, and the file stays.
        EXPECT_EQ(set->mSettingsPath, root / "Dev/common.cfg");
        EXPECT_EQ(zvtest::readFile(root / "Dev/dev.cfg"),
                  withoutKey(full, this->key(this->mOtherRow)));
        return;
    }
    EXPECT_EQ(set->mSettingsPath, root / "Dev/dev.cfg");
    // The set is still alive here, so the file was completed during construction and not by the
    // write-back at its end.
    EXPECT_EQ(this->readValue(root / "Dev", root / "Dev/dev.cfg", this->mOwnRow), newValue);
    EXPECT_NE(zvtest::readFile(root / "Dev/dev.cfg").find(keyHead(this->key(this->mOtherRow))),
              std::string::npos);
}

TYPED_TEST(InPlace2xTest, CommonFileWithMissingKeyKeepsItsValuesAndIsCompleted) {
    zvtest::TempDir dir("zv_inplace_2x");
    auto source = this->defaultSet();
    const int32_t otherDefault = this->value(*source, this->mOtherRow);
    this->change(*source, this->mOwnRow);
    const int32_t newValue = this->value(*source, this->mOwnRow);
    const std::string full = this->firstTimeText(*source, "common.cfg");
    zvtest::writeFile(dir / "common.cfg", withoutKey(full, this->key(this->mOtherRow)));

    auto set = this->defaultSet();
    set->mSettingsDirPath = dir.path();
    // Moves the member away from its default before reading. The completed file must then hold the
    // default, which shows that the gap is not filled with what the set had in memory.
    this->change(*set, this->mOtherRow);
    EXPECT_EQ(set->readCommonSettingsFile(), dir / "common.cfg");
    EXPECT_EQ(this->readValue(dir.path(), dir / "common.cfg", this->mOwnRow), newValue);
    if (!std::is_same_v<typename TestFixture::Set, V200::DevPars>) {
        // 2.0.0 takes for a missing key what its look-up left.
        EXPECT_EQ(this->readValue(dir.path(), dir / "common.cfg", this->mOtherRow), otherDefault);
    }
}

TEST(InPlace2xNames, EmptyFileNameBecomesCommonFileInTheCallersVariable) {
    // A plain TEST does not run the fixture's SetUp, so the globals are set up here.
    initLegacy2xGlobals();
    zvtest::TempDir prog("zv_inplace_2x_prog");
    zvtest::TempDir root("zv_inplace_2x_root");
    // Both variables are declared outside the scope of the sets, which take them by reference, so
    // they can be checked after the sets are gone.
    std::string name200;
    std::string name211;
    {
        V200::DevPars set200(prog.path(), root.path(), "Dev", name200);
        V211::DevPars set211(prog.path(), root.path(), "Dev", name211);
        EXPECT_EQ(set211.mSettingsPath, root / "Dev/common.cfg");
    }
    EXPECT_EQ(name200, "common.cfg");
    EXPECT_EQ(name211, "common.cfg");
}

// The one-value writer of each version's daemon settings class.
TEST(InPlace2xWriteParameter, ResultsOfEveryVersion) {
    initLegacy2xGlobals();
    // The cast gives the five functions one pointer type, so a single loop can call them all.
    const LegacyParamWriter writers[] = {
        static_cast<LegacyParamWriter>(&V200::Settings::writeParameter),
        static_cast<LegacyParamWriter>(&V211::Settings::writeParameter),
        static_cast<LegacyParamWriter>(&V220::Settings::writeParameter),
        static_cast<LegacyParamWriter>(&V230::Settings::writeParameter),
        static_cast<LegacyParamWriter>(&V240::Settings::writeParameter),
    };
    zvtest::TempDir dir("zv_inplace_2x_param");
    for (size_t v = 0; v < std::size(writers); ++v) {
        SCOPED_TRACE(v);
        const LegacyParamWriter write = writers[v];
        // Both files are written again for each version, because the previous round saved its
        // changes to own.cfg.
        zvtest::writeFile(dir / "own.cfg", "[S]\r\n\ta = 1\r\n\tb = -\r\n# note\r\n\tc = 3\r\n");
        zvtest::writeFile(dir / "common.cfg", "[S]\r\n\ta = 7\r\n");
        Cnfg own;
        ASSERT_EQ(own.open(dir / "own.cfg"), Cnfg::OK);
        Cnfg common;
        ASSERT_EQ(common.open(dir / "common.cfg"), Cnfg::OK);
        // An index of -1 looks the parameter up by key. The key "zz" is absent and gives -1, while
        // "b" is found as "-" but is missing from common.cfg and gives -2.
        EXPECT_EQ(write(own, &common, "zz", "1", "S", -1), -1);
        EXPECT_EQ(write(own, &common, "b", "5", "S", -1), -2);
        // The arguments are checked before the look-up: with the absent key "zz" the result would
        // otherwise be -1. A null common file, the same object given twice and a value with a line
        // break are all refused with -4.
        EXPECT_EQ(write(own, nullptr, "zz", "1", "S", -1), -4);
        EXPECT_EQ(write(own, &own, "zz", "1", "S", -1), -4);
        EXPECT_EQ(write(own, &common, "a", "5\r\nx", "S", -1), -4);
        EXPECT_EQ(write(own, &common, "a", "5", "S", -1), 0);
        // The third parameter, past the comment line, renamed.
        EXPECT_EQ(write(own, &common, "d", "4", "S", 2), 0);
        // Parameters count from 0 and the comment line is not counted: a is 0, b is 1 and the
        // former c is 2, so 3 lies past the end.
        EXPECT_EQ(write(own, &common, "e", "4", "S", 3), -1);
        ASSERT_EQ(own.writeFile(), Cnfg::OK);
        // Opened afresh from disk, so the checks see what writeFile stored and not the state held
        // by own.
        Cnfg written;
        ASSERT_EQ(written.open(dir / "own.cfg"), Cnfg::OK);
        std::string key;
        std::string value;
        EXPECT_EQ(written.getParameterAt(key, value, "S", 2, true), Cnfg::OK);
        EXPECT_EQ(key, "d");
        EXPECT_EQ(value, "4");
        EXPECT_EQ(written.getParameter("a", value, "S", true), Cnfg::OK);
        EXPECT_EQ(value, "5");
        EXPECT_EQ(written.getParameter("b", value, "S", true), Cnfg::OK);
        // The refused write to "b" left its "-" in place.
        EXPECT_EQ(value, "-");
        EXPECT_NE(zvtest::readFile(dir / "own.cfg").find("# note\r\n"), std::string::npos);
    }
}

}  // namespace
