// What sets one of the versions 2.0.0 to 2.4.x apart from the others, as
// data: the profile of the legacy engine (texts, lock and log names, record,
// function types), the built-in defaults and the wheel modes. Each version's
// own tables and profile are in its profile file (v200_profile.cpp to
// v240_profile.cpp); what they share is here. The set classes of every
// version (dev_pars_2x.h) run on these.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "legacy_cfg_profile.h"
#include "legacy_record_2x.h"

struct LegacyFormat;
struct LegacyFuncTypeTable;

// One built-in default: a member of a part by its name.
struct LegacyMemberValue {
    const char *mMember;
    int32_t mValue;
};

// A wheel mode: the functions of the two wheel directions.
struct LegacyWheelMode {
    int mLeft;
    int mRight;
    int mMode;
};

struct LegacyVersion {
    const LegacyCfgProfile &(*mProfile)();
    const LegacyRecordParts *mParts;
    std::span<const LegacyMemberValue> mBasicDefaults;
    // The advanced members every version has, then those of this record
    // alone; a member named in neither keeps its value (mIsWsFuncToSend).
    std::span<const LegacyMemberValue> mAdvancedDefaults;
    std::span<const LegacyMemberValue> mAdvancedExtraDefaults;
    // Every other key member but mMenue is 0 by default; mMenue keeps its value.
    std::span<const LegacyMemberValue> mKeyDefaults;
    std::span<const LegacyWheelMode> mWheelModes;
    // The record of the version's default set, which stands in for what a
    // file lacks; null for a version without one (2.0.0).
    const void *(*mDefaultRecord)();
    // The name of a folder's common file.
    const std::string &(*mCommonName)();
    // The path of the shipped default set is logged as TRC, else as INF.
    bool mIsDefaultsPathTraced;
};

// The built-in defaults every version shares: the basic part (2.0.0 starts
// with the global sensitivities low), the advanced part, and the advanced
// members of the 2.1.1 to 2.4.x record alone.
inline constexpr LegacyMemberValue LEGACY_BASIC_DEFAULTS_2X[] = {
    {"mIsDom", 0},      {"mTraSens", 7},         {"mRotSens", 7},
    {"mNullRadius", 3}, {"mBrightnessBlue", 13}, {"mBrightnessDspl", 13},
};

inline constexpr LegacyMemberValue LEGACY_BASIC_DEFAULTS_200[] = {
    {"mIsDom", 0},      {"mTraSens", 2},         {"mRotSens", 2},
    {"mNullRadius", 3}, {"mBrightnessBlue", 13}, {"mBrightnessDspl", 13},
};

inline constexpr LegacyMemberValue LEGACY_ADVANCED_DEFAULTS[] = {
    {"mXSens", 7},
    {"mYSens", 7},
    {"mZSens", 7},
    {"mASens", 7},
    {"mBSens", 7},
    {"mCSens", 7},
    {"mIsX", 1},
    {"mIsY", 1},
    {"mIsZ", 1},
    {"mIsXRev", 0},
    {"mIsYRev", 0},
    {"mIsZRev", 0},
    {"mXRemap", 0},
    {"mYRemap", 1},
    {"mZRemap", 2},
    {"mIsA", 1},
    {"mIsB", 1},
    {"mIsC", 1},
    {"mIsARev", 0},
    {"mIsBRev", 0},
    {"mIsCRev", 0},
    {"mARemap", 3},
    {"mBRemap", 4},
    {"mCRemap", 5},
    {"mMouseDirX", 0},
    {"mMouseDirY", 0},
    {"mMouseDirZ", 0},
    {"mMouseDirA", 0},
    {"mMouseDirB", 0},
    {"mMouseDirC", 0},
    {"mIsMouseMove", 0},
    {"mIsMouseToRestore", 0},
    {"mIsMouseAbs", 0},
    {"mSendDelay", 30},
    {"mAverageNum", 1},
    {"mIsRemap", 0},
    {"mTraLowMidBnd", 110},
    {"mTraMidHghBnd", 110},
    {"mRotLowMidBnd", 110},
    {"mRotMidHghBnd", 110},
    {"mIsToSendToFgWin", 1},
    {"mIsSpcFuncToSend", 0},
    {"mIsCapFuncToSend", 0},
    {"mAreChangesToSend", 0},
    {"mBrightnessRed", 7},
    {"mBrightnessGreen", 7},
    {"mAreDevLights", 1},
    {"mRotCenterMode", 1},
    {"mIsClock", 0},
    {"mIsAutoFit", 0},
    {"mLanguage", 0},
    {"mPicture", 0},
};

inline constexpr LegacyMemberValue LEGACY_ADVANCED_DEFAULTS_2X_EXTRA[] = {{"mMoveMode", 0},
                                                                          {"mIsRightHandMode", 0}};

// The wheel modes 2.3.0 brought and 2.4.x kept: decrease and increase of one
// value, or a handler on both.
inline constexpr LegacyWheelMode LEGACY_WHEEL_MODES_230[] = {
    {14, 13, 1}, {16, 15, 2}, {18, 17, 3}, {20, 19, 4}, {31, 31, 5}, {32, 32, 6},
};

// The texts that name a version's profile.
struct LegacyProfileText {
    const char *mVersion;
    const char *mLockName;
    const char *mLogClass;
};

// The profile of one of the versions 2.0.0 to 2.4.x, built from its texts and
// tables; each version's profile file keeps the one it made.
LegacyCfgProfile makeLegacy2xProfile(const LegacyProfileText &text,
                                     const LegacyFuncTypeTable &funcTypes,
                                     std::string (*funcTypeName)(int, int),
                                     const LegacyRecordLayout &record, const LegacyFormat &format,
                                     const LegacyVersion &version,
                                     const LegacyReadRules &readRules);

// The name of a folder's common parameter set, "common.cfg": a file whose
// path holds it keeps the values that the other files leave to it.
extern const char *const LEGACY_COMMON_CFG_NAME;

// The key member that the built-in defaults never touch.
extern const char *const LEGACY_UNTOUCHED_KEY;

// The defaults of one part of a record, through the version's member tables.
void setLegacyBasicDefaults(const LegacyVersion &version, void *record);
void setLegacyAdvancedDefaults(const LegacyVersion &version, void *record);
void setLegacyKeyDefaults(const LegacyVersion &version, void *record);
// The wheel mode of the pair, 0 for a pair of no mode.
int getLegacyWheelMode(const LegacyVersion &version, int left, int right);

// Each unit's common-file name and the record of its default set, built on
// first use (dev_pars_2x.h names the sets themselves).
namespace V200 {
extern const LegacyVersion VERSION;
const LegacyCfgProfile &getProfile();
const std::string &gCommonFileName();
}  // namespace V200
namespace V211 {
extern const LegacyVersion VERSION;
const LegacyCfgProfile &getProfile();
const std::string &gCommonFileName();
const void *defaultRecord();
}  // namespace V211
namespace V220 {
extern const LegacyVersion VERSION;
const LegacyCfgProfile &getProfile();
const std::string &gCommonFileName();
const void *defaultRecord();
}  // namespace V220
namespace V230 {
extern const LegacyVersion VERSION;
const LegacyCfgProfile &getProfile();
const std::string &gCommonCfgFileName();
const void *defaultRecord();
}  // namespace V230
namespace V240 {
extern const LegacyVersion VERSION;
const LegacyCfgProfile &getProfile();
const std::string &gCommonCfgFileName();
const void *defaultRecord();
}  // namespace V240
