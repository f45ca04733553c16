// The [PROGRAM] rows of a 2.5.x daemon.ini. Every key 2.5.x knows is still
// a key of the current file, with the same coding and comment, and the
// current file only added keys; so the 2.5.x table is the current one
// without the later keys, bound to the members of V250::Settings, with the
// defaults that 2.5.x had.
#include <stdexcept>
#include <string_view>
#include <vector>

#include "settings_keys.h"
#include "settings_v250.h"

namespace V250 {

namespace {

struct ProgramMember {
    const char *mMember;
    IniMember mAccess;
};

// The 2.5.x members, by the member names of the current rows.
constexpr ProgramMember PROGRAM_MEMBERS[] = {
    {"mName", iniMember<&Settings::mName>()},
    {"mVersion", iniMember<&Settings::mVersion>()},
    {"mBaud", iniMember<&Settings::mBaud>()},
    {"mMaxBytesInRxQueue", iniMember<&Settings::mMaxBytesInRxQueue>()},
    {"mPort", iniMember<&Settings::mPort>()},
    {"mIsCfgAutoChange", iniMember<&Settings::mIsCfgAutoChange>()},
    {"mIsLastCfgToRem", iniMember<&Settings::mIsLastCfgToRem>()},
    {"mIsPrismDemoDisabled", iniMember<&Settings::mIsPrismDemoDisabled>()},
    {"mExplorerDelay", iniMember<&Settings::mExplorerDelay>()},
    {"mDeviceTimeOut", iniMember<&Settings::mDeviceTimeOut>()},
    {"mSendMode", iniMember<&Settings::mSendMode>()},
    {"mSendDelay", iniMember<&Settings::mSendDelay>()},
    {"mCapCharacteristik", iniMember<&Settings::mCapCharacteristik>()},
    {"mIsSingleComPerAppl", iniMember<&Settings::mIsSingleComPerAppl>()},
    {"mIsLegacyCom1", iniMember<&Settings::mIsLegacyCom1>()},
    {"mIsLegacyCom2", iniMember<&Settings::mIsLegacyCom2>()},
    {"mExclusiveDevice", iniMember<&Settings::mExclusiveDevice>()},
    {"mBlinkPeriod", iniMember<&Settings::mBlinkPeriod>()},
    {"mIsTopWndSearch", iniMember<&Settings::mIsTopWndSearch>()},
    {"mSkipTimeout", iniMember<&Settings::mSkipTimeout>()},
};

struct DefaultChange {
    const char *mKey;
    const char *mDefault;
};

const DefaultChange PROGRAM_DEFAULTS[] = {
    {"name", "ZV-DLL"},
    {"version", "2.5.2 beta 2"},
    {"singleComPerAppl", "off"},
};

const IniMember *findMember(std::string_view member) {
    for (const ProgramMember &m : PROGRAM_MEMBERS)
        if (member == m.mMember)
            return &m.mAccess;
    return nullptr;
}

std::vector<IniKeyRow> makeRows() {
    std::vector<IniKeyRow> rows;
    for (const IniKeyRow &current : ::getProgramKeyTable()) {
        const IniMember *access = findMember(current.mMember);
        if (access == nullptr)
            continue;
        IniKeyRow row = current;
        row.mAccess = *access;
        row.mId = -1;  // no client reaches these values
        rows.push_back(row);
    }
    if (rows.size() != std::size(PROGRAM_MEMBERS))
        throw std::logic_error("2.5.x [PROGRAM] table: a member has no row in the current table");
    for (const DefaultChange &change : PROGRAM_DEFAULTS) {
        bool isFound = false;
        for (IniKeyRow &row : rows)
            if (change.mKey == std::string_view(row.mKey)) {
                row.mDefault = change.mDefault;
                isFound = true;
            }
        if (!isFound)
            throw std::logic_error(std::string("2.5.x [PROGRAM] table: no key ") + change.mKey);
    }
    return rows;
}

}  // namespace

const char *const SETTINGS_VERSION = "2.5.2 beta 2";

IniTable getProgramKeyTable() {
    // Never destroyed: the global settings of the upgrader may be written
    // while the program ends.
    static const std::vector<IniKeyRow> &rows = *new std::vector<IniKeyRow>(makeRows());
    static const IniTable table = checkedIniTable("2.5.x [PROGRAM]", rows);
    return table;
}

}  // namespace V250
