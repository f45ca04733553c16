/*
 * Gives each function value its token, display name and code, and fills a parameter set's function
 * list with its starting entries. System functions are answered from FUNC_TYPE_TABLE, where the
 * row position must equal the function's value; values from SYS_FUNC_TYPE_NUM on count as user
 * functions and share one token and one name. setFuncListDefaults() takes its names and tokens
 * from getFuncTypeName(), so a change to a table row also changes what a fresh list contains.
 */
#include "func_type.h"

#include <cstdio>
#include <cstring>

#include "zv_dev_pars.h"

// One row per system function, indexed by its value.
const FuncTypeInfo FUNC_TYPE_TABLE[SYS_FUNC_TYPE_NUM] = {
    {INACTIVE, "INACTIVE", "--Inactive--", "x00"},
    {SET_ZERO, "SET_ZERO", "SetZero", "k01"},
    {RESET_SETTINGS, "RESET_SETTINGS", "ResetSettingsToLastSave", "k02"},
    {SAVE_SETTINGS, "SAVE_SETTINGS", "SaveSettings", "k03"},
    {TOGGLE_OBJ_CAM_MODE, "TOGGLE_OBJ_CAM_MODE", "ToggleSceneCameraMode", "k04"},
    {TOGGLE_SCREEN_ORIG_ROT, "TOGGLE_SCREEN_ORIG_ROT", "ToggleScreenOriginRotation", "k05"},
    {TOGGLE_LOCK_HORIZON, "TOGGLE_LOCK_HORIZON", "ToggleLockHorizon", "k06"},
    {TOGGLE_HOVER, "TOGGLE_HOVER", "ToggleHover", "k07"},
    {TOGGLE_TRANSLATION, "TOGGLE_TRANSLATION", "ToggleTranslation", "k08"},
    {TOGGLE_ROTATION, "TOGGLE_ROTATION", "ToggleRotation", "k09"},
    {TOGGLE_DOM_MODE, "TOGGLE_DOM_MODE", "ToggleDominantMode", "k0a"},
    {TOGGLE_DEV_LIGHTS, "TOGGLE_DEV_LIGHTS", "ToggleDeviceLights", "k0b"},
    {TOGGLE_RIGHT_HAND_MODE, "TOGGLE_RIGHT_HAND_MODE", "ToggleRightHandMode", "k0c"},
    {INCR_SENS, "INCR_SENS", "IncreaseSensitivity", "k0d"},
    {DECR_SENS, "DECR_SENS", "DecreaseSensitivity", "k0e"},
    {INCR_THRESH, "INCR_THRESH", "IncreaseThreshold", "k0f"},
    {DECR_THRESH, "DECR_THRESH", "DecreaseThreshold", "k10"},
    {INCR_LCD, "INCR_LCD", "IncreaseLCD'sBrightness", "k11"},
    {DECR_LCD, "DECR_LCD", "DecreaseLCD'sBrightness", "k12"},
    {INCR_LEDS, "INCR_LEDS", "IncreaseLEDs'Brightness", "k13"},
    {DECR_LEDS, "DECR_LEDS", "DecreaseLEDs'Brightness", "k14"},
    {WHEEL_TO_SENS, "WHEEL_TO_SENS", "SetWheelToSensitivity", "k15"},
    {WHEEL_TO_THRESH, "WHEEL_TO_THRESH", "SetWheelToThreshold", "k16"},
    {WHEEL_TO_LCD, "WHEEL_TO_LCD", "SetWheelToLCD'sBrgtnss", "k17"},
    {WHEEL_TO_LEDS, "WHEEL_TO_LEDS", "SetWheelToLEDs'Brgtnss", "k18"},
    {WHEEL_TO_WFL, "WHEEL_TO_WFL", "SetWheelToWheelFncLauncher", "k19"},
    {WHEEL_TO_GESTURES, "WHEEL_TO_GESTURES", "SetWheelToWheelGestures", "k1a"},
    {WHEEL_TO_FNC_KEYS, "WHEEL_TO_FNC_KEYS", "SetWheelToFunctionKeys", "k1b"},
    {HNDL_SENS_DLG, "HNDL_SENS_DLG", "HandleSensitivityDialog", "k1c"},
    {HNDL_THRESH_DLG, "HNDL_THRESH_DLG", "HandleThresholdDialog", "k1d"},
    {HNDL_LCD_DLG, "HNDL_LCD_DLG", "HandleLCD'sBrgtnssDialog", "k1e"},
    {HNDL_LEDS_DLG, "HNDL_LEDS_DLG", "HandleLEDs'BrgtnssDialog", "k1f"},
    {HNDL_WFL_DLG, "HNDL_WFL_DLG", "HandleWheelFuncLauncher", "k20"},
    {HNDL_WHEEL_GESTURES, "HNDL_WHEEL_GESTURES", "HandleWheelGestures", "k21"},
    {HNDL_FNC_KEYS, "HNDL_FNC_KEYS", "HandleFunctionKeys", "k22"},
    {CTRL, "CTRL", "Ctrl", "711"},
    {ALT, "ALT", "Alt", "712"},
    {SHIFT, "SHIFT", "Shift", "710"},
    {ESC, "ESC", "Esc", "61b"},
    {FRONT, "FRONT", "Front", "k27"},
    {RIGHT, "RIGHT", "Right", "k28"},
    {TOP, "TOP", "Top", "k29"},
    {FIT, "FIT", "Fit", "k2a"},
    {D2D3, "D2D3", "2D/3D", "k2b"},
    {PANEL, "PANEL", "Panel", "k2c"},
    {HNDL_CALC_DLG, "HNDL_CALC_DLG", "HandleCalculatorNumPad", "k2d"},
    {SWITCH_KEY_SHIFT_LEVEL, "SWITCH_KEY_SHIFT_LEVEL", "SwitchKeyShiftLevel", "k2e"},
    {BACK, "BACK", "Back", "k2f"},
    {LEFT, "LEFT", "Left", "k30"},
    {BOTTOM, "BOTTOM", "Bottom", "k31"},
    {RESERVED_4, "RESERVED_4", "ReservedFunction_4", "k32"},
    {RESERVED_5, "RESERVED_5", "ReservedFunction_5", "k33"},
    {RESERVED_6, "RESERVED_6", "ReservedFunction_6", "k34"},
    {RESERVED_7, "RESERVED_7", "ReservedFunction_7", "k35"},
    {RESERVED_8, "RESERVED_8", "ReservedFunction_8", "k36"},
    {RESERVED_9, "RESERVED_9", "ReservedFunction_9", "k37"},
    {MOUSE_BUT_LEFT, "MOUSE_BUT_LEFT", "PressLeftMouseButton", "m38"},
    {MOUSE_BUT_MID, "MOUSE_BUT_MID", "PressMidMouseButton", "m39"},
    {MOUSE_BUT_RIGHT, "MOUSE_BUT_RIGHT", "PressRightMouseButton", "m3a"},
    {MOUSE_WHEEL_UP, "MOUSE_WHEEL_UP", "MoveMouseWheelUp", "m3b"},
    {MOUSE_WHEEL_DOWN, "MOUSE_WHEEL_DOWN", "MoveMouseWheelDown", "m3c"},
    {JOY_X, "JOY_X", "JoystickXAxis", "k3d"},
    {JOY_Y, "JOY_Y", "JoystickYAxis", "k3e"},
    {JOY_Z, "JOY_Z", "JoystickZAxis", "k3f"},
    {JOY_R, "JOY_R", "JoystickRAxis", "k40"},
    {JOY_U, "JOY_U", "JoystickUAxis", "k41"},
    {JOY_V, "JOY_V", "JoystickVAxis", "k42"},
    {JOY_POV, "JOY_POV", "JoystickPOV", "k43"},
    {JOY_BUT, "JOY_BUT", "JoystickBut", "k44"},
    {EXEC_APPL_1, "EXEC_APPL_1", "ExecuteApplication_1", "k45"},
    {EXEC_APPL_2, "EXEC_APPL_2", "ExecuteApplication_2", "k46"},
    {EXEC_APPL_3, "EXEC_APPL_3", "ExecuteApplication_3", "k47"},
    {LOAD_CFG_1, "LOAD_CFG_1", "LoadConfiguration_1", "k48"},
    {LOAD_CFG_2, "LOAD_CFG_2", "LoadConfiguration_2", "k49"},
    {LOAD_CFG_3, "LOAD_CFG_3", "LoadConfiguration_3", "k4a"},
};

