/*
 * Holds the built-in defaults, wheel modes and profiles of versions 2.0.0 to 2.4.x as tables, with
 * one set of functions that applies them. Each version is a LegacyVersion that bundles its tables
 * with the offsets of the record's parts; the setters look up a member by name in a part's field
 * list and write at the part's offset. The macro at the end generates getProfile() and VERSION per
 * namespace, and the two refer to each other. A member name that a record does not know ends in
 * std::logic_error.
 */
#include "legacy_version_2x.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "func_types_2x.h"
#include "legacy_format_2x.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"

// The one key member that setLegacyKeyDefaults does not reset to 0.
const char *const LEGACY_UNTOUCHED_KEY = "mMenue";
const char *const LEGACY_COMMON_CFG_NAME = "common.cfg";

namespace {

void setMember(std::span<const ZvField> fields, size_t offset, void *record,
               const LegacyMemberValue &value) {
    const ZvField *field = findLegacyField(fields, value.mMember);
    if (field == nullptr)
        throw std::logic_error(std::string("built-in defaults: no member ") + value.mMember);
    // Field offsets count from the start of their part, so a copy is shifted and the shared field
    // table stays as it is. A field at 8 in a part that starts at 100 is written at 108.
    ZvField at = *field;
    at.mOffset += offset;
    setFieldValue(record, at, value.mValue);
}

// Writes in list order, so a later entry for the same member wins. Members that are not listed
// keep what the record held.
void setAll(std::span<const ZvField> fields, size_t offset, void *record,
            std::span<const LegacyMemberValue> values) {
    for (const LegacyMemberValue &value : values)
        setMember(fields, offset, record, value);
}

// ---- built-in defaults ----

const LegacyMemberValue BASIC_2X[] = {
    {"mIsDom", 0},      {"mTraSens", 7},         {"mRotSens", 7},
    {"mNullRadius", 3}, {"mBrightnessBlue", 13}, {"mBrightnessDspl", 13},
};

// 2.0.0 starts with the global sensitivities low.
const LegacyMemberValue BASIC_200[] = {
    {"mIsDom", 0},      {"mTraSens", 2},         {"mRotSens", 2},
    {"mNullRadius", 3}, {"mBrightnessBlue", 13}, {"mBrightnessDspl", 13},
};

// The macro below puts this list into every version it defines, so a changed value changes them
// all. The remap values run from 0 to 5 in the order X, Y, Z, A, B, C.
const LegacyMemberValue ADVANCED[] = {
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

// Kept apart from ADVANCED because 2.0.0 gets an empty list in its place.
const LegacyMemberValue ADVANCED_2X_EXTRA[] = {{"mMoveMode", 0}, {"mIsRightHandMode", 0}};

// The keys by the function numbers of each version: Ctrl to Panel in one
// run, the wheel on a pair of functions, and the wheel slots of 2.3.0 on.
const LegacyMemberValue KEYS_200[] = {
    {"mCtrl", 27},  {"mAlt", 28},   {"mShift", 29},     {"mEsc", 30},
    {"mFront", 31}, {"mRight", 32}, {"mTop", 33},       {"mFit", 34},
    {"m2D3D", 35},  {"mPanel", 36}, {"mWheelLeft", 16}, {"mWheelRight", 15},
};

// The run from Ctrl to Panel starts six higher than in 2.0.0, at 33 instead of 27, while the wheel
// pair stays 16 and 15. That pair is the first row of WHEEL_211, so the default wheel mode is 1.
const LegacyMemberValue KEYS_211[] = {
    {"mCtrl", 33},  {"mAlt", 34},   {"mShift", 35},     {"mEsc", 36},
    {"mFront", 37}, {"mRight", 38}, {"mTop", 39},       {"mFit", 40},
    {"m2D3D", 41},  {"mPanel", 42}, {"mWheelLeft", 16}, {"mWheelRight", 15},
};

// Every number is one lower than in 2.1.1. Wheel left is 15, decrease sensitivity, and wheel right
// is 14, increase sensitivity.
const LegacyMemberValue KEYS_220[] = {
    {"mCtrl", 32},  {"mAlt", 33},   {"mShift", 34},     {"mEsc", 35},
    {"mFront", 36}, {"mRight", 37}, {"mTop", 38},       {"mFit", 39},
    {"m2D3D", 40},  {"mPanel", 41}, {"mWheelLeft", 15}, {"mWheelRight", 14},
};

// Both wheel directions name the same function, 31, which WHEEL_230 maps to mode 5. Slots 4 and 5
// are not listed and come out as 0, because setLegacyKeyDefaults clears the key fields first.
const LegacyMemberValue KEYS_230[] = {
    {"mCtrl", 33},
    {"mAlt", 34},
    {"mShift", 35},
    {"mEsc", 36},
    {"mFront", 37},
    {"mRight", 38},
    {"mTop", 39},
    {"mFit", 40},
    {"m2D3D", 41},
    {"mPanel", 42},
    {"mWheelLeft", 31},
    {"mWheelRight", 31},
    // screen-origin rotation, object/camera mode, rotation, dominant mode
    {"mWheelSlot[0]", 5},
    {"mWheelSlot[1]", 4},
    {"mWheelSlot[2]", 9},
    {"mWheelSlot[3]", 10},
};

// Differs from 2.3.0 in the slots only. Slots 0 and 2 to 5 repeat the numbers of mPanel, mFit,
// mFront, mRight and mTop, so renumbering those functions means changing both places.
const LegacyMemberValue KEYS_240[] = {
    {"mCtrl", 33},
    {"mAlt", 34},
    {"mShift", 35},
    {"mEsc", 36},
    {"mFront", 37},
    {"mRight", 38},
    {"mTop", 39},
    {"mFit", 40},
    {"m2D3D", 41},
    {"mPanel", 42},
    {"mWheelLeft", 31},
    {"mWheelRight", 31},
    // Panel, sensitivity dialog, Fit, Front, Right, Top
    {"mWheelSlot[0]", 42},
    {"mWheelSlot[1]", 27},
    {"mWheelSlot[2]", 40},
    {"mWheelSlot[3]", 37},
    {"mWheelSlot[4]", 38},
    {"mWheelSlot[5]", 39},
};

// ---- wheel modes: decrease and increase of one value, or a handler on both ----

const LegacyWheelMode WHEEL_211[] = {
    {16, 15, 1}, {18, 17, 2}, {20, 19, 3}, {22, 21, 4}, {32, 32, 5},
};
// Rows must agree with this version's function numbers: 15 and 14 are the sensitivity pair, then
// come threshold, LCD and LEDs, and 31 is the wheel function launcher.
const LegacyWheelMode WHEEL_220[] = {
    {15, 14, 1}, {17, 16, 2}, {19, 18, 3}, {21, 20, 4}, {31, 31, 5},
};
// The four value pairs are one lower than in 2.2.0, but the handler stays at 31, and 32 on both
// sides adds mode 6. The 2.4.x set uses this table as well.
const LegacyWheelMode WHEEL_230[] = {
    {14, 13, 1}, {16, 15, 2}, {18, 17, 3}, {20, 19, 4}, {31, 31, 5}, {32, 32, 6},
};

// ---- profiles ----

struct ProfileText {
    const char *mVersion;
    const char *mLockName;
    const char *mLogClass;
};

// Collects one version's texts, function-type numbers and file rows into a profile. Only the
// address of the record layout is kept, so the layout must live as long as the profile, which is
// never destroyed.
LegacyCfgProfile makeProfile(const ProfileText &text, const LegacyFuncTypeTable &funcTypes,
                             std::string (*funcTypeName)(int, int),
                             const LegacyRecordLayout &record, const LegacyFormat &format,
                             const LegacyVersion &version, const LegacyReadRules &readRules) {
    LegacyCfgProfile p;
    p.mRead = readRules;
    p.mHeader = "# Configuration file for Zelvapad device ";
    p.mProgramName = "Zelvapad daemon";
    p.mProgramVersion = text.mVersion;
    p.mKeysComment =
        "   # the following numbers are indices into the function field of section FUNCTIONS below";
    p.mFunctionsComment = "   # the following lines define system and user functions";
    p.mFuncTypeName = funcTypeName;
    // The user type is the last row, so its number is also the count of system types before it:
    // 2.2.0 has 62 rows, which makes 61 the user type and 0 to 60 the system types.
    p.mSysFuncTypeNum = funcTypes.userType();
    p.mUserFuncType = funcTypes.userType();
    p.mLoadCfgType = funcTypes.mLoadCfgType;
    p.mLockName = text.mLockName;
    p.mLogClass = text.mLogClass;
    p.mRecord = &record;
    // Must precede the finishing call, which resolves a field for each row and throws when the
    // reading order misses one.
    setLegacyFormatRows(p, format, version);
    // The temporary string lives until the call returns, so the name may be used during the check
    // but not kept.
    finishLegacyCfgProfile((std::string(text.mVersion) + " parameter-set").c_str(), p);
    return p;
}

}  // namespace

void setLegacyBasicDefaults(const LegacyVersion &version, void *record) {
    setAll(LEGACY_BASIC_FIELDS, version.mParts->mBsOffset, record, version.mBasicDefaults);
}

// Writes the common list and then the version's extra one, both at the offset of the advanced
// part. Sensitivities have a field list of their own, so each name is tried there first; a name
// found in neither list throws.
void setLegacyAdvancedDefaults(const LegacyVersion &version, void *record) {
    const LegacyRecordParts &parts = *version.mParts;
    for (const std::span<const LegacyMemberValue> &values :
         {version.mAdvancedDefaults, version.mAdvancedExtraDefaults}) {
        for (const LegacyMemberValue &value : values) {
            // The sensitivities lead the advanced settings.
            const bool isSens = findLegacyField(LEGACY_ADV_SENS_FIELDS, value.mMember) != nullptr;
            setMember(isSens ? std::span<const ZvField>(LEGACY_ADV_SENS_FIELDS) : parts.mAdvanced,
                      parts.mAsOffset, record, value);
        }
    }
}

// Works in two passes whose order matters: first every key field except the untouched one becomes
// 0, then the version's defaults are written. The other way round, the zeros would wipe out the
// defaults.
void setLegacyKeyDefaults(const LegacyVersion &version, void *record) {
    const LegacyRecordParts &parts = *version.mParts;
    for (const ZvField &field : parts.mKeys) {
        if (std::strcmp(field.mName, LEGACY_UNTOUCHED_KEY) != 0)
            setMember(parts.mKeys, parts.mKaOffset, record, {field.mName, 0});
    }
    setAll(parts.mKeys, parts.mKaOffset, record, version.mKeyDefaults);
}

// Both directions have to match the same row, in order. In 2.2.0, left 15 with right 14 gives mode
// 1, but 14 with 15 gives 0, the answer for no known pair. 2.0.0 has no rows and so gets 0 for any
// pair.
int getLegacyWheelMode(const LegacyVersion &version, int left, int right) {
    for (const LegacyWheelMode &mode : version.mWheelModes)
        if (mode.mLeft == left && mode.mRight == right)
            return mode.mMode;
    return 0;
}

// The profiles are built on first use and never destroyed, so that a set
// written back while the program ends still finds them.
#define ZV_LEGACY_VERSION(ns, version, lock, funcTypes, record, format, parts, basic, extra, keys, \
                          wheel, defaultRecord, commonName, isPathTraced)                          \
    namespace ns {                                                                                 \
    const LegacyCfgProfile &getProfile() {                                                         \
        static const LegacyCfgProfile &profile = *new LegacyCfgProfile(                            \
            makeProfile({version, lock, #ns "::DevPars"}, funcTypes, &getFuncTypeName, record,     \
                        format, VERSION, readRules()));                                            \
        return profile;                                                                            \
    }                                                                                              \
    const LegacyVersion VERSION = {&getProfile, &parts, basic,         ADVANCED,    extra,         \
                                   keys,        wheel,  defaultRecord, &commonName, isPathTraced}; \
    }

// VERSION holds the address of getProfile, and getProfile hands VERSION to makeProfile; this works
// because the profile is built only when first asked for. The log class comes from the namespace
// name, as in "V200::DevPars". 2.4.2 borrows the function types and wheel modes of 2.3.0, yet
// &getFuncTypeName still finds the function of its own namespace. 2.0.0 alone brings its own
// record layout and parts, and has no default-record function.
ZV_LEGACY_VERSION(V200, "2.0.0", "", V200::FUNC_TYPES, RECORD, LEGACY_FORMAT_200, PARTS, BASIC_200,
                  std::span<const LegacyMemberValue>(), KEYS_200,
                  std::span<const LegacyWheelMode>(), nullptr, gCommonFileName, false)
ZV_LEGACY_VERSION(V211, "2.1.1", "", V211::FUNC_TYPES, LEGACY_2X_RECORD, LEGACY_FORMAT_211,
                  LEGACY_2X_PARTS, BASIC_2X, ADVANCED_2X_EXTRA, KEYS_211, WHEEL_211, &defaultRecord,
                  gCommonFileName, false)
ZV_LEGACY_VERSION(V220, "2.2.0", "CfgFileWriterDef220", V220::FUNC_TYPES, LEGACY_2X_RECORD,
                  LEGACY_FORMAT_220, LEGACY_2X_PARTS, BASIC_2X, ADVANCED_2X_EXTRA, KEYS_220,
                  WHEEL_220, &defaultRecord, gCommonFileName, false)
ZV_LEGACY_VERSION(V230, "2.3.0", "CfgFileWriterDef230", V230::FUNC_TYPES, LEGACY_2X_RECORD,
                  LEGACY_FORMAT_230, LEGACY_2X_PARTS, BASIC_2X, ADVANCED_2X_EXTRA, KEYS_230,
                  WHEEL_230, &defaultRecord, gCommonCfgFileName, false)
ZV_LEGACY_VERSION(V240, "2.4.2", "CfgFileWriterDef240", V230::FUNC_TYPES, LEGACY_2X_RECORD,
                  LEGACY_FORMAT_240, LEGACY_2X_PARTS, BASIC_2X, ADVANCED_2X_EXTRA, KEYS_240,
                  WHEEL_230, &defaultRecord, gCommonCfgFileName, true)

#undef ZV_LEGACY_VERSION
