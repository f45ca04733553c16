// The device and parameter exports: the ones of a common shape generated
// from the export table, the others written out below.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message_classes.h"
#include "zv_dev_pars.h"
#include "zv_dll_export_table.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"

namespace {

// The update commands rewrite a device's firmware: their answer comes when
// the whole update is done.
constexpr int EXEC_CMD_UPDATE_WAIT_MS = 10 * 60 * 1000;

// The limits of the record checks.
constexpr uint32_t SENS_MAX = 15;
constexpr uint32_t SEND_DELAY_MAX = 405;
constexpr uint16_t BAND_MAX = 5000;
// Counted in bytes of the string without its terminator, so a text of 39 bytes passes and one of
// 40 is refused.
constexpr size_t DSPL_TEXT_MAX = 39;
constexpr uint32_t DSPL_LINE_MAX = 6;

// The cast folds both bounds into one comparison: a negative value turns into a huge unsigned one,
// so -1 becomes 4294967295 and fails against every limit used here, while 0 up to and including
// limit pass.
bool isAtMost(int32_t value, uint32_t limit) {
    return static_cast<uint32_t>(value) <= limit;
}

// Only these three members are checked; whatever else the record holds goes to the device as the
// caller gave it.
bool isInRange(const ZvBasicSettings &bs) {
    return isAtMost(bs.mTraSens, SENS_MAX) && isAtMost(bs.mRotSens, SENS_MAX) &&
           isAtMost(bs.mNullRadius, SENS_MAX);
}

bool isInRange(const ZvAdvSens &s) {
    return isAtMost(s.mXSens, SENS_MAX) && isAtMost(s.mYSens, SENS_MAX) &&
           isAtMost(s.mZSens, SENS_MAX) && isAtMost(s.mASens, SENS_MAX) &&
           isAtMost(s.mBSens, SENS_MAX) && isAtMost(s.mCSens, SENS_MAX);
}

// Same trick as isAtMost in 16 bits: -1 becomes 65535 and is refused, while 0 to 5000 pass.
bool isBandInRange(int16_t band) {
    return static_cast<uint16_t>(band) <= BAND_MAX;
}

// Each band boundary is tested by itself against 0 to BAND_MAX; how the boundaries lie to each
// other is not part of the check.
bool isInRange(const ZvAdvancedSettings &as) {
    return isInRange(as.mSens) && isAtMost(as.mSendDelay, SEND_DELAY_MAX) &&
           isBandInRange(as.mTraLowMidBnd) && isBandInRange(as.mTraMidHghBnd) &&
           isBandInRange(as.mRotLowMidBnd) && isBandInRange(as.mRotMidHghBnd);
}

// Covers the two settings parts only: names, key assignment and function list are not looked at.
bool isInRange(const ZvDevPars &pars) {
    return isInRange(pars.mBs) && isInRange(pars.mAs);
}

// The record a record message carries.
ZvBasicSettings &recordOf(MsgSetBsDevPars &m) {
    // A reference into the message, not a copy: the record macros fill a request through it, read
    // a reply through it and take the record's size from it. One overload per message class lets a
    // single macro body serve all record types.
    return m.mBs;
}
ZvBasicSettings &recordOf(MsgDtaBsDevPars &m) {
    return m.mBs;
}
ZvAdvancedSettings &recordOf(MsgSetAsDevPars &m) {
    return m.mAs;
}
ZvAdvancedSettings &recordOf(MsgDtaAsDevPars &m) {
    return m.mAs;
}
ZvAdvSens &recordOf(MsgSetAdvSens &m) {
    return m.mSens;
}
ZvAdvSens &recordOf(MsgDtaAdvSens &m) {
    return m.mSens;
}
ZvDevPars &recordOf(MsgSetDevPars &m) {
    return m.mDevPars;
}
ZvDevPars &recordOf(MsgDtaDevPars &m) {
    return m.mDevPars;
}

// Error-code mappings.
int mapStd(int code) {
    // Any nonzero code ends up as a wrong device index. That holds only because exchange has
    // already sorted out the codes for a silent or busy device before it calls the mapping.
    return code == 0 ? ZV_OK : ZV_WRONG_DEVICE_INDEX;
}

// Shared by zvSaveDevPars and zvExecCmd. Codes without a case of their own, negative ones
// included, fall to ZV_EXEC_ERROR.
int mapExec(int code) {
    switch (code) {
        case 0: return ZV_OK;
        case 1: return ZV_WRONG_DEVICE_INDEX;
        case 2: return ZV_FILE_IO_ERROR;
        default: return ZV_EXEC_ERROR;
    }
}

int mapKey(int code) {
    return code == 0 ? ZV_OK : code == KEYSTROKE_ERROR ? ZV_KEYSTROKE_ERROR : ZV_WRONG_DEVICE_INDEX;
}

// OUT_OF_RANGE gets the same result that zvTriggerFunction gives for a negative index, so the
// caller sees one error whether the index was refused here or by the answer.
int mapTrigger(int code) {
    return code == 0              ? ZV_OK
           : code == OUT_OF_RANGE ? ZV_PARAMETER_OUT_OF_RANGE
                                  : ZV_WRONG_DEVICE_INDEX;
}

// The daemon's answer for a device that did not answer in time, or whose
// queue of requests was full: the call failed to reach the device.
bool isDeviceUnreached(int code) {
    // Has to be asked before a mapping runs: the mappings know nothing of these two codes and
    // would report them as some other error.
    return code == ERR_CODE_NO_DEVICE_ANSWER || code == ERR_CODE_DEVICE_BUSY;
}

// A DTA_LED names the LED it tells about: it answers only a request about
// that LED.
bool isSameLed(const Message &request, const Message &reply) {
    // The two LED requests have different layouts: the GET carries the LED in its single value,
    // the SET carries it first and the new value second. The cast must follow mType, so use this
    // check only with these two requests.
    const int asked = request.mType == GET_LED ? static_cast<const MsgInt &>(request).mVal
                                               : static_cast<const MsgTwoInts &>(request).mVal1;
    return static_cast<const MsgTwoInts &>(reply).mVal1 == asked;
}

// One exchange: sends request to devIdx, waits for Reply; no reply gives 1,
// else map(code), and take(reply) runs when the result is 0 (or always, with
// isTakenAlways). isAnswerOf, when given, drops a reply that answers another
// request.
template <class Reply, class Take>
int exchange(Message &request, int devIdx, int (*map)(int), Take take, bool isTakenAlways = false,
             int waitMs = ZV_DLL_REPLY_WAIT_MS, AnswerCheck isAnswerOf = nullptr) {
    // Counted for the whole export: the unload waits until the caller is out.
    InsideCall inside;
    // The reply belongs to this call and is freed on return, so take must copy out whatever the
    // caller is to keep.
    std::unique_ptr<Message> reply(doTheRequest(&request, Reply::TYPE, devIdx, waitMs, isAnswerOf));
    // The null test comes first because the second test reads the reply. On this path neither map
    // nor take runs, so the caller's outputs stay as they were, even with isTakenAlways.
    if (!reply || isDeviceUnreached(reply->mErrCode))
        return ZV_COMMUNICATION_ERROR;
    int rc = map(reply->mErrCode);
    // The downcast relies on the request having waited for Reply::TYPE; Reply must be the class
    // that belongs to that type.
    if (rc == ZV_OK || isTakenAlways)
        take(static_cast<Reply &>(*reply));
    return rc;
}

// For requests whose reply matters only for its error code.
template <class Reply> int exchangeStd(Message &request, int devIdx) {
    return exchange<Reply>(request, devIdx, mapStd, [](Reply &) {});
}

// A null target means the caller does not want this output. Otherwise len bytes are written
// whatever the caller's buffer holds, so the buffer must be at least as large as the message
// field.
void copyBytes(void *to, const void *from, size_t len) {
    if (to != nullptr)
        std::memcpy(to, from, len);
}

}  // namespace

