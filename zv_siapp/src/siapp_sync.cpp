// The sync functions and the callback registration: fixed answers, no state,
// no talk with the daemon. Each call writes one INF entry before its work.
#include <string>

#include "siapp_state.h"

namespace {

// SiSyncGetFunction gives this one text for whatever function number it is asked about.
constexpr const char16_t *FUNCTION_NAME = u"unknown function (Zelvane";
// By axis number, from 1.
constexpr const char16_t *AXIS_LABELS[] = {u"x", u"y", u"z", u"a", u"b", u"c"};
// The count comes from the array itself, here 6, so the range check in SiSyncGetAxisLabel follows
// when a label is added or removed.
constexpr uint32_t AXIS_NUM = sizeof(AXIS_LABELS) / sizeof(AXIS_LABELS[0]);
constexpr float SCALE = 5.0f;
// 63 is 2^6 - 1, so the six lowest bits are set, as many as AXIS_LABELS has entries.
constexpr int32_t ALL_AXES_ON = 63;

// The shared path of the getters with one integer result: log, store, set the status. valueP has
// to point at a writable int32_t, because the value is stored through it at once.
int answerInt(const char *function, int32_t *valueP, int32_t value) {
    logInvoked(function);
    *valueP = value;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

int answerScale(const char *function, float *scaleP) {
    logInvoked(function);
    *scaleP = SCALE;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

// Copies text into at most *capacityP wide characters of the caller's
// buffer, its NUL only where it fits; *capacityP gets the text's length.
int answerText(const std::u16string &text, char16_t *nameP, uint32_t *capacityP) {
    // Read before the loop because *capacityP is both input and output and is overwritten with the
    // length further down. It counts char16_t units, not bytes.
    const uint32_t capacity = *capacityP;
    const uint32_t length = static_cast<uint32_t>(text.size());
    // The bound i <= length gives the loop one extra round for the NUL, and the capacity check
    // comes first, so a capacity of 0 leaves nameP untouched. The label "x" with capacity 8 writes
    // 'x' and NUL and sets *capacityP to 1.
    for (uint32_t i = 0; i < capacity && i <= length; ++i)
        nameP[i] = i < length ? text[i] : u'\0';
    // The NUL is not counted here. The 25 characters of FUNCTION_NAME with capacity 10 give the
    // first 10 characters without a NUL, SI_NOT_ENOUGH_MEMORY and *capacityP = 25, from which the
    // caller can size its next buffer.
    const int32_t ret = capacity < length ? SI_NOT_ENOUGH_MEMORY : SPW_NO_ERROR;
    *capacityP = length;
    setSpwError(ret);
    return ret;
}

std::string pointerText(const void *pointer) {
    return Util::toString(pointer);
}

// Each wide character keeps its low byte.
std::string narrowed(const char16_t *text) {
    // text must be non-null and end with a NUL, which is the only stop of the loop. Characters up
    // to 0xFF keep their value as one byte, while a higher one such as 0x0141 turns into 0x41,
    // 'A', so the result suits log entries only.
    std::string out;
    for (; *text != u'\0'; ++text)
        out += static_cast<char>(*text & 0xFF);
    return out;
}

void logCallback(const char *function, uint32_t id, void *fP) {
    SIAPP_LOG(INF, function) << "Invoked. id: " << id << ", fP: " << pointerText(fP) << LOG_END;
}

}  // namespace

// The handle has no name here or in the other SiSync functions except SiSyncSetButtonName, which
// just logs it. No answer therefore depends on it, and a null or closed handle gets the same
// result as an open one.
SIAPP_EXPORT int SiSyncSendQuery(SiHdl) {
    return answerZero("SiSyncSendQuery");
}

SIAPP_EXPORT int SiSyncGetVersion(SiHdl, int32_t *majorP, int32_t *minorP) {
    logInvoked("SiSyncGetVersion");
    *majorP = 0;
    *minorP = 0;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiSyncGetNumberOfFunctions(SiHdl, int32_t *numberP) {
    return answerInt("SiSyncGetNumberOfFunctions", numberP, 0);
}

SIAPP_EXPORT int SiSyncGetFunction(SiHdl, int32_t, int32_t *, char16_t *nameP,
                                   uint32_t *capacityP) {
    logInvoked("SiSyncGetFunction");
    return answerText(FUNCTION_NAME, nameP, capacityP);
}

SIAPP_EXPORT int SiSyncGetButtonAssignment(SiHdl, int32_t, int32_t *functionP) {
    return answerInt("SiSyncGetButtonAssignment", functionP, 0);
}

SIAPP_EXPORT int SiSyncSetButtonAssignment(SiHdl, int32_t, int32_t) {
    return answerZero("SiSyncSetButtonAssignment");
}

SIAPP_EXPORT int SiSyncSetButtonAssignmentAbsolute(SiHdl, int32_t, int32_t) {
    return answerZero("SiSyncSetButtonAssignmentAbsolute");
}

// The name is read only for the log entry; a null name shows as "(null)".
SIAPP_EXPORT int SiSyncSetButtonName(SiHdl hdl, uint32_t buttonNumber, const char16_t *name) {
    // The null test has to come before narrowed, which dereferences its argument at once.
    SIAPP_LOG(INF, "SiSyncSetButtonName")
        << "Invoked. hdl: " << pointerText(hdl) << ", buttonNumber: " << buttonNumber
        << ", name: " << (name != nullptr ? narrowed(name) : std::string("(null)")) << LOG_END;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

// An axis outside 1 to 6 has the empty label.
SIAPP_EXPORT int SiSyncGetAxisLabel(SiHdl, uint32_t axis, char16_t *nameP, uint32_t *capacityP) {
    logInvoked("SiSyncGetAxisLabel");
    // The test for axis >= 1 keeps the unsigned axis - 1 from wrapping at 0. Axis 1 picks entry 0,
    // "x", and axis 6 picks entry 5, "c". For axis 7 the empty label goes through answerText as a
    // text of length 0, so the call still returns SPW_NO_ERROR.
    const char16_t *label = axis >= 1 && axis <= AXIS_NUM ? AXIS_LABELS[axis - 1] : u"";
    return answerText(label, nameP, capacityP);
}

SIAPP_EXPORT int SiSyncSetAxisLabel(SiHdl, uint32_t, const char16_t *) {
    return answerZero("SiSyncSetAxisLabel");
}

SIAPP_EXPORT int SiSyncGetOrientation(SiHdl, int32_t *axesP) {
    logInvoked("SiSyncGetOrientation");
    // axesP must have room for six values. They become 0, 1, 2, 3, 4, 5, so each axis is mapped to
    // itself.
    for (int32_t i = 0; i < 6; ++i)
        axesP[i] = i;
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}

SIAPP_EXPORT int SiSyncSetOrientation(SiHdl, const int32_t *) {
    return answerZero("SiSyncSetOrientation");
}

SIAPP_EXPORT int SiSyncGetFilter(SiHdl, int32_t, int32_t *valueP) {
    return answerInt("SiSyncGetFilter", valueP, 0);
}

SIAPP_EXPORT int SiSyncSetFilter(SiHdl, int32_t, int32_t) {
    return answerZero("SiSyncSetFilter");
}

SIAPP_EXPORT int SiSyncGetAxesState(SiHdl, int32_t *stateP) {
    return answerInt("SiSyncGetAxesState", stateP, ALL_AXES_ON);
}

SIAPP_EXPORT int SiSyncSetAxesState(SiHdl, int32_t) {
    return answerZero("SiSyncSetAxesState");
}

SIAPP_EXPORT int SiSyncSetInfoLine(SiHdl, int32_t, const char16_t *) {
    return answerZero("SiSyncSetInfoLine");
}

// clang-format off
SIAPP_EXPORT int SiSyncGetScaleOverall(SiHdl, float *s) { return answerScale("SiSyncGetScaleOverall", s); }
// The scale setters leave their float unnamed and so cannot store it: after SiSyncSetScaleTx with
// 2.0 the getter still answers 5.0. The seven getters share SCALE, and a change there shows in all
// of them.
SIAPP_EXPORT int SiSyncSetScaleOverall(SiHdl, float) { return answerZero("SiSyncSetScaleOverall"); }
SIAPP_EXPORT int SiSyncGetScaleTx(SiHdl, float *s) { return answerScale("SiSyncGetScaleTx", s); }
SIAPP_EXPORT int SiSyncSetScaleTx(SiHdl, float) { return answerZero("SiSyncSetScaleTx"); }
SIAPP_EXPORT int SiSyncGetScaleTy(SiHdl, float *s) { return answerScale("SiSyncGetScaleTy", s); }
SIAPP_EXPORT int SiSyncSetScaleTy(SiHdl, float) { return answerZero("SiSyncSetScaleTy"); }
SIAPP_EXPORT int SiSyncGetScaleTz(SiHdl, float *s) { return answerScale("SiSyncGetScaleTz", s); }
SIAPP_EXPORT int SiSyncSetScaleTz(SiHdl, float) { return answerZero("SiSyncSetScaleTz"); }
SIAPP_EXPORT int SiSyncGetScaleRx(SiHdl, float *s) { return answerScale("SiSyncGetScaleRx", s); }
SIAPP_EXPORT int SiSyncSetScaleRx(SiHdl, float) { return answerZero("SiSyncSetScaleRx"); }
SIAPP_EXPORT int SiSyncGetScaleRy(SiHdl, float *s) { return answerScale("SiSyncGetScaleRy", s); }
SIAPP_EXPORT int SiSyncSetScaleRy(SiHdl, float) { return answerZero("SiSyncSetScaleRy"); }
SIAPP_EXPORT int SiSyncGetScaleRz(SiHdl, float *s) { return answerScale("SiSyncGetScaleRz", s); }
SIAPP_EXPORT int SiSyncSetScaleRz(SiHdl, float) { return answerZero("SiSyncSetScaleRz"); }
// clang-format on

SIAPP_EXPORT int SiSyncInvokeAbsoluteFunction(SiHdl, int32_t) {
    return answerZero("SiSyncInvokeAbsoluteFunction");
}

SIAPP_EXPORT int SiSyncSetButtonState(SiHdl, int32_t, int32_t) {
    return answerZero("SiSyncSetButtonState");
}

// A callback is neither kept nor ever called: events reach the host only
// through the posted window message.
SIAPP_EXPORT int RegisterCallback(uint32_t id, void *fP) {
    // Unlike the SiSync functions, this pair does not call setSpwError and returns a plain 0.
    logCallback("RegisterCallback", id, fP);
    return 0;
}

SIAPP_EXPORT int UnregisterCallback(uint32_t id, void *fP) {
    // Nothing is looked up, so an id that was never registered gets the same 0.
    logCallback("UnregisterCallback", id, fP);
    return 0;
}

SIAPP_EXPORT void SiRegisterCallback(SiHdl, void *, void *) {
    // The function returns void, so the result of answerZero is dropped; the call is there for its
    // side effects.
    answerZero("SiRegisterCallback");
}

SIAPP_EXPORT void SiUnregisterCallback(SiHdl, void *) {
    answerZero("SiUnregisterCallback");
}
