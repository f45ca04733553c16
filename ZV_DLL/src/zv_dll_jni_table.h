// The library's Java native methods: one row per method of the Java class
// zelvane.zv.dllwrapper.ZvDllWrapper, exported as
// Java_zelvane_zv_dllwrapper_ZvDllWrapper_<method>.
//
// Columns: J(method, shape, C function, record)
//   shape   how the Java arguments reach the C function (after JNIEnv and the
//           unused object or class of the call):
//           NONE                 ()                          fn()
//           GET_INT, SET_INT     (dev, int holder)           fn(dev, &mVal)
//           GET_TWO, SET_TWO     (dev, two-int holder)       fn(dev, &mVal1, &mVal2)
//           GET_BYTE, SET_BYTE   (dev, byte holder)          fn(dev, &mVal)
//           GET_BOOL, SET_BOOL   (dev, boolean holder)       fn(dev, &mVal)
//           SET_THREE            (dev, three-int holder)     fn(dev, &mVal1, &mVal2, &mVal3)
//           GET_REC, SET_REC     (dev, record object)        fn(dev, &block)
//           DEV                  (dev)                       fn(dev)
//           DEV_INT              (dev, int)                  fn(dev, value)
//           DEV_TEXT             (dev, string holder)        fn(dev, Latin-1 text)
//           OWN                  written out by hand
//           GET_ shapes only write their holder; SET_ shapes read it, call,
//           and write the C function's value back.
//   record  the C record of the REC shapes; _ elsewhere
#pragma once