// ---- the exports of a common shape ----

#define ZV_DLL_DEF_GET_INT(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, int *v) {                                                   \
        Req request(devIdx);                                                                       \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *v = r.mVal; });               \
    }
// The pointer is both input and output: the value is checked and sent, then replaced by the one in
// the reply. A refused value is left untouched and nothing is sent.
#define ZV_DLL_DEF_SET_INT(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, int *v) {                                                   \
        if (!isAtMost(*v, limit))                                                                  \
            return ZV_PARAMETER_OUT_OF_RANGE;                                                      \
        Req request(devIdx, NO_TRN_IDX, 0, *v);                                                    \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *v = r.mVal; });               \
    }
// The limit is unused in the getters; it is there so that ZV_DLL_DEF_ROW can pass the same
// arguments to every shape.
#define ZV_DLL_DEF_GET_BOOL(name, Req, Rep, limit)                                                 \
    ZV_DLL_EXPORT int name(int devIdx, bool *on) {                                                 \
        Req request(devIdx);                                                                       \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *on = r.mIsSet; });            \
    }
#define ZV_DLL_DEF_SET_BOOL(name, Req, Rep, limit)                                                 \
    ZV_DLL_EXPORT int name(int devIdx, bool *on) {                                                 \
        Req request(devIdx, NO_TRN_IDX, 0, *on);                                                   \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *on = r.mIsSet; });            \
    }
