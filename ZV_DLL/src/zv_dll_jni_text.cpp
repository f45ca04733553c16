// Texts between Java and the C functions: C texts become valid modified
// UTF-8 for NewStringUTF, Java texts arrive as their modified UTF-8 or as
// Latin-1.
#include <cstring>

#include "util.h"
#include "zv_dll_jni.h"

namespace zvjni {

namespace {

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at p (of at most left bytes); 0
// when there is none. Overlong forms, surrogates and values above U+10FFFF
// are not valid.
size_t utf8SeqLen(const unsigned char *p, size_t left) {
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    if (len == 0 || len > left)
        return 0;
    for (size_t i = 1; i < len; ++i)
        if (!isContinuation(p[i]))
            return 0;
    unsigned char second = p[1];
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F))
        return 0;
    return len;
}

bool isValidUtf8(const unsigned char *p, size_t len) {
    for (size_t i = 0; i < len;) {
        size_t seq = utf8SeqLen(p + i, len - i);
        if (seq == 0)
            return false;
        i += seq;
    }
    return true;
}

void appendThreeByte(std::string &out, unsigned unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

// A four-byte letter as the two three-byte surrogates of modified UTF-8.
void appendSurrogates(std::string &out, const unsigned char *p) {
    unsigned cp =
        ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    cp -= 0x10000;
    appendThreeByte(out, 0xD800 | (cp >> 10));
    appendThreeByte(out, 0xDC00 | (cp & 0x3FF));
}

}  // namespace

std::string toModifiedUtf8(const char *text, size_t width) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t len = strnlen(text, width);
    std::string out;
    out.reserve(len * 2);
    if (isValidUtf8(p, len)) {
        for (size_t i = 0; i < len;) {
            size_t seq = utf8SeqLen(p + i, len - i);
            if (seq == 4)
                appendSurrogates(out, p + i);
            else
                out.append(text + i, seq);
            i += seq;
        }
        return out;
    }
    for (size_t i = 0; i < len; ++i) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else {
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

jstring newString(JNIEnv *env, const char *text, size_t width) {
    return env->NewStringUTF(toModifiedUtf8(text, width).c_str());
}

void copyText(char *to, const char *from, size_t len) {
    std::strncpy(to, from, len);
}

void toLatin1(char *text) {
    Util::utf8ToLatin1(text);
}

}  // namespace zvjni
