// The record converters: the field tables of the Java mirrors of the C
// records, and one writer and one reader that walk a table.
#include "zv_dll_jconv.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "zv_dev_pars.h"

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

constexpr uint16_t WHEEL_SLOT_NUM = ZV_WHEEL_SLOT_NUM;
constexpr uint16_t FUNC_LIST_NUM = ZV_FUNC_LIST_NUM;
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

const char *const SIG_ADV_SENS = "Lzelvane/zv/dllwrapper/ZvAdvSens;";
const char *const SIG_BASIC = "Lzelvane/zv/dllwrapper/ZvBasicSettings;";
const char *const SIG_ADVANCED = "Lzelvane/zv/dllwrapper/ZvAdvancedSettings;";
const char *const SIG_KEYS = "Lzelvane/zv/dllwrapper/ZvKeyAssignment;";
const char *const SIG_FUNCS = "[Lzelvane/zv/dllwrapper/ZvFunc;";

// The Java fields whose names differ from their C members.
struct JRename {
    const char *mCName;
    const char *mJavaName;
};
const JRename JAVA_RENAMES[] = {
    {"mTraLowMidBnd", "mTraLmBnd"},
    {"mTraMidHghBnd", "mTraMhBnd"},
    {"mRotLowMidBnd", "mRotLmBnd"},
    {"mRotMidHghBnd", "mRotMhBnd"},
};

const char *javaNameOf(const char *cName) {
    for (const JRename &r : JAVA_RENAMES) {
        if (std::strcmp(r.mCName, cName) == 0)
            return r.mJavaName;
    }
    return cName;
}

// The record tables list the wheel slots one by one; Java has them as one
// short array, which the first slot's row stands for.
constexpr const char *WHEEL_SLOT_ROW = "mWheelSlot[";
constexpr const char *WHEEL_SLOT_FIRST = "mWheelSlot[0]";

JField javaFieldOf(const ZvField &f) {
    const auto offset = static_cast<uint16_t>(f.mOffset);
    if (std::strcmp(f.mName, WHEEL_SLOT_FIRST) == 0)
        return {"mWheelSlot", SIG_SHORTS, JKind::SHORTS, offset, WHEEL_SLOT_NUM, nullptr};
    switch (f.mType) {
        case ZvFieldType::BOOL:
            return {javaNameOf(f.mName), SIG_Z, JKind::BOOL, offset, 0, nullptr};
        case ZvFieldType::INT16:
            return {javaNameOf(f.mName), SIG_S, JKind::SHORT, offset, 0, nullptr};
        case ZvFieldType::INT32: break;
    }
    return {javaNameOf(f.mName), SIG_I, JKind::INT, offset, 0, nullptr};
}

// The Java fields of a part record, derived from its record table (the one
// the wire images, the printers and the .cfg keys use): first the given
// leading fields, then every member at its table's offset.
template <size_t N>
std::vector<JField> javaFieldsOf(const ZvField (&fields)[N], std::vector<JField> leading = {}) {
    std::vector<JField> out = std::move(leading);
    for (const ZvField &f : fields) {
        const bool isLaterSlot =
            std::strncmp(f.mName, WHEEL_SLOT_ROW, std::strlen(WHEEL_SLOT_ROW)) == 0 &&
            std::strcmp(f.mName, WHEEL_SLOT_FIRST) != 0;
        if (!isLaterSlot)
            out.push_back(javaFieldOf(f));
    }
    // The field-ID caches hold JREC_FIELD_MAX IDs: a record that outgrew
    // them would write past them.
    if (out.size() > JREC_FIELD_MAX)
        std::abort();
    return out;
}

constexpr uint16_t offsetOf(size_t offset) {
    return static_cast<uint16_t>(offset);
}