namespace {

// The same token stands for every user function; only the code from userFuncCode() tells one from
// another.
const char *const USER_FUNC_TOKEN = "USER_FUNC";
// Also the stem of the numbered names that setFuncListDefaults() gives to the user entries.
const char *const USER_FUNC_NAME = "User_Function";
const char *const UNKNOWN_NAME = "FUNC_TYPE_UNKNOWN";
// Fills the function text of system entries, which have no user-defined content. Entries that the
// user may fill get an empty text instead.
const char *const SYSTEM_FUNCTION_TEXT = "<system function>";

// Lower-case hexadecimal, at least two digits.
std::string userFuncCode(int type) {
    // Room enough: the letter, at most eight digits for a 32-bit value and the closing zero make
    // ten characters.
    char buf[16];
    // Two digits are a minimum, not a limit: 75 gives "u4b" and 256 gives "u100".
    std::snprintf(buf, sizeof(buf), "u%02x", static_cast<unsigned>(type));
    return buf;
}

}  // namespace

// The mode selects which text is returned. For value 39 the token is "FRONT", the display name
// "Front" and the code "k27".
std::string getFuncTypeName(int type, int mode) {
    // Has to come first, as a negative value would pass the test against SYS_FUNC_TYPE_NUM below
    // and index the table before its start.
    if (type < 0)
        return UNKNOWN_NAME;
    // Once this is passed, only three modes remain, so the default branches below stand for
    // FUNC_TYPE_CODE.
    if (mode != FUNC_TYPE_CODE && mode != FUNC_TYPE_TOKEN && mode != FUNC_TYPE_DISPLAY_NAME) {
        // No caller asks for another mode; the answers follow the enumeration.
        if (type <= USER_FUNC)
            return "";
        // Among the values above USER_FUNC only the end marker has a name of its own here.
        return type == FUNC_TYPE_END ? "FUNC_TYPE_END" : UNKNOWN_NAME;
    }
    // Keeps the index within the table. There is no upper check for user functions: any larger
    // value gets the user answers.
    if (type < SYS_FUNC_TYPE_NUM) {
        const FuncTypeInfo &info = FUNC_TYPE_TABLE[type];
        switch (mode) {
            case FUNC_TYPE_TOKEN: return info.mToken;
            case FUNC_TYPE_DISPLAY_NAME: return info.mDisplayName;
            default: return info.mCode;
        }
    }
    // Token and display name don't depend on the value here, so neither can be turned back into a
    // particular user function.
    switch (mode) {
        case FUNC_TYPE_TOKEN: return USER_FUNC_TOKEN;
        case FUNC_TYPE_DISPLAY_NAME: return USER_FUNC_NAME;
        default: return userFuncCode(type);
    }
}

