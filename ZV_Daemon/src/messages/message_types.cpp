/*
 * Turns the protocol's integer codes into log text, reply types and baud rates by indexing fixed
 * tables. Message names and reply types both come from the rows of ZV_MESSAGE_TABLE, so a new row
 * there reaches both lookups without a change here. The other tables are written by hand and must
 * keep the order of their enums, since the code, or its offset from the first code, is the index.
 * Codes outside a table yield a fallback text, MSG_TYPE_NONE or -1.
 */
#include "message_types.h"

#include <array>
#include <cstdint>

#include "util.h"

namespace {

// Names of all type ids 0..198, built once from the message table.
struct TypeTables {
    // Ids without a row stay null here, which msgTypeToStr has to test for.
    std::array<const char *, MSG_TYPE_MAX + 1> mNames{};
    std::array<int, MSG_TYPE_MAX + 1> mReplies{};

    TypeTables() {
        // Must precede the rows: a zero left in place would read as SET_STD_MODE, not as "no
        // reply".
        mReplies.fill(MSG_TYPE_NONE);
// Row 8, for example, sets mNames[8] to "SET_SENS" and mReplies[8] to DTA_SENS (10).
#define ZV_MSG_TYPE_ROW(id, NAME, Cls, Base, Kind, Reply)                                          \
    mNames[id] = #NAME;                                                                            \
    mReplies[id] = Reply;
        ZV_MESSAGE_TABLE(ZV_MSG_TYPE_ROW)
#undef ZV_MSG_TYPE_ROW
        mNames[MSG_TYPE_DONT_CARE] = "MSG_TYPE_DONT_CARE";
    }
};

const TypeTables &typeTables() {
    // Built on the first call; C++ makes this initialization thread-safe.
    static const TypeTables tables;
    return tables;
}

// No assertion ties this list to ErrCode, so extend it together with the bound in errCodeToStr.
constexpr const char *ERR_NAMES[] = {
    "OK",
    "WRONG_DEVICE_IDX",
    "FILE_IO_ERROR",
    "KEYSTROKE_ERROR",
    "APPL_NOT_FOUND",
    "WRONG_COMMAND",
    "UPDATE_ERROR",
    "OUT_OF_RANGE",
    "EXEC_CMD_ERROR",
};

// Names of the events 0x20000 .. 0x20018, in code order.
constexpr const char *EVENT_NAMES[] = {
    "BSC_SETTINGS_CHANGED",
    "ADV_SETTINGS_CHANGED",
    "DEV_PARS_CHANGED",
    "DEV_ERR_UNKNOWN_COMMAND",
    "DEV_ERR_INVALID_VALUE",
    "DEV_ERR_PARSE_ERROR",
    "DEV_ERR_INTERNAL_ERROR",
    "DEV_ERR_INVALID_ID",
    "DEV_ERR_BUF_OVERFLOW",
    "DEV_FRONT",
    "DEV_RIGHT",
    "DEV_TOP",
    "DEV_FIT",
    "DEV_WHEEL_LEFT",
    "DEV_WHEEL_RIGHT",
    "EVT_HNDL_SENS_DLG",
    "EVT_HNDL_THRESH_DLG",
    "EVT_HNDL_LCD_DLG",
    "EVT_HNDL_LEDS_DLG",
    "EVT_APPL_IN_FRGRND",
    "EVT_HNDL_CALC_DLG",
    "EVT_HNDL_WFL_DLG",
    "DEV_BACK",
    "DEV_LEFT",
    "DEV_BOTTOM",
};
// Checks the count only (0x18 + 1 = 25); swapped names would still compile.
static_assert(sizeof(EVENT_NAMES) / sizeof(EVENT_NAMES[0]) ==
              DEV_BOTTOM - BSC_SETTINGS_CHANGED + 1);

constexpr const char *KEY_NAMES[] = {
    "ZV_KEY_1",       "ZV_KEY_2",      "ZV_KEY_3",       "ZV_KEY_4",       "ZV_KEY_5",
    "ZV_KEY_6",       "ZV_KEY_CTRL",   "ZV_KEY_ALT",     "ZV_KEY_SHIFT",   "ZV_KEY_ESC",
    "ZV_KEY_FRONT",   "ZV_KEY_RIGHT",  "ZV_KEY_TOP",     "ZV_KEY_FIT",     "ZV_KEY_2D3D",
    "ZV_KEY_PANEL",   "ZV_KEY_MENU",   "ZV_KEY_1_B",     "ZV_KEY_2_B",     "ZV_KEY_3_B",
    "ZV_KEY_4_B",     "ZV_KEY_5_B",    "ZV_KEY_6_B",     "ZV_KEY_CTRL_B",  "ZV_KEY_ALT_B",
    "ZV_KEY_SHIFT_B", "ZV_KEY_ESC_B",  "ZV_KEY_FRONT_B", "ZV_KEY_RIGHT_B", "ZV_KEY_TOP_B",
    "ZV_KEY_FIT_B",   "ZV_KEY_2D3D_B", "ZV_KEY_PANEL_B", "ZV_KEY_MENU_B",  "ZV_KEY_END",
};
static_assert(sizeof(KEY_NAMES) / sizeof(KEY_NAMES[0]) == ZV_KEY_END + 1);

constexpr int DATA_RATES[DATA_RATE_CODE_NUM] = {9600, 19200, 38400, 57600, 76800, 115200};

}  // namespace

