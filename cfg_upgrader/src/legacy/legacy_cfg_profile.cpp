/*
 * Reads and writes parameter records as raw bytes, finding each place either through the offsets
 * of a LegacyRecordLayout or through the section and member name of a key row. The name look-up
 * uses one index built from the current key table; the member access of rows and
 * LEGACY_CURRENT_RECORD both lead to it. finishLegacyCfgProfile must run after a profile's rows,
 * word forms and reading order are set: it binds the rows to the record and throws
 * std::logic_error on the first thing that does not fit.
 */
#include "legacy_cfg_profile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "dev_pars_keys.h"

namespace {

int64_t getNumber(const void *record, const IniKeyRow &row) {
    return getFieldValue(record, legacyDevParsField(row));
}

bool setNumber(void *record, const IniKeyRow &row, int64_t value) {
    // A value the member's type cannot hold is refused before the cast to int32_t, so nothing is
    // written and the caller gets false.
    const ZvField field = legacyDevParsField(row);
    return fieldCanHold(field.mType, value) &&
           setFieldValue(record, field, static_cast<int32_t>(value));
}

// Section and member of a current key row.
struct MemberName {
    std::string_view mSection;
    std::string_view mMember;

    // Compares the texts and not the pointers, so a row copied from another table still finds its
    // entry.
    bool operator==(const MemberName &other) const = default;
};

struct MemberNameHash {
    size_t operator()(const MemberName &name) const {
        const std::hash<std::string_view> hash;
        return hash(name.mSection) * 31 + hash(name.mMember);
    }
};

using CurrentFieldIndex = std::unordered_map<MemberName, ZvField, MemberNameHash>;

// Every member of the current key table under its section, made once; the
// first of two equal names wins, as a walk of the table finds it. Every value
// of every file read or defaulted is set through here.
const CurrentFieldIndex &currentFieldIndex() {
    static const CurrentFieldIndex index = [] {
        CurrentFieldIndex made;
        // The views in the index point at the table's own texts, which must live as long as the
        // index. emplace leaves an existing entry alone; an assignment here would let the last of
        // two equal names win.
        for (const CfgKey &key : getCfgKeys())
            made.emplace(MemberName{key.mRow->mSection, key.mRow->mMember}, key.mField);
        return made;
    }();
    return index;
}

bool findCurrentField(const char *section, const char *member, ZvField &field) {
    const CurrentFieldIndex &index = currentFieldIndex();
    auto it = index.find(MemberName{section, member});
    // On a miss the caller's field keeps what it held.
    if (it == index.end())
        return false;
    field = it->second;
    return true;
}

char *at(void *record, size_t offset) {
    return static_cast<char *>(record) + offset;
}

const char *at(const void *record, size_t offset) {
    return static_cast<const char *>(record) + offset;
}

size_t funcOffset(const LegacyRecordLayout &layout, int idx) {
    // Entries count from 0 to mFuncNum - 1. Entry 2 starts 2 * 292 = 584 bytes behind the start of
    // the list.
    if (idx < 0 || idx >= layout.mFuncNum)
        throw std::out_of_range(std::string(layout.mName) + ": no function entry " +
                                std::to_string(idx));
    return layout.mFuncListOffset + static_cast<size_t>(idx) * LEGACY_FUNC_SIZE;
}

std::string textAt(const char *src, size_t size) {
    // strnlen stops at size, so a field filled to its last byte without a NUL is still read within
    // its bounds: 32 such bytes give 32 characters.
    return std::string(src, strnlen(src, size));
}

bool copyText(char *dst, size_t size, const std::string &text) {
    // size must be at least 1, as size - 1 would wrap for 0. A text of 40 characters for a field
    // of 32 is cut to 31; the zero fill leaves the NUL in the last byte, and the result is false.
    const size_t len = std::min(text.size(), size - 1);
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), len);
    return len == text.size();
}

int32_t int32At(const void *record, size_t offset) {
    int32_t value;
    // Copied bytewise, so the offset need not be aligned for an int32_t.
    std::memcpy(&value, at(record, offset), sizeof(value));
    return value;
}

