// What the parameter sets of version 2.4.x have of their own: the key
// defaults with six wheel slots and the profile on the 2.x record, the 2.3.0
// function types and wheel modes, and the 2.4.x file format with its writer
// lock; the path of its shipped default set is logged as TRC.
#include <span>
#include <string>

#include "func_types_2x.h"
#include "legacy_format_2x.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "legacy_version_2x.h"

namespace V240 {

std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(V230::FUNC_TYPES, type, mode);
}

namespace {

// The keys by this version's function numbers: Ctrl to Panel in one run, the
// wheel on a pair of functions, and the wheel slots.
const LegacyMemberValue KEYS[] = {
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

}  // namespace

// Built on first use and never destroyed, so that a set written back while
// the program ends still finds it.
const LegacyCfgProfile &getProfile() {
    static const LegacyCfgProfile &profile = *new LegacyCfgProfile(makeLegacy2xProfile(
        {"2.4.2", "CfgFileWriterDef240", "V240::DevPars"}, V230::FUNC_TYPES, &getFuncTypeName,
        LEGACY_2X_RECORD, LEGACY_FORMAT_240, VERSION, readRules()));
    return profile;
}

const LegacyVersion VERSION = {&getProfile,
                               &LEGACY_2X_PARTS,
                               LEGACY_BASIC_DEFAULTS_2X,
                               LEGACY_ADVANCED_DEFAULTS,
                               LEGACY_ADVANCED_DEFAULTS_2X_EXTRA,
                               KEYS,
                               LEGACY_WHEEL_MODES_230,
                               &defaultRecord,
                               &gCommonCfgFileName,
                               true};
}  // namespace V240
