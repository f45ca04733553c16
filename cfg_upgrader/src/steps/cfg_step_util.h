// Small helpers shared by the upgrade steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// The three configuration loaders lead the copied part of a function list;
// their texts are parameter-file names, not function codes.
inline constexpr int LOADER_NUM = 3;
// The three application launchers of a 2.5.x function list stand just before
// its configuration loaders.
inline constexpr int LAUNCHER_NUM_250 = 3;

// Always NUL-terminated: at most N - 1 characters of text are kept.
template <size_t N> void copyText(char (&to)[N], const std::string &text) {
    const size_t len = std::min(text.size(), N - 1);
    std::memset(to, 0, N);
    std::memcpy(to, text.data(), len);
}
