/* The client API of the Zelvapad daemon: plain C functions that return a
 * status code (ZV_OK and the others of zv_api_status.h). Load the library
 * (libzv_api_64.so or libzv_api_32.so), call zvConnect2 with the program's
 * name, make requests, and call zvDisconnect before unloading it. */
#ifndef ZV_API_H
#define ZV_API_H

#include <stdbool.h>
#include <stdint.h>

#include "zv_api_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The records, byte for byte as the daemon sends them; a bool member is one
 * byte, 0 or 1. */
typedef struct ZvBasicSettings {
    /* Three padding bytes follow this one, so mTraSens lies at offset 4 and the record takes 24
       bytes, the figure that mRest of ZvDevPars subtracts. */
    uint8_t mIsDom;
    int32_t mTraSens;
    int32_t mRotSens;
    int32_t mNullRadius;
    int32_t mBrightnessBlue;
    int32_t mBrightnessDspl;
} ZvBasicSettings;

typedef struct ZvAdvSens {
    int32_t mXSens, mYSens, mZSens, mASens, mBSens, mCSens;
} ZvAdvSens;

/* Natural alignment gives 148 bytes, and that layout is the wire format, so reordering or resizing
   a member breaks the exchange with the daemon. For example, mSens fills 24 bytes and six flags
   end at 30, so two padding bytes put mXRemap at 32. */
typedef struct ZvAdvancedSettings {
    ZvAdvSens mSens;
    uint8_t mIsX, mIsY, mIsZ, mIsXRev, mIsYRev, mIsZRev;
    int32_t mXRemap, mYRemap, mZRemap;
    uint8_t mIsA, mIsB, mIsC, mIsARev, mIsBRev, mIsCRev;
    int32_t mARemap, mBRemap, mCRemap;
    int32_t mMouseDirX, mMouseDirY, mMouseDirZ, mMouseDirA, mMouseDirB, mMouseDirC;
    uint8_t mIsMouseMove, mIsMouseToRestore, mIsMouseAbs;
    int32_t mSendDelay;
    int32_t mAverageNum;
    uint8_t mIsRemap;
    /* These begin at offset 102: mIsRemap sits at 100 and one padding byte aligns the 16-bit
       values. */
    int16_t mTraLowMidBnd, mTraMidHghBnd, mRotLowMidBnd, mRotMidHghBnd;
    uint8_t mIsToSendToFgWin, mIsSpcFuncToSend, mIsWheelAssShown, mIsWsFuncToSend;
    uint8_t mIsCapFuncToSend, mAreChangesToSend;
    int32_t mBrightnessRed, mBrightnessGreen;
    uint8_t mAreDevLights;
    int32_t mRotCenterMode, mMoveMode;
    uint8_t mIsRightHandMode, mIsClock, mIsAutoFit;
    int32_t mLanguage, mPicture;
} ZvAdvancedSettings;

#define ZV_DEV_PARS_SIZE 41620
/* A whole parameter set: its name, its file, the basic and advanced settings,
 * then the key assignment and the function list. */
typedef struct ZvDevPars {
    char mName[64];
    char mFileName[256];
    ZvBasicSettings mBs;
    ZvAdvancedSettings mAs;
    /* Fills the record up to ZV_DEV_PARS_SIZE: 41620 - 492 leaves 41128 bytes, starting at offset
       492. The literals 24 and 148 are the sizes of mBs and mAs and must change with them. */
    uint8_t mRest[ZV_DEV_PARS_SIZE - 64 - 256 - 24 - 148];
} ZvDevPars;

typedef struct ZvDevInfo {
    int32_t mId;
    char mSerialNo[16];
    char mDescrptn[64];
} ZvDevInfo;

const char *zvStatusToStr(unsigned status);

/* Opens the connection without registering an application. If one is already open it is closed
   first, while the callbacks stay and go on with the new connection. */
