// The key tables of the INI-style settings files: every key of a file is one
// row (section, key, member, coding, range, default, comment), a table is a
// span of rows, and reading, writing and checking are free functions over a
// table and a record. daemon.ini's [PROGRAM] and [LOGGING], the parameter-set
// files and the older versions of both are tables on this one engine.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// How a value is written and read back.
enum class IniCoding : uint8_t {
    TEXT,       // as it is
    DECIMAL,    // decimal; read as atoi reads it (blanks, sign, leading digits)
    ON_OFF,     // "on"/"off"; read as true when the text contains "on"
    DIRECTION,  // "off"/"horz"/"vert" for 0..2, else "unknown!"; read -1 when none
    ROTATION    // "object"/"screen" for 0..1, else "unknown!"; read -1 when none
};

// The reader and writer of one coding; TEXT has neither.
struct IniCodingOps {
    const char *mName;
    int64_t (*mRead)(const std::string &text);
    std::string (*mWrite)(int64_t value);
};
const IniCodingOps &getIniCodingOps(IniCoding coding);

struct IniKeyRow;

// Where a record holds a row's value: a text member (the text functions) or
// a number or switch member (the number functions). The record is passed
// untyped so that one row type serves every record; iniMember<&R::m>() makes
// the functions for a plain member.
struct IniMember {
    std::string (*mGetText)(const void *record, const IniKeyRow &row);
    void (*mSetText)(void *record, const IniKeyRow &row, const std::string &text);
    int64_t (*mGetNumber)(const void *record, const IniKeyRow &row);
    // False when the member cannot hold the value (nothing is stored then).
    bool (*mSetNumber)(void *record, const IniKeyRow &row, int64_t value);
    // The smallest and largest value the member holds.
    int64_t mMin;
    int64_t mMax;

    bool isText() const { return mGetText != nullptr; }
};

inline constexpr int64_t INI_INT32_MIN = std::numeric_limits<int32_t>::min();
inline constexpr int64_t INI_INT32_MAX = std::numeric_limits<int32_t>::max();

struct IniKeyRow {
    const char *mSection;
    const char *mKey;
    const char *mMember;  // the member's name (dumps, look-ups by name)
    IniCoding mCoding;
    IniMember mAccess;
    // DECIMAL: the values the reader accepts (a table whose reader takes any
    // number gives the int32 range).
    int64_t mMin;
    int64_t mMax;
    // In its written form; null where the owner of the table supplies it
    // (the program name of the deliverable).
    const char *mDefault;
    const char *mComment;
    // The "-" rule of the parameter sets: when set, every file but the common
    // file holds "-" for the key, with this comment, and the value lives in
    // the common file.
    const char *mSharedComment = nullptr;
    // The id under which clients get and set the value (daemon parameters);
    // -1 for none.
    int mId = -1;

    bool isShared() const { return mSharedComment != nullptr; }
};

using IniTable = std::span<const IniKeyRow>;

// ---- checking a table ----

// Empty when the table is sound; else its first fault: a key twice in one
// section, a row without key or member access, a range upside down, a
// default outside the range or not of the coding, or an id twice.
std::string getIniTableFault(IniTable table);
// The table, or std::logic_error naming the table and its fault. Run once
// when a table is first used.
IniTable checkedIniTable(const char *name, IniTable table);

// ---- values ----

// The member's value as the file holds it.
std::string iniValueText(const IniKeyRow &row, const void *record);
// Sets the member from a file text without a range check (atoi, the "on"
// test, ...): the reading of daemon.ini.
void iniSetFromText(const IniKeyRow &row, void *record, const std::string &text);
// Sets the member to the row's default (fallback stands for a null default).
void iniSetDefault(const IniKeyRow &row, void *record, const std::string &fallback = "");
// Sets the member from a file text with the checks of daemon.ini and its
// sister files: a number must be a whole decimal number inside the row's
// range, else the row's default is used and the result names the key, the
// text and the value used instead in one line (empty when the text was
// taken). A key that was not found (isFound false) reads as 0 where 0 is in
// the row's range and as the default where it is not; the other codings
// read as iniSetFromText reads them.
std::string iniSetFromCheckedText(const IniKeyRow &row, void *record, const std::string &text,
                                  bool isFound);
// The row whose key and section match, or null.
const IniKeyRow *findIniRow(IniTable table, std::string_view section, std::string_view key);
// The row of an id, or null.
const IniKeyRow *findIniRowById(IniTable table, int id);

// ---- lines ----

