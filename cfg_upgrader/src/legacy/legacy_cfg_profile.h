// What tells the parameter-set files (.cfg) of one older version from those of
// another: a profile is data only (texts, key rows, defaults, the reading
// order, the function-type names, the names of the lock and of the log
// class). The one engine in legacy_cfg_engine.h reads and writes every
// version through its profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ini_table.h"
#include "zv_dev_pars.h"

class Cnfg;

// Where the engine finds, in the record of one version, what is no key: the
// file name, the two counts and the function list. Every version keeps its
// function entries in one layout (index, name of 32, text of 256); the
// records differ in their keys, their advanced members and the number of
// entries.
struct LegacyRecordLayout {
    const char *mName;
    size_t mSize;
    size_t mFileNameOffset;
    size_t mFileNameSize;
    size_t mSysFuncNumOffset;
    size_t mLoadCfgNumOffset;  // the count of loaders (and launchers)
    size_t mFuncListOffset;
    int mFuncNum;
    // The member of a row: section and member name; false when the record
    // has none. Offsets from the start of the record.
    bool (*mFindField)(const char *section, const char *member, ZvField &field);
    // The member access that the rows of a profile of this record get.
    IniMember mMember;
};

// The current record, which the 2.5.x sets hold.
extern const LegacyRecordLayout LEGACY_CURRENT_RECORD;

// One function entry of a record: the index, the name (cut to 31
// characters) and the text (cut to 255), always NUL-terminated.
constexpr size_t LEGACY_FUNC_SIZE = 292;
constexpr size_t LEGACY_FUNC_NAME_OFFSET = 4;
constexpr size_t LEGACY_FUNC_NAME_SIZE = 32;
constexpr size_t LEGACY_FUNC_TEXT_OFFSET = 36;
constexpr size_t LEGACY_FUNC_TEXT_SIZE = 256;
std::string legacyFuncName(const LegacyRecordLayout &layout, const void *record, int idx);
std::string legacyFuncText(const LegacyRecordLayout &layout, const void *record, int idx);
// Sets the entry's index to idx as well.
void legacySetFunc(const LegacyRecordLayout &layout, void *record, int idx, const std::string &name,
                   const std::string &text);
int32_t legacySysFuncNum(const LegacyRecordLayout &layout, const void *record);
int32_t legacyLoadCfgNum(const LegacyRecordLayout &layout, const void *record);
void legacySetCounts(const LegacyRecordLayout &layout, void *record, int32_t sysFuncNum,
                     int32_t loadCfgNum);
// At most the array length minus one characters, the rest cleared; false
// when the path had to be cut.
bool legacySetFileName(const LegacyRecordLayout &layout, void *record, const std::string &path);
std::string legacyFileName(const LegacyRecordLayout &layout, const void *record);

// Member access through a record's member look-up, for LegacyRecordLayout.
template <bool (*FIND)(const char *, const char *, ZvField &)> struct LegacyRecordMember {
    static ZvField field(const IniKeyRow &row) {
        ZvField found{};
        FIND(row.mSection, row.mMember, found);  // the profile checked every row once
        return found;
    }
    static int64_t getNumber(const void *record, const IniKeyRow &row) {
        return getFieldValue(record, field(row));
    }
    static bool setNumber(void *record, const IniKeyRow &row, int64_t value) {
        const ZvField f = field(row);
        return fieldCanHold(f.mType, value) &&
               setFieldValue(record, f, static_cast<int32_t>(value));
    }
    static constexpr IniMember make() {
        return {nullptr, nullptr, &getNumber, &setNumber, INI_INT32_MIN, INI_INT32_MAX};
    }
};

// A value written as a word: value i as the i-th word, any other value as
// "unknown!"; read back as the first word, in list order, that the text
// contains (-1 for none). The 2.1.1 move mode is one.
struct LegacyWordForm {
    const char *mName;
    std::span<const char *const> mWords;

    std::string write(int64_t value) const;
    int32_t read(const std::string &text) const;
};

// The texts of rows that a profile builds (keys, comments, defaults in their
// written form) kept for the life of the program, so that a row may point at
// them however often the profile is copied. The same text gives the same
// pointer.
const char *legacyKeptText(const std::string &text);

