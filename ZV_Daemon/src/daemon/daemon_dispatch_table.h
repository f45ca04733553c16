// The table of client requests: one row per message type that a client may
// send to the daemon, and what the dispatcher (daemon_dispatch.cpp) does with
// it. A type without a row is unknown: it is logged and gets no reply.
//
// Columns:
//   type      the request's message type
//   way       how the request goes on when its device check has passed:
//             forwarded to the device, answered here, or a handler of the
//             daemon (wrapped by handler / handlerWithArg / handlerWithFlag).
//             nullptr: the handler is not part of this program yet; the
//             type is then logged as unknown after its checks
//   arg       the handler's third argument: the axis (0 X, 1 Y, 2 Z, 3 all),
//             isSet or isPress (1 true, 0 false); 0 where there is none
//   reply     the type of the reply; a refused request (error 9) is answered
//             with this type and a zero body
//   errType, errBodyLen
//             the WRONG_DEVICE_IDX reply when the request names no published
//             device; errBodyLen NO_DEVICE_CHECK: the type needs no device
//   remote    whether a peer on another computer may send it as it is;
//             nullptr: it may
//
// Wiring a handler in is a change of its row's way column.
#pragma once

#include <array>
#include <cstdint>

#include "message_types.h"

// Maps a client's message type to the row that says how the daemon treats the request, with no
// switch statement to keep in step. A type goes through findDispatchRow, which turns it into a row
// number by way of an index array built at compile time and hands back the row. The row's way is
// then called with the daemon and a ClientRequest; the small templates adapt methods of Daemon
// with different parameter lists to that one signature. The table takes the addresses of those
// methods, so the full Daemon class must be included before this header; the forward declaration
// alone is not enough.
class Daemon;
// Device, Message and Transceiver appear here only as pointers and in parameter lists, so their
// names are enough and their headers stay out of this one.
class Device;
class Message;
class Transceiver;

// One request as the dispatcher hands it on.
struct ClientRequest {
    // Not owned: the struct copies pointers and frees nothing, so the message must outlive the
    // call. Handlers cast it statically to the class its type implies, for instance MsgBool for
    // SET_X_TRA or MsgCharBuf for EXEC_CMD. A row must therefore pair a type with a handler that
    // expects that class, as nothing checks the cast.
    Message *mMsg;
    // Where the answer goes. The axis handlers read its mIdx for the reply's head without a null
    // test, so a request on its way to them needs a requester.
    Transceiver *mRequester;
    // The template wrappers do not pass this pointer on. The axis handlers look the device up
    // again with getDevice from the message's mDevIdx and keep the DeviceHold while they work. A
    // way used in a NO_DEVICE_CHECK row has to cope with null here.
    Device *mDevice;  // the published device it names; null when none
    // Takes the place of separate handlers per axis. SET_Y_TRA carries 1, so only the Y flag is
    // written; SET_TRA carries 3 and writes X, Y and Z. GET_TRA with 3 answers true as soon as one
    // of the three flags is set.
    int mArg;         // the row's arg column
};

using RequestWay = void (*)(Daemon &daemon, const ClientRequest &req);
// True when a peer on another computer may send this request.
using RemoteCheck = bool (*)(Daemon &daemon, const ClientRequest &req);

// Negative because 0 is a real body length: SET_STD_ZERO has 0 and still needs a device, its error
// reply simply having no body. Compare with this constant; a test for zero would mix up the two
// cases.
constexpr int NO_DEVICE_CHECK = -1;

