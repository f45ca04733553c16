// The record converters: the field tables of the Java mirrors of the C
// records, and one writer and one reader that walk a table.
#include "zv_dll_jconv.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace zvjni {

namespace {

enum class JKind : uint8_t {
    BOOL,        // "Z", one byte
    INT,         // "I", int32
    SHORT,       // "S", int16
    SHORTS,      // "[S", mLen int16 elements from the array's start
    TEXT,        // a String, char[mLen], modified UTF-8 as it stands
    LATIN_TEXT,  // a String, char[mLen], Latin-1 in the C block
    RECORD,      // a nested object of record mSubP
    RECORDS      // an array of mLen objects of record mSubP
};

struct JField {
    const char *mName;
    const char *mSig;
    JKind mKind;
    uint16_t mOffset;  // in the C block
    uint16_t mLen;
    JRecord *mSubP;
};

constexpr size_t JREC_FIELD_MAX = 96;

// The field IDs of one converter, for the class of the first object that
// passed through it. mIsReady is set once every ID is in place.
struct JFieldCache {
    std::mutex mMutex;
    std::atomic<bool> mIsReady{false};
    jclass mClass = nullptr;  // a global reference, kept while the library is loaded
    jfieldID mIds[JREC_FIELD_MAX] = {};
};

const char *const SIG_Z = "Z";
const char *const SIG_I = "I";
const char *const SIG_S = "S";
const char *const SIG_SHORTS = "[S";
const char *const SIG_STRING = "Ljava/lang/String;";

constexpr uint16_t WHEEL_SLOT_NUM = 28;
constexpr uint16_t FUNC_LIST_NUM = 140;
constexpr uint16_t FUNC_SIZE = 292;
constexpr uint16_t FUNC_NAME_LEN = 32;
// A function name is converted to Latin-1 in a buffer of this size.
constexpr size_t FUNC_NAME_UTF8_MAX = 64;

}  // namespace

struct JRecord {
    const JField *mFieldsP;
    size_t mCount;
    uint16_t mSize;  // of the C block (the stride of an array of them)
    JFieldCache mWriteCache;
    JFieldCache mReadCache;
};

