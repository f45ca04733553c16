// The catalogue of message types: one row per type id that has a class.
//
// Everything that depends on the list of messages is generated from this one
// table: the type-id enumerators, the names that logs print, the class
// declarations of the plain classes, the reply type a requester waits for and
// the factory that builds a message from a received type id.
//
// Columns: X(id, NAME, Class, Base, Kind, Reply)
//   Base   the class the message class derives from
//   Kind   GEN: the class adds nothing to its base but its type id and is
//               generated from this row;
//          OWN: the class has a body or text form of its own and is written
//               out in message_classes.h
//   Reply  the type a requester waits for; MSG_TYPE_NONE when no reply comes.
//          EXEC_CMD is answered with DTA_OK and its result in mErrCode, as
//          the daemon's command handling answers it.
//
// Ids without a row: 132, 133, 136, 137, 138, 175, 189 (MSG_TYPE_DONT_CARE, a
// wanted type only) and 190 (MSG_TYPE_NONE).
#pragma once

// clang-format off
#define ZV_MESSAGE_TABLE(X) \
  X(  0, SET_STD_MODE,        MsgSetStdMode,       MsgBitmask,     GEN, DTA_STD_MODE) \
  X(  1, GET_STD_MODE,        MsgGetStdMode,       Message,        GEN, DTA_STD_MODE) \
  X(  2, DTA_STD_MODE,        MsgDtaStdMode,       MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(  3, SET_CMPR_MODE,       MsgSetCmprMode,      MsgBitmask,     GEN, DTA_CMPR_MODE) \
  X(  4, GET_CMPR_MODE,       MsgGetCmprMode,      Message,        GEN, DTA_CMPR_MODE) \
  X(  5, DTA_CMPR_MODE,       MsgDtaCmprMode,      MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(  6, WHEEL_RIGHT,         MsgWheelRight,       Message,        GEN, MSG_TYPE_NONE) \
  X(  7, WHEEL_LEFT,          MsgWheelLeft,        Message,        GEN, MSG_TYPE_NONE) \
  X(  8, SET_SENS,            MsgSetSens,          MsgTwoInts,     GEN, DTA_SENS) \
  X(  9, GET_SENS,            MsgGetSens,          Message,        GEN, DTA_SENS) \
  X( 10, DTA_SENS,            MsgDtaSens,          MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X( 11, INC_SENS,            MsgIncSens,          Message,        GEN, MSG_TYPE_NONE) \
  X( 12, DEC_SENS,            MsgDecSens,          Message,        GEN, MSG_TYPE_NONE) \
  X( 13, SET_NULL_RAD,        MsgSetNullRad,       MsgInt,         GEN, DTA_NULL_RAD) \
  X( 14, GET_NULL_RAD,        MsgGetNullRad,       Message,        GEN, DTA_NULL_RAD) \
  X( 15, DTA_NULL_RAD,        MsgDtaNullRad,       MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 16, INC_NULL_RAD,        MsgIncNullRad,       Message,        GEN, MSG_TYPE_NONE) \
  X( 17, DEC_NULL_RAD,        MsgDecNullRad,       Message,        GEN, MSG_TYPE_NONE) \
  X( 18, SET_MENU_ENTER_KEY,  MsgSetMenuEnterKey,  MsgTwoInts,     GEN, DTA_MENU_ENTER_KEY) \
  X( 19, GET_MENU_ENTER_KEY,  MsgGetMenuEnterKey,  Message,        GEN, DTA_MENU_ENTER_KEY) \
  X( 20, DTA_MENU_ENTER_KEY,  MsgDtaMenuEnterKey,  MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X( 21, SET_X_TRA_SENS,      MsgSetXTraSens,      MsgInt,         GEN, DTA_X_TRA_SENS) \
  X( 22, GET_X_TRA_SENS,      MsgGetXTraSens,      Message,        GEN, DTA_X_TRA_SENS) \
  X( 23, DTA_X_TRA_SENS,      MsgDtaXTraSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 24, SET_Y_TRA_SENS,      MsgSetYTraSens,      MsgInt,         GEN, DTA_Y_TRA_SENS) \
  X( 25, GET_Y_TRA_SENS,      MsgGetYTraSens,      Message,        GEN, DTA_Y_TRA_SENS) \
  X( 26, DTA_Y_TRA_SENS,      MsgDtaYTraSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 27, SET_Z_TRA_SENS,      MsgSetZTraSens,      MsgInt,         GEN, DTA_Z_TRA_SENS) \
  X( 28, GET_Z_TRA_SENS,      MsgGetZTraSens,      Message,        GEN, DTA_Z_TRA_SENS) \
  X( 29, DTA_Z_TRA_SENS,      MsgDtaZTraSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 30, SET_X_ROT_SENS,      MsgSetXRotSens,      MsgInt,         GEN, DTA_X_ROT_SENS) \
  X( 31, GET_X_ROT_SENS,      MsgGetXRotSens,      Message,        GEN, DTA_X_ROT_SENS) \
  X( 32, DTA_X_ROT_SENS,      MsgDtaXRotSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 33, SET_Y_ROT_SENS,      MsgSetYRotSens,      MsgInt,         GEN, DTA_Y_ROT_SENS) \
  X( 34, GET_Y_ROT_SENS,      MsgGetYRotSens,      Message,        GEN, DTA_Y_ROT_SENS) \
  X( 35, DTA_Y_ROT_SENS,      MsgDtaYRotSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 36, SET_Z_ROT_SENS,      MsgSetZRotSens,      MsgInt,         GEN, DTA_Z_ROT_SENS) \
  X( 37, GET_Z_ROT_SENS,      MsgGetZRotSens,      Message,        GEN, DTA_Z_ROT_SENS) \
  X( 38, DTA_Z_ROT_SENS,      MsgDtaZRotSens,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X( 39, SET_SEND_DELAY,      MsgSetSendDelay,     MsgTwoInts,     GEN, DTA_SEND_DELAY) \
  X( 40, GET_SEND_DELAY,      MsgGetSendDelay,     Message,        GEN, DTA_SEND_DELAY) \
  X( 41, DTA_SEND_DELAY,      MsgDtaSendDelay,     MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X( 42, SET_STD_ZERO,        MsgSetStdZero,       Message,        GEN, DTA_STD_ZERO) \
  X( 43, DTA_STD_ZERO,        MsgDtaStdZero,       Message,        GEN, MSG_TYPE_NONE) \
  X( 44, GET_STD_DATA,        MsgGetStdData,       Message,        GEN, DTA_STD_DATA) \
  X( 45, DTA_STD_DATA,        MsgDtaStdData,       Message,        OWN, MSG_TYPE_NONE) \
  X( 46, GET_RAW_DATA,        MsgGetRawData,       Message,        GEN, DTA_RAW_DATA) \
  X( 47, DTA_RAW_DATA,        MsgDtaRawData,       Message,        OWN, MSG_TYPE_NONE) \
  X( 48, SET_TRA,             MsgSetTra,           MsgBool,        GEN, DTA_TRA) \
  X( 49, GET_TRA,             MsgGetTra,           Message,        GEN, DTA_TRA) \
  X( 50, DTA_TRA,             MsgDtaTra,           MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 51, SET_X_TRA,           MsgSetXTra,          MsgBool,        GEN, DTA_X_TRA) \
  X( 52, GET_X_TRA,           MsgGetXTra,          Message,        GEN, DTA_X_TRA) \
  X( 53, DTA_X_TRA,           MsgDtaXTra,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 54, SET_Y_TRA,           MsgSetYTra,          MsgBool,        GEN, DTA_Y_TRA) \
  X( 55, GET_Y_TRA,           MsgGetYTra,          Message,        GEN, DTA_Y_TRA) \
  X( 56, DTA_Y_TRA,           MsgDtaYTra,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 57, SET_Z_TRA,           MsgSetZTra,          MsgBool,        GEN, DTA_Z_TRA) \
  X( 58, GET_Z_TRA,           MsgGetZTra,          Message,        GEN, DTA_Z_TRA) \
  X( 59, DTA_Z_TRA,           MsgDtaZTra,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 60, SET_X_TRA_REV,       MsgSetXTraRev,       MsgBool,        GEN, DTA_X_TRA_REV) \
  X( 61, GET_X_TRA_REV,       MsgGetXTraRev,       Message,        GEN, DTA_X_TRA_REV) \
  X( 62, DTA_X_TRA_REV,       MsgDtaXTraRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 63, SET_Y_TRA_REV,       MsgSetYTraRev,       MsgBool,        GEN, DTA_Y_TRA_REV) \
  X( 64, GET_Y_TRA_REV,       MsgGetYTraRev,       Message,        GEN, DTA_Y_TRA_REV) \
  X( 65, DTA_Y_TRA_REV,       MsgDtaYTraRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 66, SET_Z_TRA_REV,       MsgSetZTraRev,       MsgBool,        GEN, DTA_Z_TRA_REV) \
  X( 67, GET_Z_TRA_REV,       MsgGetZTraRev,       Message,        GEN, DTA_Z_TRA_REV) \
  X( 68, DTA_Z_TRA_REV,       MsgDtaZTraRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 69, SET_ROT,             MsgSetRot,           MsgBool,        GEN, DTA_ROT) \
  X( 70, GET_ROT,             MsgGetRot,           Message,        GEN, DTA_ROT) \
  X( 71, DTA_ROT,             MsgDtaRot,           MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 72, SET_X_ROT,           MsgSetXRot,          MsgBool,        GEN, DTA_X_ROT) \
  X( 73, GET_X_ROT,           MsgGetXRot,          Message,        GEN, DTA_X_ROT) \
  X( 74, DTA_X_ROT,           MsgDtaXRot,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 75, SET_Y_ROT,           MsgSetYRot,          MsgBool,        GEN, DTA_Y_ROT) \
  X( 76, GET_Y_ROT,           MsgGetYRot,          Message,        GEN, DTA_Y_ROT) \
  X( 77, DTA_Y_ROT,           MsgDtaYRot,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 78, SET_Z_ROT,           MsgSetZRot,          MsgBool,        GEN, DTA_Z_ROT) \
  X( 79, GET_Z_ROT,           MsgGetZRot,          Message,        GEN, DTA_Z_ROT) \
  X( 80, DTA_Z_ROT,           MsgDtaZRot,          MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 81, SET_X_ROT_REV,       MsgSetXRotRev,       MsgBool,        GEN, DTA_X_ROT_REV) \
  X( 82, GET_X_ROT_REV,       MsgGetXRotRev,       Message,        GEN, DTA_X_ROT_REV) \
  X( 83, DTA_X_ROT_REV,       MsgDtaXRotRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 84, SET_Y_ROT_REV,       MsgSetYRotRev,       MsgBool,        GEN, DTA_Y_ROT_REV) \
  X( 85, GET_Y_ROT_REV,       MsgGetYRotRev,       Message,        GEN, DTA_Y_ROT_REV) \
  X( 86, DTA_Y_ROT_REV,       MsgDtaYRotRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 87, SET_Z_ROT_REV,       MsgSetZRotRev,       MsgBool,        GEN, DTA_Z_ROT_REV) \
  X( 88, GET_Z_ROT_REV,       MsgGetZRotRev,       Message,        GEN, DTA_Z_ROT_REV) \
  X( 89, DTA_Z_ROT_REV,       MsgDtaZRotRev,       MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 90, SET_DOM,             MsgSetDom,           MsgBool,        GEN, DTA_DOM) \
  X( 91, GET_DOM,             MsgGetDom,           Message,        GEN, DTA_DOM) \
  X( 92, DTA_DOM,             MsgDtaDom,           MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 93, SET_RH_MODE,         MsgSetRhMode,        MsgBool,        GEN, DTA_RH_MODE) \
  X( 94, DTA_RH_MODE,         MsgDtaRhMode,        MsgBool,        GEN, MSG_TYPE_NONE) \
  X( 95, GET_DEV_NUM,         MsgGetDevNum,        Message,        GEN, DTA_DEV_NUM) \
  X( 96, DTA_DEV_NUM,         MsgDtaDevNum,        MsgThreeInts,   GEN, MSG_TYPE_NONE) \
  X( 97, GET_DEV_INFO,        MsgGetDevInfo,       Message,        GEN, DTA_DEV_INFO) \
  X( 98, DTA_DEV_INFO,        MsgDtaDevInfo,       Message,        OWN, MSG_TYPE_NONE) \
  X( 99, GET_DMN_VRSN,        MsgGetDmnVrsn,       Message,        GEN, DTA_DMN_VRSN) \
  X(100, DTA_DMN_VRSN,        MsgDtaDmnVrsn,       Message,        OWN, MSG_TYPE_NONE) \
  X(101, GET_FG_APPL,         MsgGetFgAppl,        Message,        GEN, DTA_FG_APPL) \
  X(102, DTA_FG_APPL,         MsgDtaFgAppl,        Message,        OWN, MSG_TYPE_NONE) \
  X(103, DTA_KEY_DATA,        MsgDtaKeyData,       MsgInt,         OWN, MSG_TYPE_NONE) \
  X(104, SET_LED,             MsgSetLed,           MsgTwoInts,     GEN, DTA_LED) \
  X(105, GET_LED,             MsgGetLed,           MsgInt,         GEN, DTA_LED) \
  X(106, DTA_LED,             MsgDtaLed,           MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(107, SET_LEDS,            MsgSetLeds,          MsgThreeInts,   GEN, DTA_LEDS) \
  X(108, GET_LEDS,            MsgGetLeds,          Message,        GEN, DTA_LEDS) \
  X(109, DTA_LEDS,            MsgDtaLeds,          MsgThreeInts,   GEN, MSG_TYPE_NONE) \
  X(110, INC_LEDS,            MsgIncLeds,          Message,        GEN, MSG_TYPE_NONE) \
  X(111, DEC_LEDS,            MsgDecLeds,          Message,        GEN, MSG_TYPE_NONE) \
  X(112, SET_LEDS_EX,         MsgSetLedsEx,        Message,        OWN, DTA_LEDS_EX) \
  X(113, GET_LEDS_EX,         MsgGetLedsEx,        Message,        GEN, DTA_LEDS_EX) \
  X(114, DTA_LEDS_EX,         MsgDtaLedsEx,        MsgSetLedsEx,   GEN, MSG_TYPE_NONE) \
  X(115, SET_LCD,             MsgSetLcd,           MsgInt,         GEN, DTA_LCD) \
  X(116, GET_LCD,             MsgGetLcd,           Message,        GEN, DTA_LCD) \
  X(117, DTA_LCD,             MsgDtaLcd,           MsgInt,         GEN, MSG_TYPE_NONE) \
  X(118, INC_LCD,             MsgIncLcd,           Message,        GEN, MSG_TYPE_NONE) \
  X(119, DEC_LCD,             MsgDecLcd,           Message,        GEN, MSG_TYPE_NONE) \
  X(120, SET_LCD_COLOR,       MsgSetLcdColor,      MsgThreeInts,   GEN, DTA_LCD_COLOR) \
  X(121, DTA_LCD_COLOR,       MsgDtaLcdColor,      MsgThreeInts,   GEN, MSG_TYPE_NONE) \
  X(122, SET_LCD_BLOCKED,     MsgSetLcdBlocked,    MsgBool,        GEN, DTA_LCD_BLOCKED) \
  X(123, DTA_LCD_BLOCKED,     MsgDtaLcdBlocked,    MsgBool,        GEN, MSG_TYPE_NONE) \
  X(124, DTA_OK,              MsgDtaOk,            MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(125, DTA_ERROR,           MsgDtaError,         MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(126, GET_VERSIONS,        MsgGetVersions,      Message,        GEN, DTA_VERSIONS) \
  X(127, DTA_VERSIONS,        MsgDtaVersions,      Message,        OWN, MSG_TYPE_NONE) \
  X(128, GET_SERIAL_NO,       MsgGetSerialNo,      Message,        GEN, DTA_SERIAL_NO) \
  X(129, DTA_SERIAL_NO,       MsgDtaSerialNo,      MsgCharBuf,     GEN, MSG_TYPE_NONE) \
  X(130, SET_DSPL_STRING,     MsgSetDsplString,    Message,        OWN, DTA_DSPL_STRING) \
  X(131, DTA_DSPL_STRING,     MsgDtaDsplString,    MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(134, SET_STATE,           MsgSetState,         MsgSetDtaState, GEN, DTA_STATE) \
  X(135, DTA_STATE,           MsgDtaState,         MsgSetDtaState, GEN, MSG_TYPE_NONE) \
  X(139, RESET_DEVICE,        MsgResetDevice,      Message,        GEN, DTA_RESET_DEVICE) \
  X(140, SET_LANG,            MsgSetLang,          MsgInt,         GEN, DTA_LANG) \
  X(141, DTA_LANG,            MsgDtaLang,          MsgInt,         GEN, MSG_TYPE_NONE) \
  X(142, SET_WHEEL_MODE,      MsgSetWheelMode,     MsgInt,         GEN, DTA_WHEEL_MODE) \
  X(143, DTA_WHEEL_MODE,      MsgDtaWheelMode,     MsgInt,         GEN, MSG_TYPE_NONE) \
  X(144, SET_TIME_MODE,       MsgSetTimeMode,      MsgInt,         GEN, DTA_TIME_MODE) \
  X(145, DTA_TIME_MODE,       MsgDtaTimeMode,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X(146, SET_PIC,             MsgSetPic,           MsgInt,         GEN, DTA_PIC) \
  X(147, DTA_PIC,             MsgDtaPic,           MsgInt,         GEN, MSG_TYPE_NONE) \
  X(148, SET_DEV_PARS,        MsgSetDevPars,       Message,        OWN, DTA_DEV_PARS) \
  X(149, GET_DEV_PARS,        MsgGetDevPars,       Message,        GEN, DTA_DEV_PARS) \
  X(150, GET_DEF_DEV_PARS,    MsgGetDefDevPars,    Message,        GEN, DTA_DEV_PARS) \
  X(151, DTA_DEV_PARS,        MsgDtaDevPars,       Message,        OWN, MSG_TYPE_NONE) \
  X(152, SET_DEF_DEV_PARS,    MsgSetDefDevPars,    Message,        GEN, DTA_DEV_PARS) \
  X(153, SET_BS_DEV_PARS,     MsgSetBsDevPars,     Message,        OWN, DTA_BS_DEV_PARS) \
  X(154, GET_BS_DEV_PARS,     MsgGetBsDevPars,     Message,        GEN, DTA_BS_DEV_PARS) \
  X(155, DTA_BS_DEV_PARS,     MsgDtaBsDevPars,     Message,        OWN, MSG_TYPE_NONE) \
  X(156, SET_AS_DEV_PARS,     MsgSetAsDevPars,     Message,        OWN, DTA_AS_DEV_PARS) \
  X(157, GET_AS_DEV_PARS,     MsgGetAsDevPars,     Message,        GEN, DTA_AS_DEV_PARS) \
  X(158, DTA_AS_DEV_PARS,     MsgDtaAsDevPars,     Message,        OWN, MSG_TYPE_NONE) \
  X(159, SET_ADV_SENS,        MsgSetAdvSens,       Message,        OWN, DTA_ADV_SENS) \
  X(160, GET_ADV_SENS,        MsgGetAdvSens,       Message,        GEN, DTA_ADV_SENS) \
  X(161, DTA_ADV_SENS,        MsgDtaAdvSens,       Message,        OWN, MSG_TYPE_NONE) \
  X(162, SET_BAUD_RATE,       MsgSetBaudRate,      MsgInt,         GEN, MSG_TYPE_NONE) \
  X(163, SET_RAB_BAUD_RATE,   MsgSetRabBaudRate,   MsgBitmask,     GEN, DTA_RAB_BAUD_RATE) \
  X(164, DTA_RAB_BAUD_RATE,   MsgDtaRabBaudRate,   MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(165, SET_LCD_BAUD_RATE,   MsgSetLcdBaudRate,   MsgBitmask,     GEN, DTA_LCD_BAUD_RATE) \
  X(166, DTA_LCD_BAUD_RATE,   MsgDtaLcdBaudRate,   MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(167, GET_CFG_FILENAME,    MsgGetCfgFilename,   Message,        GEN, DTA_CFG_FILENAME) \
  X(168, DTA_CFG_FILENAME,    MsgDtaCfgFilename,   MsgCharBuf,     GEN, MSG_TYPE_NONE) \
  X(169, SAVE_DEV_PARS,       MsgSaveDevPars,      MsgCharBuf,     GEN, DTA_ERROR) \
  X(170, LOAD_DEV_PARS,       MsgLoadDevPars,      MsgCharBuf,     GEN, DTA_DEV_PARS) \
  X(171, PRESS_KEY,           MsgPressKey,         MsgInt,         GEN, DTA_OK) \
  X(172, REL_KEY,             MsgRelKey,           MsgInt,         GEN, DTA_OK) \
  X(173, STOP_DAEMON,         MsgStopDaemon,       Message,        GEN, STOP_DAEMON) \
  X(174, RELOAD_INI_FILE,     MsgReloadIniFile,    Message,        GEN, RELOAD_INI_FILE) \
  X(176, REMOVE_DEVICE,       MsgRemoveDevice,     Message,        GEN, DTA_OK) \
  X(177, EXEC_CMD,            MsgExecCmd,          MsgCharBuf,     GEN, DTA_OK) \
  X(178, SET_MODE,            MsgSetMode,          MsgInt,         GEN, DTA_OK) \
  X(179, SET_BL_MODE,         MsgSetBlMode,        MsgBitmask,     GEN, DTA_BL_MODE) \
  X(180, DTA_BL_MODE,         MsgDtaBlMode,        MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(181, SET_BL_SYNCH,        MsgSetBlSynch,       MsgBitmask,     GEN, DTA_BL_SYNCH) \
  X(182, DTA_BL_SYNCH,        MsgDtaBlSynch,       MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(183, SET_BL_LINE,         MsgSetBlLine,        Message,        OWN, DTA_BL_LINE) \
  X(184, DTA_BL_LINE,         MsgDtaBlLine,        MsgBitmask,     GEN, MSG_TYPE_NONE) \
  X(185, DTA_RESET_DEVICE,    MsgDtaResetDevice,   Message,        GEN, MSG_TYPE_NONE) \
  X(186, GET_FMW_UPDT_STATE,  MsgGetFmwUpdtState,  Message,        GEN, DTA_FMW_UPDT_STATE) \
  X(187, DTA_FMW_UPDT_STATE,  MsgDtaFmwUpdtState,  MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(188, TRIGGER_FUNC,        MsgTriggerFunc,      MsgInt,         GEN, FUNC_TRIGGERED) \
  X(191, SET_STATUS_FIELDS,   MsgSetStatusFields,  MsgInt,         GEN, DTA_STATUS_FIELDS) \
  X(192, DTA_STATUS_FIELDS,   MsgDtaStatusFields,  MsgInt,         GEN, MSG_TYPE_NONE) \
  X(193, WRITE_RAM_PAGE,      MsgWriteRamPage,     Message,        OWN, DTA_RAM_PAGE) \
  X(194, DTA_RAM_PAGE,        MsgDtaRamPage,       MsgTwoInts,     GEN, MSG_TYPE_NONE) \
  X(195, FUNC_TRIGGERED,      MsgFuncTriggered,    MsgInt,         GEN, MSG_TYPE_NONE) \
  X(196, SET_DAEMON_PAR,      MsgSetDaemonPar,     MsgTwoInts,     GEN, DTA_DAEMON_PAR) \
  X(197, GET_DAEMON_PAR,      MsgGetDaemonPar,     MsgInt,         GEN, DTA_DAEMON_PAR) \
  X(198, DTA_DAEMON_PAR,      MsgDtaDaemonPar,     MsgInt,         GEN, MSG_TYPE_NONE)
// clang-format on
