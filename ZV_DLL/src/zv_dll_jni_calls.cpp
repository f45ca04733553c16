// Holder fields by name and the calls of the common shapes of the Java
// native methods.
#include <cstring>
#include <vector>

#include "zv_dll_jconv.h"
#include "zv_dll_jni.h"

namespace zvjni {

namespace {

// The ID of a holder's field, looked up on the holder's own class; null when
// the field is missing (NoSuchFieldError pending).
jfieldID holderField(JNIEnv *env, jobject holder, const char *name, const char *sig) {
    // GetObjectClass needs a non-null holder, so the callers test for null first. The class
    // reference is freed even when the lookup failed, since DeleteLocalRef is among the JNI calls
    // allowed with an exception pending. The ID stays valid afterwards because the holder itself
    // keeps its class loaded.
    jclass cls = env->GetObjectClass(holder);
    jfieldID id = env->GetFieldID(cls, name, sig);
    env->DeleteLocalRef(cls);
    return id;
}

}  // namespace

// The signature has to match as well as the name: a field mVal declared as a Java long is not
// found under "I". On false the value is left as the caller set it.
bool getInt(JNIEnv *env, jobject holder, const char *name, jint &value) {
    jfieldID id = holderField(env, holder, name, "I");
    if (id != nullptr)
        value = env->GetIntField(holder, id);
    return id != nullptr;
}

bool getByte(JNIEnv *env, jobject holder, const char *name, jbyte &value) {
    jfieldID id = holderField(env, holder, name, "B");
    if (id != nullptr)
        value = env->GetByteField(holder, id);
    return id != nullptr;
}

bool getBool(JNIEnv *env, jobject holder, const char *name, bool &value) {
    jfieldID id = holderField(env, holder, name, "Z");
    if (id != nullptr)
        value = env->GetBooleanField(holder, id) != JNI_FALSE;
    return id != nullptr;
}

bool setInt(JNIEnv *env, jobject holder, const char *name, jint value) {
    jfieldID id = holderField(env, holder, name, "I");
    if (id != nullptr)
        env->SetIntField(holder, id, value);
    return id != nullptr;
}

bool setByte(JNIEnv *env, jobject holder, const char *name, jbyte value) {
    jfieldID id = holderField(env, holder, name, "B");
    if (id != nullptr)
        env->SetByteField(holder, id, value);
    return id != nullptr;
}

bool setBool(JNIEnv *env, jobject holder, const char *name, bool value) {
    jfieldID id = holderField(env, holder, name, "Z");
    if (id != nullptr)
        env->SetBooleanField(holder, id, value ? JNI_TRUE : JNI_FALSE);
    return id != nullptr;
}

Got getText(JNIEnv *env, jobject holder, const char *name, char *buf, bool isLatin1) {
    jfieldID id = holderField(env, holder, name, "Ljava/lang/String;");
    if (id == nullptr)
        return Got::THROWN;
    auto s = static_cast<jstring>(env->GetObjectField(holder, id));
    // A null String is no JNI failure: no exception is pending, and the caller decides what to
    // answer.
    if (s == nullptr)
        return Got::MISSING;
    const char *chars = env->GetStringUTFChars(s, nullptr);
    if (chars == nullptr) {
        env->DeleteLocalRef(s);
        return Got::THROWN;
    }
    // A text too long for the buffer is cut and terminated.
    copyText(buf, chars, TEXT_BUF_LEN - 1);
    // copyText leaves no terminator when the text has 255 bytes or more, so the last byte is set
    // here: of 300 bytes the first 255 are kept.
    buf[TEXT_BUF_LEN - 1] = '\0';
    env->ReleaseStringUTFChars(s, chars);
    env->DeleteLocalRef(s);
    // The conversion works in place and needs a terminated text, so it runs on the copy and not on
    // the JVM's characters.
    if (isLatin1)
        toLatin1(buf);
    return Got::OK;
}

bool setText(JNIEnv *env, jobject holder, const char *name, const char *text, size_t width) {
    jfieldID id = holderField(env, holder, name, "Ljava/lang/String;");
    if (id == nullptr)
        return false;
    jstring s = newString(env, text, width);
    if (s == nullptr)
        return false;
    env->SetObjectField(holder, id, s);
    env->DeleteLocalRef(s);
    return true;
}

jint callInt(JNIEnv *env, jint dev, jobject holder, IntFn fn, bool isIn) {
    jint value = 0;
    // With isIn false the read is skipped, so a get ignores the holder's old content, and a
    // missing field shows only at the write-back.
    if (holder == nullptr || (isIn && !getInt(env, holder, "mVal", value)))
        return BAD_INPUT_STATUS;
    int v = value;
    int rc = fn(dev, &v);
    // The result can be ignored: a failed write leaves its exception pending, and Java sees that
    // instead of rc.
    setInt(env, holder, "mVal", v);
    return rc;
}

jint callTwoInt(JNIEnv *env, jint dev, jobject holder, TwoIntFn fn, bool isIn) {
    jint v1 = 0;
    jint v2 = 0;
    if (holder == nullptr ||
        (isIn && !(getInt(env, holder, "mVal1", v1) && getInt(env, holder, "mVal2", v2))))
        return BAD_INPUT_STATUS;
    int a = v1;
    int b = v2;
    int rc = fn(dev, &a, &b);
    // The second field is looked up only after the first write succeeded, because GetFieldID must
    // not be called with an exception pending.
    if (setInt(env, holder, "mVal1", a))
        setInt(env, holder, "mVal2", b);
    return rc;
}

jint callByte(JNIEnv *env, jint dev, jobject holder, ByteFn fn, bool isIn) {
    jbyte value = 0;
    if (holder == nullptr || (isIn && !getByte(env, holder, "mVal", value)))
        return BAD_INPUT_STATUS;
    // Java bytes are signed: -56 in the holder reaches the C function as 200, and the cast after
    // the call turns 200 back into -56.
    auto v = static_cast<unsigned char>(value);
    int rc = fn(dev, &v);
    setByte(env, holder, "mVal", static_cast<jbyte>(v));
    return rc;
}

jint callBool(JNIEnv *env, jint dev, jobject holder, BoolFn fn, bool isIn) {
    bool value = false;
    if (holder == nullptr || (isIn && !getBool(env, holder, "mVal", value)))
        return BAD_INPUT_STATUS;
    int rc = fn(dev, &value);
    setBool(env, holder, "mVal", value);
    return rc;
}

jint callThree(JNIEnv *env, jint dev, jobject holder, ThreeFn fn) {
    jint v[3] = {};
    if (holder == nullptr || !getInt(env, holder, "mVal1", v[0]) ||
        !getInt(env, holder, "mVal2", v[1]) || !getInt(env, holder, "mVal3", v[2]))
        return BAD_INPUT_STATUS;
    // The casts keep the bit pattern: -1 in the holder is passed as 4294967295 and comes back as
    // -1 if the C function leaves it alone.
    unsigned u[3] = {static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]),
                     static_cast<unsigned>(v[2])};
    int rc = fn(dev, &u[0], &u[1], &u[2]);
    if (setInt(env, holder, "mVal1", static_cast<jint>(u[0])) &&
        setInt(env, holder, "mVal2", static_cast<jint>(u[1])))
        setInt(env, holder, "mVal3", static_cast<jint>(u[2]));
    return rc;
}

jint callText(JNIEnv *env, jint dev, jobject holder, TextFn fn) {
    char text[TEXT_BUF_LEN];
    if (holder == nullptr)
        return BAD_INPUT_STATUS;
    if (getText(env, holder, "mVal", text, true) != Got::OK)
        return BAD_INPUT_STATUS;
    return fn(dev, text);
}

jint callRecord(JNIEnv *env, jint dev, jobject record, JRecord &rec, size_t size, BlockFn fn,
                bool isIn) {
    if (record == nullptr)
        return BAD_INPUT_STATUS;
    // Cleared, so that a failed get leaves zeros and empty texts.
    std::vector<unsigned char> block(size, 0);
    if (isIn) {
        // MISSING leaves the block incomplete and THROWN leaves an exception pending; in both
        // cases fn is not called and the record stays unchanged.
        if (readRecord(env, record, rec, block.data()) != Got::OK)
            return BAD_INPUT_STATUS;
    }
    int rc = fn(dev, block.data());
    // Done after a set as well, so the Java record then shows what fn left in the block.
    writeRecord(env, record, rec, block.data());
    return rc;
}

}  // namespace zvjni