namespace {

const JField BASIC_SETTINGS_FIELDS[] = {
    {"mIsDom", SIG_Z, JKind::BOOL, 0, 0, nullptr},
    {"mTraSens", SIG_I, JKind::INT, 4, 0, nullptr},
    {"mRotSens", SIG_I, JKind::INT, 8, 0, nullptr},
    {"mNullRadius", SIG_I, JKind::INT, 12, 0, nullptr},
    {"mBrightnessBlue", SIG_I, JKind::INT, 16, 0, nullptr},
    {"mBrightnessDspl", SIG_I, JKind::INT, 20, 0, nullptr},
};

const JField ADV_SENS_FIELDS[] = {
    {"mXSens", SIG_I, JKind::INT, 0, 0, nullptr},  {"mYSens", SIG_I, JKind::INT, 4, 0, nullptr},
    {"mZSens", SIG_I, JKind::INT, 8, 0, nullptr},  {"mASens", SIG_I, JKind::INT, 12, 0, nullptr},
    {"mBSens", SIG_I, JKind::INT, 16, 0, nullptr}, {"mCSens", SIG_I, JKind::INT, 20, 0, nullptr},
};

const JField ADVANCED_SETTINGS_FIELDS[] = {
    {"mSens", "Lzelvane/zv/dllwrapper/ZvAdvSens;", JKind::RECORD, 0, 0, &gZvAdvSensRec},
    {"mIsX", SIG_Z, JKind::BOOL, 24, 0, nullptr},
    {"mIsY", SIG_Z, JKind::BOOL, 25, 0, nullptr},
    {"mIsZ", SIG_Z, JKind::BOOL, 26, 0, nullptr},
    {"mIsXRev", SIG_Z, JKind::BOOL, 27, 0, nullptr},
    {"mIsYRev", SIG_Z, JKind::BOOL, 28, 0, nullptr},
    {"mIsZRev", SIG_Z, JKind::BOOL, 29, 0, nullptr},
    {"mXRemap", SIG_I, JKind::INT, 32, 0, nullptr},
    {"mYRemap", SIG_I, JKind::INT, 36, 0, nullptr},
    {"mZRemap", SIG_I, JKind::INT, 40, 0, nullptr},
    {"mIsA", SIG_Z, JKind::BOOL, 44, 0, nullptr},
    {"mIsB", SIG_Z, JKind::BOOL, 45, 0, nullptr},
    {"mIsC", SIG_Z, JKind::BOOL, 46, 0, nullptr},
    {"mIsARev", SIG_Z, JKind::BOOL, 47, 0, nullptr},
    {"mIsBRev", SIG_Z, JKind::BOOL, 48, 0, nullptr},
    {"mIsCRev", SIG_Z, JKind::BOOL, 49, 0, nullptr},
    {"mARemap", SIG_I, JKind::INT, 52, 0, nullptr},
    {"mBRemap", SIG_I, JKind::INT, 56, 0, nullptr},
    {"mCRemap", SIG_I, JKind::INT, 60, 0, nullptr},
    {"mMouseDirX", SIG_I, JKind::INT, 64, 0, nullptr},
    {"mMouseDirY", SIG_I, JKind::INT, 68, 0, nullptr},
    {"mMouseDirZ", SIG_I, JKind::INT, 72, 0, nullptr},
    {"mMouseDirA", SIG_I, JKind::INT, 76, 0, nullptr},
    {"mMouseDirB", SIG_I, JKind::INT, 80, 0, nullptr},
    {"mMouseDirC", SIG_I, JKind::INT, 84, 0, nullptr},
    {"mIsMouseMove", SIG_Z, JKind::BOOL, 88, 0, nullptr},
    {"mIsMouseToRestore", SIG_Z, JKind::BOOL, 89, 0, nullptr},
    {"mIsMouseAbs", SIG_Z, JKind::BOOL, 90, 0, nullptr},
    {"mSendDelay", SIG_I, JKind::INT, 92, 0, nullptr},
    {"mAverageNum", SIG_I, JKind::INT, 96, 0, nullptr},
    {"mIsRemap", SIG_Z, JKind::BOOL, 100, 0, nullptr},
    {"mTraLmBnd", SIG_S, JKind::SHORT, 102, 0, nullptr},
    {"mTraMhBnd", SIG_S, JKind::SHORT, 104, 0, nullptr},
    {"mRotLmBnd", SIG_S, JKind::SHORT, 106, 0, nullptr},
    {"mRotMhBnd", SIG_S, JKind::SHORT, 108, 0, nullptr},
    {"mIsToSendToFgWin", SIG_Z, JKind::BOOL, 110, 0, nullptr},
    {"mIsSpcFuncToSend", SIG_Z, JKind::BOOL, 111, 0, nullptr},
    {"mIsWheelAssShown", SIG_Z, JKind::BOOL, 112, 0, nullptr},
    {"mIsWsFuncToSend", SIG_Z, JKind::BOOL, 113, 0, nullptr},
    {"mIsCapFuncToSend", SIG_Z, JKind::BOOL, 114, 0, nullptr},
    {"mAreChangesToSend", SIG_Z, JKind::BOOL, 115, 0, nullptr},
    {"mBrightnessRed", SIG_I, JKind::INT, 116, 0, nullptr},
    {"mBrightnessGreen", SIG_I, JKind::INT, 120, 0, nullptr},
    {"mAreDevLights", SIG_Z, JKind::BOOL, 124, 0, nullptr},
    {"mRotCenterMode", SIG_I, JKind::INT, 128, 0, nullptr},
    {"mMoveMode", SIG_I, JKind::INT, 132, 0, nullptr},
    {"mIsRightHandMode", SIG_Z, JKind::BOOL, 136, 0, nullptr},
    {"mIsClock", SIG_Z, JKind::BOOL, 137, 0, nullptr},
    {"mIsAutoFit", SIG_Z, JKind::BOOL, 138, 0, nullptr},
    {"mLanguage", SIG_I, JKind::INT, 140, 0, nullptr},
    {"mPicture", SIG_I, JKind::INT, 144, 0, nullptr},
};

// 119 int16 elements; the wheel slots are elements 44 to 71.
const JField KEY_ASSIGNMENT_FIELDS[] = {
    {"m1", SIG_S, JKind::SHORT, 0, 0, nullptr},
    {"m2", SIG_S, JKind::SHORT, 2, 0, nullptr},
    {"m3", SIG_S, JKind::SHORT, 4, 0, nullptr},
    {"m4", SIG_S, JKind::SHORT, 6, 0, nullptr},
    {"m5", SIG_S, JKind::SHORT, 8, 0, nullptr},
    {"m6", SIG_S, JKind::SHORT, 10, 0, nullptr},
    {"mCtrl", SIG_S, JKind::SHORT, 12, 0, nullptr},
    {"mAlt", SIG_S, JKind::SHORT, 14, 0, nullptr},
    {"mShift", SIG_S, JKind::SHORT, 16, 0, nullptr},
    {"mEsc", SIG_S, JKind::SHORT, 18, 0, nullptr},
    {"mFront", SIG_S, JKind::SHORT, 20, 0, nullptr},
    {"mRight", SIG_S, JKind::SHORT, 22, 0, nullptr},
    {"mTop", SIG_S, JKind::SHORT, 24, 0, nullptr},
    {"mFit", SIG_S, JKind::SHORT, 26, 0, nullptr},
    {"m2D3D", SIG_S, JKind::SHORT, 28, 0, nullptr},
    {"mPanel", SIG_S, JKind::SHORT, 30, 0, nullptr},
    {"mMenue", SIG_S, JKind::SHORT, 32, 0, nullptr},
    {"m1B", SIG_S, JKind::SHORT, 34, 0, nullptr},
    {"m2B", SIG_S, JKind::SHORT, 36, 0, nullptr},
    {"m3B", SIG_S, JKind::SHORT, 38, 0, nullptr},
    {"m4B", SIG_S, JKind::SHORT, 40, 0, nullptr},
    {"m5B", SIG_S, JKind::SHORT, 42, 0, nullptr},
    {"m6B", SIG_S, JKind::SHORT, 44, 0, nullptr},
    {"mCtrlB", SIG_S, JKind::SHORT, 46, 0, nullptr},
    {"mAltB", SIG_S, JKind::SHORT, 48, 0, nullptr},
    {"mShiftB", SIG_S, JKind::SHORT, 50, 0, nullptr},
    {"mEscB", SIG_S, JKind::SHORT, 52, 0, nullptr},
    {"mFrontB", SIG_S, JKind::SHORT, 54, 0, nullptr},
    {"mRightB", SIG_S, JKind::SHORT, 56, 0, nullptr},
    {"mTopB", SIG_S, JKind::SHORT, 58, 0, nullptr},
    {"mFitB", SIG_S, JKind::SHORT, 60, 0, nullptr},
    {"m2D3DB", SIG_S, JKind::SHORT, 62, 0, nullptr},
    {"mPanelB", SIG_S, JKind::SHORT, 64, 0, nullptr},
    {"mMenueB", SIG_S, JKind::SHORT, 66, 0, nullptr},
    {"mWheelLeft", SIG_S, JKind::SHORT, 68, 0, nullptr},
    {"mWheelRight", SIG_S, JKind::SHORT, 70, 0, nullptr},
    {"mWheelL", SIG_S, JKind::SHORT, 72, 0, nullptr},
    {"mWheelR", SIG_S, JKind::SHORT, 74, 0, nullptr},
    {"mWheelLr", SIG_S, JKind::SHORT, 76, 0, nullptr},
    {"mWheelRl", SIG_S, JKind::SHORT, 78, 0, nullptr},
    {"mWheelLrl", SIG_S, JKind::SHORT, 80, 0, nullptr},
    {"mWheelRlr", SIG_S, JKind::SHORT, 82, 0, nullptr},
    {"mWheelLl", SIG_S, JKind::SHORT, 84, 0, nullptr},
    {"mWheelRr", SIG_S, JKind::SHORT, 86, 0, nullptr},
    {"mWheelSlot", SIG_SHORTS, JKind::SHORTS, 88, WHEEL_SLOT_NUM, nullptr},
    {"mXll", SIG_S, JKind::SHORT, 144, 0, nullptr},
    {"mXlm", SIG_S, JKind::SHORT, 146, 0, nullptr},
    {"mXlh", SIG_S, JKind::SHORT, 148, 0, nullptr},
    {"mXrl", SIG_S, JKind::SHORT, 150, 0, nullptr},
    {"mXrm", SIG_S, JKind::SHORT, 152, 0, nullptr},
    {"mXrh", SIG_S, JKind::SHORT, 154, 0, nullptr},
    {"mYdl", SIG_S, JKind::SHORT, 156, 0, nullptr},
    {"mYdm", SIG_S, JKind::SHORT, 158, 0, nullptr},
    {"mYdh", SIG_S, JKind::SHORT, 160, 0, nullptr},
    {"mYul", SIG_S, JKind::SHORT, 162, 0, nullptr},
    {"mYum", SIG_S, JKind::SHORT, 164, 0, nullptr},
    {"mYuh", SIG_S, JKind::SHORT, 166, 0, nullptr},
    {"mZfl", SIG_S, JKind::SHORT, 168, 0, nullptr},
    {"mZfm", SIG_S, JKind::SHORT, 170, 0, nullptr},
    {"mZfh", SIG_S, JKind::SHORT, 172, 0, nullptr},
    {"mZbl", SIG_S, JKind::SHORT, 174, 0, nullptr},
    {"mZbm", SIG_S, JKind::SHORT, 176, 0, nullptr},
    {"mZbh", SIG_S, JKind::SHORT, 178, 0, nullptr},
    {"mAnyTraL", SIG_S, JKind::SHORT, 180, 0, nullptr},
    {"mAnyTraM", SIG_S, JKind::SHORT, 182, 0, nullptr},
    {"mAnyTraH", SIG_S, JKind::SHORT, 184, 0, nullptr},
    {"mArl", SIG_S, JKind::SHORT, 186, 0, nullptr},
    {"mArm", SIG_S, JKind::SHORT, 188, 0, nullptr},
    {"mArh", SIG_S, JKind::SHORT, 190, 0, nullptr},
    {"mAll", SIG_S, JKind::SHORT, 192, 0, nullptr},
    {"mAlm", SIG_S, JKind::SHORT, 194, 0, nullptr},
    {"mAlh", SIG_S, JKind::SHORT, 196, 0, nullptr},
    {"mBrl", SIG_S, JKind::SHORT, 198, 0, nullptr},
    {"mBrm", SIG_S, JKind::SHORT, 200, 0, nullptr},
    {"mBrh", SIG_S, JKind::SHORT, 202, 0, nullptr},
    {"mBll", SIG_S, JKind::SHORT, 204, 0, nullptr},
    {"mBlm", SIG_S, JKind::SHORT, 206, 0, nullptr},
    {"mBlh", SIG_S, JKind::SHORT, 208, 0, nullptr},
    {"mCrl", SIG_S, JKind::SHORT, 210, 0, nullptr},
    {"mCrm", SIG_S, JKind::SHORT, 212, 0, nullptr},
    {"mCrh", SIG_S, JKind::SHORT, 214, 0, nullptr},
    {"mCll", SIG_S, JKind::SHORT, 216, 0, nullptr},
    {"mClm", SIG_S, JKind::SHORT, 218, 0, nullptr},
    {"mClh", SIG_S, JKind::SHORT, 220, 0, nullptr},
    {"mAnyRotL", SIG_S, JKind::SHORT, 222, 0, nullptr},
    {"mAnyRotM", SIG_S, JKind::SHORT, 224, 0, nullptr},
    {"mAnyRotH", SIG_S, JKind::SHORT, 226, 0, nullptr},
    {"mAnyL", SIG_S, JKind::SHORT, 228, 0, nullptr},
    {"mAnyM", SIG_S, JKind::SHORT, 230, 0, nullptr},
    {"mAnyH", SIG_S, JKind::SHORT, 232, 0, nullptr},
    {"mAnyStarted", SIG_S, JKind::SHORT, 234, 0, nullptr},
    {"mAnyStopped", SIG_S, JKind::SHORT, 236, 0, nullptr},
};

const JField FUNC_FIELDS[] = {
    {"mIdx", SIG_I, JKind::INT, 0, 0, nullptr},
    {"mName", SIG_STRING, JKind::LATIN_TEXT, 4, FUNC_NAME_LEN, nullptr},
    {"mFunc", SIG_STRING, JKind::TEXT, 36, 256, nullptr},
};

const JField DEV_PARS_FIELDS[] = {
    {"mName", SIG_STRING, JKind::TEXT, 0, 64, nullptr},
    {"mFileName", SIG_STRING, JKind::TEXT, 64, 256, nullptr},
    {"mBs", "Lzelvane/zv/dllwrapper/ZvBasicSettings;", JKind::RECORD, 320, 0, &gZvBasicSettingsRec},
    {"mAs", "Lzelvane/zv/dllwrapper/ZvAdvancedSettings;", JKind::RECORD, 344, 0,
     &gZvAdvancedSettingsRec},
    {"mKa", "Lzelvane/zv/dllwrapper/ZvKeyAssignment;", JKind::RECORD, 492, 0, &gZvKeyAssignmentRec},
    {"mSysFuncNum", SIG_I, JKind::INT, 732, 0, nullptr},
    {"mExecApplLoadCfgNum", SIG_I, JKind::INT, 736, 0, nullptr},
    {"mFuncList", "[Lzelvane/zv/dllwrapper/ZvFunc;", JKind::RECORDS, 740, FUNC_LIST_NUM,
     &gZvFuncRec},
};

const JField MOTION_FIELDS[] = {
    {"mX", SIG_S, JKind::SHORT, 0, 0, nullptr},     {"mY", SIG_S, JKind::SHORT, 2, 0, nullptr},
    {"mZ", SIG_S, JKind::SHORT, 4, 0, nullptr},     {"mA", SIG_S, JKind::SHORT, 6, 0, nullptr},
    {"mB", SIG_S, JKind::SHORT, 8, 0, nullptr},     {"mC", SIG_S, JKind::SHORT, 10, 0, nullptr},
    {"mTraLmh", SIG_I, JKind::INT, 12, 0, nullptr}, {"mRotLmh", SIG_I, JKind::INT, 16, 0, nullptr},
    {"mEvent", SIG_I, JKind::INT, 20, 0, nullptr},  {"mTvSec", SIG_I, JKind::INT, 24, 0, nullptr},
    {"mTvUsec", SIG_I, JKind::INT, 28, 0, nullptr},
};

template <size_t N> constexpr size_t fieldCount(const JField (&)[N]) {
    static_assert(N <= JREC_FIELD_MAX);
    return N;
}

// The function list ends the parameter set's 41,620 bytes.
static_assert(740 + FUNC_LIST_NUM * FUNC_SIZE == 41620);

}  // namespace

