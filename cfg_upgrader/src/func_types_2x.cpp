/*
 * Turns a numeric function type of the versions 2.0.0 to 2.4.x into text: a short code, a token or
 * a display name. Each version namespace has a row table whose position is the type number, and
 * wraps it in a FUNC_TYPES object. The getFuncTypeName of a version passes its table, the type and
 * the mode to getLegacyFuncTypeName, where all the decisions are made. The numbering differs
 * between the tables, so a type has a meaning only together with its version. Nothing is changed
 * at run time; every call just reads the constant tables.
 */
#include "func_types_2x.h"

#include <cstdio>

namespace {

// Equal to the token in the last row of every table, so in mode 1 a type past the table reads the
// same as the user type itself. Changing one without the other would split the two.
const char *const USER_FUNC_TOKEN = "USER_FUNC";
// The counterpart for mode 2, equal to the display name in the last row of every table.
const char *const USER_FUNC_NAME = "User_Function";
// The answer for a negative type in every mode, and for a type past the table when the mode is
// none of 0, 1 and 2.
const char *const UNKNOWN_NAME = "FUNC_TYPE_UNKNOWN";
// Given only when the mode is none of 0, 1 and 2; in modes 0 to 2 the end type is treated like any
// other type past the table.
const char *const END_NAME = "FUNC_TYPE_END";

// The type in lower-case hexadecimal, at least two digits.
std::string hexOf(int type) {
    // Room to spare: a 32-bit value needs at most 8 digits and the terminating NUL.
    char buf[16];
    // The width 2 is a minimum, not a limit: 5 gives "05", 40 gives "28" and 256 gives "100". The
    // cast supplies the unsigned argument that %x expects; the caller has already turned negative
    // types away, so it does not alter the value.
    std::snprintf(buf, sizeof(buf), "%02x", static_cast<unsigned>(type));
    return buf;
}

}  // namespace

// Mode 0 gives the code, mode 1 the token, mode 2 the display name; any other mode gives a name
// only to types outside the table. The order of the checks matters: negative types go first, then
// the other modes, then types past the table, so that the row access at the end needs no check of
// its own.
std::string getLegacyFuncTypeName(const LegacyFuncTypeTable &table, int type, int mode) {
    // Must come before everything else: further down the type is cast to size_t as an index, where
    // a negative number would become a huge one.
    if (type < 0)
        return UNKNOWN_NAME;
    // Signed, so that the comparisons with type below stay between two ints.
    const int rowNum = static_cast<int>(table.mRows.size());
    if (mode != 0 && mode != 1 && mode != 2) {
        // A type that has a row yields an empty string here, which tells the caller that the
        // number is neither unknown nor the end mark.
        if (type < rowNum)
            return "";
        // Reached only for types at or beyond the row count, so an end type has an effect only if
        // it lies past the last row.
        return type == table.mEndType ? END_NAME : UNKNOWN_NAME;
    }
    // The last row is the user type, and the numbers after it continue it. With the 41 rows of
    // 2.0.0, type 40 still comes from its row and type 41 is handled here.
    if (type >= rowNum) {
        // Past the table every type is a user function.
        switch (mode) {
            // The number is lost in modes 1 and 2: all types past the table share one token and
            // one display name.
            case 1: return USER_FUNC_TOKEN;
            case 2: return USER_FUNC_NAME;
            // Mode 0 keeps the number, in the same form as the user row with its prefix 'u': in
            // 2.0.0 type 40 gives "u28" from the table and type 41 gives "u29" from here.
            default: return "u" + hexOf(type);
        }
    }
    // In range by the checks above: type is at least 0 and below the row count.
    const LegacyFuncTypeRow &row = table.mRows[static_cast<size_t>(type)];
    // The default branch stands for mode 0 alone, as other modes have already returned.
    switch (mode) {
        case 1: return row.mToken;
        case 2: return row.mDisplayName;
        // A fixed code replaces prefix and number altogether. In 2.0.0 type 1 gives "m01", but
        // type 28, ALT, gives "712" and not "k1c". The fixed codes in the tables start with a
        // digit and the prefixes are letters, so the two kinds cannot coincide.
        default: return row.mFixedCode != nullptr ? row.mFixedCode : row.mPrefix + hexOf(type);
    }
}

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