void setInt32At(void *record, size_t offset, int32_t value) {
    std::memcpy(at(record, offset), &value, sizeof(value));
}

}  // namespace

const IniMember LEGACY_DEV_PARS_MEMBER = {nullptr,    nullptr,       &getNumber,
                                          &setNumber, INI_INT32_MIN, INI_INT32_MAX};

// The entries are reached through the constants and not through ZvFunc, so the struct has to agree
// with them: 4 bytes of index, 32 of name and 256 of text make 292.
static_assert(sizeof(ZvFunc) == LEGACY_FUNC_SIZE);
static_assert(offsetof(ZvFunc, mName) == LEGACY_FUNC_NAME_OFFSET);
static_assert(sizeof(ZvFunc::mName) == LEGACY_FUNC_NAME_SIZE);
static_assert(offsetof(ZvFunc, mFunc) == LEGACY_FUNC_TEXT_OFFSET);
static_assert(sizeof(ZvFunc::mFunc) == LEGACY_FUNC_TEXT_SIZE);

// The last field copies LEGACY_DEV_PARS_MEMBER, so that object has to stay defined above this one.
const LegacyRecordLayout LEGACY_CURRENT_RECORD = {
    "current parameter record",
    sizeof(ZvDevPars),
    offsetof(ZvDevPars, mFileName),
    sizeof(ZvDevPars::mFileName),
    offsetof(ZvDevPars, mSysFuncNum),
    offsetof(ZvDevPars, mApplExecLoadCfgNum),
    offsetof(ZvDevPars, mFuncList),
    ZV_FUNC_LIST_NUM,
    &findCurrentField,
    LEGACY_DEV_PARS_MEMBER,
};

std::string legacyFuncName(const LegacyRecordLayout &layout, const void *record, int idx) {
    return textAt(at(record, funcOffset(layout, idx) + LEGACY_FUNC_NAME_OFFSET),
                  LEGACY_FUNC_NAME_SIZE);
}

std::string legacyFuncText(const LegacyRecordLayout &layout, const void *record, int idx) {
    return textAt(at(record, funcOffset(layout, idx) + LEGACY_FUNC_TEXT_OFFSET),
                  LEGACY_FUNC_TEXT_SIZE);
}

void legacySetFunc(const LegacyRecordLayout &layout, void *record, int idx, const std::string &name,
                   const std::string &text) {
    // An index outside the list throws here, before any byte of the record has changed.
    const size_t offset = funcOffset(layout, idx);
    setInt32At(record, offset, idx);
    copyText(at(record, offset + LEGACY_FUNC_NAME_OFFSET), LEGACY_FUNC_NAME_SIZE, name);
    copyText(at(record, offset + LEGACY_FUNC_TEXT_OFFSET), LEGACY_FUNC_TEXT_SIZE, text);
}

int32_t legacySysFuncNum(const LegacyRecordLayout &layout, const void *record) {
    return int32At(record, layout.mSysFuncNumOffset);
}

int32_t legacyLoadCfgNum(const LegacyRecordLayout &layout, const void *record) {
    return int32At(record, layout.mLoadCfgNumOffset);
}

void legacySetCounts(const LegacyRecordLayout &layout, void *record, int32_t sysFuncNum,
                     int32_t loadCfgNum) {
    // Both counts are stored as given; keeping them within the function list is up to the caller.
    setInt32At(record, layout.mSysFuncNumOffset, sysFuncNum);
    setInt32At(record, layout.mLoadCfgNumOffset, loadCfgNum);
}

bool legacySetFileName(const LegacyRecordLayout &layout, void *record, const std::string &path) {
    return copyText(at(record, layout.mFileNameOffset), layout.mFileNameSize, path);
}

std::string legacyFileName(const LegacyRecordLayout &layout, const void *record) {
    return textAt(at(record, layout.mFileNameOffset), layout.mFileNameSize);
}