JRecord gZvBasicSettingsRec{BASIC_SETTINGS_FIELDS, fieldCount(BASIC_SETTINGS_FIELDS), 24, {}, {}};
JRecord gZvAdvSensRec{ADV_SENS_FIELDS, fieldCount(ADV_SENS_FIELDS), 24, {}, {}};
JRecord gZvAdvancedSettingsRec{
    ADVANCED_SETTINGS_FIELDS, fieldCount(ADVANCED_SETTINGS_FIELDS), 148, {}, {}};
JRecord gZvKeyAssignmentRec{KEY_ASSIGNMENT_FIELDS, fieldCount(KEY_ASSIGNMENT_FIELDS), 240, {}, {}};
JRecord gZvFuncRec{FUNC_FIELDS, fieldCount(FUNC_FIELDS), FUNC_SIZE, {}, {}};
JRecord gZvDevParsRec{DEV_PARS_FIELDS, fieldCount(DEV_PARS_FIELDS), 41620, {}, {}};
JRecord gZvMotionRec{MOTION_FIELDS, fieldCount(MOTION_FIELDS), 32, {}, {}};

namespace {

bool lookUpFields(JNIEnv *env, jclass cls, const JRecord &rec, jfieldID *ids) {
    for (size_t i = 0; i < rec.mCount; ++i) {
        ids[i] = env->GetFieldID(cls, rec.mFieldsP[i].mName, rec.mFieldsP[i].mSig);
        if (ids[i] == nullptr)
            return false;
    }
    return true;
}

// The first class to pass through a converter keeps its IDs; the cache is
// published only when it is complete.
void keepFields(JNIEnv *env, jclass cls, const JRecord &rec, JFieldCache &cache,
                const jfieldID *ids) {
    std::lock_guard<std::mutex> lock(cache.mMutex);
    if (cache.mIsReady.load(std::memory_order_relaxed))
        return;
    jclass global = static_cast<jclass>(env->NewGlobalRef(cls));
    if (global == nullptr)
        return;
    std::copy(ids, ids + rec.mCount, cache.mIds);
    cache.mClass = global;
    cache.mIsReady.store(true, std::memory_order_release);
}

// The IDs for obj's class: the cache's when obj is of the cached class, else
// a lookup of its own into local. Null: a field is missing (exception pending).
const jfieldID *fieldIdsFor(JNIEnv *env, jobject obj, const JRecord &rec, JFieldCache &cache,
                            jfieldID *local) {
    jclass cls = env->GetObjectClass(obj);
    const jfieldID *ids = nullptr;
    if (cache.mIsReady.load(std::memory_order_acquire) && env->IsSameObject(cache.mClass, cls)) {
        ids = cache.mIds;
    } else if (lookUpFields(env, cls, rec, local)) {
        keepFields(env, cls, rec, cache, local);
        ids = local;
    }
    env->DeleteLocalRef(cls);
    return ids;
}

template <class T> T valueAt(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

template <class T> void storeAt(unsigned char *p, T v) {
    std::memcpy(p, &v, sizeof(v));
}

Got writeShorts(JNIEnv *env, jobject obj, jfieldID id, const JField &f, const unsigned char *p) {
    auto array = static_cast<jshortArray>(env->GetObjectField(obj, id));
    if (array == nullptr)
        return Got::MISSING;
    Got got = Got::MISSING;
    if (env->GetArrayLength(array) >= f.mLen) {
        jshort values[WHEEL_SLOT_NUM];
        std::memcpy(values, p, sizeof(jshort) * f.mLen);
        env->SetShortArrayRegion(array, 0, f.mLen, values);
        got = Got::OK;
    }
    env->DeleteLocalRef(array);
    return got;
}

Got readShorts(JNIEnv *env, jobject obj, jfieldID id, const JField &f, unsigned char *p) {
    auto array = static_cast<jshortArray>(env->GetObjectField(obj, id));
    if (array == nullptr)
        return Got::MISSING;
    Got got = Got::MISSING;
    if (env->GetArrayLength(array) >= f.mLen) {
        jshort values[WHEEL_SLOT_NUM];
        env->GetShortArrayRegion(array, 0, f.mLen, values);
        std::memcpy(p, values, sizeof(jshort) * f.mLen);
        got = Got::OK;
    }
    env->DeleteLocalRef(array);
    return got;
}

Got writeText(JNIEnv *env, jobject obj, jfieldID id, const JField &f, const unsigned char *p) {
    jstring s = newString(env, reinterpret_cast<const char *>(p), f.mLen);
    if (s == nullptr)
        return Got::THROWN;
    env->SetObjectField(obj, id, s);
    env->DeleteLocalRef(s);
    return Got::OK;
}

// A function name: its UTF-8 in a terminated 64-byte buffer, converted there
// to Latin-1, then copied into the C array.
void copyLatinName(char *to, const char *utf8, size_t len) {
    char buf[FUNC_NAME_UTF8_MAX];
    copyText(buf, utf8, sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = '\0';
    toLatin1(buf);
    copyText(to, buf, len);
}

Got readText(JNIEnv *env, jobject obj, jfieldID id, const JField &f, unsigned char *p) {
    auto s = static_cast<jstring>(env->GetObjectField(obj, id));
    if (s == nullptr)
        return Got::MISSING;
    const char *chars = env->GetStringUTFChars(s, nullptr);
    if (chars == nullptr) {
        env->DeleteLocalRef(s);
        return Got::THROWN;
    }
    char *to = reinterpret_cast<char *>(p);
    if (f.mKind == JKind::LATIN_TEXT)
        copyLatinName(to, chars, f.mLen);
    else
        copyText(to, chars, f.mLen);
    env->ReleaseStringUTFChars(s, chars);
    env->DeleteLocalRef(s);
    return Got::OK;
}

Got writeSub(JNIEnv *env, jobject obj, jfieldID id, const JField &f, const unsigned char *p) {
    jobject sub = env->GetObjectField(obj, id);
    if (sub == nullptr)
        return Got::MISSING;
    Got got = writeRecord(env, sub, *f.mSubP, p);
    env->DeleteLocalRef(sub);
    return got;
}

Got readSub(JNIEnv *env, jobject obj, jfieldID id, const JField &f, unsigned char *p) {
    jobject sub = env->GetObjectField(obj, id);
    if (sub == nullptr)
        return Got::MISSING;
    Got got = readRecord(env, sub, *f.mSubP, p);
    env->DeleteLocalRef(sub);
    return got;
}

// Every element is written into in place and set again at its index.
Got writeSubs(JNIEnv *env, jobject obj, jfieldID id, const JField &f, const unsigned char *p) {
    auto array = static_cast<jobjectArray>(env->GetObjectField(obj, id));
    if (array == nullptr)
        return Got::MISSING;
    Got worst = env->GetArrayLength(array) >= f.mLen ? Got::OK : Got::MISSING;
    jsize n = std::min<jsize>(env->GetArrayLength(array), f.mLen);
    for (jsize i = 0; i < n && worst != Got::THROWN; ++i) {
        jobject element = env->GetObjectArrayElement(array, i);
        if (element == nullptr) {
            worst = Got::MISSING;
            continue;
        }
        Got got = writeRecord(env, element, *f.mSubP, p + i * f.mSubP->mSize);
        if (got != Got::THROWN)
            env->SetObjectArrayElement(array, i, element);
        env->DeleteLocalRef(element);
        if (got != Got::OK)
            worst = got;
    }
    env->DeleteLocalRef(array);
    return worst;
}

Got readSubs(JNIEnv *env, jobject obj, jfieldID id, const JField &f, unsigned char *p) {
    auto array = static_cast<jobjectArray>(env->GetObjectField(obj, id));
    if (array == nullptr)
        return Got::MISSING;
    Got got = env->GetArrayLength(array) >= f.mLen ? Got::OK : Got::MISSING;
    for (jsize i = 0; i < f.mLen && got == Got::OK; ++i) {
        jobject element = env->GetObjectArrayElement(array, i);
        if (element == nullptr) {
            got = Got::MISSING;
            break;
        }
        got = readRecord(env, element, *f.mSubP, p + i * f.mSubP->mSize);
        env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(array);
    return got;
}

Got writeField(JNIEnv *env, jobject obj, jfieldID id, const JField &f, const unsigned char *p) {
    switch (f.mKind) {
        // A Java boolean is 0 or 1: any other byte counts as true.
        case JKind::BOOL: env->SetBooleanField(obj, id, *p != 0 ? JNI_TRUE : JNI_FALSE); break;
        case JKind::INT: env->SetIntField(obj, id, valueAt<int32_t>(p)); break;
        case JKind::SHORT: env->SetShortField(obj, id, valueAt<int16_t>(p)); break;
        case JKind::SHORTS: return writeShorts(env, obj, id, f, p);
        case JKind::TEXT:
        case JKind::LATIN_TEXT: return writeText(env, obj, id, f, p);
        case JKind::RECORD: return writeSub(env, obj, id, f, p);
        case JKind::RECORDS: return writeSubs(env, obj, id, f, p);
    }
    return Got::OK;
}

Got readField(JNIEnv *env, jobject obj, jfieldID id, const JField &f, unsigned char *p) {
    switch (f.mKind) {
        case JKind::BOOL: *p = env->GetBooleanField(obj, id) != JNI_FALSE ? 1 : 0; break;
        case JKind::INT: storeAt<int32_t>(p, env->GetIntField(obj, id)); break;
        case JKind::SHORT: storeAt<int16_t>(p, env->GetShortField(obj, id)); break;
        case JKind::SHORTS: return readShorts(env, obj, id, f, p);
        case JKind::TEXT:
        case JKind::LATIN_TEXT: return readText(env, obj, id, f, p);
        case JKind::RECORD: return readSub(env, obj, id, f, p);
        case JKind::RECORDS: return readSubs(env, obj, id, f, p);
    }
    return Got::OK;
}

}  // namespace

Got writeRecord(JNIEnv *env, jobject obj, JRecord &rec, const void *block) {
    jfieldID local[JREC_FIELD_MAX];
    const jfieldID *ids = fieldIdsFor(env, obj, rec, rec.mWriteCache, local);
    if (ids == nullptr)
        return Got::THROWN;
    const auto *bytes = static_cast<const unsigned char *>(block);
    Got worst = Got::OK;
    for (size_t i = 0; i < rec.mCount; ++i) {
        const JField &f = rec.mFieldsP[i];
        Got got = writeField(env, obj, ids[i], f, bytes + f.mOffset);
        if (got == Got::THROWN)
            return got;
        if (got == Got::MISSING)
            worst = got;
    }
    return worst;
}

Got readRecord(JNIEnv *env, jobject obj, JRecord &rec, void *block) {
    jfieldID local[JREC_FIELD_MAX];
    const jfieldID *ids = fieldIdsFor(env, obj, rec, rec.mReadCache, local);
    if (ids == nullptr)
        return Got::THROWN;
    auto *bytes = static_cast<unsigned char *>(block);
    for (size_t i = 0; i < rec.mCount; ++i) {
        const JField &f = rec.mFieldsP[i];
        Got got = readField(env, obj, ids[i], f, bytes + f.mOffset);
        if (got != Got::OK)
            return got;
    }
    return Got::OK;
}

}  // namespace zvjni
