// The version steps from 2.0.0 and from 2.1.1 to 2.2.0.
//
// The target set is built by its constructor without a program folder, so it
// holds the built-in 2.2.0 defaults (system functions 0 to 60 with the three
// configuration loaders at 58 to 60, user functions 61 to 79); the source's
// values are carried over it member by member and the set is written over
// the source file whole.
#include "cfg_step_200_220.h"

#include <cstring>
#include <span>

#include "cfg_step_util.h"
#include "dev_pars_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "logging.h"
#include "printers_2x.h"

namespace {

// 2.0.0: loaders at 38 and 39, user functions from 40 on; 2.2.0 takes 19.
const int FIRST_LOADER_200 = 38;
const int FIRST_USER_200 = 40;
const int FIRST_LOADER_220 = 58;
const int FIRST_USER_220 = 61;
const int USER_NUM_220 = LEGACY_FUNC_LIST_NUM - FIRST_USER_220;

// The 2.2.0 positions of the 2.0.0 functions 1 to 39.
const int8_t REMAP_200_TO_220[39] = {45, 46, 47, 48, 49, 1,  0,  2,  3,  8,  9,  10, 11,
                                     12, 14, 15, 16, 17, 20, 21, 18, 19, 22, 23, 25, 24,
                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 0,  58, 59};

// 2.1.1's fifth navigation mode is hover, which 2.2.0 codes as 100 + base 2.
const int32_t HOVER_MODE_211 = 4;
const int32_t HOVER_MODE_220 = 102;

// The 2.2.0 numbering of the display language.
struct LanguageRow {
    int32_t mFrom;
    int32_t mTo;
};
const LanguageRow LANGUAGES_220[] = {{0, 1}, {1, 2}};

template <class To, class From> void copyEntry(To &to, const From &from) {
    copyText(to.mName, from.getName());
    copyText(to.mFunc, from.getFunc());
}

template <class To, class From> void copyLoaderText(To &to, const From &from) {
    copyText(to.mFunc, from.getFunc());
}

// Every member of the source's table that the 2.2.0 part has by name.
void copyFieldsByName(std::span<const ZvField> srcFields, const void *src, void *dst,
                      std::span<const ZvField> dstFields, int16_t (*remap)(int16_t)) {
    for (const ZvField &field : srcFields) {
        const ZvField *dstFieldP = findLegacyField(dstFields, field.mName);
        if (dstFieldP == nullptr)
            continue;
        int32_t value = getFieldValue(src, field);
        if (remap != nullptr)
            value = remap(static_cast<int16_t>(value));
        setFieldValue(dst, *dstFieldP, value);
    }
}

void warnUncarriedUserFunctions(const V200::DevPars &src, const std::string &path) {
    for (int i = FIRST_USER_200 + USER_NUM_220; i < LEGACY_FUNC_LIST_NUM; ++i) {
        const auto &entry = src.mFuncList[i];
        if (entry.getFunc().empty())
            continue;
        ZV_LOG(WRN, "CfgUpgrader", "convertFrom200To220Cfg")
            << path << ": user function " << i << " '" << entry.getName() << "' ("
            << entry.getFunc() << ") has no place in the 2.2.0 list and is dropped." << LOG_END;
    }
}

void carry200(const V200::DevPars &src, V220::DevPars &dst, const std::string &path) {
    copyLegacyRecordBytes(dst.mBs, src.mBs);
    copyLegacyRecordBytes(dst.mAs.mSens, src.mAs.mSens);
    copyFieldsByName(V200::ADVANCED_FIELDS, &src.mAs, &dst.mAs, LEGACY_2X_ADVANCED_FIELDS, nullptr);
    dst.mAs.mLanguage = remapLanguage220(src.mAs.mLanguage);
    copyFieldsByName(V200::KEY_FIELDS, &src.mKa, &dst.mKa, LEGACY_2X_KEY_FIELDS,
                     remapFunctionIndex200To220);
    copyLoaderText(dst.mFuncList[FIRST_LOADER_220], src.mFuncList[FIRST_LOADER_200]);
    copyLoaderText(dst.mFuncList[FIRST_LOADER_220 + 1], src.mFuncList[FIRST_LOADER_200 + 1]);
    for (int j = 0; j < USER_NUM_220; ++j)
        copyEntry(dst.mFuncList[FIRST_USER_220 + j], src.mFuncList[FIRST_USER_200 + j]);
    warnUncarriedUserFunctions(src, path);
}

void carry211(const V211::DevPars &src, V220::DevPars &dst) {
    copyLegacyRecordBytes(dst.mBs, src.mBs);
    copyLegacyRecordBytes(dst.mAs, src.mAs);
    if (dst.mAs.mMoveMode == HOVER_MODE_211)
        dst.mAs.mMoveMode = HOVER_MODE_220;
    dst.mAs.mLanguage = remapLanguage220(src.mAs.mLanguage);
    for (const ZvField &field : std::span<const ZvField>(LEGACY_2X_KEY_FIELDS)) {
        int16_t value = static_cast<int16_t>(getFieldValue(&src.mKa, field));
        setFieldValue(&dst.mKa, field, remapFunctionIndex211To220(value));
    }
    // 2.1.1 has its two loaders one place later than 2.2.0's first two; its
    // user functions stand where 2.2.0's do.
    const int first = dst.mSysFuncNum - dst.mLoadCfgNum;
    if (first < 0 || first + 2 >= LEGACY_FUNC_LIST_NUM)
        return;
    copyLoaderText(dst.mFuncList[first], src.mFuncList[first + 1]);
    copyLoaderText(dst.mFuncList[first + 1], src.mFuncList[first + 2]);
    for (int j = first + 3; j < LEGACY_FUNC_LIST_NUM; ++j)
        copyEntry(dst.mFuncList[j], src.mFuncList[j]);
}

}  // namespace