#define ZV_DLL_DEF_GET_BYTE(name, Req, Rep, limit)                                                 \
    ZV_DLL_EXPORT int name(int devIdx, unsigned char *mode) {                                      \
        Req request(devIdx);                                                                       \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *mode = r.mBitmask; });        \
    }
// The value is unsigned, so an upper bound is enough. The limit is in parentheses because a table
// row may give an expression.
#define ZV_DLL_DEF_SET_BYTE(name, Req, Rep, limit)                                                 \
    ZV_DLL_EXPORT int name(int devIdx, unsigned char *mode) {                                      \
        if (*mode > (limit))                                                                       \
            return ZV_PARAMETER_OUT_OF_RANGE;                                                      \
        Req request(devIdx, NO_TRN_IDX, 0, *mode);                                                 \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) { *mode = r.mBitmask; });        \
    }
#define ZV_DLL_DEF_GET_TWO(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, int *v1, int *v2) {                                         \
        Req request(devIdx);                                                                       \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) {                                \
            *v1 = r.mVal1;                                                                         \
            *v2 = r.mVal2;                                                                         \
        });                                                                                        \
    }
// One limit serves both values, and either one beyond it refuses the whole call before anything is
// sent.
#define ZV_DLL_DEF_SET_TWO(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, int *v1, int *v2) {                                         \
        if (!isAtMost(*v1, limit) || !isAtMost(*v2, limit))                                        \
            return ZV_PARAMETER_OUT_OF_RANGE;                                                      \
        Req request(devIdx, NO_TRN_IDX, 0, *v1, *v2);                                              \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) {                                \
            *v1 = r.mVal1;                                                                         \
            *v2 = r.mVal2;                                                                         \
        });                                                                                        \
    }
// The values are compared while still unsigned and only then cast to the signed fields of the
// message; the cast keeps them unchanged as long as the row's limit fits an int32_t.
#define ZV_DLL_DEF_SET_THREE(name, Req, Rep, limit)                                                \
    ZV_DLL_EXPORT int name(int devIdx, unsigned *v1, unsigned *v2, unsigned *v3) {                 \
        if (*v1 > (limit) || *v2 > (limit) || *v3 > (limit))                                       \
            return ZV_PARAMETER_OUT_OF_RANGE;                                                      \
        Req request(devIdx, NO_TRN_IDX, 0, static_cast<int32_t>(*v1), static_cast<int32_t>(*v2),   \
                    static_cast<int32_t>(*v3));                                                    \
        return exchange<Rep>(request, devIdx, mapStd, [&](Rep &r) {                                \
            *v1 = static_cast<unsigned>(r.mVal1);                                                  \
            *v2 = static_cast<unsigned>(r.mVal2);                                                  \
            *v3 = static_cast<unsigned>(r.mVal3);                                                  \
        });                                                                                        \
    }