std::string LegacyWordForm::write(int64_t value) const {
    // With the five move mode words, 1 gives "objorigin", while 5 and -1 give "unknown!".
    if (value >= 0 && static_cast<uint64_t>(value) < mWords.size())
        return mWords[static_cast<size_t>(value)];
    return "unknown!";
}

int32_t LegacyWordForm::read(const std::string &text) const {
    // The list order decides, not the place in the text: "camhover objscreen" gives 0 with the
    // move mode words, since objscreen is their first.
    for (size_t i = 0; i < mWords.size(); ++i)
        if (text.find(mWords[i]) != std::string::npos)
            return static_cast<int32_t>(i);
    return -1;
}

const char *legacyKeptText(const std::string &text) {
    // Never destroyed: rows that point here may be used while the program ends.
    static std::mutex &mutex = *new std::mutex;
    static std::set<std::string> &texts = *new std::set<std::string>;
    std::lock_guard<std::mutex> lock(mutex);
    // Nodes of a std::set stay where they are when others are inserted, and nothing is erased
    // here, so the pointer holds even for a short text stored inside the string object itself.
    return texts.insert(text).first->c_str();
}

ZvField legacyDevParsField(const IniKeyRow &row) {
    // Every member a .cfg file can hold has a row in the current table, which
    // knows where it sits in the record.
    ZvField field{};
    if (findCurrentField(row.mSection, row.mMember, field))
        return field;
    throw std::logic_error(std::string("no member ") + row.mMember + " in [" + row.mSection + "]");
}

size_t LegacyCfgProfile::findRow(const std::string &section, const std::string &key) const {
    // Compares case-sensitively and takes the first match.
    for (size_t i = 0; i < mRows.size(); ++i)
        if (section == mRows[i].mSection && key == mRows[i].mKey)
            return i;
    return npos;
}

void finishLegacyCfgProfile(const char *name, LegacyCfgProfile &profile) {
    const LegacyRecordLayout &record = *profile.mRecord;
    // Emptied first, so finishing a profile again does not append a second set of fields. After an
    // exception the profile may be left with part of its rows bound.
    profile.mFields.clear();
    for (IniKeyRow &row : profile.mRows) {
        row.mAccess = record.mMember;
        ZvField field{};
        if (!record.mFindField(row.mSection, row.mMember, field))
            throw std::logic_error(std::string("key table ") + name + ": the " + record.mName +
                                   " has no member " + row.mMember + " in [" + row.mSection + "]");
        profile.mFields.push_back(field);
    }
    // Has to follow the loop, so that the table it gets has its member access set.
    checkedIniTable(name, profile.table());
    // wordForm() looks up by row number, so the list is either empty or as long as the rows.
    if (!profile.mWordForms.empty() && profile.mWordForms.size() != profile.mRows.size())
        throw std::logic_error(std::string("key table ") + name +
                               ": the word forms do not match the rows");
    std::vector<int> seen(profile.mRows.size(), 0);
    for (size_t idx : profile.mReadOrder) {
        // The bound is tested before seen is touched. With three rows, the order 0, 2, 0 fails
        // here at the second 0; the order 0, 2 passes and fails in the next loop, for row 1.
        if (idx >= seen.size() || seen[idx]++ != 0)
            throw std::logic_error(
                std::string("key table ") + name +
                ": the reading order names a row twice or one that is not there");
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == 0)
            throw std::logic_error(std::string("key table ") + name +
                                   ": the reading order leaves out " + profile.mRows[i].mKey);
    }
    // The system types must fit the record's function list, and the load-configuration type must
    // be one of them: with mSysFuncTypeNum 20, mLoadCfgType may be 0 to 19.
    if (profile.mFuncTypeName == nullptr || profile.mSysFuncTypeNum <= 0 ||
        profile.mSysFuncTypeNum > record.mFuncNum || profile.mLoadCfgType < 0 ||
        profile.mLoadCfgType >= profile.mSysFuncTypeNum)
        throw std::logic_error(std::string("key table ") + name + ": no function-type table");
}
