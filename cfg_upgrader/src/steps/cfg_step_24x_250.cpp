// The version step from 2.4.x to 2.5.0.
//
// A 2.4.x file is read into a 2.3.0 set (whose reader also reads 2.4.x
// files), carried member by member into a set holding the 2.5.x defaults and
// written over the old file as a complete 2.5.0 file. Every function position
// on the way moves to the 2.5.0 numbering.
#include "cfg_step_24x_250.h"

#include <cstdlib>
#include <iostream>
#include <span>

#include "cfg_step_util.h"
#include "dev_pars_2x.h"
#include "dev_pars_v250.h"
#include "func_types_2x.h"
#include "legacy_record_2x.h"
#include "logging.h"
#include "settings_v250.h"
#include "upgrade_context.h"

namespace {

// The 2.4.x positions that have no 2.5.0 counterpart are kept as they are.
const int16_t UNHANDLED_INDEX = 44;
const size_t MAX_FUNC_TEXT_LEN = ZV_FUNC_TEXT_LEN - 1;
const int CODE_LEN = 3;
const int16_t MAX_CODE_INDEX = 0xff;

// First row that holds a value from its bound down gives the value's move.
struct IndexMoveRow {
    int16_t mUpTo;
    int16_t mValue;  // the new value where mIsFixed, else the shift added
    bool mIsFixed;
};

const IndexMoveRow INDEX_MOVES_250[] = {
    {25, 0, false},   // INACTIVE to WHEEL_TO_WFL
    {31, 1, false},   // WHEEL_TO_FNC_KEYS, the dialogs to HNDL_WFL_DLG
    {32, 34, true},   // HNDL_FNC_KEYS
    {42, 2, false},   // CTRL to PANEL
    {43, 45, true},   // RESERVED_1: HNDL_CALC_DLG
    {44, 44, true},   // RESERVED_2: no counterpart
    {57, 11, false},  // MOUSE_BUT_LEFT to JOY_BUT
    {79, 14, false},  // the loaders and user functions
    {INT16_MAX, 60, false},
};

bool isRemappedCode(char c) {
    return c == 'M' || c == 'm' || c == 'K';
}

// The digits of a code as strtol reads them in base 16: nothing readable is 0.
int16_t readCodeIndex(const std::string &digits) {
    return static_cast<int16_t>(std::strtol(digits.c_str(), nullptr, 16));
}

std::string hexCode(char prefix, int16_t index) {
    static const char HEX[] = "0123456789abcdef";
    std::string code(1, prefix);
    code += HEX[(index >> 4) & 0xf];
    code += HEX[index & 0xf];
    return code;
}

template <class Dst, class Src>
void copyFields(std::span<const ZvField> srcFields, std::span<const ZvField> dstFields,
                const Src &src, Dst &dst) {
    for (const ZvField &field : srcFields) {
        const ZvField *dstFieldP = findLegacyField(dstFields, field.mName);
        if (dstFieldP != nullptr)
            setFieldValue(&dst, *dstFieldP, getFieldValue(&src, field));
    }
}

void copySettings(const V230::DevPars &src, V250::DevPars &dst) {
    copyFields(LEGACY_BASIC_FIELDS, ZV_BASIC_FIELDS, src.mBs, dst.mBs);
    copyFields(LEGACY_ADV_SENS_FIELDS, ZV_ADV_SENS_FIELDS, src.mAs.mSens, dst.mAs.mSens);
    copyFields(LEGACY_2X_ADVANCED_FIELDS, ZV_ADVANCED_FIELDS, src.mAs, dst.mAs);
    // Shown only from 2.5.0 on, and no key of a 2.4.x file sets the second.
    dst.mAs.mIsWheelAssShown = false;
    dst.mAs.mIsWsFuncToSend = false;
}

void copyKeys(const V230::DevPars &src, V250::DevPars &dst) {
    // The members only 2.5.0 has (second key level, wheel gestures, start
    // and stop of any movement) start inactive.
    dst.mKa = ZvKeyAssignment();
    for (const ZvField &field : std::span<const ZvField>(LEGACY_2X_KEY_FIELDS)) {
        const ZvField *dstFieldP = findLegacyField(ZV_KEY_FIELDS, field.mName);
        int16_t value = static_cast<int16_t>(getFieldValue(&src.mKa, field));
        if (dstFieldP != nullptr)
            setFieldValue(&dst.mKa, *dstFieldP, remapFunctionIndex250(value));
    }
}

void copyFunctionList(const V230::DevPars &src, V250::DevPars &dst, const std::string &path) {
    // The loaders stand where their function type says; counting names would
    // take a user function whose name begins with "Load" for one.
    const int srcFirst = V230::FUNC_TYPES.mLoadCfgType;
    const int dstFirst = dst.mSysFuncNum - dst.mApplExecLoadCfgNum + LAUNCHER_NUM_250;
    if (srcFirst < 0 || srcFirst >= LEGACY_FUNC_LIST_NUM || dstFirst < 0) {
        ZV_LOG(WRN, "CfgUpgrader", "convertFrom24xTo250Cfg")
            << path << ": no configuration loader at " << srcFirst
            << ", the function list keeps its defaults." << LOG_END;
        return;
    }
    int n = 0;
    for (; srcFirst + n < LEGACY_FUNC_LIST_NUM && dstFirst + n < ZV_FUNC_LIST_NUM; ++n) {
        const auto &from = src.mFuncList[srcFirst + n];
        ZvFunc &to = dst.mFuncList[dstFirst + n];
        to.setName(from.getName());
        to.setFunc(n < LOADER_NUM ? from.getFunc()
                                  : remapFunctionCodes(from.getFunc(), remapFunctionIndex250));
    }
    if (srcFirst + n < LEGACY_FUNC_LIST_NUM) {
        ZV_LOG(WRN, "CfgUpgrader", "convertFrom24xTo250Cfg")
            << path << ": the first configuration loader at " << srcFirst
            << " leaves the entries from " << srcFirst + n << " on without a place." << LOG_END;
    }
}

}  // namespace