// Rewrites the index, name and function text of the entries up to ZV_FUNC_LIST_NUM, system
// functions first, so user functions set earlier are lost.
void setFuncListDefaults(ZvDevPars &pars) {
    // Counted up in the loop below; without the reset a second call on the same record would add
    // to the old count.
    pars.mApplExecLoadCfgNum = 0;
    for (int i = 0; i < SYS_FUNC_TYPE_NUM; ++i) {
        ZvFunc &func = pars.mFuncList[i];
        func.mIdx = i;
        func.setName(getFuncTypeName(i, FUNC_TYPE_DISPLAY_NAME));
        // The token is searched, not the display name, which spells these functions differently:
        // "LOAD_CFG_1" is shown as "LoadConfiguration_1".
        const std::string token = getFuncTypeName(i, FUNC_TYPE_TOKEN);
        // The execute-application and load-configuration slots hold what the
        // user chose to start or load; they start out empty.
        if (token.find("LOAD_CFG") != std::string::npos ||
            token.find("EXEC_APPL") != std::string::npos) {
            func.setFunc("");
            // Three EXEC_APPL and three LOAD_CFG rows match, so the count ends at 6.
            ++pars.mApplExecLoadCfgNum;
        } else {
            func.setFunc(SYSTEM_FUNCTION_TEXT);
        }
    }
    // Must be set before the next loop, which subtracts it to number the user functions.
    pars.mSysFuncNum = SYS_FUNC_TYPE_NUM;
    for (int i = SYS_FUNC_TYPE_NUM; i < ZV_FUNC_LIST_NUM; ++i) {
        ZvFunc &func = pars.mFuncList[i];
        func.mIdx = i;
        char name[ZV_FUNC_NAME_LEN];
        // Numbering starts at 0: the first user entry is "User_Function_00", the fourth
        // "User_Function_03". A name longer than the buffer would be cut, not overrun it.
        std::snprintf(name, sizeof(name), "%s_%02i", USER_FUNC_NAME, i - pars.mSysFuncNum);
        func.setName(name);
        // An empty text marks the entry as not yet filled by the user, like the application and
        // configuration slots above.
        func.setFunc("");
    }
}
