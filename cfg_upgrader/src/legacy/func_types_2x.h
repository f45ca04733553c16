// The function types of versions 2.0.0 to 2.4.x: one table per version and
// one reader of them. A type's three texts are its token (mode 1), its
// display name (mode 2), the name of its entry in the function list, and its
// code (mode 0), a prefix letter and the type in lower-case hexadecimal (the
// four modifier keys have fixed codes). Every type from the user type up is
// a user function; negative types are unknown.
#pragma once

#include <span>
#include <string>

struct LegacyFuncTypeRow {
    const char *mToken;
    const char *mDisplayName;
    char mPrefix;                      // 'x', 'k', 'm' or 'u'
    const char *mFixedCode = nullptr;  // the modifier keys' codes
};

struct LegacyFuncTypeTable {
    const char *mVersion;
    // Rows 0 .. n-1 by type; the last row is the user type.
    std::span<const LegacyFuncTypeRow> mRows;
    int mEndType;      // FUNC_TYPE_END, named in no mode of a row
    int mLoadCfgType;  // the first type that loads a configuration

    int userType() const { return static_cast<int>(mRows.size()) - 1; }
};

// mode 1 token, 2 display name, 0 code; any other mode: empty for the types
// of a row, "FUNC_TYPE_END" for the end type, "FUNC_TYPE_UNKNOWN" else.
std::string getLegacyFuncTypeName(const LegacyFuncTypeTable &table, int type, int mode);

namespace V200 {
extern const LegacyFuncTypeTable FUNC_TYPES;
std::string getFuncTypeName(int type, int mode);
}  // namespace V200

namespace V211 {
extern const LegacyFuncTypeTable FUNC_TYPES;
std::string getFuncTypeName(int type, int mode);
}  // namespace V211

namespace V220 {
extern const LegacyFuncTypeTable FUNC_TYPES;
std::string getFuncTypeName(int type, int mode);
}  // namespace V220

// 2.4.x kept the 2.3.0 table unchanged.
namespace V230 {
extern const LegacyFuncTypeTable FUNC_TYPES;
std::string getFuncTypeName(int type, int mode);
}  // namespace V230

namespace V240 {
std::string getFuncTypeName(int type, int mode);
}  // namespace V240