std::string msgTypeToStr(int type) {
    // Compared unsigned so that negative ids fall outside the table.
    const auto u = static_cast<unsigned>(type);
    if (u <= MSG_TYPE_MAX) {
        const char *name = typeTables().mNames[u];
        if (name != nullptr)
            return name;
    }
    return "MSG_TYPE_UNKNOWN";
}

int msgReplyType(int type) {
    const auto u = static_cast<unsigned>(type);
    return u <= MSG_TYPE_MAX ? typeTables().mReplies[u] : MSG_TYPE_NONE;
}

// Codes 9, 11 and 12 lie past the table and give "ERR_CODE_UNKNOWN".
std::string errCodeToStr(int errCode) {
    const auto u = static_cast<unsigned>(errCode);
    return u <= EXEC_CMD_ERROR ? ERR_NAMES[u] : "ERR_CODE_UNKNOWN";
}

std::string keyEventToStr(int event) {
    if (event > 0x2001F)
        return "APPL_FUNC";
    // Tested before the fallback, which would otherwise print -1 as a key mask.
    if (event == NOTHING_CHANGED)
        return "NOTHING_CHANGED";
    // DEV_FIT, 0x2000C, gives index 12. Masks of first-level keys use bits 0 to 16 and so stay
    // below this range.
    if (event >= BSC_SETTINGS_CHANGED && event <= DEV_BOTTOM)
        return EVENT_NAMES[event - BSC_SETTINGS_CHANGED];
    return "pressed keys: " + Util::getBitString(static_cast<std::int32_t>(event));
}

std::string keyIdxToStr(int keyIdx) {
    const auto u = static_cast<unsigned>(keyIdx);
    return u <= ZV_KEY_END ? KEY_NAMES[u] : "ZV_KEY_UNKNOWN";
}

int dataRateCodeToBaud(int code) {
    const auto u = static_cast<unsigned>(code);
    return u < DATA_RATE_CODE_NUM ? DATA_RATES[u] : -1;
}

// Inverse of dataRateCodeToBaud; only exact rates match, so 57600 gives 3 and 57601 gives -1.
int baudToDataRateCode(int baud) {
    for (int code = 0; code < DATA_RATE_CODE_NUM; ++code) {
        if (DATA_RATES[code] == baud)
            return code;
    }
    return -1;
}

