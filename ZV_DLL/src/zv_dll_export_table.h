// The table of the library's exports, in export order (alphabetical).
//
// Columns: X(name, ordinal, shape, Request, Reply, limit, mapping)
//   ordinal  the 32-bit library's export ordinal; the 64-bit library's is
//            102 lower (ELF has no ordinals: the numbers are data for the
//            hosts that look the functions up by number)
//   shape    how the export is made:
//            GET_INT, SET_INT     (int devIdx, int *v), one int32 body
//            GET_BOOL, SET_BOOL   (int devIdx, bool *on), one byte
//            GET_BYTE, SET_BYTE   (int devIdx, unsigned char *mode), one byte
//            GET_TWO, SET_TWO     (int devIdx, int *v1, int *v2), two int32
//            SET_THREE            (int devIdx, unsigned *v1, *v2, *v3), three int32
//            GET_REC, SET_REC     (int devIdx, Record *r), the record whole
//            OWN                  written out by hand
//            LATER                not part of this library yet (motion and
//                                 local utility functions)
//   Request, Reply  the message classes sent and awaited
//   limit    the largest value a SET_ shape sends (compared unsigned, so a
//            negative value fails too); 0: no check. Record checks belong to
//            the record.
//   mapping  what the reply's error code gives:
//            STD      0 gives 0, any other 2 (outputs untouched)
//            ANY      the code is not read: any reply gives 0
//            EXEC     0 gives 0, 1 gives 2, 2 gives 4, any other 12
//            SAVE     as EXEC
//            KEY      0 gives 0, 3 gives 5, any other 2
//            TRIGGER  0 gives 0, 7 gives 3, any other 2
//            LOAD     as STD, but the block is copied whatever the code
//            STATE    0 gives 0, 4 gives 6, 9 gives 11, any other 2
//            STATE2   0 gives 0, 4 gives 6, any other 2
//            NONE     no request
#pragma once