// The layout of a written parameter line.
struct IniLineLayout {
    int mKeyWidth;           // 32
    int mValueWidth;         // 34
    bool mIsTabInKeyColumn;  // the TAB counts as one character of the key column
    const char *mSeparator;  // between the key column and the value
};
// daemon.ini and its sister files: TAB and key together padded to 32, " = ".
extern const IniLineLayout INI_SETTINGS_LAYOUT;
// The parameter-set files: TAB, the key padded to 32, "= ".
extern const IniLineLayout INI_PARSET_LAYOUT;
extern const char *const INI_LINE_END;  // CR LF

// One parameter line with its line end; a key or value longer than its
// column is written whole and the next part follows it directly.
std::string iniLine(const IniLineLayout &layout, std::string_view key, std::string_view value,
                    std::string_view comment);
// The same line appended to out (a whole file is built without a string per line).
void iniAppendLine(std::string &out, const IniLineLayout &layout, std::string_view key,
                   std::string_view value, std::string_view comment);

// ---- sections ----

// The value text a writer puts into a line; iniValueText unless a table
// needs another (a version that is always the program's own, say).
using IniValueHook = std::string (*)(const IniKeyRow &row, const void *record);

// Appends the lines of the table's rows of one section, in table order.
// With isLeftToCommon, rows under the "-" rule get "-" and their shared comment.
void iniWriteSection(std::string &out, IniTable table, std::string_view section, const void *record,
                     const IniLineLayout &layout, bool isLeftToCommon = false,
                     IniValueHook valueText = nullptr);

// Runs set(row, text, isFound) for the table's rows of one section in table
// order, each with what lookUp(row, text) -> code (0 or the INI reader's
// error code) found; a key that is not found comes as an empty text. Returns
// the sum of the codes.
template <class LookUp, class Set>
int iniForSectionRows(IniTable table, std::string_view section, LookUp &&lookUp, Set &&set) {
    int sum = 0;
    std::string text;
    for (const IniKeyRow &row : table) {
        if (section != row.mSection)
            continue;
        const int code = lookUp(row, text);
        if (code != 0)
            text.clear();
        sum += code;
        set(row, text, code == 0);
    }
    return sum;
}

// Reads the table's rows of one section in table order through
// lookUp(row, text) -> code (0 or the INI reader's error code); a key that
// is not found counts as an empty text. Returns the sum of the codes.
template <class LookUp>
int iniReadSection(IniTable table, std::string_view section, void *record, LookUp &&lookUp) {
    return iniForSectionRows(table, section, lookUp,
                             [record](const IniKeyRow &row, const std::string &text, bool) {
                                 iniSetFromText(row, record, text);
                             });
}

// The same with the checks of iniSetFromCheckedText; each line it gives goes
// to complain(line).
template <class LookUp, class Complain>
int iniReadCheckedSection(IniTable table, std::string_view section, void *record, LookUp &&lookUp,
                          Complain &&complain) {
    return iniForSectionRows(
        table, section, lookUp, [&](const IniKeyRow &row, const std::string &text, bool isFound) {
            const std::string line = iniSetFromCheckedText(row, record, text, isFound);
            if (!line.empty())
                complain(line);
        });
}

// ---- member access for plain members ----

namespace ini_detail {

template <auto M> struct MemberOf;

template <class R, class T, T R::*M> struct MemberOf<M> {
    static std::string getText(const void *r, const IniKeyRow &) {
        return static_cast<const R *>(r)->*M;
    }
    static void setText(void *r, const IniKeyRow &, const std::string &text) {
        static_cast<R *>(r)->*M = text;
    }
    static int64_t getNumber(const void *r, const IniKeyRow &) {
        return static_cast<int64_t>(static_cast<const R *>(r)->*M);
    }
    static bool setNumber(void *r, const IniKeyRow &, int64_t value) {
        if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            value > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return false;
        static_cast<R *>(r)->*M = static_cast<T>(value);
        return true;
    }
    static constexpr IniMember make() {
        if constexpr (std::is_same_v<T, std::string>)
            return {&getText, &setText, nullptr, nullptr, 0, 0};
        else
            return {nullptr,
                    nullptr,
                    &getNumber,
                    &setNumber,
                    static_cast<int64_t>(std::numeric_limits<T>::min()),
                    static_cast<int64_t>(std::numeric_limits<T>::max())};
    }
};

}  // namespace ini_detail

template <auto M> constexpr IniMember iniMember() {
    return ini_detail::MemberOf<M>::make();
}
