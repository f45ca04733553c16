// The frame ids of the byte protocol: one row per id that has a name, each
// followed by the rows of the message types whose writer sends that id.
//
// Everything that depends on the list of frame ids is generated from this one
// table: the id enumerators (DevMsgId), the names that logs print, the byte
// count read after each id, the reader each id is dispatched to, the writer
// each message type is dispatched to and the types that pass during an
// update.
//
// Frame rows: FRAME(id, NAME, Name, Len, Reader, ReadBy)
//   NAME    the enumerator of DevMsgId
//   Name    the name that logs print ("DEV_SET_THRESH " ends with a blank)
//   Len     bytes read after the id: transceiver byte, data bytes, end byte;
//           0 for an id that is never read
//   Reader  the member that reads the rest of the frame; `none` when not read
//   ReadBy  which byte protocols read the id:
//           BYTE  both, with a reader of DevGenProt;
//           FULL  only DevZvProt, with a reader of its own; the plain byte
//                 protocol reads such a frame whole and drops it, so that its
//                 data bytes are never taken for frame ids;
//           NONE  neither (ids that only the daemon sends, or named only)
//
// Write rows: WRITE(NAME, Type, Writer, WriteBy, Gate)
//   NAME    the frame the writer sends; DEV_NO_FRAME for a message that is
//           answered on the daemon side without a frame
//   Type    the message type that writeMsg hands to the writer
//   Writer  the member that writes it; a virtual one of DevGenProt goes to
//           the protocol's own version
//   WriteBy BYTE: a writer of DevGenProt, used by both byte protocols;
//           FULL: a writer of DevZvProt only; the plain byte protocol has
//           nothing to do for the type and gives -1
//   Gate    UPDATE: the type goes out while a firmware, RAM or picture update
//           runs; GATED: it is held back then
//
// A type without a write row has no writer: writeMsg reports it unsupported.
#pragma once

