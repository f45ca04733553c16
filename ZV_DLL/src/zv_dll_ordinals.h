// The ordinal table of the client library: every export's name with its
// ordinals in the 32-bit and the 64-bit library, sorted by name. Hosts that
// bind functions by number look them up here.
#pragma once

#include <array>
#include <cstring>

#include "zv_dll_export_table.h"

struct ZvDllOrdinal {
    const char *mName;
    int mOrdinal32;
    int mOrdinal64;
    // Whether this library carries the function already.
    bool mIsBuilt;
};

// The 64-bit library's ordinals are the 32-bit ones less this.
constexpr int ZV_DLL_ORDINAL_64_OFFSET = 102;

constexpr bool zvDllIsBuiltShape(const char *shape) {
    return !(shape[0] == 'L' && shape[1] == 'A');
}

// clang-format off
#define ZV_DLL_ORDINAL_ROW(name, ord, shape, Req, Rep, limit, map) \
    ZvDllOrdinal{#name, ord, ord - ZV_DLL_ORDINAL_64_OFFSET, zvDllIsBuiltShape(#shape)},
inline constexpr std::array ZV_DLL_ORDINALS{ZV_DLL_EXPORT_TABLE(ZV_DLL_ORDINAL_ROW)};
#undef ZV_DLL_ORDINAL_ROW
// clang-format on

// The row of an export; null for a name that is none.
inline const ZvDllOrdinal *findZvDllOrdinal(const char *name) {
    for (const ZvDllOrdinal &row : ZV_DLL_ORDINALS)
        if (std::strcmp(row.mName, name) == 0)
            return &row;
    return nullptr;
}
