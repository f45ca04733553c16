// The Java native methods of the daemon connection and the devices: the ones
// of a common shape generated from the native-method table, the others
// written out below. Every output is written back whatever the status; a
// null argument or a byte array of another size answers 3 without a call.
#include <jni.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zv_api.h"
#include "zv_dll_jconv.h"
#include "zv_dll_jni.h"
#include "zv_dll_jni_table.h"

using zvjni::BAD_INPUT_STATUS;
using zvjni::Got;
using zvjni::TEXT_BUF_LEN;

// ---- the methods of a common shape ----

#define ZV_JNI_DEF_NONE(m, fn, rec)                                                                \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv *, jobject) {                                                \
        return fn();                                                                               \
    }
// The argument call names a zvjni helper, and isIn tells it whether to read the holder first. The
// helper takes a plain function pointer, so a table row whose fn has other parameter types does
// not compile.
#define ZV_JNI_DEF_HOLDER(m, fn, call, isIn)                                                       \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv * env, jobject, jint dev, jobject holder) {                  \
        return zvjni::call(env, dev, holder, fn, isIn);                                            \
    }
// In the get shapes the local starts at 0, and the holder receives that 0 when fn fails without
// storing anything. In the set shapes the holder's value goes in, and whatever fn leaves in the
// variable comes back.
#define ZV_JNI_DEF_GET_INT(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callInt, false)
#define ZV_JNI_DEF_SET_INT(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callInt, true)
#define ZV_JNI_DEF_GET_TWO(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callTwoInt, false)
#define ZV_JNI_DEF_SET_TWO(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callTwoInt, true)
#define ZV_JNI_DEF_GET_BYTE(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callByte, false)
#define ZV_JNI_DEF_SET_BYTE(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callByte, true)
#define ZV_JNI_DEF_GET_BOOL(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callBool, false)
#define ZV_JNI_DEF_SET_BOOL(m, fn, rec) ZV_JNI_DEF_HOLDER(m, fn, callBool, true)
#define ZV_JNI_DEF_SET_THREE(m, fn, rec)                                                           \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv * env, jobject, jint dev, jobject holder) {                  \
        return zvjni::callThree(env, dev, holder, fn);                                             \
    }
// The C type name rec is used three times: pasted into the table's name (ZvDevPars gives
// gZvDevParsRec), as the block size, and as the pointer type in the lambda. The lambda captures
// nothing and so converts to the plain pointer BlockFn; a capture would break that.
#define ZV_JNI_DEF_RECORD(m, fn, rec, isIn)                                                        \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv * env, jobject, jint dev, jobject record) {                  \
        return zvjni::callRecord(                                                                  \
            env, dev, record, zvjni::g##rec##Rec, sizeof(rec),                                     \
            [](int d, void *block) { return fn(d, static_cast<rec *>(block)); }, isIn);            \
    }
#define ZV_JNI_DEF_GET_REC(m, fn, rec) ZV_JNI_DEF_RECORD(m, fn, rec, false)
#define ZV_JNI_DEF_SET_REC(m, fn, rec) ZV_JNI_DEF_RECORD(m, fn, rec, true)
#define ZV_JNI_DEF_DEV(m, fn, rec)                                                                 \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv *, jobject, jint dev) {                                      \
        return fn(dev);                                                                            \
    }
// The number arrives without a holder, so nothing but the status can be handed back.
#define ZV_JNI_DEF_DEV_INT(m, fn, rec)                                                             \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv *, jobject, jint dev, jint value) {                          \
        return fn(dev, value);                                                                     \
    }
// The text is an input only: callText cuts it to 255 bytes, converts it to Latin-1 and writes
// nothing back.
#define ZV_JNI_DEF_DEV_TEXT(m, fn, rec)                                                            \
    ZV_JNI_EXPORT ZV_JNI_FN(m)(JNIEnv * env, jobject, jint dev, jobject holder) {                  \
        return zvjni::callText(env, dev, holder, fn);                                              \
    }
// Expands to nothing: a row of this shape needs its native method written out by hand, or the Java
// call finds no function.
#define ZV_JNI_DEF_OWN(m, fn, rec)
// The shape is pasted onto ZV_JNI_DEF_, so GET_INT selects ZV_JNI_DEF_GET_INT; a new shape in the
// table needs a macro of that name here.
#define ZV_JNI_DEF_ROW(m, shape, fn, rec) ZV_JNI_DEF_##shape(m, fn, rec)

ZV_JNI_TABLE(ZV_JNI_DEF_ROW)

// ---- the methods written out ----

ZV_JNI_EXPORT ZV_JNI_FN(connect2)(JNIEnv *env, jobject, jobject noPidHolder, jobject nameHolder) {
    // The null tests stand first because the field helpers need a real object. The || chain stops
    // at the first failure, so no further JNI call is made with an exception pending.
    bool noPid = false;
    char name[TEXT_BUF_LEN];
    if (noPidHolder == nullptr || nameHolder == nullptr ||
        !zvjni::getBool(env, noPidHolder, "mVal", noPid) ||
        zvjni::getText(env, nameHolder, "mVal", name, true) != Got::OK)
        return BAD_INPUT_STATUS;
    return zvConnect2(noPid, name);
}

