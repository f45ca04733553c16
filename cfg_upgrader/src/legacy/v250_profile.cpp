/*
 * Derives the 2.5.x parameter-set profile from the current key table instead of keeping a second
 * one, and lays five renamed rows over the current function-type names. On the first getProfile()
 * call the current rows are copied, twelve [KEYS] defaults are set to "0", the current reading
 * order is turned into row indices, and finishLegacyCfgProfile checks the result. A change to the
 * current table therefore reaches this version too.
 */
#include "v250_profile.h"

#include <cstring>
#include <stdexcept>

#include "dev_pars_keys.h"
#include "func_type.h"

namespace V250 {

namespace {

// The rows of the function-type table that 2.5.x named otherwise; a null
// token is the current one.
struct FuncTypeRename {
    int mType;
    const char *mToken;
    const char *mDisplayName;
};

const FuncTypeRename FUNC_TYPE_RENAMES[] = {
    {TOGGLE_OBJ_CAM_MODE, nullptr, "ToggleObjectCameraMode"},
    {SWITCH_KEY_SHIFT_LEVEL, "RESERVED_0", "ReservedFunction_0"},
    {BACK, "RESERVED_1", "ReservedFunction_1"},
    {LEFT, "RESERVED_2", "ReservedFunction_2"},
    {BOTTOM, "RESERVED_3", "ReservedFunction_3"},
};

// The [KEYS] defaults that 2.5.x sets built in otherwise: none of the second
// level and the sixth key is assigned.
struct KeyDefault {
    const char *mKey;
    const char *mDefault;
};

const KeyDefault KEY_DEFAULTS[] = {
    {"6", "0"},      {"6B", "0"},   {"ctrlB", "0"},  {"altB", "0"},
    {"shiftB", "0"}, {"escB", "0"}, {"frontB", "0"}, {"rightB", "0"},
    {"topB", "0"},   {"fitB", "0"}, {"2D3DB", "0"},  {"panelB", "0"},
};

LegacyCfgProfile makeProfile() {
    LegacyCfgProfile p;
    p.mHeader = "# Configuration file for Zelvapad device ";
    p.mProgramName = "Zelvapad daemon";
    p.mProgramVersion = "2.5.2 beta 2";
    p.mKeysComment =
        "   # the following numbers are indices into the function field of section FUNCTIONS below";
    p.mFunctionsComment = "   # the following lines define system and user functions";

    // The copy keeps the order of the current table, so an index is good for both. The reading
    // order below depends on this: it subtracts current.data() from row pointers and uses the
    // result in mRows.
    const IniTable current = getCfgKeyTable();
    p.mRows.assign(current.begin(), current.end());
    for (const KeyDefault &change : KEY_DEFAULTS) {
        const size_t idx = p.findRow("KEYS", change.mKey);
        // A key that is gone from the current table stops the build here, rather than leaving its
        // changed default silently out.
        if (idx == LegacyCfgProfile::npos)
            throw std::logic_error(std::string("2.5.x key table: no key ") + change.mKey);
        p.mRows[idx].mDefault = change.mDefault;
    }
    // The reader takes the keys in the order of the current reader.
    for (const CfgKey *key : getCfgReadOrder())
        p.mReadOrder.push_back(static_cast<size_t>(key->mRow - current.data()));

    p.mFuncTypeName = &getFuncTypeName;
    p.mSysFuncTypeNum = SYS_FUNC_TYPE_NUM;
    p.mUserFuncType = USER_FUNC;
    p.mLoadCfgType = LOAD_CFG_1;
    p.mLockName = "CfgFileWriterDef";
    p.mLogClass = "V250::DevPars";
    // Has to come last, since it checks the rows, the reading order and the function-type fields
    // set above.
    finishLegacyCfgProfile("2.5.x parameter-set", p);
    return p;
}

}  // namespace

std::string getFuncTypeName(int type, int mode) {
    for (const FuncTypeRename &rename : FUNC_TYPE_RENAMES) {
        if (rename.mType != type)
            continue;
        if (mode == FUNC_TYPE_DISPLAY_NAME)
            return rename.mDisplayName;
        // The token of TOGGLE_OBJ_CAM_MODE is null, so it falls through to the current table,
        // while BACK gives "RESERVED_1". Codes fall through for each type.
        if (mode == FUNC_TYPE_TOKEN && rename.mToken != nullptr)
            return rename.mToken;
    }
    // The leading :: is needed; without it the function would call itself without end.
    return ::getFuncTypeName(type, mode);
}

const LegacyCfgProfile &getProfile() {
    static const LegacyCfgProfile &profile = *new LegacyCfgProfile(makeProfile());
    return profile;
}

}  // namespace V250
