// A small reference decoder of the device wire formats, written from the
// formats themselves: the byte protocol's frames from the device (both its
// plain and its full form) and the ASCII protocol's lines. It tells where a
// whole frame or line stands in a byte stream and what message it carries,
// as a text that describe() also gives for a message the daemon built, so
// that the two can be compared.
//
// A text is "<type> <device> <transceiver> <error> |" and the body's values,
// each with a blank before it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "message.h"
#include "message_classes.h"

namespace wireref {

inline std::string head(int type, int devIdx, int trnIdx) {
    return std::to_string(type) + " " + std::to_string(devIdx) + " " + std::to_string(trnIdx) +
           " 0 |";
}

inline std::string hexBytes(const uint8_t *bytes, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

inline std::string values(std::initializer_list<long> vals) {
    std::string s;
    for (long v : vals)
        s += " " + std::to_string(v);
    return s;
}

// What a message read from a device says, in the reference's text.
inline std::string describe(const Message &msg) {
    std::string s = std::to_string(msg.mType) + " " + std::to_string(msg.mDevIdx) + " " +
                    std::to_string(msg.mTrnIdx) + " " + std::to_string(msg.mErrCode) + " |";
    if (const auto *m = dynamic_cast<const MsgDtaStdData *>(&msg))
        return s + values({m->mX, m->mY, m->mZ, m->mA, m->mB, m->mC, m->mTraLmh, m->mRotLmh,
                           m->mEvent});
    if (const auto *m = dynamic_cast<const MsgDtaRawData *>(&msg))
        return s + " " + hexBytes(m->mBuf, sizeof m->mBuf);
    if (const auto *m = dynamic_cast<const MsgSetLedsEx *>(&msg))
        return s + " " + hexBytes(reinterpret_cast<const uint8_t *>(m->mBuf), sizeof m->mBuf);
    if (const auto *m = dynamic_cast<const MsgDtaVersions *>(&msg))
        return s + values({m->mDevice, m->mMainBoard, m->mDsplBoard, m->mBallBoard, m->mRamImg});
    if (const auto *m = dynamic_cast<const MsgThreeInts *>(&msg))
        return s + values({m->mVal1, m->mVal2, m->mVal3});
    if (const auto *m = dynamic_cast<const MsgTwoInts *>(&msg))
        return s + values({m->mVal1, m->mVal2});
    if (const auto *m = dynamic_cast<const MsgInt *>(&msg))
        return s + values({m->mVal});
    if (const auto *m = dynamic_cast<const MsgBitmask *>(&msg))
        return s + values({m->mBitmask});
    if (const auto *m = dynamic_cast<const MsgBool *>(&msg))
        return s + values({m->mIsSet ? 1 : 0});
    return s;
}

// ---------------------------------------------------------------------------
// The byte protocol: an id byte, the transceiver byte, data bytes below 0x80
// and the end byte 0x8D; the number of data bytes is fixed by the id.

constexpr uint8_t END_BYTE = 0x8D;

enum class Body {
    None,       // no body
    Int,        // d1
    TwoSame,    // d1, d1
    Word2Same,  // d1 * 128 + d2, twice
    TwoBytes,   // d1, d2
    Three,      // d1, d2, d3
    Bitmask,    // d1
    IsOne,      // d1 == 1, as a flag
    IsOneInt,   // d1 == 1, as a number
    Motion,
    Raw28,
    Leds33,
    Keys,
    Versions,
    Error,
    RamPage,
    LcdColor,
};

struct ByteFrame {
    int id;
    int count;    // bytes after the id: transceiver byte, data, end byte
    bool isFull;  // only the full protocol makes a message of it
    int type;
    Body body;
};

// The frames a device sends.
inline const ByteFrame *findByteFrame(int id) {
    static const ByteFrame frames[] = {
        {130, 4, false, 41, Body::Word2Same}, {131, 2, false, 6, Body::None},
        {132, 2, false, 7, Body::None},       {133, 14, false, 45, Body::Motion},
        {135, 30, false, 47, Body::Raw28},    {139, 6, true, 103, Body::Keys},
        {144, 3, false, 10, Body::TwoSame},   {145, 2, true, 12, Body::None},
        {146, 2, true, 11, Body::None},       {151, 3, false, 15, Body::Int},
        {152, 2, true, 17, Body::None},       {153, 2, true, 16, Body::None},
        {154, 35, false, 114, Body::Leds33},  {158, 5, false, 109, Body::Three},
        {159, 2, true, 111, Body::None},      {160, 2, true, 110, Body::None},
        {165, 4, false, 106, Body::TwoBytes}, {169, 4, true, 131, Body::TwoBytes},
        {171, 5, true, 194, Body::RamPage},   {173, 5, true, 121, Body::LcdColor},
        {178, 3, true, 117, Body::Int},       {179, 2, true, 119, Body::None},
        {180, 2, true, 118, Body::None},      {184, 9, false, 127, Body::Versions},
        {186, 3, false, 164, Body::Bitmask},  {188, 3, true, 166, Body::Bitmask},
        {197, 4, false, 125, Body::Error},    {201, 3, true, 141, Body::Int},
        {203, 3, true, 192, Body::IsOneInt},  {205, 3, true, 92, Body::IsOne},
        {207, 3, true, 71, Body::IsOne},      {209, 3, true, 143, Body::Int},
        {211, 3, true, 145, Body::Int},       {213, 3, true, 94, Body::IsOne},
        {227, 2, false, 185, Body::None},     {229, 3, true, 123, Body::IsOne},
        {233, 3, false, 180, Body::Bitmask},  {235, 3, false, 182, Body::Bitmask},
        {237, 3, false, 184, Body::Bitmask},
    };
    for (const ByteFrame &f : frames)
        if (f.id == id)
            return &f;
    return nullptr;
}

// The length of the whole frame that starts at bytes[0] (id to end byte), or
// 0 when none does: an id the device sends, data bytes below 0x80, the end
// byte last. Only the id and the end byte have bit 7 set: the transceiver
// byte is below 0x80 too.
inline size_t wholeByteFrameAt(const uint8_t *bytes, size_t left) {
    const ByteFrame *f = left > 0 ? findByteFrame(bytes[0]) : nullptr;
    if (f == nullptr || left < static_cast<size_t>(1 + f->count))
        return 0;
    for (int i = 1; i < f->count; ++i)
        if (bytes[i] >= 0x80)
            return 0;
    return bytes[f->count] == END_BYTE ? static_cast<size_t>(1 + f->count) : 0;
}

// The messages of the frames of one connection: the motion frames depend on
// the ones before (the zero and the moving average).
class ByteDecoder {
public:
    // isFull: the full protocol; averageNum: the device's averaging count.
    ByteDecoder(bool isFull, int averageNum, int devIdx)
        : mIsFull(isFull), mAverageNum(averageNum < 1    ? 1
                                       : averageNum > 15 ? 15
                                                         : averageNum),
          mDevIdx(devIdx) {}

    // The text of the message of the whole frame at bytes (see
    // wholeByteFrameAt), none when the protocol makes none of it. With
    // isTaken the frame counts as read (the motion state moves on).
    std::optional<std::string> decode(const uint8_t *bytes, bool isTaken) {
        const ByteFrame &f = *findByteFrame(bytes[0]);
        if (f.isFull && !mIsFull)
            return std::nullopt;
        const int trn = bytes[1];
        const uint8_t *d = bytes + 1;  // d[1] is the first data byte
        const std::string h = head(f.type, mDevIdx, trn);
        switch (f.body) {
            case Body::None: return h;
            case Body::Int: return h + values({d[1]});
            case Body::TwoSame: return h + values({d[1], d[1]});
            case Body::Word2Same: {
                const long w = d[1] * 128L + d[2];
                return h + values({w, w});
            }
            case Body::TwoBytes: return h + values({d[1], d[2]});
            case Body::Three: return h + values({d[1], d[2], d[3]});
            case Body::Bitmask: return h + values({d[1]});
            case Body::IsOne:
            case Body::IsOneInt: return h + values({d[1] == 1 ? 1 : 0});
            case Body::Raw28: return h + " " + hexBytes(d + 1, 28);
            case Body::Leds33: return h + " " + hexBytes(d + 1, 33);
            case Body::RamPage: return h + values({d[1] * 128L + d[2], d[3]});
            case Body::LcdColor:
                return h + values({d[1] * 255L / 31, d[2] * 255L / 63, d[3] * 255L / 31});
            case Body::Versions: {
                const long dspl = d[4] * 128L + d[5];
                return head(f.type, mDevIdx, 0) + values({d[1], d[2] * 128L + d[3], dspl,
                                                          d[6] * 128L + d[7], dspl > 140 ? 1 : 0});
            }
            case Body::Error:
                // The device's index byte stands where the transceiver byte is.
                return head(f.type, bytes[1], 127) + values({bytes[2], mDevIdx});
            case Body::Keys: return h + values({keyMask(d[2], d[3], d[4])});
            case Body::Motion: return h + motion(d + 1, isTaken);
        }
        return std::nullopt;
    }

    // Pressed keys (bit i: key i) of a key frame's data bytes 2 to 4; the
    // frame reports a pressed key as a clear bit.
    static long keyMask(uint8_t d2, uint8_t d3, uint8_t d4) {
        struct Bit {
            int key;
            const uint8_t *byte;
            int bit;
        };
        const Bit bits[] = {{0, &d4, 5},  {1, &d4, 4},  {2, &d4, 3},  {3, &d4, 2},  {4, &d4, 1},
                            {5, &d4, 0},  {6, &d4, 6},  {7, &d3, 0},  {8, &d3, 1},  {9, &d3, 2},
                            {10, &d3, 4}, {11, &d3, 3}, {12, &d3, 5}, {13, &d2, 0}, {14, &d3, 6},
                            {15, &d2, 1}, {16, &d2, 2}};
        long mask = 0;
        for (const Bit &b : bits)
            if (((*b.byte >> b.bit) & 1) == 0)
                mask |= 1L << b.key;
        return mask;
    }

private:
    // Six sensor words of 14 bits; the first frame after the start is the
    // zero; each sensor averaged over the last mAverageNum frames; then the
    // six sensors mixed into three translations and three rotations.
    std::string motion(const uint8_t *data, bool isTaken) {
        int32_t raw[6];
        for (int i = 0; i < 6; ++i)
            raw[i] = data[2 * i] * 128 + data[2 * i + 1];
        int32_t zero[6];
        for (int i = 0; i < 6; ++i)
            zero[i] = mIsZeroSet ? mZero[i] : raw[i];
        int16_t history[6][15];
        std::copy(&mHistory[0][0], &mHistory[0][0] + 6 * 15, &history[0][0]);
        int32_t s[7];  // s[1] .. s[6]
        for (int i = 0; i < 6; ++i) {
            int16_t *row = history[i];
            for (int k = 0; k + 1 < mAverageNum; ++k)
                row[k] = row[k + 1];
            row[mAverageNum - 1] = static_cast<int16_t>(raw[i] - zero[i]);
            int32_t sum = 0;
            for (int k = 0; k < mAverageNum; ++k)
                sum += row[k];
            s[i + 1] = sum / mAverageNum;
        }
        if (isTaken) {
            std::copy(&history[0][0], &history[0][0] + 6 * 15, &mHistory[0][0]);
            std::copy(zero, zero + 6, mZero);
            mIsZeroSet = true;
        }
        const auto i16 = [](int32_t v) { return static_cast<long>(static_cast<int16_t>(v)); };
        return values({i16((s[6] - s[2]) / 2), i16((-s[1] - s[3] - s[5]) / 4),
                       i16((2 * s[4] - s[2] - s[6]) / 4), i16((s[5] - s[3]) / 2),
                       i16((s[2] + s[4] + s[6]) / 4), i16((s[3] + s[5] - 2 * s[1]) / 4), 0, 0, -1});
    }

    bool mIsFull;
    int mAverageNum;
    int mDevIdx;
    bool mIsZeroSet = false;
    int32_t mZero[6] = {};
    int16_t mHistory[6][15] = {};
};

// ---------------------------------------------------------------------------
// The ASCII protocol: a letter, data characters of four bits each (the value
// ORed with 0x40 when it has an odd number of set bits, else with 0x30), a
// carriage return. The raw-data line 'u' carries its characters as they are.

constexpr uint8_t CR = 0x0D;

// Characters after the letter, carriage return included; 0 for no letter.
inline int asciiLineCount(int letter) {
    switch (letter) {
        case 'c': return 3;
        case 'd': return 25;
        case 'e': return 4;
        case 'm': return 2;
        case 'n': return 2;
        case 'p': return 3;
        case 'q': return 3;
        case 'u': return 29;
        case 'z': return 1;
        default: return 0;
    }
}

inline bool isDataChar(uint8_t c) {
    const int v = c & 0xF;
    const int ones = (v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1);
    return c == ((ones % 2 != 0 ? 0x40 : 0x30) | v);
}

// The length of the whole line that starts at bytes[0], or 0.
inline size_t wholeAsciiLineAt(const uint8_t *bytes, size_t left) {
    const int count = left > 0 ? asciiLineCount(bytes[0]) : 0;
    if (count == 0 || left < static_cast<size_t>(1 + count) || bytes[count] != CR)
        return 0;
    for (int i = 1; i < count && bytes[0] != 'u'; ++i)
        if (!isDataChar(bytes[i]))
            return 0;
    return static_cast<size_t>(1 + count);
}

// The text of the message of the whole line at bytes.
inline std::string decodeAsciiLine(const uint8_t *bytes, int devIdx) {
    const auto v = [bytes](int i) { return static_cast<long>(bytes[1 + i] & 0xF); };
    switch (bytes[0]) {
        case 'c': return head(5, devIdx, -1) + values({v(0) * 16 + v(1)});
        case 'd': {
            std::string s = head(45, devIdx, -1);
            for (int k = 0; k < 6; ++k) {
                const long raw =
                    v(4 * k) * 4096 + v(4 * k + 1) * 256 + v(4 * k + 2) * 16 + v(4 * k + 3);
                s += values({raw - 0x8000});
            }
            return s + values({0, 0, -1});
        }
        case 'e': return head(125, devIdx, -1) + values({v(0), v(1) * 16 + v(2)});
        case 'm': return head(2, devIdx, -1) + values({v(0)});
        case 'n': return head(15, devIdx, -1) + values({v(0)});
        case 'p': return head(41, devIdx, -1) + values({v(0) * 20 + 20, v(1) * 20 + 20});
        case 'q': return head(10, devIdx, -1) + values({v(0), v(1)});
        case 'u': return head(47, devIdx, -1) + " " + hexBytes(bytes + 1, 28);
        default: return head(43, devIdx, -1);
    }
}

}  // namespace wireref
