// What the parameter sets of version 2.2.0 have of their own: the function
// types (loaders at 58 to 60), the key defaults and wheel modes, and the
// profile on the 2.x record and the 2.2.0 file format with its writer lock.
#include <span>
#include <string>

#include "func_types_2x.h"
#include "legacy_format_2x.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "legacy_version_2x.h"

namespace V220 {

namespace {

// One row per type, indexed by the type; the last is the user type.
const LegacyFuncTypeRow ROWS[] = {
    {"INACTIVE", "--Inactive--", 'x'},
    {"SET_ZERO", "SetZero", 'k'},
    {"RESET_SETTINGS", "ResetSettingsToLastSave", 'k'},
    {"SAVE_SETTINGS", "SaveSettings", 'k'},
    {"TOGGLE_OBJ_CAM_MODE", "ToggleObjectCameraMode", 'k'},
    {"TOGGLE_SCREEN_ORIG_ROT", "ToggleScreenOriginRotation", 'k'},
    {"TOGGLE_LOCK_HORIZON", "ToggleLockHorizon", 'k'},
    {"TOGGLE_HOVER", "ToggleHover", 'k'},
    {"TOGGLE_TRANSLATION", "ToggleTranslation", 'k'},
    {"TOGGLE_ROTATION", "ToggleRotation", 'k'},
    {"TOGGLE_DOM_MODE", "ToggleDominantMode", 'k'},
    {"TOGGLE_DEV_LIGHTS", "ToggleDeviceLights", 'k'},
    {"TOGGLE_ROT_CENTER", "ToggleRotationCenter", 'k'},
    {"TOGGLE_RIGHT_HAND_MODE", "ToggleRightHandMode", 'k'},
    {"INCR_SENS", "IncreaseSensitivity", 'k'},
    {"DECR_SENS", "DecreaseSensitivity", 'k'},
    {"INCR_THRESH", "IncreaseThreshold", 'k'},
    {"DECR_THRESH", "DecreaseThreshold", 'k'},
    {"INCR_LCD", "IncreaseLCD'sBrightness", 'k'},
    {"DECR_LCD", "DecreaseLCD'sBrightness", 'k'},
    {"INCR_LEDS", "IncreaseLEDs'Brightness", 'k'},
    {"DECR_LEDS", "DecreaseLEDs'Brightness", 'k'},
    {"WHEEL_TO_SENS", "SetWheelToSensitivity", 'k'},
    {"WHEEL_TO_THRESH", "SetWheelToThreshold", 'k'},
    {"WHEEL_TO_LCD", "SetWheelToLCD'sBrgtnss", 'k'},
    {"WHEEL_TO_LEDS", "SetWheelToLEDs'Brgtnss", 'k'},
    {"WHEEL_TO_WFL", "SetWheelToWheelFncLauncher", 'k'},
    {"HNDL_SENS_DLG", "HandleSensitivityDialog", 'k'},
    {"HNDL_THRESH_DLG", "HandleThresholdDialog", 'k'},
    {"HNDL_LCD_DLG", "HandleLCD'sBrgtnssDialog", 'k'},
    {"HNDL_LEDS_DLG", "HandleLEDs'BrgtnssDialog", 'k'},
    {"HNDL_WFL_DLG", "HandleWheelFuncLauncher", 'k'},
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
    {"RESERVED_1", "ReservedFunction_1", 'k'},
    {"RESERVED_2", "ReservedFunction_2", 'k'},
    {"RESERVED_3", "ReservedFunction_3", 'k'},
    {"MOUSE_BUT_LEFT", "PressLeftMouseButton", 'm'},
    {"MOUSE_BUT_MID", "PressMidMouseButton", 'm'},
    {"MOUSE_BUT_RIGHT", "PressRightMouseButton", 'm'},
    {"MOUSE_WHEEL_UP", "MoveMouseWheelUp", 'm'},
    {"MOUSE_WHEEL_DOWN", "MoveMouseWheelDown", 'm'},
    {"JOY_X", "JoystickXAxis", 'k'},
    {"JOY_Y", "JoystickYAxis", 'k'},
    {"JOY_Z", "JoystickZAxis", 'k'},
    {"JOY_R", "JoystickRAxis", 'k'},
    {"JOY_U", "JoystickUAxis", 'k'},
    {"JOY_V", "JoystickVAxis", 'k'},
    {"JOY_POV", "JoystickPOV", 'k'},
    {"JOY_BUT", "JoystickBut", 'k'},
    {"LOAD_CFG_1", "LoadConfiguration_1", 'k'},
    {"LOAD_CFG_2", "LoadConfiguration_2", 'k'},
    {"LOAD_CFG_3", "LoadConfiguration_3", 'k'},
    {"USER_FUNC", "User_Function", 'u'},
};

}  // namespace

const LegacyFuncTypeTable FUNC_TYPES = {"2.2.0", ROWS, 63, 58};

std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

namespace {

// The keys by this version's function numbers: Ctrl to Panel in one run, the
// wheel on a pair of functions.
const LegacyMemberValue KEYS[] = {
    {"mCtrl", 32},  {"mAlt", 33},   {"mShift", 34},     {"mEsc", 35},
    {"mFront", 36}, {"mRight", 37}, {"mTop", 38},       {"mFit", 39},
    {"m2D3D", 40},  {"mPanel", 41}, {"mWheelLeft", 15}, {"mWheelRight", 14},
};

// The wheel modes: decrease and increase of one value, or a handler on both.
const LegacyWheelMode WHEEL_MODES[] = {
    {15, 14, 1}, {17, 16, 2}, {19, 18, 3}, {21, 20, 4}, {31, 31, 5},
};

}  // namespace

// Built on first use and never destroyed, so that a set written back while
// the program ends still finds it.
const LegacyCfgProfile &getProfile() {
    static const LegacyCfgProfile &profile = *new LegacyCfgProfile(makeLegacy2xProfile(
        {"2.2.0", "CfgFileWriterDef220", "V220::DevPars"}, FUNC_TYPES, &getFuncTypeName,
        LEGACY_2X_RECORD, LEGACY_FORMAT_220, VERSION, readRules()));
    return profile;
}

const LegacyVersion VERSION = {&getProfile,
                               &LEGACY_2X_PARTS,
                               LEGACY_BASIC_DEFAULTS_2X,
                               LEGACY_ADVANCED_DEFAULTS,
                               LEGACY_ADVANCED_DEFAULTS_2X_EXTRA,
                               KEYS,
                               WHEEL_MODES,
                               &defaultRecord,
                               &gCommonFileName,
                               false};
}  // namespace V220