int16_t remapFunctionIndex200To220(int16_t index) {
    if (index >= 1 && index <= 39)
        return REMAP_200_TO_220[index - 1];
    if (index >= 40 && index <= 58)
        return static_cast<int16_t>(index + 21);
    // 59, the twentieth user function of 2.0.0, has no place among the 2.2.0
    // user functions (61 to 79): it becomes inactive, as every unknown value.
    return 0;
}

int16_t remapFunctionIndex211To220(int16_t index) {
    if (index >= 9 && index <= 60)
        return static_cast<int16_t>(index - 1);
    return index;
}

int32_t remapLanguage220(int32_t language) {
    for (const LanguageRow &row : LANGUAGES_220) {
        if (row.mFrom == language)
            return row.mTo;
    }
    return language;
}

CfgFileResult convertFrom200To220Cfg(const std::string &path) {
    V200::DevPars src;
    V220::DevPars dst;
    CfgFileResult result;
    result.mReadResult = src.readSettingsFile(path, false, true);
    if (result.mReadResult != 0)
        return result;
    carry200(src, dst, path);
    ZV_LOG(INF, "CfgUpgrader", "convertFrom200To220Cfg")
        << V220::printParameterSet(dst, "") << LOG_END;
    result.mWriteResult = dst.writeSettingsFileFirstTime(path);
    return result;
}

CfgFileResult convertFrom211To220Cfg(const std::string &path) {
    V211::DevPars src;
    V220::DevPars dst;
    ZV_LOG(TRC, "CfgUpgrader", "convertFrom211To220Cfg")
        << V220::printParameterSet(dst, "") << LOG_END;
    CfgFileResult result;
    result.mReadResult = src.readSettingsFile(path, false, true);
    if (result.mReadResult != 0)
        return result;
    carry211(src, dst);
    ZV_LOG(INF, "CfgUpgrader", "convertFrom211To220Cfg")
        << V220::printParameterSet(dst, "") << LOG_END;
    result.mWriteResult = dst.writeSettingsFileFirstTime(path);
    return result;
}

// The 2.2.0 writer writes the version into each file; daemon.ini keeps its
// content and only takes the version.
const CfgStep STEP_200_TO_220 = {
    "2.0.0 -> 2.2.0: ", convertFrom200To220Cfg, true, nullptr, nullptr, "2.2.0"};
const CfgStep STEP_211_TO_220 = {
    "2.1.1 -> 2.2.0: ", convertFrom211To220Cfg, true, nullptr, nullptr, "2.2.0"};