// The rows fill this struct by position, so the order of the fields is the order of the table's
// columns. Several neighbours are plain ints, and swapping two of them would still compile. The
// struct must also stay usable in constant expressions, since both the table and its index are
// constexpr.
struct DispatchRow {
    // Used as a subscript when the index is built, so it must lie between 0 and MSG_TYPE_MAX. It
    // must not be below MSG_TYPE_MIN either, or findDispatchRow would turn the type away before it
    // reaches the row.
    int mType;
    // A plain function pointer, not a pointer to a member: that lets the dispatcher's own
    // functions and the wrapped methods of Daemon, whose parameter lists differ, share one column.
    // Test for nullptr before the call.
    RequestWay mWay;
    // Means something only together with the way beside it. handlerWithArg passes it on unchanged
    // and handlerWithFlag turns it into a bool, while handler and requesterHandler ignore it.
    int mArg;
    // The axis handlers build their answer from this column: makeReply creates a message of this
    // type, and replyBool or replyInt then fills in the value through a dynamic_cast. If the type
    // named here creates another class, the cast gives null and the reply goes out without the
    // value. SET_X_TRA therefore needs a type that creates a MsgBool, SET_X_TRA_SENS one that
    // creates a MsgInt.
    int mReplyType;
    // Equal to mReplyType in the rows of this table except for TRIGGER_FUNC, which replies with
    // FUNC_TRIGGERED but reports a wrong device with DTA_OK. Do not merge the two fields.
    int mErrType;
    // Belongs to the row, not to the reply type: DTA_OK stands with 8 in the PRESS_KEY row and
    // with NO_DEVICE_CHECK in the EXEC_CMD row. The SET and GET rows that share an error type
    // carry the same length, such as 1 for an axis switch and 4 for a single sensitivity, so
    // change such a pair together.
    int mErrBodyLen;
    // A function and not a bool because some answers depend on the message's content, as with
    // EXEC_CMD. As the last field it may be left out of a row without a compile error; it is then
    // nullptr, which opens the type to other computers. Spell it out in a new row, and weigh SET
    // and GET apart: SET_DAEMON_PAR is refused to remote peers, GET_DAEMON_PAR is not.
    RemoteCheck mRemote;
};

// The ways of the dispatcher itself (daemon_dispatch.cpp).
namespace dispatch {

// A request the device answers: it goes to the device's queue, one request
// in flight at a time, and is answered exactly once to its requester.
void forwardToDevice(Daemon &daemon, const ClientRequest &req);
// Has the RequestWay signature itself, so the table names it without a wrapper. Its row skips the
// device check, so it cannot count on req.mDevice; the same holds for the three functions that
// follow.
void answerDmnVrsn(Daemon &daemon, const ClientRequest &req);
void answerFgAppl(Daemon &daemon, const ClientRequest &req);
// Its row uses STOP_DAEMON as the reply type too, so the requester gets its own request type back
// as the answer. remoteNever keeps the request to clients on this computer.
void answerStopDaemon(Daemon &daemon, const ClientRequest &req);
// Also answers with the request's own type, but unlike STOP_DAEMON its row has no remote check, so
// a peer on another computer may send it.
void answerReloadIniFile(Daemon &daemon, const ClientRequest &req);

// The checks of the remote column.
bool remoteNever(Daemon &daemon, const ClientRequest &req);
// EXEC_CMD: only the blinking command '3'.
bool remoteBlinkOnly(Daemon &daemon, const ClientRequest &req);
// SET_DEV_PARS: no function text, set name or file name changes.
bool remoteKeepsTexts(Daemon &daemon, const ClientRequest &req);
// SAVE_DEV_PARS, LOAD_DEV_PARS: a parameter-set file (.cfg) inside the
// settings folder's device or application folder.
bool remoteInSettingsFolder(Daemon &daemon, const ClientRequest &req);

// A handler of the daemon as a way: (request, requester), with the arg
// column as an int or as a bool, or the requester alone.
template <void (Daemon::*F)(Message *, Transceiver *)>
void handler(Daemon &daemon, const ClientRequest &req) {
    (daemon.*F)(req.mMsg, req.mRequester);
}
// The method is a template argument, so each one gets a free function of its own whose address
// fits the way column. The SET_Y_ROT row, with arg 1, ends in handleTrncvMsgSetXyzRot(msg,
// requester, 1). The handlers test the range again: switches take 0 to 3, while reverse flags and
// sensitivities take 0 to 2, so a 3 in one of those rows would be logged and get no reply from the
// handler.
template <void (Daemon::*F)(Message *, Transceiver *, int)>
void handlerWithArg(Daemon &daemon, const ClientRequest &req) {
    (daemon.*F)(req.mMsg, req.mRequester, req.mArg);
}
// For a method that needs nothing from the message. GET_DEV_NUM uses it: the handler never sees a
// device index, which fits the row's NO_DEVICE_CHECK.
template <void (Daemon::*F)(Transceiver *)>
void requesterHandler(Daemon &daemon, const ClientRequest &req) {
    (daemon.*F)(req.mRequester);
}
// Lets one method serve a pair of rows: SET_DOM passes 1 and arrives as true, GET_DOM passes 0 and
// arrives as false. The two must not be mixed up, because with true handleTrncvMsgGetSetDom writes
// the message's mIsSet into the parameter set, so a 1 in the GET row would turn a read into a
// change.
template <void (Daemon::*F)(Message *, Transceiver *, bool)>
void handlerWithFlag(Daemon &daemon, const ClientRequest &req) {
    (daemon.*F)(req.mMsg, req.mRequester, req.mArg != 0);
}

}  // namespace dispatch

