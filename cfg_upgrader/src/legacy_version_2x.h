// What sets one of the versions 2.0.0 to 2.4.x apart from the others, as
// data: the profile of the legacy engine (texts, lock and log names, record,
// function types), the built-in defaults and the wheel modes. The set
// classes of every version (dev_pars_2x.h, dev_pars_v200.h) run on these.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "legacy_cfg_profile.h"
#include "legacy_record_2x.h"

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
