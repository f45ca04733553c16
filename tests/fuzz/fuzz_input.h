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