int zvConnect(void);
/* Connects, then registers "name;pid" through zvSetState. A name over 31 bytes is refused before
   connecting; a shorter one is cut so that the id fits 31, so pid 12345 leaves 25 bytes for the
   name. With noPid the suffix is ";0", and an empty name becomes "unnamedTrncvr". */
int zvConnect2(bool noPid, const char *applName);
/* Wakes a request still waiting for its reply, which then fails, and stops the callback threads
   before closing the socket they read from. ZV_THREAD_ERROR also means that the turn to disconnect
   did not come in time. */
int zvDisconnect(void);
int zvStop(void);
/* Either text over 31 bytes gives ZV_PARAMETER_OUT_OF_RANGE and sends nothing. A state beginning
   with "initializing" also stores appl as the library's application name, even when the request
   fails. */
int zvSetState(const char *appl, const char *state);
/* Sends the literal "zvSetState2" as the application. Daemon error 9 gives ZV_WRONG_DEVICE_INDEX
   here, but ZV_STATE_ERROR from zvSetState. */
int zvSetState2(const char *state);
int zvSetMode(int mode);
int zvGetDaemonPar(int parIdx, int *value);
/* value is read for the request and overwritten from the reply; null sends 0 and drops the answer.
   The reply's error code is not read, so ZV_OK only means that a reply came. */
int zvSetDaemonPar(int parIdx, int *value);

/* Daemon error 1 gives ZV_WRONG_DEVICE_INDEX, 2 gives ZV_FILE_IO_ERROR, and any other nonzero code
   ZV_EXEC_ERROR. */
int zvExecCmd(int devIdx, const char *cmd);
/* The next motion sample or event that the daemon pushed, of devIdx (-1: of
 * any device), waiting at most 50 ms: 0 taken; 1 none came (axes 0, traLmh,
 * rotLmh and event -1, time stamp 0); 2 devIdx below -1 or an error reply
 * (outputs untouched). */
int zvFetchStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a, int16_t *b,
                   int16_t *c, int *traLmh, int *rotLmh, int *event, int *tvSec, int *tvUsec);
int zvGetAdvSens(int devIdx, ZvAdvSens *s);
int zvGetAdvancedSettings(int devIdx, ZvAdvancedSettings *as);
int zvGetBasicSettings(int devIdx, ZvBasicSettings *bs);
int zvGetCfgFilename(int devIdx, char name[256]);
int zvGetCmprMode(int devIdx, unsigned char *mode);
int zvGetDefDevPars(int devIdx, ZvDevPars *pars);
int zvGetDevInfo(int devIdx, ZvDevInfo *info);
int zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx);
int zvGetDevPars(int devIdx, ZvDevPars *pars);
int zvGetDmnVrsn(char vrsn[16], char path[256]);
int zvGetDom(int devIdx, bool *on);
int zvGetFgAppl(char appl[32], char state[32]);
int zvGetFmwUpdtState(int devIdx, int *state, int *progress);
int zvGetLcd(int devIdx, int *v);
int zvGetLed(int devIdx, unsigned ledIdx, int *value);
int zvGetLedsEx(int devIdx, unsigned char leds[33]);
int zvGetNullRad(int devIdx, int *r);
int zvGetRawData(int devIdx, int raw[7]);
int zvGetRot(int devIdx, bool *on);
int zvGetSendDelay(int devIdx, int *value1, int *value2);
int zvGetSens(int devIdx, int *traSens, int *rotSens);
int zvGetStdMode(int devIdx, unsigned char *mode);
int zvGetTra(int devIdx, bool *on);
int zvGetXRot(int devIdx, bool *on);
int zvGetXRotRev(int devIdx, bool *on);
int zvGetXRotSens(int devIdx, int *v);
int zvGetXTra(int devIdx, bool *on);
int zvGetXTraRev(int devIdx, bool *on);
int zvGetXTraSens(int devIdx, int *v);
int zvGetYRot(int devIdx, bool *on);
int zvGetYRotRev(int devIdx, bool *on);
int zvGetYRotSens(int devIdx, int *v);
int zvGetYTra(int devIdx, bool *on);
int zvGetYTraRev(int devIdx, bool *on);
int zvGetYTraSens(int devIdx, int *v);
int zvGetZRot(int devIdx, bool *on);
int zvGetZRotRev(int devIdx, bool *on);
int zvGetZRotSens(int devIdx, int *v);
int zvGetZTra(int devIdx, bool *on);
int zvGetZTraRev(int devIdx, bool *on);
int zvGetZTraSens(int devIdx, int *v);
/* Unlike the other getters of this record, pars is filled from the reply even when its error code
   makes the call return ZV_WRONG_DEVICE_INDEX. */