// clang-format off
inline constexpr DispatchRow DISPATCH_TABLE[] = {
    // type              way                          arg reply               errType             errBodyLen       remote
    {SET_STD_MODE,       dispatch::forwardToDevice,   0, DTA_STD_MODE,       DTA_STD_MODE,       1,               nullptr},
    {GET_STD_MODE,       dispatch::forwardToDevice,   0, DTA_STD_MODE,       DTA_STD_MODE,       1,               nullptr},
    {SET_CMPR_MODE,      dispatch::forwardToDevice,   0, DTA_CMPR_MODE,      DTA_CMPR_MODE,      1,               nullptr},
    {GET_CMPR_MODE,      dispatch::forwardToDevice,   0, DTA_CMPR_MODE,      DTA_CMPR_MODE,      1,               nullptr},
    {SET_SENS,           dispatch::forwardToDevice,   0, DTA_SENS,           DTA_SENS,           8,               nullptr},
    {GET_SENS,           dispatch::handler<&Daemon::handleTrncvMsgGetSens>, 0, DTA_SENS,           DTA_SENS,           8,               nullptr},
    {SET_NULL_RAD,       dispatch::forwardToDevice,   0, DTA_NULL_RAD,       DTA_NULL_RAD,       4,               nullptr},
    {GET_NULL_RAD,       dispatch::handler<&Daemon::handleTrncvMsgGetNullRad>, 0, DTA_NULL_RAD,       DTA_NULL_RAD,       4,               nullptr},
    {SET_X_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraSens>, 0, DTA_X_TRA_SENS,     DTA_X_TRA_SENS,     4,               nullptr},
    {GET_X_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraSens>, 0, DTA_X_TRA_SENS,     DTA_X_TRA_SENS,     4,               nullptr},
    {SET_Y_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraSens>, 1, DTA_Y_TRA_SENS,     DTA_Y_TRA_SENS,     4,               nullptr},
    {GET_Y_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraSens>, 1, DTA_Y_TRA_SENS,     DTA_Y_TRA_SENS,     4,               nullptr},
    {SET_Z_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraSens>, 2, DTA_Z_TRA_SENS,     DTA_Z_TRA_SENS,     4,               nullptr},
    {GET_Z_TRA_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraSens>, 2, DTA_Z_TRA_SENS,     DTA_Z_TRA_SENS,     4,               nullptr},
    {SET_X_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotSens>, 0, DTA_X_ROT_SENS,     DTA_X_ROT_SENS,     4,               nullptr},
    {GET_X_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotSens>, 0, DTA_X_ROT_SENS,     DTA_X_ROT_SENS,     4,               nullptr},
    {SET_Y_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotSens>, 1, DTA_Y_ROT_SENS,     DTA_Y_ROT_SENS,     4,               nullptr},
    {GET_Y_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotSens>, 1, DTA_Y_ROT_SENS,     DTA_Y_ROT_SENS,     4,               nullptr},
    {SET_Z_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotSens>, 2, DTA_Z_ROT_SENS,     DTA_Z_ROT_SENS,     4,               nullptr},
    {GET_Z_ROT_SENS,     dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotSens>, 2, DTA_Z_ROT_SENS,     DTA_Z_ROT_SENS,     4,               nullptr},
    {SET_SEND_DELAY,     dispatch::forwardToDevice,   0, DTA_SEND_DELAY,     DTA_SEND_DELAY,     8,               nullptr},
    {GET_SEND_DELAY,     dispatch::forwardToDevice,   0, DTA_SEND_DELAY,     DTA_SEND_DELAY,     8,               nullptr},
    {SET_STD_ZERO,       dispatch::forwardToDevice,   0, DTA_STD_ZERO,       DTA_STD_ZERO,       0,               nullptr},
    {GET_STD_DATA,       dispatch::forwardToDevice,   0, DTA_STD_DATA,       DTA_STD_DATA,       24,              nullptr},
    {GET_RAW_DATA,       dispatch::forwardToDevice,   0, DTA_RAW_DATA,       DTA_RAW_DATA,       28,              nullptr},
    {SET_TRA,            dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTra>, 3, DTA_TRA,            DTA_TRA,            1,               nullptr},
    {GET_TRA,            dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTra>, 3, DTA_TRA,            DTA_TRA,            1,               nullptr},
    {SET_X_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTra>, 0, DTA_X_TRA,          DTA_X_TRA,          1,               nullptr},
    {GET_X_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTra>, 0, DTA_X_TRA,          DTA_X_TRA,          1,               nullptr},
    {SET_Y_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTra>, 1, DTA_Y_TRA,          DTA_Y_TRA,          1,               nullptr},
    {GET_Y_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTra>, 1, DTA_Y_TRA,          DTA_Y_TRA,          1,               nullptr},
    {SET_Z_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTra>, 2, DTA_Z_TRA,          DTA_Z_TRA,          1,               nullptr},
    {GET_Z_TRA,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTra>, 2, DTA_Z_TRA,          DTA_Z_TRA,          1,               nullptr},
    {SET_X_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraRev>, 0, DTA_X_TRA_REV,      DTA_X_TRA_REV,      1,               nullptr},
    {GET_X_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraRev>, 0, DTA_X_TRA_REV,      DTA_X_TRA_REV,      1,               nullptr},
    {SET_Y_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraRev>, 1, DTA_Y_TRA_REV,      DTA_Y_TRA_REV,      1,               nullptr},
    {GET_Y_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraRev>, 1, DTA_Y_TRA_REV,      DTA_Y_TRA_REV,      1,               nullptr},
    {SET_Z_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzTraRev>, 2, DTA_Z_TRA_REV,      DTA_Z_TRA_REV,      1,               nullptr},
    {GET_Z_TRA_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzTraRev>, 2, DTA_Z_TRA_REV,      DTA_Z_TRA_REV,      1,               nullptr},
    {SET_ROT,            dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRot>, 3, DTA_ROT,            DTA_ROT,            1,               nullptr},
    {GET_ROT,            dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRot>, 3, DTA_ROT,            DTA_ROT,            1,               nullptr},
    {SET_X_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRot>, 0, DTA_X_ROT,          DTA_X_ROT,          1,               nullptr},
    {GET_X_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRot>, 0, DTA_X_ROT,          DTA_X_ROT,          1,               nullptr},
    {SET_Y_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRot>, 1, DTA_Y_ROT,          DTA_Y_ROT,          1,               nullptr},
    {GET_Y_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRot>, 1, DTA_Y_ROT,          DTA_Y_ROT,          1,               nullptr},
    {SET_Z_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRot>, 2, DTA_Z_ROT,          DTA_Z_ROT,          1,               nullptr},
    {GET_Z_ROT,          dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRot>, 2, DTA_Z_ROT,          DTA_Z_ROT,          1,               nullptr},
    {SET_X_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotRev>, 0, DTA_X_ROT_REV,      DTA_X_ROT_REV,      1,               nullptr},
    {GET_X_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotRev>, 0, DTA_X_ROT_REV,      DTA_X_ROT_REV,      1,               nullptr},
    {SET_Y_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotRev>, 1, DTA_Y_ROT_REV,      DTA_Y_ROT_REV,      1,               nullptr},
    {GET_Y_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotRev>, 1, DTA_Y_ROT_REV,      DTA_Y_ROT_REV,      1,               nullptr},
    {SET_Z_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgSetXyzRotRev>, 2, DTA_Z_ROT_REV,      DTA_Z_ROT_REV,      1,               nullptr},
    {GET_Z_ROT_REV,      dispatch::handlerWithArg<&Daemon::handleTrncvMsgGetXyzRotRev>, 2, DTA_Z_ROT_REV,      DTA_Z_ROT_REV,      1,               nullptr},
    {SET_DOM,            dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetDom>, 1, DTA_DOM,            DTA_DOM,            1,               nullptr},
    {GET_DOM,            dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetDom>, 0, DTA_DOM,            DTA_DOM,            1,               nullptr},
    {GET_DEV_NUM,        dispatch::requesterHandler<&Daemon::handleTrncvMsgGetDevNum>, 0, DTA_DEV_NUM,        DTA_DEV_NUM,        NO_DEVICE_CHECK, nullptr},
    {GET_DEV_INFO,       dispatch::handler<&Daemon::handleTrncvMsgGetDevInfo>, 0, DTA_DEV_INFO,       DTA_DEV_INFO,       84,              nullptr},
    {GET_DMN_VRSN,       dispatch::answerDmnVrsn,     0, DTA_DMN_VRSN,       DTA_DMN_VRSN,       NO_DEVICE_CHECK, nullptr},
    {GET_FG_APPL,        dispatch::answerFgAppl,      0, DTA_FG_APPL,        DTA_FG_APPL,        NO_DEVICE_CHECK, nullptr},
    {SET_LED,            dispatch::forwardToDevice,   0, DTA_LED,            DTA_LED,            8,               nullptr},
    {GET_LED,            dispatch::forwardToDevice,   0, DTA_LED,            DTA_LED,            8,               nullptr},
    {SET_LEDS,           dispatch::forwardToDevice,   0, DTA_LEDS,           DTA_LEDS,           12,              nullptr},
    {GET_LEDS,           dispatch::forwardToDevice,   0, DTA_LEDS,           DTA_LEDS,           12,              nullptr},
    {SET_LEDS_EX,        dispatch::forwardToDevice,   0, DTA_LEDS_EX,        DTA_LEDS_EX,        33,              nullptr},
    {GET_LEDS_EX,        dispatch::forwardToDevice,   0, DTA_LEDS_EX,        DTA_LEDS_EX,        33,              nullptr},
    {SET_LCD,            dispatch::forwardToDevice,   0, DTA_LCD,            DTA_LCD,            4,               nullptr},
    {GET_LCD,            dispatch::forwardToDevice,   0, DTA_LCD,            DTA_LCD,            4,               nullptr},
    {SET_LCD_COLOR,      dispatch::forwardToDevice,   0, DTA_LCD_COLOR,      DTA_LCD_COLOR,      12,              nullptr},
    {SET_LCD_BLOCKED,    dispatch::forwardToDevice,   0, DTA_LCD_BLOCKED,    DTA_LCD_BLOCKED,    1,               nullptr},
    {DTA_OK,             dispatch::handler<&Daemon::handleTrncvMsgDtaOk>, 0, DTA_OK,             DTA_OK,             NO_DEVICE_CHECK, nullptr},
    {SET_DSPL_STRING,    dispatch::forwardToDevice,   0, DTA_DSPL_STRING,    DTA_DSPL_STRING,    8,               nullptr},
    {SET_STATE,          dispatch::handler<&Daemon::handleTrncvMsgSetState>, 0, DTA_STATE,          DTA_STATE,          NO_DEVICE_CHECK, nullptr},
    {SET_LANG,           dispatch::forwardToDevice,   0, SET_LANG,           SET_LANG,           4,               nullptr},
    {DTA_LANG,           dispatch::forwardToDevice,   0, DTA_LANG,           DTA_LANG,           4,               nullptr},
    {SET_WHEEL_MODE,     dispatch::forwardToDevice,   0, SET_WHEEL_MODE,     SET_WHEEL_MODE,     4,               nullptr},
    {DTA_WHEEL_MODE,     dispatch::forwardToDevice,   0, DTA_WHEEL_MODE,     DTA_WHEEL_MODE,     4,               nullptr},
    {SET_TIME_MODE,      dispatch::forwardToDevice,   0, SET_TIME_MODE,      SET_TIME_MODE,      4,               nullptr},
    {DTA_TIME_MODE,      dispatch::forwardToDevice,   0, DTA_TIME_MODE,      DTA_TIME_MODE,      4,               nullptr},
    {SET_DEV_PARS,       dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetDevPars>, 1, DTA_DEV_PARS,       DTA_DEV_PARS,       41620,           dispatch::remoteKeepsTexts},
    {GET_DEV_PARS,       dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetDevPars>, 0, DTA_DEV_PARS,       DTA_DEV_PARS,       41620,           nullptr},
    {GET_DEF_DEV_PARS,   dispatch::handler<&Daemon::handleTrncvMsgGetDefDevPars>, 0, DTA_DEV_PARS,       DTA_DEV_PARS,       41620,           nullptr},
    {SET_DEF_DEV_PARS,   dispatch::handler<&Daemon::handleTrncvMsgSetDefDevPars>, 0, DTA_DEV_PARS,       DTA_DEV_PARS,       41620,           nullptr},
    {SET_BS_DEV_PARS,    dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetBsDevPars>, 1, DTA_BS_DEV_PARS,    DTA_BS_DEV_PARS,    24,              nullptr},
    {GET_BS_DEV_PARS,    dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetBsDevPars>, 0, DTA_BS_DEV_PARS,    DTA_BS_DEV_PARS,    24,              nullptr},
    {SET_AS_DEV_PARS,    dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetAsDevPars>, 1, DTA_AS_DEV_PARS,    DTA_AS_DEV_PARS,    148,             nullptr},
    {GET_AS_DEV_PARS,    dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetAsDevPars>, 0, DTA_AS_DEV_PARS,    DTA_AS_DEV_PARS,    148,             nullptr},
    {SET_ADV_SENS,       dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetAdvSens>, 1, DTA_ADV_SENS,       DTA_ADV_SENS,       24,              nullptr},
    {GET_ADV_SENS,       dispatch::handlerWithFlag<&Daemon::handleTrncvMsgGetSetAdvSens>, 0, DTA_ADV_SENS,       DTA_ADV_SENS,       24,              nullptr},
    {GET_CFG_FILENAME,   dispatch::handler<&Daemon::handleTrncvMsgGetCfgFileName>, 0, DTA_CFG_FILENAME,   DTA_CFG_FILENAME,   NO_DEVICE_CHECK, nullptr},
    {SAVE_DEV_PARS,      dispatch::handler<&Daemon::handleTrncvMsgSaveDevPars>, 0, DTA_ERROR,          DTA_ERROR,          8,               dispatch::remoteInSettingsFolder},
    {LOAD_DEV_PARS,      dispatch::handler<&Daemon::handleTrncvMsgLoadDevPars>, 0, DTA_DEV_PARS,       DTA_DEV_PARS,       41620,           dispatch::remoteInSettingsFolder},
    {PRESS_KEY,          dispatch::handlerWithFlag<&Daemon::handleTrncvMsgPressRelKey>, 1, DTA_OK,             DTA_OK,             8,               dispatch::remoteNever},
    {REL_KEY,            dispatch::handlerWithFlag<&Daemon::handleTrncvMsgPressRelKey>, 0, DTA_OK,             DTA_OK,             8,               dispatch::remoteNever},
    {STOP_DAEMON,        dispatch::answerStopDaemon,  0, STOP_DAEMON,        STOP_DAEMON,        NO_DEVICE_CHECK, dispatch::remoteNever},
    {RELOAD_INI_FILE,    dispatch::answerReloadIniFile, 0, RELOAD_INI_FILE,  RELOAD_INI_FILE,    NO_DEVICE_CHECK, nullptr},
    {REMOVE_DEVICE,      dispatch::handler<&Daemon::handleTrncvMsgRemoveDevice>, 0, DTA_OK,             DTA_OK,             8,               dispatch::remoteNever},
    {EXEC_CMD,           dispatch::handler<&Daemon::handleTrncvMsgExecCmd>, 0, DTA_OK,             DTA_OK,             NO_DEVICE_CHECK, dispatch::remoteBlinkOnly},
    {SET_MODE,           dispatch::handler<&Daemon::handleTrncvMsgSetMode>, 0, DTA_OK,             DTA_OK,             NO_DEVICE_CHECK, dispatch::remoteNever},
    {GET_FMW_UPDT_STATE, dispatch::handler<&Daemon::handleTrncvMsgGetFmwUpdtState>, 0, DTA_FMW_UPDT_STATE, DTA_FMW_UPDT_STATE, 8,               nullptr},
    {TRIGGER_FUNC,       dispatch::handler<&Daemon::handleTrncvMsgTriggerFunc>, 0, FUNC_TRIGGERED,     DTA_OK,             8,               dispatch::remoteNever},
    {SET_DAEMON_PAR,     dispatch::handler<&Daemon::handleTrncvMsgSetDaemonPar>, 0, DTA_DAEMON_PAR,     DTA_DAEMON_PAR,     NO_DEVICE_CHECK, dispatch::remoteNever},
    {GET_DAEMON_PAR,     dispatch::handler<&Daemon::handleTrncvMsgGetDaemonPar>, 0, DTA_DAEMON_PAR,     DTA_DAEMON_PAR,     NO_DEVICE_CHECK, nullptr},
};
// clang-format on

