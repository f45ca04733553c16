// Name tables of type ids, result codes, events and keys; the reply relation;
// data-rate codes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "message_types.h"

namespace {

// Pins the lookups between numbers and names, the relation from a request to its reply type, and
// the data-rate codes. Tables of a value and its expected name are run through one lookup at a
// time, with the value printed on failure. Sweeps over the ids 0 to 198 add what the tables do not
// list. The second reply test finds a request's data type through its name, so it depends on
// msgTypeToStr being right.
struct IntName {
    int mValue;
    const char *mName;
};

TEST(MsgTypeToStr, NamesOfTheFamiliesAndSingles) {
    const IntName cases[] = {
        {0, "SET_STD_MODE"},
        {1, "GET_STD_MODE"},
        {2, "DTA_STD_MODE"},
        {6, "WHEEL_RIGHT"},
        {7, "WHEEL_LEFT"},
        {8, "SET_SENS"},
        {9, "GET_SENS"},
        {10, "DTA_SENS"},
        {11, "INC_SENS"},
        {12, "DEC_SENS"},
        {13, "SET_NULL_RAD"},
        {17, "DEC_NULL_RAD"},
        {21, "SET_X_TRA_SENS"},
        {38, "DTA_Z_ROT_SENS"},
        {42, "SET_STD_ZERO"},
        {43, "DTA_STD_ZERO"},
        {44, "GET_STD_DATA"},
        {45, "DTA_STD_DATA"},
        {47, "DTA_RAW_DATA"},
        {89, "DTA_Z_ROT_REV"},
        {93, "SET_RH_MODE"},
        {94, "DTA_RH_MODE"},
        {96, "DTA_DEV_NUM"},
        {103, "DTA_KEY_DATA"},
        {105, "GET_LED"},
        {111, "DEC_LEDS"},
        {112, "SET_LEDS_EX"},
        {114, "DTA_LEDS_EX"},
        {119, "DEC_LCD"},
        {124, "DTA_OK"},
        {125, "DTA_ERROR"},
        {129, "DTA_SERIAL_NO"},
        {130, "SET_DSPL_STRING"},
        {131, "DTA_DSPL_STRING"},
        {134, "SET_STATE"},
        {135, "DTA_STATE"},
        {139, "RESET_DEVICE"},
        {147, "DTA_PIC"},
        {148, "SET_DEV_PARS"},
        {152, "SET_DEF_DEV_PARS"},
        {161, "DTA_ADV_SENS"},
        {162, "SET_BAUD_RATE"},
        {166, "DTA_LCD_BAUD_RATE"},
        {168, "DTA_CFG_FILENAME"},
        {173, "STOP_DAEMON"},
        {174, "RELOAD_INI_FILE"},
        {176, "REMOVE_DEVICE"},
        {177, "EXEC_CMD"},
        {184, "DTA_BL_LINE"},
        {185, "DTA_RESET_DEVICE"},
        {187, "DTA_FMW_UPDT_STATE"},
        {188, "TRIGGER_FUNC"},
        {189, "MSG_TYPE_DONT_CARE"},
        {192, "DTA_STATUS_FIELDS"},
        {193, "WRITE_RAM_PAGE"},
        {195, "FUNC_TRIGGERED"},
        {196, "SET_DAEMON_PAR"},
        {197, "GET_DAEMON_PAR"},
        {198, "DTA_DAEMON_PAR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(msgTypeToStr(c.mValue), c.mName) << c.mValue;
}

TEST(MsgTypeToStr, IdsWithoutNameAndOutOfRange) {
    // Gaps inside the range, then values on both sides of it: 199 is the first id past the last
    // name. The extreme values would expose a table access without a check of both bounds.
    for (int id : {132, 133, 136, 137, 138, 175, 190, 199, 200, 1000, -1, -2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(msgTypeToStr(id), "MSG_TYPE_UNKNOWN") << id;
    }
}

TEST(MsgTypeToStr, EveryOtherIdHasAName) {
    // Counting notices a lost name without a full list. Together with the test above it fixes
    // exactly which ids have none.
    int named = 0;
    for (int id = 0; id <= 198; ++id) {
        if (msgTypeToStr(id) != "MSG_TYPE_UNKNOWN")
            ++named;
    }
    // 199 ids less 132, 133, 136, 137, 138, 175 and 190.
    EXPECT_EQ(named, 192);
}

TEST(MsgReplyType, RequestsAndTheirReplies) {
    // Several requests break the pattern of SET_ or GET_ answered by DTA_ with the same ending:
    // GET_DEF_DEV_PARS gets DTA_DEV_PARS, SAVE_DEV_PARS gets DTA_ERROR, and STOP_DAEMON is
    // answered by its own id. The sweep below works by names and does not reach these, so they
    // need their rows here.
    const int cases[][2] = {
        {SET_SENS, DTA_SENS},
        {GET_SENS, DTA_SENS},
        {SET_DAEMON_PAR, DTA_DAEMON_PAR},
        {GET_DAEMON_PAR, DTA_DAEMON_PAR},
        {GET_DEV_INFO, DTA_DEV_INFO},
        {GET_LED, DTA_LED},
        {SET_STD_ZERO, DTA_STD_ZERO},
        {SET_STATE, DTA_STATE},
        {SET_DEV_PARS, DTA_DEV_PARS},
        {GET_DEV_PARS, DTA_DEV_PARS},
        {GET_DEF_DEV_PARS, DTA_DEV_PARS},
        {SET_DEF_DEV_PARS, DTA_DEV_PARS},
        {LOAD_DEV_PARS, DTA_DEV_PARS},
        {SAVE_DEV_PARS, DTA_ERROR},
        {PRESS_KEY, DTA_OK},
        {REL_KEY, DTA_OK},
        {REMOVE_DEVICE, DTA_OK},
        {SET_MODE, DTA_OK},
        {EXEC_CMD, DTA_OK},
        {STOP_DAEMON, STOP_DAEMON},
        {RELOAD_INI_FILE, RELOAD_INI_FILE},
        {TRIGGER_FUNC, FUNC_TRIGGERED},
        {SET_DSPL_STRING, DTA_DSPL_STRING},
        {SET_BL_LINE, DTA_BL_LINE},
        {WRITE_RAM_PAGE, DTA_RAM_PAGE},
        {GET_FMW_UPDT_STATE, DTA_FMW_UPDT_STATE},
        // No reply: replies themselves, pushes, device reports, unknown ids.
        {DTA_OK, MSG_TYPE_NONE},
        {DTA_STD_DATA, MSG_TYPE_NONE},
        {WHEEL_LEFT, MSG_TYPE_NONE},
        {INC_SENS, MSG_TYPE_NONE},
        {DTA_KEY_DATA, MSG_TYPE_NONE},
        {132, MSG_TYPE_NONE},
        {-1, MSG_TYPE_NONE},
        {199, MSG_TYPE_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(msgReplyType(c[0]), c[1]) << msgTypeToStr(c[0]);
}

TEST(MsgReplyType, EverySetAndGetWithADataTypeIsAnsweredByIt) {
    for (int id = 0; id <= 198; ++id) {
        const std::string name = msgTypeToStr(id);
        // rfind with position 0 matches only at the start of the name. Ids without a name are
        // skipped here too, since theirs starts with MSG_.
        if (name.rfind("SET_", 0) != 0 && name.rfind("GET_", 0) != 0)
            continue;
        for (int other = 0; other <= 198; ++other) {
            // Both prefixes are four characters long, so substr(4) leaves the common ending:
            // SET_SENS gives SENS, and the loop finds DTA_SENS at id 10. A request without such a
            // partner, like SET_MODE, passes unchecked.
            if (msgTypeToStr(other) == "DTA_" + name.substr(4)) {
                EXPECT_EQ(msgReplyType(id), other) << name;
            }
        }
    }
}

TEST(ErrCodeToStr, TableAndOutside) {
    // 8 is the last code with a text; 9 and 10 lie behind the table, and the negative values
    // before it.
    const IntName cases[] = {
        {0, "OK"},
        {1, "WRONG_DEVICE_IDX"},
        {2, "FILE_IO_ERROR"},
        {3, "KEYSTROKE_ERROR"},
        {4, "APPL_NOT_FOUND"},
        {5, "WRONG_COMMAND"},
        {6, "UPDATE_ERROR"},
        {7, "OUT_OF_RANGE"},
        {8, "EXEC_CMD_ERROR"},
        {9, "ERR_CODE_UNKNOWN"},
        {10, "ERR_CODE_UNKNOWN"},
        {-1, "ERR_CODE_UNKNOWN"},
        {INT_MIN, "ERR_CODE_UNKNOWN"},
        {INT_MAX, "ERR_CODE_UNKNOWN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errCodeToStr(c.mValue), c.mName) << c.mValue;
}

TEST(KeyIdxToStr, TableAndOutside) {
    // Indices 0 to 16 are the first level and 17 to 33 the second. 34 still has a name as the end
    // mark, so the unknown ones start at 35.
    const IntName cases[] = {
        {0, "ZV_KEY_1"},        {5, "ZV_KEY_6"},
        {6, "ZV_KEY_CTRL"},     {9, "ZV_KEY_ESC"},
        {14, "ZV_KEY_2D3D"},    {16, "ZV_KEY_MENU"},
        {17, "ZV_KEY_1_B"},     {23, "ZV_KEY_CTRL_B"},
        {31, "ZV_KEY_2D3D_B"},  {33, "ZV_KEY_MENU_B"},
        {34, "ZV_KEY_END"},     {35, "ZV_KEY_UNKNOWN"},
        {-1, "ZV_KEY_UNKNOWN"}, {INT_MIN, "ZV_KEY_UNKNOWN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyIdxToStr(c.mValue), c.mName) << c.mValue;
}

TEST(KeyIdxToStr, SecondLevelIsFirstLevelWithSuffix) {
    // The same key lies 17 indices further on in the second level: 14 is ZV_KEY_2D3D, 31 is
    // ZV_KEY_2D3D_B.
    for (int i = 0; i < ZV_KEY_LEVEL_NUM; ++i)
        EXPECT_EQ(keyIdxToStr(i + ZV_KEY_LEVEL_NUM), keyIdxToStr(i) + "_B");
}

TEST(KeyEventToStr, NamedEvents) {
    // Of the negative values only -1 is an event. 0x20020 is the first application function, and
    // larger values share its name, up to INT_MAX.
    const IntName cases[] = {
        {-1, "NOTHING_CHANGED"},
        {0x20000, "BSC_SETTINGS_CHANGED"},
        {0x20001, "ADV_SETTINGS_CHANGED"},
        {0x20002, "DEV_PARS_CHANGED"},
        {0x20003, "DEV_ERR_UNKNOWN_COMMAND"},
        {0x20008, "DEV_ERR_BUF_OVERFLOW"},
        {0x20009, "DEV_FRONT"},
        {0x2000C, "DEV_FIT"},
        {0x2000D, "DEV_WHEEL_LEFT"},
        {0x2000E, "DEV_WHEEL_RIGHT"},
        {0x2000F, "EVT_HNDL_SENS_DLG"},
        {0x20012, "EVT_HNDL_LEDS_DLG"},
        {0x20013, "EVT_APPL_IN_FRGRND"},
        {0x20015, "EVT_HNDL_WFL_DLG"},
        {0x20016, "DEV_BACK"},
        {0x20017, "DEV_LEFT"},
        {0x20018, "DEV_BOTTOM"},
        {0x20020, "APPL_FUNC"},
        {0x20021, "APPL_FUNC"},
        {INT_MAX, "APPL_FUNC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyEventToStr(c.mValue), c.mName) << c.mValue;
}

TEST(KeyEventToStr, EverythingElseIsAKeyMask) {
    const std::string p = "pressed keys: ";
    // No key pressed still prints all 32 digits.
    EXPECT_EQ(keyEventToStr(0), p + std::string(32, '0'));
    EXPECT_EQ(keyEventToStr(5), p + std::string(29, '0') + "101");
    EXPECT_EQ(keyEventToStr(3), p + std::string(30, '0') + "11");
    // Negative values other than -1 are masks: -2 has all bits set except bit 0.
    EXPECT_EQ(keyEventToStr(-2), p + std::string(31, '1') + "0");
    EXPECT_EQ(keyEventToStr(INT_MIN), p + "1" + std::string(31, '0'));
    // The unused codes between the last event and the application functions.
    EXPECT_EQ(keyEventToStr(0x2001F),
              p + std::string(14, '0') + "1" + std::string(12, '0') + "11111");
    // The first code behind DEV_BOTTOM. It prints as bit 17, twelve zeros, then 11001 for 0x19.
    EXPECT_EQ(keyEventToStr(0x20019),
              p + std::string(14, '0') + "1" + std::string(12, '0') + "11001");
    // One below the first event code 0x20000: bits 0 to 16 set, which is all 17 keys of the first
    // level.
    EXPECT_EQ(keyEventToStr(0x1FFFF), p + std::string(15, '0') + std::string(17, '1'));
}

TEST(DataRateCodes, TableAndOutside) {
    // The position in this array is the code, so the loop can check both directions with one
    // table: code 1 is 19200 baud, and 19200 baud is code 1.
    const int rates[] = {9600, 19200, 38400, 57600, 76800, 115200};
    for (int code = 0; code < 6; ++code) {
        EXPECT_EQ(dataRateCodeToBaud(code), rates[code]);
        EXPECT_EQ(baudToDataRateCode(rates[code]), code);
    }
    EXPECT_EQ(dataRateCodeToBaud(6), -1);
    EXPECT_EQ(dataRateCodeToBaud(-1), -1);
    // An unsupported rate gives -1, the same result as an unknown code in the other direction.
    EXPECT_EQ(baudToDataRateCode(4800), -1);
    // Ties the named constant to the last position in the array above.
    EXPECT_EQ(DATA_RATE_115200, 5);
}

}  // namespace
