// The system functions that a key, wheel gesture, wheel slot or cap zone can
// trigger, with their three text forms.
#pragma once

#include <string>

struct ZvDevPars;

enum FuncType : int {
    INACTIVE = 0,
    SET_ZERO = 1,
    RESET_SETTINGS = 2,
    SAVE_SETTINGS = 3,
    TOGGLE_OBJ_CAM_MODE = 4,
    TOGGLE_SCREEN_ORIG_ROT = 5,
    TOGGLE_LOCK_HORIZON = 6,
    TOGGLE_HOVER = 7,
    TOGGLE_TRANSLATION = 8,
    TOGGLE_ROTATION = 9,
    TOGGLE_DOM_MODE = 10,
    TOGGLE_DEV_LIGHTS = 11,
    TOGGLE_RIGHT_HAND_MODE = 12,
    INCR_SENS = 13,
    DECR_SENS = 14,
    INCR_THRESH = 15,
    DECR_THRESH = 16,
    INCR_LCD = 17,
    DECR_LCD = 18,
    INCR_LEDS = 19,
    DECR_LEDS = 20,
    WHEEL_TO_SENS = 21,
    WHEEL_TO_THRESH = 22,
    WHEEL_TO_LCD = 23,
    WHEEL_TO_LEDS = 24,
    WHEEL_TO_WFL = 25,
    WHEEL_TO_GESTURES = 26,
    WHEEL_TO_FNC_KEYS = 27,
    HNDL_SENS_DLG = 28,
    HNDL_THRESH_DLG = 29,
    HNDL_LCD_DLG = 30,
    HNDL_LEDS_DLG = 31,
    HNDL_WFL_DLG = 32,
    HNDL_WHEEL_GESTURES = 33,
    HNDL_FNC_KEYS = 34,
    CTRL = 35,
    ALT = 36,
    SHIFT = 37,
    ESC = 38,
    FRONT = 39,
    RIGHT = 40,
    TOP = 41,
    FIT = 42,
    D2D3 = 43,
    PANEL = 44,
    HNDL_CALC_DLG = 45,
    SWITCH_KEY_SHIFT_LEVEL = 46,
    BACK = 47,
    LEFT = 48,
    BOTTOM = 49,
    RESERVED_4 = 50,
    RESERVED_5 = 51,
    RESERVED_6 = 52,
    RESERVED_7 = 53,
    RESERVED_8 = 54,
    RESERVED_9 = 55,
    MOUSE_BUT_LEFT = 56,
    MOUSE_BUT_MID = 57,
    MOUSE_BUT_RIGHT = 58,
    MOUSE_WHEEL_UP = 59,
    MOUSE_WHEEL_DOWN = 60,
    JOY_X = 61,
    JOY_Y = 62,
    JOY_Z = 63,
    JOY_R = 64,
    JOY_U = 65,
    JOY_V = 66,
    JOY_POV = 67,
    JOY_BUT = 68,
    EXEC_APPL_1 = 69,
    EXEC_APPL_2 = 70,
    EXEC_APPL_3 = 71,
    LOAD_CFG_1 = 72,
    LOAD_CFG_2 = 73,
    LOAD_CFG_3 = 74,
    USER_FUNC = 75,
    FUNC_TYPE_END = 77
};

constexpr int SYS_FUNC_TYPE_NUM = 75;  // the named system functions 0..74

// The three text forms of one system function.
struct FuncTypeInfo {
    FuncType mType;
    const char *mToken;        // mode 1
    const char *mDisplayName;  // mode 2
    const char *mCode;         // mode 0
};

extern const FuncTypeInfo FUNC_TYPE_TABLE[SYS_FUNC_TYPE_NUM];

enum FuncTypeNameMode : int {
    FUNC_TYPE_CODE = 0,
    FUNC_TYPE_TOKEN = 1,
    FUNC_TYPE_DISPLAY_NAME = 2
};

// mode 1 the token, 2 the display name, 0 the code.  Every value from 75 up
// is a user function; negative values are "FUNC_TYPE_UNKNOWN".
std::string getFuncTypeName(int type, int mode);

// The default function list: the system entries named after their function,
// the user entries User_Function_00 to User_Function_64.
void setFuncListDefaults(ZvDevPars &pars);
