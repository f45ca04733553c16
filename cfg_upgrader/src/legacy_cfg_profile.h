// What tells the parameter-set files (.cfg) of one older version from those of
// another: a profile is data only (texts, key rows, defaults, the reading
// order, the function-type names, the names of the lock and of the log
// class). The one engine in legacy_cfg_engine.h reads and writes every
// version through its profile.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ini_table.h"
#include "zv_dev_pars.h"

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
    // The order in which the reader takes the rows (indices into mRows).
    std::vector<size_t> mReadOrder;

    // The function-type table: mode 1 token, 2 display name, 0 code.
    std::string (*mFuncTypeName)(int type, int mode) = nullptr;
    int mSysFuncTypeNum = 0;  // types 0 .. n-1 are the system functions
    int mUserFuncType = 0;    // the type whose display name names the user entries
    int mLoadCfgType = 0;     // the first load-configuration type

    std::string mLockName;  // the writer lock of a set made by the default constructor
    std::string mLogClass;  // the class that log entries name

    IniTable table() const { return IniTable(mRows.data(), mRows.size()); }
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
// LEGACY_DEV_PARS_MEMBER, resolves mFields, checks the table and the reading
// order (every row exactly once). std::logic_error naming the fault.
void finishLegacyCfgProfile(const char *name, LegacyCfgProfile &profile);