// The two look-ups of a reader: a value by key, and the key and value of the
// index-th line of a section; a "-" is taken from the common file as the
// version did. 0 or the INI reader's error code.
using LegacyKeyLookup = int (*)(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                std::string &value, const std::string &section);
using LegacyLineLookup = int (*)(Cnfg &cnfg, Cnfg *commonCnfgP, std::string &key,
                                 std::string &value, const std::string &section, int index);

// What a value that could not be looked up does to its member.
enum class LegacyMissingRule : uint8_t {
    DEFAULT,  // the default set's value, with a log entry of its check
    KEPT,     // the member keeps its value (a checked number takes the default set's)
    LEFT      // the member takes what the failed look-up left in the one value buffer
};

// How a version reads its files. The defaults are the rules of 2.5.x.
struct LegacyReadRules {
    // Null: the current daemon's look-ups.
    LegacyKeyLookup mKeyLookup = nullptr;
    LegacyLineLookup mLineLookup = nullptr;
    LegacyMissingRule mMissing = LegacyMissingRule::DEFAULT;
    // Numbers outside their row's range take the default set's value (code
    // 5). Under the other rules a number that does not fit a 16-bit member
    // keeps its low 16 bits, with a WRN entry.
    bool mIsRangeChecked = true;
    // A function entry that could not be looked up is the default set's;
    // otherwise it takes what the look-up left.
    bool mIsFuncDefaulted = true;
    // The texts of the log entries before the path: the first entry and the
    // one with the open result.
    const char *mStartText = "Reading file: ";
    const char *mOpenText = "Reading file: ";
    // The closing "mSettingsPath: " entry: TRC with ", er: " and the error
    // sum, or INF with the path alone.
    bool mIsEndTraced = true;
    const char *mErrorText = "Errors reading settings file! Using defaults there.";
};

struct LegacyCfgProfile {
    // The first line of a written file and the two [PROGRAM] values.
    std::string mHeader;
    std::string mProgramName;
    std::string mProgramVersion;
    // The comments written behind the [KEYS] and [FUNCTIONS] section lines.
    std::string mKeysComment;
    std::string mFunctionsComment;

    // [BASIC], [ADVANCED] and [KEYS] in file order: key, member, coding,
    // accepted range, built-in default, comment and "-" rule. Each row
    // reaches its member by name (mAccess), so a row copied from another
    // table keeps working; mFields holds the same members resolved once.
    std::vector<IniKeyRow> mRows;
    std::vector<ZvField> mFields;  // offsets from the start of ZvDevPars
    // Per row: the word form its value is written in instead of its coding,
    // or null. Empty when no row has one.
    std::vector<const LegacyWordForm *> mWordForms;
    // The order in which the reader takes the rows (indices into mRows).
    std::vector<size_t> mReadOrder;

    // The function-type table: mode 1 token, 2 display name, 0 code.
    std::string (*mFuncTypeName)(int type, int mode) = nullptr;
    int mSysFuncTypeNum = 0;  // types 0 .. n-1 are the system functions
    int mUserFuncType = 0;    // the type whose display name names the user entries
    int mLoadCfgType = 0;     // the first load-configuration type

    std::string mLockName;  // the writer lock of a set made by the default constructor; empty: none
    std::string mLogClass;  // the class that log entries name

    // The record the sets of the version hold.
    const LegacyRecordLayout *mRecord = &LEGACY_CURRENT_RECORD;

    LegacyReadRules mRead;

    IniTable table() const { return IniTable(mRows.data(), mRows.size()); }
    // The word form of a row, or null.
    const LegacyWordForm *wordForm(size_t idx) const {
        return idx < mWordForms.size() ? mWordForms[idx] : nullptr;
    }
    // The row of a key, or npos.
    size_t findRow(const std::string &section, const std::string &key) const;

    static constexpr size_t npos = static_cast<size_t>(-1);
};

// Member access for rows of ZvDevPars: the member is found by the row's
// section and member name, so it does not depend on where the row is stored.
extern const IniMember LEGACY_DEV_PARS_MEMBER;
// The member of a row; std::logic_error when the record has no such member.
ZvField legacyDevParsField(const IniKeyRow &row);

// Finishes a profile whose rows are set: points every row's member access at
// the record's (LEGACY_DEV_PARS_MEMBER for the current record), resolves
// mFields, checks the table and the reading order (every row exactly once)
// and the function-type numbers against the record. std::logic_error naming
// the fault.
void finishLegacyCfgProfile(const char *name, LegacyCfgProfile &profile);
