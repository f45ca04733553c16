// Arithmetic on numbers from outside: a value from a settings file, a client
// request or a device may be any int32, so a sum or product of it is formed in
// 64 bits and clamped to the range where its result is used. Values in the
// normal range give the same numbers as plain int arithmetic; extreme ones
// give the nearest end of the range instead of a wrap (or, for signed int, a
// fault).
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>

// value clamped to [low, high].
constexpr int32_t clampToRange(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

// value clamped to the int32 range.
constexpr int32_t clampToInt32(int64_t value) {
    return clampToRange(value, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max());
}

// Milliseconds from last to now on a clock that wraps around the int32 range.
constexpr int32_t elapsedMs(int32_t now, int32_t last) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(last));
}
