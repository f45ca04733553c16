// The marshalling of the Java native methods: reading and writing the fields
// of the small holder objects by name, texts in both directions, and the
// calls of the common shapes of the native-method table.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>

// A native method of the Java class zelvane.zv.dllwrapper.ZvDllWrapper.
#define ZV_JNI_FN(method) Java_zelvane_zv_dllwrapper_ZvDllWrapper_##method
#define ZV_JNI_EXPORT extern "C" JNIEXPORT jint JNICALL

namespace zvjni {

// What reading a Java argument gave.
enum class Got {
    OK,
    MISSING,  // a null object, String or element, or an array too short
    THROWN    // a JNI call failed; its Java exception is pending
};

// The answer of a native method whose inputs could not be read: the C
// function is not called. (With an exception pending the Java caller sees
// the exception, not the value.)
constexpr jint BAD_INPUT_STATUS = 3;  // ZV_PARAMETER_OUT_OF_RANGE

// The native method's buffer for a text taken from a holder.
constexpr size_t TEXT_BUF_LEN = 256;

// Holder fields, looked up by name on every call. false: the field is
// missing (NoSuchFieldError pending).
bool getInt(JNIEnv *env, jobject holder, const char *name, jint &value);
bool getByte(JNIEnv *env, jobject holder, const char *name, jbyte &value);
// A Java boolean read as 1 when nonzero, else 0.
bool getBool(JNIEnv *env, jobject holder, const char *name, bool &value);
bool setInt(JNIEnv *env, jobject holder, const char *name, jint value);
bool setByte(JNIEnv *env, jobject holder, const char *name, jbyte value);
bool setBool(JNIEnv *env, jobject holder, const char *name, bool value);

// The String of a holder field, copied into buf (at most TEXT_BUF_LEN - 1
// bytes, always terminated) as its modified UTF-8, or converted to the
// Latin-1 code page of the device texts when isLatin1.
Got getText(JNIEnv *env, jobject holder, const char *name, char *buf, bool isLatin1);
// Sets a holder's String field to the C text of at most width bytes (up to
// its first NUL).
bool setText(JNIEnv *env, jobject holder, const char *name, const char *text, size_t width);

// A C text of at most width bytes (up to its first NUL) as valid modified
// UTF-8: valid UTF-8 stays as it is (four-byte letters become surrogate
// pairs), any other bytes are read as Latin-1.
std::string toModifiedUtf8(const char *text, size_t width);
// A new Java String of that text; null when the JVM failed (exception
// pending).
jstring newString(JNIEnv *env, const char *text, size_t width);
// Converts a terminated UTF-8 text in place to the Latin-1 code page of the
// device texts (German letters as their one byte, other letters as '_').
void toLatin1(char *text);
// Copies the text into a buffer of len bytes with strncpy semantics: a text
// of len bytes or more fills it without a terminator.
void copyText(char *to, const char *from, size_t len);

// The calls of the table's shapes.
using IntFn = int (*)(int, int *);
using TwoIntFn = int (*)(int, int *, int *);
using ByteFn = int (*)(int, unsigned char *);
using BoolFn = int (*)(int, bool *);
using ThreeFn = int (*)(int, unsigned *, unsigned *, unsigned *);
using TextFn = int (*)(int, const char *);
using BlockFn = int (*)(int, void *);

// isIn: the holder is read before the call (else the local starts at 0);
// the local is written back whatever the status.
jint callInt(JNIEnv *env, jint dev, jobject holder, IntFn fn, bool isIn);
jint callTwoInt(JNIEnv *env, jint dev, jobject holder, TwoIntFn fn, bool isIn);
jint callByte(JNIEnv *env, jint dev, jobject holder, ByteFn fn, bool isIn);
jint callBool(JNIEnv *env, jint dev, jobject holder, BoolFn fn, bool isIn);
jint callThree(JNIEnv *env, jint dev, jobject holder, ThreeFn fn);
// The Latin-1 text of a string holder.
jint callText(JNIEnv *env, jint dev, jobject holder, TextFn fn);

struct JRecord;
// A record object through a cleared C block of size bytes: read into it
// first when isIn, written back after the call.
jint callRecord(JNIEnv *env, jint dev, jobject record, JRecord &rec, size_t size, BlockFn fn,
                bool isIn);

}  // namespace zvjni
