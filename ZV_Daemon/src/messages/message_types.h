// Type ids of the message protocol and the small code tables that travel in
// messages: result codes, event codes, key indices and data-rate codes. Each
// table has a function that gives the text the logs print for a code.
#pragma once

#include <string>

#include "message_table.h"

// Message type ids (0 to 198).  The ids with a class come from the table.
enum MsgType : int {
#define ZV_MSG_TYPE_ENUM(id, NAME, Cls, Base, Kind, Reply) NAME = id,
    ZV_MESSAGE_TABLE(ZV_MSG_TYPE_ENUM)
#undef ZV_MSG_TYPE_ENUM
    // Matches any type when waiting for a reply; never sent.
    MSG_TYPE_DONT_CARE = 189,
    // Head buffer before a head has been read; as a wanted type: no reply.
    MSG_TYPE_NONE = 190,
};

constexpr int MSG_TYPE_MIN = 0;
constexpr int MSG_TYPE_MAX = 198;
// Number of type ids that have a message class.
constexpr int MSG_CLASS_NUM = 191;

// Transceiver index of a message that belongs to no client connection.
constexpr int NO_TRN_IDX = 127;

// A SET_LEDS brightness that leaves that LED as it is.
constexpr int LEDS_UNCHANGED = 16;

// The name logs print for a type id; "MSG_TYPE_UNKNOWN" for an id without one.
std::string msgTypeToStr(int type);

// The type a requester waits for after sending a request of this type;
// MSG_TYPE_NONE when none is awaited (replies, pushes, ids without class).
int msgReplyType(int type);

// Result codes of a reply's mErrCode.  9 (a client of another user refused)
// has no name.
enum ErrCode : int {
    OK = 0,
    WRONG_DEVICE_IDX = 1,
    FILE_IO_ERROR = 2,
    KEYSTROKE_ERROR = 3,
    APPL_NOT_FOUND = 4,
    WRONG_COMMAND = 5,
    UPDATE_ERROR = 6,
    OUT_OF_RANGE = 7,
    EXEC_CMD_ERROR = 8,
};
constexpr int ERR_CODE_OTHER_USER = 9;
// A request forwarded to a device that the device did not answer within its
// answer time (or that could not be written to it): the daemon answers it
// with this code and the request's reply type.
constexpr int ERR_CODE_NO_DEVICE_ANSWER = 11;
// A request forwarded to a device whose queue of requests is full: refused
// at once with this code and the request's reply type, never sent.
constexpr int ERR_CODE_DEVICE_BUSY = 12;

std::string errCodeToStr(int errCode);

// Event codes carried in mEvent of DTA_STD_DATA.  Codes from APPL_FUNC up are
// application functions (APPL_FUNC + n); codes outside the table are key masks.
enum EventCode : int {
    NOTHING_CHANGED = -1,
    BSC_SETTINGS_CHANGED = 0x20000,
    ADV_SETTINGS_CHANGED = 0x20001,
    DEV_PARS_CHANGED = 0x20002,
    DEV_ERR_UNKNOWN_COMMAND = 0x20003,
    DEV_ERR_INVALID_VALUE = 0x20004,
    DEV_ERR_PARSE_ERROR = 0x20005,
    DEV_ERR_INTERNAL_ERROR = 0x20006,
    DEV_ERR_INVALID_ID = 0x20007,
    DEV_ERR_BUF_OVERFLOW = 0x20008,
    DEV_FRONT = 0x20009,
    DEV_RIGHT = 0x2000A,
    DEV_TOP = 0x2000B,
    DEV_FIT = 0x2000C,
    DEV_WHEEL_LEFT = 0x2000D,
    DEV_WHEEL_RIGHT = 0x2000E,
    EVT_HNDL_SENS_DLG = 0x2000F,
    EVT_HNDL_THRESH_DLG = 0x20010,
    EVT_HNDL_LCD_DLG = 0x20011,
    EVT_HNDL_LEDS_DLG = 0x20012,
    EVT_APPL_IN_FRGRND = 0x20013,
    EVT_HNDL_CALC_DLG = 0x20014,
    EVT_HNDL_WFL_DLG = 0x20015,
    DEV_BACK = 0x20016,
    DEV_LEFT = 0x20017,
    DEV_BOTTOM = 0x20018,
    APPL_FUNC = 0x20020,
};

std::string keyEventToStr(int event);

// Key indices; bit i of a key mask stands for key index i.  The second level
// (suffix _B) is the first-level index + ZV_KEY_LEVEL_NUM.
enum KeyIdx : int {
    ZV_KEY_1 = 0,
    ZV_KEY_2,
    ZV_KEY_3,
    ZV_KEY_4,
    ZV_KEY_5,
    ZV_KEY_6,
    ZV_KEY_CTRL,
    ZV_KEY_ALT,
    ZV_KEY_SHIFT,
    ZV_KEY_ESC,
    ZV_KEY_FRONT,
    ZV_KEY_RIGHT,
    ZV_KEY_TOP,
    ZV_KEY_FIT,
    ZV_KEY_2D3D,
    ZV_KEY_PANEL,
    ZV_KEY_MENU,
    ZV_KEY_1_B,
    ZV_KEY_2_B,
    ZV_KEY_3_B,
    ZV_KEY_4_B,
    ZV_KEY_5_B,
    ZV_KEY_6_B,
    ZV_KEY_CTRL_B,
    ZV_KEY_ALT_B,
    ZV_KEY_SHIFT_B,
    ZV_KEY_ESC_B,
    ZV_KEY_FRONT_B,
    ZV_KEY_RIGHT_B,
    ZV_KEY_TOP_B,
    ZV_KEY_FIT_B,
    ZV_KEY_2D3D_B,
    ZV_KEY_PANEL_B,
    ZV_KEY_MENU_B,
    ZV_KEY_END,
};
constexpr int ZV_KEY_LEVEL_NUM = 17;

std::string keyIdxToStr(int keyIdx);

// Data-rate codes of SET/DTA_RAB_BAUD_RATE and SET/DTA_LCD_BAUD_RATE.
enum DataRateCode : int {
    DATA_RATE_9600 = 0,
    DATA_RATE_19200 = 1,
    DATA_RATE_38400 = 2,
    DATA_RATE_57600 = 3,
    DATA_RATE_76800 = 4,
    DATA_RATE_115200 = 5,
};
constexpr int DATA_RATE_CODE_NUM = 6;

// Bits per second of a data-rate code; -1 for a code outside the table.
int dataRateCodeToBaud(int code);
// The code of a data rate in bit/s; -1 for a rate the devices do not offer.
int baudToDataRateCode(int baud);

