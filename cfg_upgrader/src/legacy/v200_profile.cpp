// What the parameter sets of version 2.0.0 have of their own: the function
// types (loaders at 38 and 39), the key defaults, and the profile on the
// 2.0.0 record and file format, with low global sensitivities, no wheel modes
// and no default set.
#include <span>
#include <string>

#include "func_types_2x.h"
#include "legacy_format_2x.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "legacy_version_2x.h"

namespace V200 {

namespace {

// One row per type, indexed by the type; the last is the user type.
const LegacyFuncTypeRow ROWS[] = {
    {"INACTIVE", "--Inactive--", 'x'},
    {"MOUSE_BUT_LEFT", "PressLeftMouseButton", 'm'},
    {"MOUSE_BUT_MID", "PressMidMouseButton", 'm'},
    {"MOUSE_BUT_RIGHT", "PressRightMouseButton", 'm'},
    {"MOUSE_WHEEL_UP", "MoveMouseWheelUp", 'm'},
    {"MOUSE_WHEEL_DOWN", "MoveMouseWheelDown", 'm'},
    {"SET_ZERO", "SetZero", 'k'},
    {"SET_TO_DEFAULTS", "SetSettingsToDefaults", 'k'},
    {"RESET_SETTINGS", "ResetSettingsToLastSave", 'k'},
    {"SAVE_SETTINGS", "SaveSettings", 'k'},
    {"TOGGLE_TRANSLATION", "ToggleTranslation", 'k'},
    {"TOGGLE_ROTATION", "ToggleRotation", 'k'},
    {"TOGGLE_DOM_MODE", "ToggleDominantMode", 'k'},
    {"TOGGLE_DEV_LIGHTS", "ToggleDeviceLights", 'k'},
    {"TOGGLE_ROT_CENTER", "ToggleRotationCenter", 'k'},
    {"INCR_SENS", "IncreaseSensitivity", 'k'},
    {"DECR_SENS", "DecreaseSensitivity", 'k'},
    {"INCR_THRESH", "IncreaseThreshold", 'k'},
    {"DECR_THRESH", "DecreaseThreshold", 'k'},
    {"INCR_LEDS", "IncreaseLEDs'Brightness", 'k'},
    {"DECR_LEDS", "DecreaseLEDs'Brightness", 'k'},
    {"INCR_LCD", "IncreaseLCD'sBrightness", 'k'},
    {"DECR_LCD", "DecreaseLCD'sBrightness", 'k'},
    {"WHEEL_TO_SENS", "SetWheelToSensitivity", 'k'},
    {"WHEEL_TO_THRESH", "SetWheelToThreshold", 'k'},
    {"WHEEL_TO_LEDS", "SetWheelToLEDs'Brgtnss", 'k'},
    {"WHEEL_TO_LCD", "SetWheelToLCD'sBrgtnss", 'k'},
    {"CTRL", "Ctrl", 'k', "711"},
    {"ALT", "Alt", 'k', "712"},
    {"SHIFT", "Shift", 'k', "710"},
    {"ESC", "Esc", 'k', "61b"},
    {"FRONT", "Front", 'k'},
    {"RIGHT", "Right", 'k'},
    {"TOP", "Top", 'k'},
    {"FIT", "Fit", 'k'},
    {"D2D3", "2D/3D", 'k'},
    {"PANEL", "Panel", 'k'},
    {"RESERVED", "ReservedFunction", 'k'},
    {"LOAD_CFG_1", "LoadConfiguration_1", 'k'},
    {"LOAD_CFG_2", "LoadConfiguration_2", 'k'},
    {"USER_FUNC", "User_Function", 'u'},
};

}  // namespace

const LegacyFuncTypeTable FUNC_TYPES = {"2.0.0", ROWS, 42, 38};

std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

namespace {

// The keys by this version's function numbers: Ctrl to Panel in one run, the
// wheel on a pair of functions.
const LegacyMemberValue KEYS[] = {
    {"mCtrl", 27},  {"mAlt", 28},   {"mShift", 29},     {"mEsc", 30},
    {"mFront", 31}, {"mRight", 32}, {"mTop", 33},       {"mFit", 34},
    {"m2D3D", 35},  {"mPanel", 36}, {"mWheelLeft", 16}, {"mWheelRight", 15},
};

}  // namespace

// Built on first use and never destroyed, so that a set written back while
// the program ends still finds it.
const LegacyCfgProfile &getProfile() {
    static const LegacyCfgProfile &profile = *new LegacyCfgProfile(
        makeLegacy2xProfile({"2.0.0", "", "V200::DevPars"}, FUNC_TYPES, &getFuncTypeName, RECORD,
                            LEGACY_FORMAT_200, VERSION, readRules()));
    return profile;
}

const LegacyVersion VERSION = {&getProfile,
                               &PARTS,
                               LEGACY_BASIC_DEFAULTS_200,
                               LEGACY_ADVANCED_DEFAULTS,
                               std::span<const LegacyMemberValue>(),
                               KEYS,
                               std::span<const LegacyWheelMode>(),
                               nullptr,
                               &gCommonFileName,
                               false};
}  // namespace V200