// clang-format off
#define ZV_DEV_FRAME_TABLE(FRAME, WRITE) \
  FRAME(128, DEV_SET_DATA_RATE,     "DEV_SET_DATA_RATE",      0, none,               NONE) \
  WRITE(     DEV_SET_DATA_RATE,     SET_SEND_DELAY,    writeMsgSetSendDelay,    BYTE, GATED) \
  FRAME(129, DEV_GET_DATA_RATE,     "DEV_GET_DATA_RATE",      0, none,               NONE) \
  WRITE(     DEV_GET_DATA_RATE,     GET_SEND_DELAY,    writeMsgGetSendDelay,    BYTE, GATED) \
  FRAME(130, DEV_DTA_DATA_RATE,     "DEV_DTA_DATA_RATE",      4, readSendDelay,      BYTE) \
  FRAME(131, DEV_WHEEL_RIGHT,       "DEV_WHEEL_RIGHT",        2, readWheelRight,     BYTE) \
  WRITE(     DEV_WHEEL_RIGHT,       WHEEL_RIGHT,       writeMsgWheel,           BYTE, GATED) \
  FRAME(132, DEV_WHEEL_LEFT,        "DEV_WHEEL_LEFT",         2, readWheelLeft,      BYTE) \
  WRITE(     DEV_WHEEL_LEFT,        WHEEL_LEFT,        writeMsgWheel,           BYTE, GATED) \
  FRAME(133, DEV_DTA_PSD_DATA,      "DEV_DTA_PSD_DATA",      14, readPsdData,        BYTE) \
  FRAME(134, DEV_GET_PSD_DATA,      "DEV_GET_PSD_DATA",       0, none,               NONE) \
  WRITE(     DEV_GET_PSD_DATA,      GET_STD_DATA,      writeMsgGetStdData,      BYTE, GATED) \
  FRAME(135, DEV_DTA_PSD_LED_DATA,  "DEV_DTA_PSD_LED_DATA",  30, readPsdLedData,     BYTE) \
  FRAME(136, DEV_GET_PSD_LED_DATA,  "DEV_GET_PSD_LED_DATA",   0, none,               NONE) \
  WRITE(     DEV_GET_PSD_LED_DATA,  GET_RAW_DATA,      writeMsgGetRawData,      BYTE, GATED) \
  FRAME(139, DEV_DTA_KEY_DATA,      "DEV_DTA_KEY_DATA",       6, readKeyData,        FULL) \
  FRAME(141, DEV_END_BYTE,          "DEV_END_BYTE",           0, none,               NONE) \
  FRAME(142, DEV_SET_SENS,          "DEV_SET_SENS",           0, none,               NONE) \
  WRITE(     DEV_SET_SENS,          SET_SENS,          writeMsgSetSens,         BYTE, GATED) \
  FRAME(143, DEV_GET_SENS,          "DEV_GET_SENS",           0, none,               NONE) \
  WRITE(     DEV_GET_SENS,          GET_SENS,          writeMsgGetSens,         FULL, GATED) \
  FRAME(144, DEV_DTA_SENS,          "DEV_DTA_SENS",           3, readSens,           BYTE) \
  FRAME(145, DEV_DEC_SENS,          "DEV_DEC_SENS",           2, decSens,            FULL) \
  FRAME(146, DEV_INC_SENS,          "DEV_INC_SENS",           2, incSens,            FULL) \
  FRAME(149, DEV_SET_THRESH,        "DEV_SET_THRESH ",        0, none,               NONE) \
  WRITE(     DEV_SET_THRESH,        SET_NULL_RAD,      writeMsgSetNullRad,      BYTE, GATED) \
  FRAME(150, DEV_GET_THRESH,        "DEV_GET_THRESH",         0, none,               NONE) \
  WRITE(     DEV_GET_THRESH,        GET_NULL_RAD,      writeMsgGetNullRad,      FULL, GATED) \
  FRAME(151, DEV_DTA_THRESH,        "DEV_DTA_THRESH",         3, readThresh,         BYTE) \
  FRAME(152, DEV_DEC_THRESH,        "DEV_DEC_THRESH",         2, readDecThresh,      FULL) \
  FRAME(153, DEV_INC_THRESH,        "DEV_INC_THRESH",         2, readIncThresh,      FULL) \
  FRAME(154, DEV_DTA_LEDS_INIT,     "DEV_DTA_LEDS_INIT",     35, readLedsInit,       BYTE) \
  FRAME(155, DEV_SET_LEDS_INIT,     "DEV_SET_LEDS_INIT",      0, none,               NONE) \
  WRITE(     DEV_SET_LEDS_INIT,     SET_LEDS_EX,       writeMsgSetLedsEx,       BYTE, GATED) \
  WRITE(     DEV_SET_LEDS_INIT,     GET_LEDS_EX,       writeMsgGetLedsEx,       BYTE, GATED) \
  FRAME(156, DEV_SET_LEDS,          "DEV_SET_LEDS",           0, none,               NONE) \
  WRITE(     DEV_SET_LEDS,          SET_LEDS,          writeMsgSetLeds,         BYTE, GATED) \
  FRAME(157, DEV_GET_LEDS,          "DEV_GET_LEDS",           0, none,               NONE) \
  WRITE(     DEV_GET_LEDS,          GET_LEDS,          writeMsgGetLeds,         BYTE, GATED) \
  FRAME(158, DEV_DTA_LEDS,          "DEV_DTA_LEDS",           5, readLeds,           BYTE) \
  FRAME(159, DEV_DEC_LEDS,          "DEV_DEC_LEDS",           2, readDecLeds,        FULL) \
  FRAME(160, DEV_INC_LEDS,          "DEV_INC_LEDS",           2, readIncLeds,        FULL) \
  FRAME(163, DEV_SET_LED,           "DEV_SET_LED",            0, none,               NONE) \
  WRITE(     DEV_SET_LED,           SET_LED,           writeMsgSetLed,          BYTE, GATED) \
  FRAME(164, DEV_GET_LED,           "DEV_GET_LED",            0, none,               NONE) \
  WRITE(     DEV_GET_LED,           GET_LED,           writeMsgGetLed,          BYTE, GATED) \
  FRAME(165, DEV_DTA_LED,           "DEV_DTA_LED",            4, readLed,            BYTE) \
  FRAME(168, DEV_SET_DSPL_STRING,   "DEV_SET_DSPL_STRING",    0, none,               NONE) \
  WRITE(     DEV_SET_DSPL_STRING,   SET_DSPL_STRING,   writeMsgSetDsplString,   FULL, GATED) \
  FRAME(169, DEV_DTA_DSPL_STRING,   "DEV_DTA_DSPL_STRING",    4, readDsplString,     FULL) \
  FRAME(170, DEV_WRITE_RAM_PAGE,    "DEV_WRITE_RAM_PAGE",     0, none,               NONE) \
  WRITE(     DEV_WRITE_RAM_PAGE,    WRITE_RAM_PAGE,    writeMsgWriteRamPage,    FULL, UPDATE) \
  FRAME(171, DEV_DTA_RAM_PAGE,      "DEV_DTA_RAM_PAGE",       5, readRamPage,        FULL) \
  FRAME(172, DEV_SET_LCD_COLOR,     "DEV_SET_LCD_COLOR",      0, none,               NONE) \
  WRITE(     DEV_SET_LCD_COLOR,     SET_LCD_COLOR,     writeMsgSetLcdColor,     FULL, GATED) \
  FRAME(173, DEV_DTA_LCD_COLOR,     "DEV_DTA_LCD_COLOR",      5, readDtaLcdColor,    FULL) \
  FRAME(176, DEV_SET_LCD,           "DEV_SET_LCD",            0, none,               NONE) \
  WRITE(     DEV_SET_LCD,           SET_LCD,           writeMsgSetLcd,          FULL, GATED) \
  FRAME(177, DEV_GET_LCD,           "DEV_GET_LCD",            0, none,               NONE) \
  WRITE(     DEV_GET_LCD,           GET_LCD,           writeMsgGetLcd,          FULL, GATED) \
  FRAME(178, DEV_DTA_LCD,           "DEV_DTA_LCD",            3, readLcd,            FULL) \
  FRAME(179, DEV_DEC_LCD,           "DEV_DEC_LCD",            2, readDecLcd,         FULL) \
  FRAME(180, DEV_INC_LCD,           "DEV_INC_LCD",            2, readIncLcd,         FULL) \
  FRAME(183, DEV_GET_VERSION,       "DEV_GET_VERSION",        0, none,               NONE) \
  WRITE(     DEV_GET_VERSION,       GET_VERSIONS,      writeMsgGetVersions,     BYTE, GATED) \
  FRAME(184, DEV_DTA_VERSION,       "DEV_DTA_VERSION",        9, readVersions,       BYTE) \
  FRAME(185, DEV_SET_RAB_BAUDRATE,  "DEV_SET_RAB_BAUDRATE",   0, none,               NONE) \
  WRITE(     DEV_SET_RAB_BAUDRATE,  SET_RAB_BAUD_RATE, writeMsgSetBitmask,      BYTE, GATED) \
  FRAME(186, DEV_DTA_RAB_BAUDRATE,  "DEV_DTA_RAB_BAUDRATE",   3, readRabBaudRate,    BYTE) \
  FRAME(187, DEV_SET_LCD_BAUDRATE,  "DEV_SET_LCD_BAUDRATE",   0, none,               NONE) \
  WRITE(     DEV_SET_LCD_BAUDRATE,  SET_LCD_BAUD_RATE, writeMsgSetBitmask,      BYTE, GATED) \
  FRAME(188, DEV_DTA_LCD_BAUDRATE,  "DEV_DTA_LCD_BAUDRATE",   3, readLcdBaudRate,    FULL) \
  FRAME(197, DEV_DTA_ERROR,         "DEV_DTA_ERROR",          4, readError,          BYTE) \
  FRAME(200, DEV_SET_LANG,          "DEV_SET_LANG",           0, none,               NONE) \
  WRITE(     DEV_SET_LANG,          SET_LANG,          writeMsgSetLang,         FULL, GATED) \
  FRAME(201, DEV_DTA_LANG,          "DEV_DTA_LANG",           3, readLang,           FULL) \
  FRAME(202, DEV_SET_STATUS_FIELDS, "DEV_SET_STATUS_FIELDS",  0, none,               NONE) \
  WRITE(     DEV_SET_STATUS_FIELDS, SET_STATUS_FIELDS, writeMsgSetStatusFields, FULL, GATED) \
  FRAME(203, DEV_DTA_STATUS_FIELDS, "DEV_DTA_STATUS_FIELDS",  3, readStatusFields,   FULL) \
  FRAME(204, DEV_SET_DOM_FIELD,     "DEV_SET_DOM_FIELD",      0, none,               NONE) \
  WRITE(     DEV_SET_DOM_FIELD,     SET_DOM,           writeMsgSetDom,          BYTE, GATED) \
  FRAME(205, DEV_DTA_DOM_FIELD,     "DEV_DTA_DOM_FIELD",      3, readDom,            FULL) \
  FRAME(206, DEV_SET_2D_FIELD,      "DEV_SET_2D_FIELD",       0, none,               NONE) \
  WRITE(     DEV_SET_2D_FIELD,      SET_ROT,           writeMsgSetRot,          BYTE, GATED) \
  FRAME(207, DEV_DTA_2D_FIELD,      "DEV_DTA_2D_FIELD",       3, readRot,            FULL) \
  FRAME(208, DEV_SET_WHEEL_MODE,    "DEV_SET_WHEEL_MODE",     0, none,               NONE) \
  WRITE(     DEV_SET_WHEEL_MODE,    SET_WHEEL_MODE,    writeMsgSetWheelMode,    FULL, GATED) \
  FRAME(209, DEV_DTA_WHEEL_MODE,    "DEV_DTA_WHEEL_MODE",     3, readWheelMode,      FULL) \
  FRAME(210, DEV_SET_TIME_MODE,     "DEV_SET_TIME_MODE",      0, none,               NONE) \
  WRITE(     DEV_SET_TIME_MODE,     SET_TIME_MODE,     writeMsgSetTimeMode,     FULL, GATED) \
  FRAME(211, DEV_DTA_TIME_MODE,     "DEV_DTA_TIME_MODE",      3, readTimeMode,       FULL) \
  FRAME(212, DEV_SET_RH_MODE,       "DEV_SET_RH_MODE",        0, none,               NONE) \
  WRITE(     DEV_SET_RH_MODE,       SET_RH_MODE,       writeMsgSetRhMode,       FULL, GATED) \
  FRAME(213, DEV_DTA_RH_MODE,       "DEV_DTA_RH_MODE",        3, readRhMode,         FULL) \
  FRAME(214, DEV_SET_SHOW_PIC,      "DEV_SET_SHOW_PIC",       0, none,               NONE) \
  FRAME(215, DEV_DTA_SHOW_PIC,      "DEV_DTA_SHOW_PIC",       0, none,               NONE) \
  FRAME(226, DEV_SET_RESET_DEVICE,  "DEV_SET_RESET_DEVICE",   0, none,               NONE) \
  WRITE(     DEV_SET_RESET_DEVICE,  RESET_DEVICE,      writeMsgResetDevice,     BYTE, UPDATE) \
  FRAME(227, DEV_DTA_RESET_DEVICE,  "DEV_DTA_RESET_DEVICE",   2, readDtaResetDevice, BYTE) \
  FRAME(228, DEV_SET_LCD_BLOCKED,   "DEV_SET_LCD_BLOCKED",    0, none,               NONE) \
  WRITE(     DEV_SET_LCD_BLOCKED,   SET_LCD_BLOCKED,   writeMsgSetLcdBlocked,   FULL, GATED) \
  FRAME(229, DEV_DTA_LCD_BLOCKED,   "DEV_DTA_LCD_BLOCKED",    3, readDtaLcdBlocked,  FULL) \
  FRAME(232, DEV_SET_BL_MODE,       "DEV_SET_BL_MODE",        0, none,               NONE) \
  WRITE(     DEV_SET_BL_MODE,       SET_BL_MODE,       writeMsgSetBitmask,      BYTE, UPDATE) \
  FRAME(233, DEV_DTA_BL_MODE,       "DEV_DTA_BL_MODE",        3, readBlMode,         BYTE) \
  FRAME(234, DEV_SET_BL_SYNCH,      "DEV_SET_BL_SYNCH",       0, none,               NONE) \
  WRITE(     DEV_SET_BL_SYNCH,      SET_BL_SYNCH,      writeMsgSetBitmask,      BYTE, UPDATE) \
  FRAME(235, DEV_DTA_BL_SYNCH,      "DEV_DTA_BL_SYNCH",       3, readBlSynch,        BYTE) \
  FRAME(236, DEV_SET_BL_LINE,       "DEV_SET_BL_LINE",        0, none,               NONE) \
  WRITE(     DEV_SET_BL_LINE,       SET_BL_LINE,       writeMsgSetBlLine,       BYTE, UPDATE) \
  FRAME(237, DEV_DTA_BL_LINE,       "DEV_DTA_BL_LINE",        3, readBlLine,         BYTE) \
  WRITE(     DEV_NO_FRAME,          SET_STD_ZERO,      writeMsgSetStdZero,      BYTE, GATED)
// clang-format on

// A row kind that a generator does not use.
#define ZV_DEV_FRAME_SKIP(...)

// The bytes read after a frame id; 0 for an id that is never read.
constexpr int devFrameLen(int id) {
    switch (id) {
#define ZV_DEV_FRAME_LEN_CASE(id, NAME, Name, Len, Reader, ReadBy)                                 \
    case id: return Len;
        ZV_DEV_FRAME_TABLE(ZV_DEV_FRAME_LEN_CASE, ZV_DEV_FRAME_SKIP)
#undef ZV_DEV_FRAME_LEN_CASE
        default: return 0;
    }
}
