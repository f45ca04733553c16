/*
 * Turns a function type into its token, display name or code, using the version table the caller
 * passes in. Negative types, unlisted modes and types past the table are settled first, so the row
 * access at the end only sees an index inside the table.
 */
#include "func_types_2x.h"

#include <cstdio>

namespace {

const char *const USER_FUNC_TOKEN = "USER_FUNC";
const char *const USER_FUNC_NAME = "User_Function";
const char *const UNKNOWN_NAME = "FUNC_TYPE_UNKNOWN";
const char *const END_NAME = "FUNC_TYPE_END";

// The type in lower-case hexadecimal, at least two digits.
std::string hexOf(int type) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%02x", static_cast<unsigned>(type));
    return buf;
}

}  // namespace

std::string getLegacyFuncTypeName(const LegacyFuncTypeTable &table, int type, int mode) {
    if (type < 0)
        return UNKNOWN_NAME;
    const int rowNum = static_cast<int>(table.mRows.size());
    if (mode != 0 && mode != 1 && mode != 2) {
        if (type < rowNum)
            return "";
        // Only here is the end type told apart; in modes 0 to 2 it counts like other types.
        return type == table.mEndType ? END_NAME : UNKNOWN_NAME;
    }
    if (type >= rowNum) {
        // Past the table every type is a user function.
        switch (mode) {
            case 1: return USER_FUNC_TOKEN;
            case 2: return USER_FUNC_NAME;
            // With a table of 150 rows, type 200 gives "uc8".
            default: return "u" + hexOf(type);
        }
    }
    const LegacyFuncTypeRow &row = table.mRows[static_cast<size_t>(type)];
    switch (mode) {
        case 1: return row.mToken;
        case 2: return row.mDisplayName;
        default: return row.mFixedCode != nullptr ? row.mFixedCode : row.mPrefix + hexOf(type);
    }
}