// With a null rec the exchange still takes place and its status is returned, but nothing is
// copied.
#define ZV_DLL_DEF_GET_REC(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, void *rec) {                                                \
        Req request(devIdx);                                                                       \
        return exchange<Rep>(request, devIdx, mapStd,                                              \
                             [&](Rep &r) { copyBytes(rec, &recordOf(r), sizeof(recordOf(r))); });  \
    }
// The caller's record is copied into the request first and checked there, so what is checked is
// exactly what is sent. Unlike in the getter, rec must not be null, since it is read before the
// exchange. On success it is overwritten with the record from the reply.
#define ZV_DLL_DEF_SET_REC(name, Req, Rep, limit)                                                  \
    ZV_DLL_EXPORT int name(int devIdx, void *rec) {                                                \
        Req request(devIdx);                                                                       \
        std::memcpy(&recordOf(request), rec, sizeof(recordOf(request)));                           \
        if (!isInRange(recordOf(request)))                                                         \
            return ZV_PARAMETER_OUT_OF_RANGE;                                                      \
        return exchange<Rep>(request, devIdx, mapStd,                                              \
                             [&](Rep &r) { copyBytes(rec, &recordOf(r), sizeof(recordOf(r))); });  \
    }
// Rows of this shape and the next expand to nothing, so the table can list an export without a
// function being generated for it here.
#define ZV_DLL_DEF_OWN(name, Req, Rep, limit)
#define ZV_DLL_DEF_LATER(name, Req, Rep, limit)
// The shape is pasted onto the prefix, so a row with GET_INT becomes ZV_DLL_DEF_GET_INT(name, Req,
// Rep, limit). A new shape needs a macro of that name. The ord and map columns are dropped: the
// generated bodies use mapStd.
#define ZV_DLL_DEF_ROW(name, ord, shape, Req, Rep, limit, map)                                     \
    ZV_DLL_DEF_##shape(name, Req, Rep, limit)

ZV_DLL_EXPORT_TABLE(ZV_DLL_DEF_ROW)

// ---- the exports written out ----

ZV_DLL_EXPORT int zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx) {
    // The question is not about one device, hence -1 in place of a device index.
    MsgGetDevNum request(-1);
    // The mapping ignores the code: a reply that gets past the checks in exchange counts as
    // success. The int() gives the lambda the return type that the function pointer parameter asks
    // for.
    int rc = exchange<MsgDtaDevNum>(
        request, -1, [](int) { return int(ZV_OK); },
        [&](MsgDtaDevNum &r) {
            // Clamped to what a daemon can have: callers loop over them.
            *devNum = clampDevCount(r.mVal1);
            *publishedDevNum = clampDevCount(r.mVal2);
            *maxDevIdx = clampDevIdx(r.mVal3);
        });
    // After a failure the lambda has not filled the outputs, so they are zeroed here and callers
    // never read uninitialised counts.
    if (rc != ZV_OK)
        *devNum = *publishedDevNum = *maxDevIdx = 0;
    return rc;
}

ZV_DLL_EXPORT int zvGetDmnVrsn(char *vrsn, char *path) {
    MsgGetDmnVrsn request(-1);
    return exchange<MsgDtaDmnVrsn>(
        request, -1, [](int) { return int(ZV_OK); },
        [&](MsgDtaDmnVrsn &r) {
            // The whole fixed-size arrays are copied, not just the text up to its terminator, so
            // each buffer must have the full size of the message field. Either pointer may be
            // null.
            copyBytes(vrsn, r.mVrsn, sizeof(r.mVrsn));
            copyBytes(path, r.mPath, sizeof(r.mPath));
        });
}

