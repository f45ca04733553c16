// The version steps from 2.2.0 to 2.3.0 and from 2.3.0 to 2.4.0.
//
// 2.3.0 dropped two functions of 2.2.0 (TOGGLE_ROT_CENTER at 12 and
// RESERVED_3 at 44) and added two (the wheel to the function keys at 26, the
// function-key dialog at 32), so its system-function list is rebuilt entry by
// entry. 2.4.x has the 2.3.0 record and numbering: its sets are copied whole.
#include "cfg_step_220_240.h"

#include <cstring>
#include <span>

#include "cfg_step_util.h"
#include "dev_pars_2x.h"
#include "func_types_2x.h"
#include "legacy_record_2x.h"
#include "settings_2x.h"
#include "upgrade_context.h"

namespace {

// The 2.2.0 entries 2.3.0 has no counterpart for.
const int DROPPED_220[] = {12, 44};

// A 2.3.0 entry that 2.2.0 has not: it follows the 2.2.0 entry mAfter.
struct NewEntry230 {
    int mAfter;
    const char *mName;
};
const NewEntry230 NEW_ENTRIES_230[] = {
    {26, "SetWheelToFunctionKeys"},
    {31, "HandleFunctionKeys"},
};

// The daemon.ini parameters 2.3.0 introduced and their first values.
const int32_t CAP_CHARACTERISTIC_230 = 3;

bool isDropped220(int index) {
    for (int dropped : DROPPED_220) {
        if (dropped == index)
            return true;
    }
    return false;
}

const char *newEntryAfter(int index) {
    for (const NewEntry230 &entry : NEW_ENTRIES_230) {
        if (entry.mAfter == index)
            return entry.mName;
    }
    return nullptr;
}

void copyFunctionList230(const V220::DevPars &src, V230::DevPars &dst) {
    // By function type, not by names: a user function may begin with "Load".
    const int srcFirstLoader = std::min(V220::FUNC_TYPES.mLoadCfgType, LEGACY_FUNC_LIST_NUM);
    int j = 0;
    for (int i = 0; i < srcFirstLoader && j < LEGACY_FUNC_LIST_NUM; ++i) {
        if (isDropped220(i))
            continue;
        copyText(dst.mFuncList[j].mName, src.mFuncList[i].getName());
        copyText(dst.mFuncList[j].mFunc, src.mFuncList[i].getFunc());
        ++j;
        const char *newNameP = newEntryAfter(i);
        if (newNameP != nullptr && j < LEGACY_FUNC_LIST_NUM) {
            copyText(dst.mFuncList[j].mName, newNameP);
            ++j;
        }
    }
    const int first = dst.mSysFuncNum - dst.mLoadCfgNum;
    if (first < 0 || first + LOADER_NUM > LEGACY_FUNC_LIST_NUM)
        return;
    for (int k = first; k < first + LOADER_NUM; ++k)
        copyText(dst.mFuncList[k].mFunc, src.mFuncList[k].getFunc());
    for (int k = first + LOADER_NUM; k < LEGACY_FUNC_LIST_NUM; ++k) {
        copyText(dst.mFuncList[k].mName, src.mFuncList[k].getName());
        copyText(dst.mFuncList[k].mFunc, src.mFuncList[k].getFunc());
    }
}

void carry220(const V220::DevPars &src, V230::DevPars &dst) {
    copyLegacyRecordBytes(dst.mBs, src.mBs);
    copyLegacyRecordBytes(dst.mAs, src.mAs);
    for (const ZvField &field : std::span<const ZvField>(LEGACY_2X_KEY_FIELDS)) {
        int16_t value = static_cast<int16_t>(getFieldValue(&src.mKa, field));
        setFieldValue(&dst.mKa, field, remapFunctionIndex220To230(value));
    }
    copyFunctionList230(src, dst);
}

}  // namespace

int16_t remapFunctionIndex230(int16_t index) {
    if (index >= 13 && index <= 26)
        return static_cast<int16_t>(index - 1);
    if (index >= 32 && index <= 42)
        return static_cast<int16_t>(index + 1);
    return index;
}

int16_t remapFunctionIndex220To230(int16_t index) {
    if (index == 12 || index == 44)
        return 0;
    if (index <= 11)
        return index;
    return remapFunctionIndex230(index);
}

CfgFileResult convertFrom220To230Cfg(const std::string &path) {
    V220::DevPars src;
    V230::DevPars dst;
    CfgFileResult result;
    result.mReadResult = src.readSettingsFile(path, false, true);
    if (result.mReadResult != 0)
        return result;
    carry220(src, dst);
    result.mWriteResult = dst.writeSettingsFileFirstTime(path);
    return result;
}

int convertFrom220To230(UpgradeContext &context, const std::string &workIniPath) {
    V230::Settings *settingsP = context.mSettings.mV230P;
    if (settingsP == nullptr)
        return -1;
    // A 2.2.0 file lacks the new keys: the reader's complaint about them
    // changes nothing, they are set below.
    settingsP->readSettingsFile(workIniPath);
    settingsP->mCapCharacteristik = CAP_CHARACTERISTIC_230;
    settingsP->mIsLegacyCom1 = true;
    settingsP->mIsLegacyCom2 = false;
    return settingsP->writeSettingsFile(workIniPath);
}

CfgFileResult convertFrom230To240Cfg(const std::string &path) {
    V230::DevPars src;
    V240::DevPars dst("", "", "");
    CfgFileResult result;
    result.mReadResult = src.readSettingsFile(path, false, true);
    if (result.mReadResult != 0)
        return result;
    copyLegacyRecordBytes<LegacyDevPars2x>(dst, src);
    result.mWriteResult = dst.writeSettingsFileFirstTime(path);
    return result;
}

int convertFrom230To240(UpgradeContext &context, const std::string &workIniPath) {
    V240::Settings *settingsP = context.mSettings.mV240P;
    if (settingsP == nullptr)
        return -1;
    settingsP->readSettingsFile(workIniPath);
    settingsP->mMaxBytesInRxQueue = 0;
    settingsP->mSendMode = 1;
    settingsP->mSendDelay = 0;
    settingsP->mIsSingleComPerAppl = false;
    settingsP->mIsTopWndSearch = true;
    // The blink period stays as read: 0, no blinking, as before.
    settingsP->setDefaultLegacyCom2Appls();
    settingsP->setDefaultLegacyCom2ErrAppls();
    return settingsP->writeSettingsFile(workIniPath);
}

// 2.3.0 files carry their version from the writer and are stamped again like
// every converted file; 2.4.x files are stamped "2.4.0" over the writer's
// "2.4.2". daemon.ini of 2.4.x keeps the writer's "2.4.2".
const CfgStep STEP_220_TO_230 = {
    "2.2.0 -> 2.3.0: ", convertFrom220To230Cfg, true, "2.3.0", convertFrom220To230, "2.3.0"};
const CfgStep STEP_230_TO_240 = {
    "2.3.0 -> 2.4.0: ", convertFrom230To240Cfg, true, "2.4.0", convertFrom230To240, nullptr};
