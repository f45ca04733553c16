/*
 * Ties the key rows of a profile to members of the parameter record by section and member name,
 * and checks a profile before it is used. The access functions search for the member on every
 * call, while finishLegacyCfgProfile stores the same fields once in mFields, parallel to mRows. It
 * expects rows, reading order and function-type data to be set already, and reports faults as
 * std::logic_error.
 */
#include "legacy_cfg_profile.h"

#include <cstring>
#include <stdexcept>

#include "dev_pars_keys.h"

namespace {

int64_t getNumber(const void *record, const IniKeyRow &row) {
    return getFieldValue(record, legacyDevParsField(row));
}

bool setNumber(void *record, const IniKeyRow &row, int64_t value) {
    const ZvField field = legacyDevParsField(row);
    // The range test runs before the cast: 4294967297 would otherwise narrow to 1 and be stored. A
    // refused value returns false without writing.
    return fieldCanHold(field.mType, value) &&
           setFieldValue(record, field, static_cast<int32_t>(value));
}

}  // namespace

const IniMember LEGACY_DEV_PARS_MEMBER = {nullptr,    nullptr,       &getNumber,
                                          &setNumber, INI_INT32_MIN, INI_INT32_MAX};

ZvField legacyDevParsField(const IniKeyRow &row) {
    // Every member a .cfg file can hold has a row in the current table, which
    // knows where it sits in the record.
    for (const CfgKey &key : getCfgKeys()) {
        if (std::strcmp(key.mRow->mSection, row.mSection) == 0 &&
            std::strcmp(key.mRow->mMember, row.mMember) == 0)
            return key.mField;
    }
    throw std::logic_error(std::string("no member ") + row.mMember + " in [" + row.mSection + "]");
}

size_t LegacyCfgProfile::findRow(const std::string &section, const std::string &key) const {
    for (size_t i = 0; i < mRows.size(); ++i)
        if (section == mRows[i].mSection && key == mRows[i].mKey)
            return i;
    return npos;
}

void finishLegacyCfgProfile(const char *name, LegacyCfgProfile &profile) {
    // Emptied first, so that finishing a profile again does not append a second set of fields.
    profile.mFields.clear();
    for (IniKeyRow &row : profile.mRows) {
        row.mAccess = LEGACY_DEV_PARS_MEMBER;
        profile.mFields.push_back(legacyDevParsField(row));
    }
    checkedIniTable(name, profile.table());
    std::vector<int> seen(profile.mRows.size(), 0);
    for (size_t idx : profile.mReadOrder) {
        // The bound is tested before seen[idx] is read. The post-increment gives 0 at the first
        // mention of a row and 1 at the second, which throws.
        if (idx >= seen.size() || seen[idx]++ != 0)
            throw std::logic_error(
                std::string("key table ") + name +
                ": the reading order names a row twice or one that is not there");
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        // With strangers and repeats ruled out, only gaps are left: for three rows, the order 2,
        // 0, 1 passes, and 2, 0 reports the key of row 1.
        if (seen[i] == 0)
            throw std::logic_error(std::string("key table ") + name +
                                   ": the reading order leaves out " + profile.mRows[i].mKey);
    }
    if (profile.mFuncTypeName == nullptr || profile.mSysFuncTypeNum <= 0 ||
        profile.mSysFuncTypeNum > ZV_FUNC_LIST_NUM)
        throw std::logic_error(std::string("key table ") + name + ": no function-type table");
}
