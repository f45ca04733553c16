// The Java native methods of the library's local utilities: its own log
// parameters, the process test and the current user's registry values.
#include <jni.h>

#include <algorithm>

#include "zv_api.h"
#include "zv_dll_jni.h"

using zvjni::BAD_INPUT_STATUS;
using zvjni::Got;
using zvjni::TEXT_BUF_LEN;

namespace {

// The ten switches of the log-parameter holder, in argument order.
constexpr int LOG_SWITCH_NUM = 10;
// The index ties each name to its place in the argument lists below: mIsWrn is entry 2 and so
// s[2], the third switch passed to the C functions. A changed order here would swap switches
// without a compile error.
const char *const LOG_SWITCH_FIELDS[LOG_SWITCH_NUM] = {
    "mIsLogToFile", "mIsLogToCnsl", "mIsWrn", "mIsCrt", "mIsTrc",
    "mIsDcm",       "mIsIcm",       "mIsInf", "mIsDbg", "mIsTmp"};

// The registry query's result buffer: a larger maximum length is clamped.
constexpr int REG_VALUE_BUF_LEN = 256;

// The zero initialisers give getDllLogPars empty texts, size 0 and all switches off if the C
// function stores nothing. Both text arrays need TEXT_BUF_LEN bytes because getText may fill that
// many.
struct LogPars {
    char mLogFile[TEXT_BUF_LEN] = {};
    int mMaxSize = 0;
    bool mSwitches[LOG_SWITCH_NUM] = {};
    char mExclFileToLog[TEXT_BUF_LEN] = {};
};

// Stops at the first field that is missing or holds a null String, since a pending exception
// forbids more lookups. The struct is then only partly filled and must not be used.
bool readLogPars(JNIEnv *env, jobject holder, LogPars &p) {
    jint maxSize = 0;
    if (zvjni::getText(env, holder, "mLogFile", p.mLogFile, false) != Got::OK ||
        !zvjni::getInt(env, holder, "mMaxSize", maxSize))
        return false;
    p.mMaxSize = maxSize;
    for (int i = 0; i < LOG_SWITCH_NUM; ++i)
        if (!zvjni::getBool(env, holder, LOG_SWITCH_FIELDS[i], p.mSwitches[i]))
            return false;
    return zvjni::getText(env, holder, "mExclFileToLog", p.mExclFileToLog, false) == Got::OK;
}

// A failed write is not reported to the caller: the pending exception tells Java, and the fields
// after the failing one keep their old values.
void writeLogPars(JNIEnv *env, jobject holder, const LogPars &p) {
    if (!zvjni::setText(env, holder, "mLogFile", p.mLogFile, sizeof(p.mLogFile)) ||
        !zvjni::setInt(env, holder, "mMaxSize", p.mMaxSize))
        return;
    for (int i = 0; i < LOG_SWITCH_NUM; ++i)
        if (!zvjni::setBool(env, holder, LOG_SWITCH_FIELDS[i], p.mSwitches[i]))
            return;
    zvjni::setText(env, holder, "mExclFileToLog", p.mExclFileToLog, sizeof(p.mExclFileToLog));
}

// The key path and value name of a two-string holder, unconverted.
bool readKeyAndName(JNIEnv *env, jobject holder, char *key, char *name) {
    // The null test is part of the helper, so callers may pass the holder on unchecked. Both
    // buffers must have room for TEXT_BUF_LEN bytes.
    return holder != nullptr && zvjni::getText(env, holder, "mVal1", key, false) == Got::OK &&
           zvjni::getText(env, holder, "mVal2", name, false) == Got::OK;
}

}  // namespace

ZV_JNI_EXPORT ZV_JNI_FN(getDllLogPars)(JNIEnv *env, jobject, jobject holder) {
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    LogPars p;
    bool *s = p.mSwitches;
    int rc = zvGetDllLogPars(p.mLogFile, &p.mMaxSize, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5],
                             &s[6], &s[7], &s[8], &s[9], p.mExclFileToLog);
    writeLogPars(env, holder, p);
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(setDllLogPars)(JNIEnv *env, jobject, jobject holder) {
    LogPars p;
    // The whole holder must be readable before the C function runs, so a bad field changes no log
    // setting. Nothing is written back.
    if (holder == nullptr || !readLogPars(env, holder, p))
        return BAD_INPUT_STATUS;
    const bool *s = p.mSwitches;
    return zvSetDllLogPars(p.mLogFile, p.mMaxSize, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                           s[8], s[9], p.mExclFileToLog);
}

ZV_JNI_EXPORT ZV_JNI_FN(isProcessRunning)(JNIEnv *env, jobject, jobject nameHolder,
                                          jobject answerHolder) {
    char name[TEXT_BUF_LEN];
    if (nameHolder == nullptr || answerHolder == nullptr ||
        zvjni::getText(env, nameHolder, "mVal", name, true) != Got::OK)
        return BAD_INPUT_STATUS;
    // The answer holder gets false when the test fails without storing an answer, so Java has to
    // look at the status too.
    bool isRunning = false;
    int rc = zvIsProcessRunning(name, &isRunning);
    zvjni::setBool(env, answerHolder, "mVal", isRunning);
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(setCurrentUserRegValue)(JNIEnv *env, jobject, jobject holder) {
    char key[TEXT_BUF_LEN];
    char name[TEXT_BUF_LEN];
    char value[TEXT_BUF_LEN];
    // The third text comes from the same holder, which readKeyAndName has already tested for null.
    // A null value String answers 3, while an empty one is passed on.
    if (!readKeyAndName(env, holder, key, name) ||
        zvjni::getText(env, holder, "mVal3", value, false) != Got::OK)
        return BAD_INPUT_STATUS;
    return zvSetCurrentUserRegValue(key, name, value);
}

ZV_JNI_EXPORT ZV_JNI_FN(queryCurrentUserRegValue)(JNIEnv *env, jobject, jobject keyHolder,
                                                  jint maxLen, jobject valueHolder) {
    char key[TEXT_BUF_LEN];
    char name[TEXT_BUF_LEN];
    if (valueHolder == nullptr || !readKeyAndName(env, keyHolder, key, name))
        return BAD_INPUT_STATUS;
    char value[REG_VALUE_BUF_LEN] = {};
    // The clamp keeps a large maximum within the buffer: 1000 becomes 256, while 100 stays 100. A
    // result filling all 256 bytes needs no NUL, as setText stops at the width.
    int rc =
        zvQueryCurrentUserRegValue(key, name, std::min<jint>(maxLen, REG_VALUE_BUF_LEN), value);
    zvjni::setText(env, valueHolder, "mVal", value, sizeof(value));
    return rc;
}

ZV_JNI_EXPORT ZV_JNI_FN(delCurrentUserRegValue)(JNIEnv *env, jobject, jobject holder) {
    char key[TEXT_BUF_LEN];
    char name[TEXT_BUF_LEN];
    if (!readKeyAndName(env, holder, key, name))
        return BAD_INPUT_STATUS;
    return zvDelCurrentUserRegValue(key, name);
}