ZV_DLL_EXPORT int zvGetFgAppl(char *appl, char *state) {
    MsgGetFgAppl request(-1);
    return exchange<MsgDtaFgAppl>(
        request, -1, [](int) { return int(ZV_OK); },
        [&](MsgDtaFgAppl &r) {
            // As in zvGetDmnVrsn, both buffers must hold the full message fields, and null skips
            // one.
            copyBytes(appl, r.mName, sizeof(r.mName));
            copyBytes(state, r.mState, sizeof(r.mState));
        });
}

ZV_DLL_EXPORT int zvGetDevInfo(int devIdx, ZvDevInfo *info) {
    MsgGetDevInfo request(devIdx);
    return exchange<MsgDtaDevInfo>(request, devIdx, mapStd, [&](MsgDtaDevInfo &r) {
        info->mId = r.mId;
        // The length is that of the caller's array, so the message field must be at least as long
        // as the member it fills.
        std::memcpy(info->mSerialNo, r.mSerialNo, sizeof(info->mSerialNo));
        // Guarantees a terminator: a text that fills the whole array loses its last character to
        // it.
        info->mSerialNo[sizeof(info->mSerialNo) - 1] = '\0';
        std::memcpy(info->mDescrptn, r.mDescrptn, sizeof(info->mDescrptn));
        info->mDescrptn[sizeof(info->mDescrptn) - 1] = '\0';
    });
}

ZV_DLL_EXPORT int zvGetCfgFilename(int devIdx, char *name) {
    MsgGetCfgFilename request(devIdx);
    return exchange<MsgDtaCfgFilename>(request, devIdx, mapStd, [&](MsgDtaCfgFilename &r) {
        copyBytes(name, r.mBuf, sizeof(r.mBuf));
    });
}

ZV_DLL_EXPORT int zvGetLed(int devIdx, unsigned ledIdx, int *value) {
    // The index is unsigned and needs no lower bound; 0 to 32 inclusive are accepted, 33 is
    // refused.
    if (ledIdx > 32)
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgGetLed request(devIdx, NO_TRN_IDX, 0, static_cast<int32_t>(ledIdx));
    // The false and the usual waiting time are the defaults, spelled out only to reach the last
    // parameter. isSameLed drops a reply about another LED, whose value would otherwise be
    // returned for this one.
    return exchange<MsgDtaLed>(
        request, devIdx, mapStd, [&](MsgDtaLed &r) { *value = r.mVal2; }, false,
        ZV_DLL_REPLY_WAIT_MS, isSameLed);
}

ZV_DLL_EXPORT int zvSetLed(int devIdx, unsigned ledIdx, int *value) {
    // The value is signed, so it goes through isAtMost, which also refuses negatives; the unsigned
    // index needs only the plain comparison.
    if (ledIdx > 32 || !isAtMost(*value, 15))
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgSetLed request(devIdx, NO_TRN_IDX, 0, static_cast<int32_t>(ledIdx), *value);
    // The caller's value is replaced by the one the reply reports, which need not be the one sent.
    return exchange<MsgDtaLed>(
        request, devIdx, mapStd, [&](MsgDtaLed &r) { *value = r.mVal2; }, false,
        ZV_DLL_REPLY_WAIT_MS, isSameLed);
}

ZV_DLL_EXPORT int zvGetLedsEx(int devIdx, unsigned char *leds) {
    MsgGetLedsEx request(devIdx);
    return exchange<MsgDtaLedsEx>(
        request, devIdx, mapStd, [&](MsgDtaLedsEx &r) { copyBytes(leds, r.mBuf, sizeof(r.mBuf)); });
}