int zvLoadDevPars(int devIdx, const char *fileName, ZvDevPars *pars);
int zvPressKey(int devIdx, unsigned key);
int zvReadMsg(int devIdx, void *buf);
int zvRelKey(int devIdx, unsigned key);
int zvSaveDevPars(int devIdx, const char *fileName);
int zvSetAdvSens(int devIdx, ZvAdvSens *s);
int zvSetAdvancedSettings(int devIdx, ZvAdvancedSettings *as);
int zvSetBasicSettings(int devIdx, ZvBasicSettings *bs);
int zvSetCmprMode(int devIdx, unsigned char *mode);
int zvSetDevPars(int devIdx, ZvDevPars *pars);
int zvSetDevParsToDefaults(int devIdx, ZvDevPars *pars);
int zvSetDom(int devIdx, bool *on);
int zvSetDsplString(int devIdx, unsigned line, const char *text, int *out);
/* The limit of 15 is compared unsigned, so both 16 and -1 are refused. */
int zvSetLcd(int devIdx, int *v);
int zvSetLcdColor(int devIdx, unsigned *r, unsigned *g, unsigned *b);
int zvSetLed(int devIdx, unsigned ledIdx, int *value);
int zvSetLeds(int devIdx, unsigned *l1, unsigned *l2, unsigned *l3);
int zvSetLedsEx(int devIdx, unsigned char leds[33]);
int zvSetNullRad(int devIdx, int *r);
int zvSetRot(int devIdx, bool *on);
int zvSetSendDelay(int devIdx, int *value1, int *value2);
int zvSetSens(int devIdx, int *traSens, int *rotSens);
int zvSetStdMode(int devIdx, unsigned char *mode);
int zvSetStdZero(int devIdx);
int zvSetTra(int devIdx, bool *on);
int zvSetXRot(int devIdx, bool *on);
int zvSetXRotRev(int devIdx, bool *on);
int zvSetXRotSens(int devIdx, int *v);
int zvSetXTra(int devIdx, bool *on);
int zvSetXTraRev(int devIdx, bool *on);
int zvSetXTraSens(int devIdx, int *v);
int zvSetYRot(int devIdx, bool *on);
int zvSetYRotRev(int devIdx, bool *on);
int zvSetYRotSens(int devIdx, int *v);
int zvSetYTra(int devIdx, bool *on);
int zvSetYTraRev(int devIdx, bool *on);
int zvSetYTraSens(int devIdx, int *v);
int zvSetZRot(int devIdx, bool *on);
int zvSetZRotRev(int devIdx, bool *on);
int zvSetZRotSens(int devIdx, int *v);
int zvSetZTra(int devIdx, bool *on);
int zvSetZTraRev(int devIdx, bool *on);
int zvSetZTraSens(int devIdx, int *v);
/* Daemon error 7 gives ZV_PARAMETER_OUT_OF_RANGE, any other nonzero code ZV_WRONG_DEVICE_INDEX. */
int zvTriggerFunction(int devIdx, int funcIdx);

#ifdef __cplusplus
}
#endif

#endif