// Both texts stay modified UTF-8 here, while setState2 converts its one text to Latin-1.
ZV_JNI_EXPORT ZV_JNI_FN(setState)(JNIEnv *env, jobject, jobject holder) {
    char appl[TEXT_BUF_LEN];
    char state[TEXT_BUF_LEN];
    if (holder == nullptr || zvjni::getText(env, holder, "mVal1", appl, false) != Got::OK ||
        zvjni::getText(env, holder, "mVal2", state, false) != Got::OK)
        return BAD_INPUT_STATUS;
    return zvSetState(appl, state);
}

ZV_JNI_EXPORT ZV_JNI_FN(setState2)(JNIEnv *env, jobject, jobject holder) {
    char state[TEXT_BUF_LEN];
    if (holder == nullptr || zvjni::getText(env, holder, "mVal", state, true) != Got::OK)
        return BAD_INPUT_STATUS;
    return zvSetState2(state);
}

// The mode is only read: the holder keeps it whatever the daemon answers.
ZV_JNI_EXPORT ZV_JNI_FN(setMode)(JNIEnv *env, jobject, jobject holder) {
    jint mode = 0;
    if (holder == nullptr || !zvjni::getInt(env, holder, "mVal", mode))
        return BAD_INPUT_STATUS;
    return zvSetMode(mode);
}

ZV_JNI_EXPORT ZV_JNI_FN(getDaemonPar)(JNIEnv *env, jobject, jint parIdx, jobject holder) {
    // callInt passes its dev argument on as the first argument of fn, so the parameter index can
    // travel in that place.
    return zvjni::callInt(
        env, parIdx, holder, [](int idx, int *v) { return zvGetDaemonPar(idx, v); }, false);
}

ZV_JNI_EXPORT ZV_JNI_FN(setDaemonPar)(JNIEnv *env, jobject, jint parIdx, jobject holder) {
    return zvjni::callInt(
        env, parIdx, holder, [](int idx, int *v) { return zvSetDaemonPar(idx, v); }, true);
}