// clang-format off
#define ZV_JNI_TABLE(J) \
  J(connect,                  NONE,      zvConnect,                  _) \
  J(disconnect,               NONE,      zvDisconnect,               _) \
  J(stop,                     NONE,      zvStop,                     _) \
  J(connect2,                 OWN,       zvConnect2,                 _) \
  J(setState,                 OWN,       zvSetState,                 _) \
  J(setState2,                OWN,       zvSetState2,                _) \
  J(setMode,                  OWN,       zvSetMode,                  _) \
  J(getDaemonPar,             OWN,       zvGetDaemonPar,             _) \
  J(setDaemonPar,             OWN,       zvSetDaemonPar,             _) \
  J(getDmnVrsn,               OWN,       zvGetDmnVrsn,               _) \
  J(getDevNum,                OWN,       zvGetDevNum,                _) \
  J(getFgAppl,                OWN,       zvGetFgAppl,                _) \
  J(getDevInfo,               OWN,       zvGetDevInfo,               _) \
  J(getDllLogPars,            OWN,       zvGetDllLogPars,            _) \
  J(setDllLogPars,            OWN,       zvSetDllLogPars,            _) \
  J(isProcessRunning,         OWN,       zvIsProcessRunning,         _) \
  J(setCurrentUserRegValue,   OWN,       zvSetCurrentUserRegValue,   _) \
  J(queryCurrentUserRegValue, OWN,       zvQueryCurrentUserRegValue, _) \
  J(delCurrentUserRegValue,   OWN,       zvDelCurrentUserRegValue,   _) \
  J(getDevPars,               GET_REC,   zvGetDevPars,               ZvDevPars) \
  J(getDefDevPars,            GET_REC,   zvGetDefDevPars,            ZvDevPars) \
  J(setDevParsToDefaults,     GET_REC,   zvSetDevParsToDefaults,     ZvDevPars) \
  J(setDevPars,               SET_REC,   zvSetDevPars,               ZvDevPars) \
  J(loadDevPars,              OWN,       zvLoadDevPars,              _) \
  J(getBasicSettings,         GET_REC,   zvGetBasicSettings,         ZvBasicSettings) \
  J(setBasicSettings,         SET_REC,   zvSetBasicSettings,         ZvBasicSettings) \
  J(getAdvancedSettings,      GET_REC,   zvGetAdvancedSettings,      ZvAdvancedSettings) \
  J(setAdvancedSettings,      SET_REC,   zvSetAdvancedSettings,      ZvAdvancedSettings) \
  J(getAdvSens,               GET_REC,   zvGetAdvSens,               ZvAdvSens) \
  J(setAdvSens,               SET_REC,   zvSetAdvSens,               ZvAdvSens) \
  J(getXTraSens,              GET_INT,   zvGetXTraSens,              _) \
  J(setXTraSens,              SET_INT,   zvSetXTraSens,              _) \
  J(getYTraSens,              GET_INT,   zvGetYTraSens,              _) \
  J(setYTraSens,              SET_INT,   zvSetYTraSens,              _) \
  J(getZTraSens,              GET_INT,   zvGetZTraSens,              _) \
  J(setZTraSens,              SET_INT,   zvSetZTraSens,              _) \
  J(getXRotSens,              GET_INT,   zvGetXRotSens,              _) \
  J(setXRotSens,              SET_INT,   zvSetXRotSens,              _) \
  J(getYRotSens,              GET_INT,   zvGetYRotSens,              _) \
  J(setYRotSens,              SET_INT,   zvSetYRotSens,              _) \
  J(getZRotSens,              GET_INT,   zvGetZRotSens,              _) \
  J(setZRotSens,              SET_INT,   zvSetZRotSens,              _) \
  J(getNullRad,               GET_INT,   zvGetNullRad,               _) \
  J(setNullRad,               SET_INT,   zvSetNullRad,               _) \
  J(getLcd,                   GET_INT,   zvGetLcd,                   _) \
  J(setLcd,                   SET_INT,   zvSetLcd,                   _) \
  J(getSens,                  GET_TWO,   zvGetSens,                  _) \
  J(setSens,                  SET_TWO,   zvSetSens,                  _) \
  J(getSendDelay,             GET_TWO,   zvGetSendDelay,             _) \
  J(setSendDelay,             SET_TWO,   zvSetSendDelay,             _) \
  J(getFmwUpdtState,          GET_TWO,   zvGetFmwUpdtState,          _) \
  J(getStdMode,               GET_BYTE,  zvGetStdMode,               _) \
  J(setStdMode,               SET_BYTE,  zvSetStdMode,               _) \
  J(getCmprMode,              GET_BYTE,  zvGetCmprMode,              _) \
  J(setCmprMode,              SET_BYTE,  zvSetCmprMode,              _) \
  J(getTra,                   GET_BOOL,  zvGetTra,                   _) \
  J(setTra,                   SET_BOOL,  zvSetTra,                   _) \
  J(getXTra,                  GET_BOOL,  zvGetXTra,                  _) \
  J(setXTra,                  SET_BOOL,  zvSetXTra,                  _) \
  J(getYTra,                  GET_BOOL,  zvGetYTra,                  _) \
  J(setYTra,                  SET_BOOL,  zvSetYTra,                  _) \
  J(getZTra,                  GET_BOOL,  zvGetZTra,                  _) \
  J(setZTra,                  SET_BOOL,  zvSetZTra,                  _) \
  J(getXTraRev,               GET_BOOL,  zvGetXTraRev,               _) \
  J(setXTraRev,               SET_BOOL,  zvSetXTraRev,               _) \
  J(getYTraRev,               GET_BOOL,  zvGetYTraRev,               _) \
  J(setYTraRev,               SET_BOOL,  zvSetYTraRev,               _) \
  J(getZTraRev,               GET_BOOL,  zvGetZTraRev,               _) \
  J(setZTraRev,               SET_BOOL,  zvSetZTraRev,               _) \
  J(getRot,                   GET_BOOL,  zvGetRot,                   _) \
  J(setRot,                   SET_BOOL,  zvSetRot,                   _) \
  J(getXRot,                  GET_BOOL,  zvGetXRot,                  _) \
  J(setXRot,                  SET_BOOL,  zvSetXRot,                  _) \
  J(getYRot,                  GET_BOOL,  zvGetYRot,                  _) \
  J(setYRot,                  SET_BOOL,  zvSetYRot,                  _) \
  J(getZRot,                  GET_BOOL,  zvGetZRot,                  _) \
  J(setZRot,                  SET_BOOL,  zvSetZRot,                  _) \
  J(getXRotRev,               GET_BOOL,  zvGetXRotRev,               _) \
  J(setXRotRev,               SET_BOOL,  zvSetXRotRev,               _) \
  J(getYRotRev,               GET_BOOL,  zvGetYRotRev,               _) \
  J(setYRotRev,               SET_BOOL,  zvSetYRotRev,               _) \
  J(getZRotRev,               GET_BOOL,  zvGetZRotRev,               _) \
  J(setZRotRev,               SET_BOOL,  zvSetZRotRev,               _) \
  J(getDom,                   GET_BOOL,  zvGetDom,                   _) \
  J(setDom,                   SET_BOOL,  zvSetDom,                   _) \
  J(setLeds,                  SET_THREE, zvSetLeds,                  _) \
  J(setLcdColor,              SET_THREE, zvSetLcdColor,              _) \
  J(getLed,                   OWN,       zvGetLed,                   _) \
  J(setLed,                   OWN,       zvSetLed,                   _) \
  J(setLedsEx,                OWN,       zvSetLedsEx,                _) \
  J(getLedsEx,                OWN,       zvGetLedsEx,                _) \
  J(getRawData,               OWN,       zvGetRawData,               _) \
  J(fetchStdData,             OWN,       zvFetchStdData,             _) \
  J(getStdData,               OWN,       requestStdData,             _) \
  J(setStdZero,               DEV,       zvSetStdZero,               _) \
  J(pressKey,                 DEV_INT,   zvPressKey,                 _) \
  J(relKey,                   DEV_INT,   zvRelKey,                   _) \
  J(triggerFunction,          DEV_INT,   zvTriggerFunction,          _) \
  J(getCfgFileName,           OWN,       zvGetCfgFilename,           _) \
  J(saveDevPars,              DEV_TEXT,  zvSaveDevPars,              _) \
  J(execCmd,                  DEV_TEXT,  zvExecCmd,                  _) \
  J(setDsplString,            OWN,       zvSetDsplString,            _)
// clang-format on