// ROWS has 41 entries, 0 to 40. The number 42 lies past them, and 38 is the position of
// LOAD_CFG_1. Inserting or removing a row shifts every later type, so both numbers have to be
// checked along with it.
const LegacyFuncTypeTable FUNC_TYPES = {"2.0.0", ROWS, 42, 38};

// The type must be in the numbering of 2.0.0: type 1 is MOUSE_BUT_LEFT here, but SET_ZERO in the
// later tables.
std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

}  // namespace V200

namespace V211 {

namespace {

// One row per type, indexed by the type; the last is the user type.
const LegacyFuncTypeRow ROWS[] = {
    {"INACTIVE", "--Inactive--", 'x'},
    {"SET_ZERO", "SetZero", 'k'},
    {"RESET_SETTINGS", "ResetSettingsToLastSave", 'k'},
    {"SAVE_SETTINGS", "SaveSettings", 'k'},
    {"OBJECT_MODE_SCREEN", "SetObjectModeScreen", 'k'},
    {"OBJECT_MODE_ORIGIN", "SetObjectModeOrigin", 'k'},
    {"CAMERA_MODE_STD", "SetCameraModeStandard", 'k'},
    {"CAMERA_MODE_TARGET", "SetCameraModeTarget", 'k'},
    {"CAMERA_MODE_HOVER", "SetCameraModeHover", 'k'},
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
    {"USER_FUNC", "User_Function", 'u'},
};

}  // namespace

// 62 rows, 0 to 61, with LOAD_CFG_1 at 59 and the user type at 61.
const LegacyFuncTypeTable FUNC_TYPES = {"2.1.1", ROWS, 63, 59};

// For example, type 34 is ALT here and gives "712" in mode 0, "ALT" in mode 1 and "Alt" in mode 2.
std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

}  // namespace V211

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

// Again 62 rows, but LOAD_CFG_1 is at 58: there is one mode row fewer near the top, and LOAD_CFG_3
// is added before the user type, which therefore stays at 61.
const LegacyFuncTypeTable FUNC_TYPES = {"2.2.0", ROWS, 63, 58};

// ALT is type 33 in this numbering, a number that means CTRL in 2.1.1 and 2.3.0.
std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

}  // namespace V220

namespace V230 {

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
    {"WHEEL_TO_FNC_KEYS", "SetWheelToFunctionKeys", 'k'},
    {"HNDL_SENS_DLG", "HandleSensitivityDialog", 'k'},
    {"HNDL_THRESH_DLG", "HandleThresholdDialog", 'k'},
    {"HNDL_LCD_DLG", "HandleLCD'sBrgtnssDialog", 'k'},
    {"HNDL_LEDS_DLG", "HandleLEDs'BrgtnssDialog", 'k'},
    {"HNDL_WFL_DLG", "HandleWheelFuncLauncher", 'k'},
    {"HNDL_FNC_KEYS", "HandleFunctionKeys", 'k'},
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

// The same row count and the same two numbers as 2.2.0, yet not the same table: TOGGLE_ROT_CENTER
// and one reserved row are gone and two FNC_KEYS rows are added. Types 0 to 11 and those from 45
// on agree, while many in between are shifted, so type 12 is TOGGLE_RIGHT_HAND_MODE here.
const LegacyFuncTypeTable FUNC_TYPES = {"2.3.0", ROWS, 63, 58};

// Gives the same results as the function of V240, which reads this very table.
std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(FUNC_TYPES, type, mode);
}

}  // namespace V230

namespace V240 {

// There is no table of its own for 2.4.x: a change to the rows of V230 changes the names of both
// versions.
std::string getFuncTypeName(int type, int mode) {
    return getLegacyFuncTypeName(V230::FUNC_TYPES, type, mode);
}

}  // namespace V240