ZV_JNI_EXPORT ZV_JNI_FN(getDmnVrsn)(JNIEnv *env, jobject, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    // The C function gets no buffer lengths, so these sizes must cover the longest texts it
    // stores. Zero filling makes both Strings empty if it stores nothing.
    char vrsn[16] = {};
    char path[256] = {};
    int rc = zvGetDmnVrsn(vrsn, path);
    // The path is written only if the first write worked, as no field may be looked up with an
    // exception pending. The width also bounds the read, so a text filling its buffer needs no
    // NUL.
    if (zvjni::setText(env, holder, "mVal1", vrsn, sizeof(vrsn)))
        zvjni::setText(env, holder, "mVal2", path, sizeof(path));
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(getDevNum)(JNIEnv *env, jobject, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    // All three start at 0, so after a call that stores nothing the holder shows zeros and not the
    // counts of an earlier call.
    int present = 0;
    int published = 0;
    int maxIdx = 0;
    int rc = zvGetDevNum(&present, &published, &maxIdx);
    if (zvjni::setInt(env, holder, "mVal1", present) &&
        zvjni::setInt(env, holder, "mVal2", published))
        zvjni::setInt(env, holder, "mVal3", maxIdx);
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(getFgAppl)(JNIEnv *env, jobject, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    char appl[32] = {};
    char state[32] = {};
    int rc = zvGetFgAppl(appl, state);
    if (zvjni::setText(env, holder, "mVal1", appl, sizeof(appl)))
        zvjni::setText(env, holder, "mVal2", state, sizeof(state));
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(getDevInfo)(JNIEnv *env, jobject, jint dev, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    ZvDevInfo info;
    // A failing call may leave the struct untouched; cleared, it gives id 0 and two empty Strings
    // rather than stack contents.
    std::memset(&info, 0, sizeof(info));
    int rc = zvGetDevInfo(dev, &info);
    if (zvjni::setInt(env, holder, "mId", info.mId) &&
        zvjni::setText(env, holder, "mSerialNo", info.mSerialNo, sizeof(info.mSerialNo)))
        zvjni::setText(env, holder, "mDescrptn", info.mDescrptn, sizeof(info.mDescrptn));
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(loadDevPars)(JNIEnv *env, jobject, jint dev, jobject nameHolder,
                                     jobject record) {
    char name[TEXT_BUF_LEN];
    if (nameHolder == nullptr || record == nullptr ||
        zvjni::getText(env, nameHolder, "mVal", name, true) != Got::OK)
        return BAD_INPUT_STATUS;
    // The record is output only, so readRecord is not called, and a load that stores nothing puts
    // zeros and empty texts over the record's old values. The vector's heap memory is suitably
    // aligned for the struct, which the cast below relies on.
    std::vector<unsigned char> block(sizeof(ZvDevPars), 0);
    auto *pars = reinterpret_cast<ZvDevPars *>(block.data());
    int rc = zvLoadDevPars(dev, name, pars);
    zvjni::writeRecord(env, record, zvjni::gZvDevParsRec, pars);
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(getLed)(JNIEnv *env, jobject, jint dev, jint ledIdx, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    int value = 0;
    // The index is not range-checked here, and the cast turns a negative one into a large number:
    // -1 is passed as 4294967295.
    int rc = zvGetLed(dev, static_cast<unsigned>(ledIdx), &value);
    zvjni::setInt(env, holder, "mVal", value);
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(setLed)(JNIEnv *env, jobject, jint dev, jint ledIdx, jobject holder) {
    jint in = 0;
    if (holder == nullptr || !zvjni::getInt(env, holder, "mVal", in))
        return BAD_INPUT_STATUS;
    // Same order as callInt with isIn set: read, call, write back. The holder ends up with what
    // zvSetLed left in value.
    int value = in;
    int rc = zvSetLed(dev, static_cast<unsigned>(ledIdx), &value);
    zvjni::setInt(env, holder, "mVal", value);
    return rc;
}

namespace {

// Also the size of the local block in callWithBytes, so it must stay the larger of the two
// lengths.
constexpr jsize LED_BLOCK_LEN = 33;
constexpr jsize RAW_DATA_LEN = 28;

// A byte array of exactly len elements through a block of len bytes: copied
// in first when isIn, the block copied back after the call.
template <class Call>
jint callWithBytes(JNIEnv *env, jbyteArray array, jsize len, bool isIn, Call call) {
    // Demanding the exact length keeps both region copies inside the array: 34 bytes are refused
    // just as 32 are when 33 are expected. The len passed in must not exceed LED_BLOCK_LEN, the
    // size of block.
    if (array == nullptr || env->GetArrayLength(array) != len)
        return BAD_INPUT_STATUS;
    unsigned char block[LED_BLOCK_LEN] = {};
    // Without isIn the block stays all zeros, so the array's old bytes never reach the call and
    // are overwritten after it.
    if (isIn)
        env->GetByteArrayRegion(array, 0, len, reinterpret_cast<jbyte *>(block));
    int rc = call(block);
    env->SetByteArrayRegion(array, 0, len, reinterpret_cast<const jbyte *>(block));
    return rc;
}

}  // namespace

ZV_JNI_EXPORT ZV_JNI_FN(setLedsEx)(JNIEnv *env, jobject, jint dev, jbyteArray leds) {
    return callWithBytes(env, leds, LED_BLOCK_LEN, true,
                         [dev](unsigned char *block) { return zvSetLedsEx(dev, block); });
}

ZV_JNI_EXPORT ZV_JNI_FN(getLedsEx)(JNIEnv *env, jobject, jint dev, jbyteArray leds) {
    return callWithBytes(env, leds, LED_BLOCK_LEN, false,
                         [dev](unsigned char *block) { return zvGetLedsEx(dev, block); });
}

// The raw-data record: seven int32 values, 28 bytes.
ZV_JNI_EXPORT ZV_JNI_FN(getRawData)(JNIEnv *env, jobject, jint dev, jbyteArray raw) {
    return callWithBytes(env, raw, RAW_DATA_LEN, false, [dev](unsigned char *block) {
        // A separate int array is used because block, an array of bytes, need not be aligned for
        // int. 28 / 4 gives the seven values; they are copied in the machine's byte order, which
        // the Java side must use to decode them.
        int values[RAW_DATA_LEN / 4] = {};
        int rc = zvGetRawData(dev, values);
        std::memcpy(block, values, sizeof(values));
        return rc;
    });
}

ZV_JNI_EXPORT ZV_JNI_FN(getCfgFileName)(JNIEnv *env, jobject, jint dev, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    char name[256] = {};
    int rc = zvGetCfgFilename(dev, name);
    zvjni::setText(env, holder, "mVal", name, sizeof(name));
    return rc;
}

// The String's characters reach the C function as they are: it checks their
// length.
ZV_JNI_EXPORT ZV_JNI_FN(setDsplString)(JNIEnv *env, jobject, jint dev, jint row, jstring text,
                                       jobject holder) {
    if (text == nullptr || holder == nullptr)
        return BAD_INPUT_STATUS;
    // No TEXT_BUF_LEN buffer is involved, so a text of 300 bytes arrives uncut, as modified UTF-8
    // without the Latin-1 conversion.
    const char *chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr)
        return BAD_INPUT_STATUS;
    int out = 0;
    int rc = zvSetDsplString(dev, static_cast<unsigned>(row), chars, &out);
    // The characters are valid only until this release, so it has to come after the call that
    // reads them.
    env->ReleaseStringUTFChars(text, chars);
    zvjni::setInt(env, holder, "mVal", out);
    return rc;
}
