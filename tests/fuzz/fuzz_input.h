// The fuzz targets' view of one input: bytes taken from the front as small
// numbers, choices and texts, so that a target builds a structured case from
// whatever bytes it is given (none left: zeros and empty texts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace zvfuzz {

// Every check of a target that finds a wrong result ends the run through
// here: one line that begins with "ORACLE: " and says what differs (the
// finding's cause, which scripts/fuzz.sh looks for), then an abort, which
// libFuzzer reports as a finding with the input that made it.
[[noreturn]] inline void oracleFailed(const std::string &what) {
    std::fprintf(stderr, "ORACLE: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// A copy of bytes in a heap block of exactly their length: a reader that
// takes one byte past the end reads outside the block, and the address
// sanitizer reports it (the fuzzing engine hands its input over the same way;
// a larger or stack buffer would hide such a read).
inline std::vector<uint8_t> exactCopy(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(p, p + size);
}

// One message as the wire carries it: a head of seven little-endian int32
// (type, body length, device index, transceiver index, result, seconds,
// microseconds) and the body, read here without the code under test.
struct WireMsg {
    static constexpr size_t HEAD = 28;
    int32_t mType = 0, mBodyLen = 0, mDevIdx = 0, mTrnIdx = 0, mErrCode = 0, mSec = 0, mUsec = 0;
    std::string mBody;
    size_t mAt = 0;  // where its head begins in the stream

    int32_t i32(size_t at) const {
        if (at + 4 > mBody.size())
            return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(mBody[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    }
    int16_t i16(size_t at) const {
        if (at + 2 > mBody.size())
            return 0;
        return static_cast<int16_t>(static_cast<uint8_t>(mBody[at]) |
                                    static_cast<uint8_t>(mBody[at + 1]) << 8);
    }
    uint8_t u8(size_t at) const { return at < mBody.size() ? static_cast<uint8_t>(mBody[at]) : 0; }
};

// The whole messages of a stream, in order, from position at; a message cut
// short by the end of the stream or a negative body length ends the list
// (rest, when given, is set to where the unread bytes begin).
inline std::vector<WireMsg> wireMessages(std::string_view bytes, size_t at = 0,
                                         size_t *rest = nullptr) {
    std::vector<WireMsg> msgs;
    while (bytes.size() >= at + WireMsg::HEAD) {
        WireMsg m;
        int32_t head[7];
        for (size_t i = 0; i < 7; ++i) {
            uint32_t v = 0;
            for (int b = 3; b >= 0; --b)
                v = v << 8 | static_cast<uint8_t>(bytes[at + i * 4 + static_cast<size_t>(b)]);
            head[i] = static_cast<int32_t>(v);
        }
        m.mType = head[0];
        m.mBodyLen = head[1];
        m.mDevIdx = head[2];
        m.mTrnIdx = head[3];
        m.mErrCode = head[4];
        m.mSec = head[5];
        m.mUsec = head[6];
        if (m.mBodyLen < 0 || static_cast<uint64_t>(m.mBodyLen) > bytes.size() - at - WireMsg::HEAD)
            break;
        m.mBody.assign(bytes.substr(at + WireMsg::HEAD, static_cast<size_t>(m.mBodyLen)));
        m.mAt = at;
        at += WireMsg::HEAD + static_cast<size_t>(m.mBodyLen);
        msgs.push_back(std::move(m));
    }
    if (rest != nullptr)
        *rest = at;
    return msgs;
}

// How a byte of a record of the parameter set is compared (by the
// record's layout): exactly, as a bool (any byte but 0 is on), or not at all
// (padding, which a receiver ignores). Records: "bs" ZvBasicSettings (24
// bytes), "as" ZvAdvancedSettings (148), "devpars" ZvDevPars (41,620: its
// basic settings at 320, its advanced settings at 344); any other name:
// exactly.
enum class RecordByte { Exact, Bool, Pad };
inline RecordByte recordByte(std::string_view record, size_t at) {
    const auto basic = [](size_t i) {
        return i == 0 ? RecordByte::Bool : i < 4 ? RecordByte::Pad : RecordByte::Exact;
    };
    const auto advanced = [](size_t i) {
        if ((i >= 24 && i <= 29) || (i >= 44 && i <= 49) || (i >= 88 && i <= 90) || i == 100 ||
            (i >= 110 && i <= 115) || i == 124 || (i >= 136 && i <= 138))
            return RecordByte::Bool;
        if (i == 30 || i == 31 || i == 50 || i == 51 || i == 91 || i == 101 ||
            (i >= 125 && i <= 127) || i == 139)
            return RecordByte::Pad;
        return RecordByte::Exact;
    };
    if (record == "bs")
        return basic(at);
    if (record == "as")
        return advanced(at);
    if (record == "devpars") {
        if (at >= 320 && at < 344)
            return basic(at - 320);
        if (at >= 344 && at < 492)
            return advanced(at - 344);
    }
    return RecordByte::Exact;
}

// The first byte at which got differs from expected by the record's layout;
// -1 when none does (both of the same length).
inline long recordDiff(std::string_view record, std::string_view expected, std::string_view got) {
    if (expected.size() != got.size())
        return static_cast<long>(std::min(expected.size(), got.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const RecordByte kind = recordByte(record, i);
        const bool isSame = kind == RecordByte::Pad ||
                            (kind == RecordByte::Bool ? (expected[i] != 0) == (got[i] != 0)
                                                      : expected[i] == got[i]);
        if (!isSame)
            return static_cast<long>(i);
    }
    return -1;
}

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : mData(data), mSize(size) {}

    bool empty() const { return mPos >= mSize; }
    size_t left() const { return mSize - mPos; }

    uint8_t byte() { return empty() ? 0 : mData[mPos++]; }
    // A value 0 .. n-1 (n > 0).
    unsigned choose(unsigned n) { return byte() % n; }
    bool flag() { return (byte() & 1) != 0; }
    // Up to maxLen bytes: a length byte, then that many bytes (fewer at the end).
    std::string text(size_t maxLen) {
        const size_t len = std::min<size_t>({byte(), maxLen, left()});
        std::string t(reinterpret_cast<const char *>(mData + mPos), len);
        mPos += len;
        return t;
    }
    // Everything not taken yet.
    std::string_view rest() {
        std::string_view r(reinterpret_cast<const char *>(mData + mPos), left());
        mPos = mSize;
        return r;
    }

private:
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
};

// A folder of this process for the files a target writes, made once, under
// $TMPDIR (or /tmp); the same path for every input of the run, removed when
// the run ends.
inline std::filesystem::path scratchPath() {
    const char *tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
           ("zv_fuzz_" + std::to_string(::getpid()));
}

// Removes the folder when the run ends.
inline void removeScratchAtExit() {
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratchPath(), ec);
    });
}

inline const std::filesystem::path &scratchDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = scratchPath();
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        removeScratchAtExit();
        return d;
    }();
    return dir;
}

}  // namespace zvfuzz