ZV_DLL_EXPORT int zvSetLedsEx(int devIdx, unsigned char *leds) {
    // Reads LED_NUM bytes from the caller, so leds must not be null or shorter. A single byte
    // above 16 refuses the whole set before anything is sent; 16 itself passes.
    if (std::any_of(leds, leds + MsgSetLedsEx::LED_NUM, [](unsigned char b) { return b > 16; }))
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgSetLedsEx request(devIdx);
    std::memcpy(request.mBuf, leds, sizeof(request.mBuf));
    return exchange<MsgDtaLedsEx>(
        request, devIdx, mapStd, [&](MsgDtaLedsEx &r) { copyBytes(leds, r.mBuf, sizeof(r.mBuf)); });
}

ZV_DLL_EXPORT int zvGetRawData(int devIdx, int *raw) {
    MsgGetRawData request(devIdx);
    return exchange<MsgDtaRawData>(request, devIdx, mapStd, [&](MsgDtaRawData &r) {
        // The reply holds seven packed 32-bit values, value i at byte 4 * i, so the last one takes
        // bytes 24 to 27. They are copied out with memcpy because a byte buffer promises no
        // alignment for an int32_t. The caller's array needs room for seven ints.
        for (int i = 0; i < 7; ++i) {
            int32_t v;
            std::memcpy(&v, r.mBuf + 4 * i, sizeof(v));
            raw[i] = v;
        }
    });
}

ZV_DLL_EXPORT int zvSetDsplString(int devIdx, unsigned line, const char *text, int *out) {
    std::string t = textOf(text);
    if (t.size() > DSPL_TEXT_MAX || line > DSPL_LINE_MAX)
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgSetDsplString request(devIdx, NO_TRN_IDX, 0, t, static_cast<int32_t>(line));
    // The out value is the second one of the reply and is written only on success.
    return exchange<MsgDtaDsplString>(request, devIdx, mapStd,
                                      [&](MsgDtaDsplString &r) { *out = r.mVal2; });
}

ZV_DLL_EXPORT int zvSetStdZero(int devIdx) {
    MsgSetStdZero request(devIdx);
    return exchangeStd<MsgDtaStdZero>(request, devIdx);
}

ZV_DLL_EXPORT int zvSetDevParsToDefaults(int devIdx, ZvDevPars *pars) {
    // The record is an input too: it must be in range for the call to go ahead, although the
    // request carries none of it. On success it is overwritten as a whole.
    if (!isInRange(*pars))
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgSetDefDevPars request(devIdx);
    return exchange<MsgDtaDevPars>(request, devIdx, mapStd, [&](MsgDtaDevPars &r) {
        std::memcpy(static_cast<void *>(pars), &r.mDevPars, sizeof(ZvDevPars));
    });
}

ZV_DLL_EXPORT int zvLoadDevPars(int devIdx, const char *fileName, ZvDevPars *pars) {
    MsgLoadDevPars request(devIdx, NO_TRN_IDX, 0, textOf(fileName));
    // The final true makes exchange take the record even when the code maps to an error, so pars
    // may have changed although the call returns a failure; callers must go by the return value.
    // Without a usable reply pars stays as it was.
    return exchange<MsgDtaDevPars>(
        request, devIdx, mapStd,
        [&](MsgDtaDevPars &r) {
            std::memcpy(static_cast<void *>(pars), &r.mDevPars, sizeof(ZvDevPars));
        },
        true);
}

ZV_DLL_EXPORT int zvSaveDevPars(int devIdx, const char *fileName) {
    MsgSaveDevPars request(devIdx, NO_TRN_IDX, 0, textOf(fileName));
    // The awaited reply is a DTA_ERROR even when the save succeeds: code 0 in it means success,
    // and 2 becomes ZV_FILE_IO_ERROR.
    return exchange<MsgDtaError>(request, devIdx, mapExec, [](MsgDtaError &) {});
}

namespace {

// Press and release share this exchange: both wait for a DTA_OK, whose code tells a keystroke
// error from a wrong device.
int sendKey(Message &request, int devIdx) {
    return exchange<MsgDtaOk>(request, devIdx, mapKey, [](MsgDtaOk &) {});
}

// Only the first character decides: a command starting with '0' or '1' gets the wait of 600000 ms,
// any other the usual one. The test for empty comes first, so an empty command counts as an
// ordinary one.
bool isUpdateCommand(const std::string &cmd) {
    return !cmd.empty() && (cmd[0] == '0' || cmd[0] == '1');
}

}  // namespace