const std::vector<JField> BASIC_SETTINGS_FIELDS = javaFieldsOf(ZV_BASIC_FIELDS);
const std::vector<JField> ADV_SENS_FIELDS = javaFieldsOf(ZV_ADV_SENS_FIELDS);
const std::vector<JField> ADVANCED_SETTINGS_FIELDS = javaFieldsOf(
    ZV_ADVANCED_FIELDS, {{"mSens", SIG_ADV_SENS, JKind::RECORD,
                          offsetOf(offsetof(ZvAdvancedSettings, mSens)), 0, &gZvAdvSensRec}});
const std::vector<JField> KEY_ASSIGNMENT_FIELDS = javaFieldsOf(ZV_KEY_FIELDS);

const JField FUNC_FIELDS[] = {
    {"mIdx", SIG_I, JKind::INT, offsetOf(offsetof(ZvFunc, mIdx)), 0, nullptr},
    {"mName", SIG_STRING, JKind::LATIN_TEXT, offsetOf(offsetof(ZvFunc, mName)),
     sizeof(ZvFunc::mName), nullptr},
    {"mFunc", SIG_STRING, JKind::TEXT, offsetOf(offsetof(ZvFunc, mFunc)), sizeof(ZvFunc::mFunc),
     nullptr},
};

const JField DEV_PARS_FIELDS[] = {
    {"mName", SIG_STRING, JKind::TEXT, offsetOf(offsetof(ZvDevPars, mName)),
     sizeof(ZvDevPars::mName), nullptr},
    {"mFileName", SIG_STRING, JKind::TEXT, offsetOf(offsetof(ZvDevPars, mFileName)),
     sizeof(ZvDevPars::mFileName), nullptr},
    {"mBs", SIG_BASIC, JKind::RECORD, offsetOf(offsetof(ZvDevPars, mBs)), 0, &gZvBasicSettingsRec},
    {"mAs", SIG_ADVANCED, JKind::RECORD, offsetOf(offsetof(ZvDevPars, mAs)), 0,
     &gZvAdvancedSettingsRec},
    {"mKa", SIG_KEYS, JKind::RECORD, offsetOf(offsetof(ZvDevPars, mKa)), 0, &gZvKeyAssignmentRec},
    {"mSysFuncNum", SIG_I, JKind::INT, offsetOf(offsetof(ZvDevPars, mSysFuncNum)), 0, nullptr},
    {"mExecApplLoadCfgNum", SIG_I, JKind::INT, offsetOf(offsetof(ZvDevPars, mApplExecLoadCfgNum)),
     0, nullptr},
    {"mFuncList", SIG_FUNCS, JKind::RECORDS, offsetOf(offsetof(ZvDevPars, mFuncList)),
     FUNC_LIST_NUM, &gZvFuncRec},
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

template <class T> size_t fieldCount(const std::vector<T> &v) {
    return v.size();
}

}  // namespace

JRecord gZvBasicSettingsRec{BASIC_SETTINGS_FIELDS.data(),
                            fieldCount(BASIC_SETTINGS_FIELDS),
                            sizeof(ZvBasicSettings),
                            {},
                            {}};
JRecord gZvAdvSensRec{
    ADV_SENS_FIELDS.data(), fieldCount(ADV_SENS_FIELDS), sizeof(ZvAdvSens), {}, {}};
JRecord gZvAdvancedSettingsRec{ADVANCED_SETTINGS_FIELDS.data(),
                               fieldCount(ADVANCED_SETTINGS_FIELDS),
                               sizeof(ZvAdvancedSettings),
                               {},
                               {}};
JRecord gZvKeyAssignmentRec{KEY_ASSIGNMENT_FIELDS.data(),
                            fieldCount(KEY_ASSIGNMENT_FIELDS),
                            sizeof(ZvKeyAssignment),
                            {},
                            {}};
JRecord gZvFuncRec{FUNC_FIELDS, fieldCount(FUNC_FIELDS), sizeof(ZvFunc), {}, {}};
JRecord gZvDevParsRec{DEV_PARS_FIELDS, fieldCount(DEV_PARS_FIELDS), sizeof(ZvDevPars), {}, {}};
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