// The row of a type; null for an unknown type (any id, negative ones too).
inline constexpr std::array<int16_t, MSG_TYPE_MAX + 1> DISPATCH_ROW_OF_TYPE = [] {
    // The braces are needed: the lambda runs at compile time, where a language level before C++20
    // allows no uninitialized variable. The zeros they give are not yet a usable start, since 0 is
    // the number of a real row.
    std::array<int16_t, MSG_TYPE_MAX + 1> rowOf{};
    // Marks each type as having no row until the loop finds one. Without this step an unknown type
    // would keep 0 and be treated as the first row, SET_STD_MODE, and so be forwarded to a device.
    rowOf.fill(-1);
    // Stores each row's position under its type: SET_STD_MODE gets 0, GET_STD_MODE 1,
    // SET_CMPR_MODE 2. Rows can be moved freely, as the numbers follow. If two rows had the same
    // type, the later one would silently win. A type outside the array stops the build, because an
    // access out of bounds is not allowed in a constant expression.
    for (size_t i = 0; i < std::size(DISPATCH_TABLE); ++i)
        rowOf[DISPATCH_TABLE[i].mType] = static_cast<int16_t>(i);
    // The result becomes a constexpr variable, so the index is complete before any code runs and
    // threads can read it without a lock. Being inline, it is one object for the whole program.
    return rowOf;
}();

// Looks up in constant time, in two steps: GET_STD_MODE gives row number 1, and that gives
// &DISPATCH_TABLE[1]. The pointer refers to the constant table, so it stays valid for the whole
// run and must not be freed. Callers have to handle null; makeReply, for one, falls back to
// DTA_OK.
inline const DispatchRow *findDispatchRow(int type) {
    // Must come before the subscript, because operator[] of std::array does not check its range.
    // MSG_TYPE_MAX itself is accepted, as the array has MSG_TYPE_MAX + 1 entries. The lower test
    // protects the subscript only as long as MSG_TYPE_MIN is not negative.
    if (type < MSG_TYPE_MIN || type > MSG_TYPE_MAX)
        return nullptr;
    // Widening from int16_t keeps the sign, so the -1 mark is still negative in the next test.
    int row = DISPATCH_ROW_OF_TYPE[type];
    // An id inside the range can still lack a row. Its -1 has to become null here, since used as a
    // subscript it would point in front of the table.
    return row < 0 ? nullptr : &DISPATCH_TABLE[row];
}
