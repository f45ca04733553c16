// Little-endian byte images of message fields.
//
// Messages are put on the wire field by field through these two cursors,
// never by copying an object's memory: the image is then the same whatever
// the compiler does with padding, alignment or the width of time values, and
// the 32-bit and 64-bit builds produce identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Writes fields one after the other into a buffer of a known size.  Writing
// past the end is a programming error of the caller; the cursor drops such
// bytes instead of overrunning the buffer.
class WireWriter {
public:
    WireWriter(unsigned char *buf, std::size_t len) : mBufP(buf), mLen(len) {}

    void u8(std::uint8_t v) { put(&v, 1); }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void i16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        const unsigned char b[2] = {static_cast<unsigned char>(u),
                                    static_cast<unsigned char>(u >> 8)};
        put(b, 2);
    }
    [[gnu::hot]] void i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        const unsigned char b[4] = {
            static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        put(b, 4);
    }
    // A character or byte array of fixed size, as it is.
    void bytes(const void *src, std::size_t n) { put(src, n); }
    // n padding bytes, always 0.
    void pad(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            u8(0);
    }

    std::size_t pos() const { return mPos; }

private:
    [[gnu::hot]] void put(const void *src, std::size_t n) {
        const std::size_t room = mPos < mLen ? mLen - mPos : 0;
        const std::size_t k = n < room ? n : room;
        if (k > 0)
            std::memcpy(mBufP + mPos, src, k);
        mPos += n;
    }

    unsigned char *mBufP;
    std::size_t mLen;
    std::size_t mPos = 0;
};

// Reads fields one after the other from a buffer of a known size.  Bytes
// beyond the end read as 0, so a short image never reads foreign memory.
class WireReader {
public:
    WireReader(const unsigned char *buf, std::size_t len) : mBufP(buf), mLen(len) {}

    std::uint8_t u8() {
        unsigned char b = 0;
        get(&b, 1);
        return b;
    }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    // Any byte other than 0 is true, as a peer may send any value.
    bool boolean() { return u8() != 0; }
    std::int16_t i16() {
        unsigned char b[2] = {};
        get(b, 2);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    }
    std::int32_t i32() {
        unsigned char b[4] = {};
        get(b, 4);
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    }
    void bytes(void *dst, std::size_t n) { get(dst, n); }
    void skip(std::size_t n) { mPos += n; }

    std::size_t pos() const { return mPos; }

private:
    void get(void *dst, std::size_t n) {
        const std::size_t avail = mPos < mLen ? mLen - mPos : 0;
        const std::size_t k = n < avail ? n : avail;
        if (k > 0)
            std::memcpy(dst, mBufP + mPos, k);
        if (k < n)
            std::memset(static_cast<unsigned char *>(dst) + k, 0, n - k);
        mPos += n;
    }

    const unsigned char *mBufP;
    std::size_t mLen;
    std::size_t mPos = 0;
};

// The text of a character array: up to its first NUL and never beyond its
// end, so a peer that sent no terminator cannot make us read past the field.
inline std::string boundedText(const char *buf, std::size_t size) {
    std::size_t n = 0;
    while (n < size && buf[n] != '\0')
        ++n;
    return std::string(buf, n);
}

// Copies a text into a character array, cut to size - 1 characters so that a
// terminating NUL always fits; the rest of the array is zeroed.
inline void copyText(char *dst, std::size_t size, const std::string &text) {
    if (size == 0)
        return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, size - n);
}