int16_t remapFunctionIndex250(int16_t index) {
    if (index == UNHANDLED_INDEX)
        std::cout << "Unhandled key assignment: " << index << "!" << std::endl;
    for (const IndexMoveRow &row : INDEX_MOVES_250) {
        if (index <= row.mUpTo)
            return row.mIsFixed ? row.mValue : static_cast<int16_t>(index + row.mValue);
    }
    return index;
}

std::string remapFunctionCodes(const std::string &text, FunctionIndexRemap remap) {
    std::string result;
    for (size_t pos = 0; pos < text.size(); pos += CODE_LEN) {
        std::string piece = text.substr(pos, CODE_LEN);
        if (!isRemappedCode(piece[0])) {
            result += piece;
            continue;
        }
        int16_t index = remap(readCodeIndex(piece.substr(1)));
        std::string code = hexCode(piece[0], index);
        bool fits = index >= 0 && index <= MAX_CODE_INDEX;
        // Only a short last piece grows; it does so only within a function
        // text's length.
        size_t grownSize = text.size() + code.size() - piece.size();
        bool hasRoom = code.size() == piece.size() || grownSize <= MAX_FUNC_TEXT_LEN;
        if (!fits || !hasRoom) {
            ZV_LOG(WRN, "CfgUpgrader", "remapFunctionCodes")
                << "Code '" << piece << "' of '" << text << "' kept: position " << index
                << (fits ? " would make the text too long." : " needs more than two digits.")
                << LOG_END;
            code = piece;
        }
        result += code;
    }
    return result;
}

CfgFileResult convertFrom24xTo250Cfg(const std::string &path) {
    V230::DevPars src;
    V250::DevPars dst("", "", "");
    CfgFileResult result;
    result.mReadResult = src.readSettingsFile(path, false, true);
    if (result.mReadResult < 0)
        return result;
    copySettings(src, dst);
    copyKeys(src, dst);
    copyFunctionList(src, dst, path);
    result.mWriteResult = dst.writeSettingsFileFirstTime(path);
    return result;
}

int convertFrom24xTo250(UpgradeContext &context, const std::string &workIniPath) {
    V250::Settings *settingsP = context.mSettings.mV250P;
    if (settingsP == nullptr)
        return -1;
    // A 2.4.x file lacks skipTimeout: it reads as 0, which is a valid value,
    // and the reader's -2 for it changes nothing.
    settingsP->readSettingsFile(workIniPath);
    settingsP->mIsTopWndSearch = true;
    return settingsP->writeSettingsFile(workIniPath);
}

const CfgStep STEP_24X_TO_250 = {
    "2.4.x -> 2.5.0: ", convertFrom24xTo250Cfg, true, "2.5.0", convertFrom24xTo250, "2.5.0"};