ZV_DLL_EXPORT int zvPressKey(int devIdx, unsigned key) {
    if (key > 16)
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgPressKey request(devIdx, NO_TRN_IDX, 0, static_cast<int32_t>(key));
    return sendKey(request, devIdx);
}

// Takes the same range as zvPressKey, 0 to 16, so that every key that can be pressed can also be
// released.
ZV_DLL_EXPORT int zvRelKey(int devIdx, unsigned key) {
    if (key > 16)
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgRelKey request(devIdx, NO_TRN_IDX, 0, static_cast<int32_t>(key));
    return sendKey(request, devIdx);
}

ZV_DLL_EXPORT int zvTriggerFunction(int devIdx, int funcIdx) {
    // Only negative indexes are refused here. An index that is too high is sent, and an
    // OUT_OF_RANGE answer is turned into the same error by mapTrigger.
    if (funcIdx < 0)
        return ZV_PARAMETER_OUT_OF_RANGE;
    MsgTriggerFunc request(devIdx, NO_TRN_IDX, 0, funcIdx);
    return exchange<MsgFuncTriggered>(request, devIdx, mapTrigger, [](MsgFuncTriggered &) {});
}

// Every command's answer ends with a DTA_OK that carries its result; some
// commands send a DTA_ERROR before it. Both are taken in one exchange, so
// that nothing of this answer is left for a later request that waits for
// DTA_OK, and no other call takes a message of it. The DTA_ERROR's code is the
// result when one came.
ZV_DLL_EXPORT int zvExecCmd(int devIdx, const char *cmd) {
    // Declared first and so destroyed last: the call stays counted until both messages below have
    // been freed.
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    std::string text = textOf(cmd);
    MsgExecCmd request(devIdx, NO_TRN_IDX, 0, text);
    // An update holds the request lock for its whole wait, like any request:
    // every DTA_OK looks alike, so no other request of this connection may
    // wait beside it. The host's other calls meanwhile give up within their
    // budget with ZV_COMMUNICATION_ERROR, and sent nothing.
    Message *errorP = nullptr;
    // Waits for the closing DTA_OK and also collects a DTA_ERROR on the way, which comes back
    // through errorP.
    std::unique_ptr<Message> ok(
        doTheRequest(&request, DTA_OK, devIdx,
                     isUpdateCommand(text) ? EXEC_CMD_UPDATE_WAIT_MS : ZV_DLL_REPLY_WAIT_MS,
                     DTA_ERROR, &errorP));
    // Takes ownership before the test for a missing DTA_OK, so that an error message that came
    // without one is freed on that return as well.
    std::unique_ptr<Message> error(errorP);
    if (!ok)
        return ZV_COMMUNICATION_ERROR;
    // With an error code of 2 and a DTA_OK carrying 0, the result is ZV_FILE_IO_ERROR: the
    // DTA_OK's own code counts only when no error came.
    return mapExec(error ? error->mErrCode : ok->mErrCode);
}

// Reads nothing: the request routine answers a wanted type of MSG_TYPE_NONE
// at once with none. A message would be handed out as its wire image.
ZV_DLL_EXPORT int zvReadMsg(int devIdx, void *buf) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    // There is no request to send, hence the null pointer.
    std::unique_ptr<Message> msg(doTheRequest(nullptr, MSG_TYPE_NONE, devIdx));
    if (!msg)
        return ZV_COMMUNICATION_ERROR;
    if (msg->mErrCode != 0)
        return ZV_WRONG_DEVICE_INDEX;
    // The length is that of the wire image, which the caller cannot pass a limit for, so buf must
    // have room for a whole message.
    std::vector<char> image = msg->toBytes();
    copyBytes(buf, image.data(), image.size());
    return ZV_OK;
}