// clang-format off
#define ZV_DLL_EXPORT_TABLE(X) \
  X(zvConnect,                  205, OWN,      Message,            Message,              0, NONE) \
  X(zvConnect2,                 206, OWN,      Message,            Message,              0, NONE) \
  X(zvDelCurrentUserRegValue,   207, LATER,    Message,            Message,              0, NONE) \
  X(zvDisconnect,               208, OWN,      Message,            Message,              0, NONE) \
  X(zvExecCmd,                  209, OWN,      MsgExecCmd,         MsgDtaError,          0, EXEC) \
  X(zvFetchStdData,             210, OWN,      Message,            Message,              0, NONE) \
  X(zvGetAdvSens,               211, GET_REC,  MsgGetAdvSens,      MsgDtaAdvSens,        0, STD) \
  X(zvGetAdvancedSettings,      212, GET_REC,  MsgGetAsDevPars,    MsgDtaAsDevPars,      0, STD) \
  X(zvGetBasicSettings,         213, GET_REC,  MsgGetBsDevPars,    MsgDtaBsDevPars,      0, STD) \
  X(zvGetCfgFilename,           214, OWN,      MsgGetCfgFilename,  MsgDtaCfgFilename,    0, STD) \
  X(zvGetCmprMode,              215, GET_BYTE, MsgGetCmprMode,     MsgDtaCmprMode,       0, STD) \
  X(zvGetDaemonPar,             216, OWN,      MsgGetDaemonPar,    MsgDtaDaemonPar,      0, ANY) \
  X(zvGetDefDevPars,            217, GET_REC,  MsgGetDefDevPars,   MsgDtaDevPars,        0, STD) \
  X(zvGetDevInfo,               218, OWN,      MsgGetDevInfo,      MsgDtaDevInfo,        0, STD) \
  X(zvGetDevNum,                219, OWN,      MsgGetDevNum,       MsgDtaDevNum,         0, ANY) \
  X(zvGetDevPars,               220, GET_REC,  MsgGetDevPars,      MsgDtaDevPars,        0, STD) \
  X(zvGetDllLogPars,            221, LATER,    Message,            Message,              0, NONE) \
  X(zvGetDmnVrsn,               222, OWN,      MsgGetDmnVrsn,      MsgDtaDmnVrsn,        0, ANY) \
  X(zvGetDom,                   223, GET_BOOL, MsgGetDom,          MsgDtaDom,            0, STD) \
  X(zvGetFgAppl,                224, OWN,      MsgGetFgAppl,       MsgDtaFgAppl,         0, ANY) \
  X(zvGetFmwUpdtState,          225, GET_TWO,  MsgGetFmwUpdtState, MsgDtaFmwUpdtState,   0, STD) \
  X(zvGetLcd,                   226, GET_INT,  MsgGetLcd,          MsgDtaLcd,            0, STD) \
  X(zvGetLed,                   227, OWN,      MsgGetLed,          MsgDtaLed,           32, STD) \
  X(zvGetLedsEx,                228, OWN,      MsgGetLedsEx,       MsgDtaLedsEx,         0, STD) \
  X(zvGetNullRad,               229, GET_INT,  MsgGetNullRad,      MsgDtaNullRad,        0, STD) \
  X(zvGetRawData,               230, OWN,      MsgGetRawData,      MsgDtaRawData,        0, STD) \
  X(zvGetRot,                   231, GET_BOOL, MsgGetRot,          MsgDtaRot,            0, STD) \
  X(zvGetSendDelay,             232, GET_TWO,  MsgGetSendDelay,    MsgDtaSendDelay,      0, STD) \
  X(zvGetSens,                  233, GET_TWO,  MsgGetSens,         MsgDtaSens,           0, STD) \
  X(zvGetStdMode,               234, GET_BYTE, MsgGetStdMode,      MsgDtaStdMode,        0, STD) \
  X(zvGetTra,                   235, GET_BOOL, MsgGetTra,          MsgDtaTra,            0, STD) \
  X(zvGetXRot,                  236, GET_BOOL, MsgGetXRot,         MsgDtaXRot,           0, STD) \
  X(zvGetXRotRev,               237, GET_BOOL, MsgGetXRotRev,      MsgDtaXRotRev,        0, STD) \
  X(zvGetXRotSens,              238, GET_INT,  MsgGetXRotSens,     MsgDtaXRotSens,       0, STD) \
  X(zvGetXTra,                  239, GET_BOOL, MsgGetXTra,         MsgDtaXTra,           0, STD) \
  X(zvGetXTraRev,               240, GET_BOOL, MsgGetXTraRev,      MsgDtaXTraRev,        0, STD) \
  X(zvGetXTraSens,              241, GET_INT,  MsgGetXTraSens,     MsgDtaXTraSens,       0, STD) \
  X(zvGetYRot,                  242, GET_BOOL, MsgGetYRot,         MsgDtaYRot,           0, STD) \
  X(zvGetYRotRev,               243, GET_BOOL, MsgGetYRotRev,      MsgDtaYRotRev,        0, STD) \
  X(zvGetYRotSens,              244, GET_INT,  MsgGetYRotSens,     MsgDtaYRotSens,       0, STD) \
  X(zvGetYTra,                  245, GET_BOOL, MsgGetYTra,         MsgDtaYTra,           0, STD) \
  X(zvGetYTraRev,               246, GET_BOOL, MsgGetYTraRev,      MsgDtaYTraRev,        0, STD) \
  X(zvGetYTraSens,              247, GET_INT,  MsgGetYTraSens,     MsgDtaYTraSens,       0, STD) \
  X(zvGetZRot,                  248, GET_BOOL, MsgGetZRot,         MsgDtaZRot,           0, STD) \
  X(zvGetZRotRev,               249, GET_BOOL, MsgGetZRotRev,      MsgDtaZRotRev,        0, STD) \
  X(zvGetZRotSens,              250, GET_INT,  MsgGetZRotSens,     MsgDtaZRotSens,       0, STD) \
  X(zvGetZTra,                  251, GET_BOOL, MsgGetZTra,         MsgDtaZTra,           0, STD) \
  X(zvGetZTraRev,               252, GET_BOOL, MsgGetZTraRev,      MsgDtaZTraRev,        0, STD) \
  X(zvGetZTraSens,              253, GET_INT,  MsgGetZTraSens,     MsgDtaZTraSens,       0, STD) \
  X(zvIsProcessRunning,         254, LATER,    Message,            Message,              0, NONE) \
  X(zvLoadDevPars,              255, OWN,      MsgLoadDevPars,     MsgDtaDevPars,        0, LOAD) \
  X(zvPressKey,                 256, OWN,      MsgPressKey,        MsgDtaOk,            16, KEY) \
  X(zvQueryCurrentUserRegValue, 257, LATER,    Message,            Message,              0, NONE) \
  X(zvReadMsg,                  258, OWN,      Message,            Message,              0, NONE) \
  X(zvRelKey,                   259, OWN,      MsgRelKey,          MsgDtaOk,            16, KEY) \
  X(zvSaveDevPars,              260, OWN,      MsgSaveDevPars,     MsgDtaError,          0, SAVE) \
  X(zvSetAdvSens,               261, SET_REC,  MsgSetAdvSens,      MsgDtaAdvSens,       15, STD) \
  X(zvSetAdvancedSettings,      262, SET_REC,  MsgSetAsDevPars,    MsgDtaAsDevPars,      0, STD) \
  X(zvSetBasicSettings,         263, SET_REC,  MsgSetBsDevPars,    MsgDtaBsDevPars,     15, STD) \
  X(zvSetCmprMode,              264, SET_BYTE, MsgSetCmprMode,     MsgDtaCmprMode,     119, STD) \
  X(zvSetCurrentUserRegValue,   265, LATER,    Message,            Message,              0, NONE) \
  X(zvSetDaemonPar,             266, OWN,      MsgSetDaemonPar,    MsgDtaDaemonPar,      0, ANY) \
  X(zvSetDevPars,               267, SET_REC,  MsgSetDevPars,      MsgDtaDevPars,        0, STD) \
  X(zvSetDevParsToDefaults,     268, OWN,      MsgSetDefDevPars,   MsgDtaDevPars,        0, STD) \
  X(zvSetDllLogPars,            269, LATER,    Message,            Message,              0, NONE) \
  X(zvSetDom,                   270, SET_BOOL, MsgSetDom,          MsgDtaDom,            0, STD) \
  X(zvSetDsplString,            271, OWN,      MsgSetDsplString,   MsgDtaDsplString,    39, STD) \
  X(zvSetLcd,                   272, SET_INT,  MsgSetLcd,          MsgDtaLcd,           15, STD) \
  X(zvSetLcdColor,              273, SET_THREE, MsgSetLcdColor,     MsgDtaLcdColor,     255, STD) \
  X(zvSetLed,                   274, OWN,      MsgSetLed,          MsgDtaLed,           32, STD) \
  X(zvSetLeds,                  275, SET_THREE, MsgSetLeds,         MsgDtaLeds,          36, STD) \
  X(zvSetLedsEx,                276, OWN,      MsgSetLedsEx,       MsgDtaLedsEx,        16, STD) \
  X(zvSetMode,                  277, OWN,      MsgSetMode,         MsgDtaOk,             0, ANY) \
  X(zvSetNullRad,               278, SET_INT,  MsgSetNullRad,      MsgDtaNullRad,       15, STD) \
  X(zvSetRot,                   279, SET_BOOL, MsgSetRot,          MsgDtaRot,            0, STD) \
  X(zvSetSendDelay,             280, SET_TWO,  MsgSetSendDelay,    MsgDtaSendDelay,    405, STD) \
  X(zvSetSens,                  281, SET_TWO,  MsgSetSens,         MsgDtaSens,          15, STD) \
  X(zvSetState,                 282, OWN,      MsgSetState,        MsgDtaState,         31, STATE) \
  X(zvSetState2,                283, OWN,      MsgSetState,        MsgDtaState,         31, STATE2) \
  X(zvSetStdMode,               284, SET_BYTE, MsgSetStdMode,      MsgDtaStdMode,        7, STD) \
  X(zvSetStdZero,               285, OWN,      MsgSetStdZero,      MsgDtaStdZero,        0, STD) \
  X(zvSetTra,                   286, SET_BOOL, MsgSetTra,          MsgDtaTra,            0, STD) \
  X(zvSetXRot,                  287, SET_BOOL, MsgSetXRot,         MsgDtaXRot,           0, STD) \
  X(zvSetXRotRev,               288, SET_BOOL, MsgSetXRotRev,      MsgDtaXRotRev,        0, STD) \
  X(zvSetXRotSens,              289, SET_INT,  MsgSetXRotSens,     MsgDtaXRotSens,      15, STD) \
  X(zvSetXTra,                  290, SET_BOOL, MsgSetXTra,         MsgDtaXTra,           0, STD) \
  X(zvSetXTraRev,               291, SET_BOOL, MsgSetXTraRev,      MsgDtaXTraRev,        0, STD) \
  X(zvSetXTraSens,              292, SET_INT,  MsgSetXTraSens,     MsgDtaXTraSens,      15, STD) \
  X(zvSetYRot,                  293, SET_BOOL, MsgSetYRot,         MsgDtaYRot,           0, STD) \
  X(zvSetYRotRev,               294, SET_BOOL, MsgSetYRotRev,      MsgDtaYRotRev,        0, STD) \
  X(zvSetYRotSens,              295, SET_INT,  MsgSetYRotSens,     MsgDtaYRotSens,      15, STD) \
  X(zvSetYTra,                  296, SET_BOOL, MsgSetYTra,         MsgDtaYTra,           0, STD) \
  X(zvSetYTraRev,               297, SET_BOOL, MsgSetYTraRev,      MsgDtaYTraRev,        0, STD) \
  X(zvSetYTraSens,              298, SET_INT,  MsgSetYTraSens,     MsgDtaYTraSens,      15, STD) \
  X(zvSetZRot,                  299, SET_BOOL, MsgSetZRot,         MsgDtaZRot,           0, STD) \
  X(zvSetZRotRev,               300, SET_BOOL, MsgSetZRotRev,      MsgDtaZRotRev,        0, STD) \
  X(zvSetZRotSens,              301, SET_INT,  MsgSetZRotSens,     MsgDtaZRotSens,      15, STD) \
  X(zvSetZTra,                  302, SET_BOOL, MsgSetZTra,         MsgDtaZTra,           0, STD) \
  X(zvSetZTraRev,               303, SET_BOOL, MsgSetZTraRev,      MsgDtaZTraRev,        0, STD) \
  X(zvSetZTraSens,              304, SET_INT,  MsgSetZTraSens,     MsgDtaZTraSens,      15, STD) \
  X(zvStatusToStr,              305, OWN,      Message,            Message,              0, NONE) \
  X(zvStop,                     306, OWN,      MsgStopDaemon,      MsgStopDaemon,        0, ANY) \
  X(zvTransferCallbackFunction, 307, LATER,    Message,            Message,              0, NONE) \
  X(zvTriggerFunction,          308, OWN,      MsgTriggerFunc,     MsgFuncTriggered,     0, TRIGGER)
// clang-format on
