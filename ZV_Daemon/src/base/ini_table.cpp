/*
 * Converts between the members of a record and the lines of an INI file, guided by a table of
 * rows. A value passes through two layers: the row's coding turns text into an int64_t or back,
 * and the row's access functions move that number, or the plain text, into or out of the untyped
 * record. The look-ups, setters and writers use a row's pointers without testing them, so a table
 * should go through checkedIniTable before its first use.
 */
#include "ini_table.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "util.h"

const IniLineLayout INI_SETTINGS_LAYOUT = {32, 34, true, " = "};
const IniLineLayout INI_PARSET_LAYOUT = {32, 34, false, "= "};
const char *const INI_LINE_END = "\r\n";

namespace {

// atoi's reading, clamped to the int32 range instead of overflowing.
int64_t readNumber(const std::string &text) {
    // Leading blanks and one sign are skipped, then digits are read up to the first other
    // character: "12abc" gives 12, and "abc" or an empty text gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool isNeg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        isNeg = text[i++] == '-';
    int64_t v = 0;
    // Capping at 2147483648 after each digit keeps the next multiplication far from overflow. The
    // cap is one above the int32 maximum so that "-2147483648" survives the negation; the final
    // min brings a positive 2147483648 down to 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), INI_INT32_MAX + 1);
    v = isNeg ? -v : v;
    return std::min(v, INI_INT32_MAX);
}

int64_t readOnOff(const std::string &text) {
    return Util::onOffToBool(text) ? 1 : 0;
}

int64_t readDirection(const std::string &text) {
    return Util::strToDirVal(text);
}

int64_t readRotation(const std::string &text) {
    return Util::strToRotVal(text);
}

std::string writeNumber(int64_t value) {
    return std::to_string(value);
}

std::string writeOnOff(int64_t value) {
    return Util::boolToOnOff(value != 0);
}

std::string writeDirection(int64_t value) {
    return Util::dirValToStr(static_cast<int32_t>(value));
}

std::string writeRotation(int64_t value) {
    return Util::rotValToStr(static_cast<int32_t>(value));
}

// Indexed by the numeric value of IniCoding, so the entries must stay in the order of the
// enumerators. TEXT has null functions; callers branch on it before they use an entry.
const IniCodingOps CODINGS[] = {
    {"text", nullptr, nullptr},
    {"number", &readNumber, &writeNumber},
    {"on/off", &readOnOff, &writeOnOff},
    {"direction", &readDirection, &writeDirection},
    {"rotation", &readRotation, &writeRotation},
};

// Whether text is exactly a decimal number (optional "-"), and its value.
bool parseExactNumber(const std::string &text, int64_t &value) {
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    // At most 18 digits are accepted, which always fit an int64_t, so std::stoll below cannot
    // throw. A lone "-" keeps i at 0 and fails the digit test.
    if (i == text.size() || text.size() - i > 18)
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    value = std::stoll(text);
    return true;
}

// Why a default does not fit its row; empty when it does.
std::string defaultFault(const IniKeyRow &row) {
    // Only a text row may leave its default null; iniSetDefault then stores the caller's fallback.
    if (row.mDefault == nullptr)
        return row.mCoding == IniCoding::TEXT ? "" : "has no default";
    const std::string def = row.mDefault;
    if (row.mCoding == IniCoding::TEXT)
        return "";
    if (row.mCoding == IniCoding::DECIMAL) {
        int64_t value = 0;
        if (!parseExactNumber(def, value))
            return "has the default '" + def + "', which is no number";
        if (value < row.mMin || value > row.mMax)
            return "has the default " + def + " outside its range [" + std::to_string(row.mMin) +
                   ", " + std::to_string(row.mMax) + "]";
        return "";
    }
    // The other codings: the default must read back as what it says.
    const IniCodingOps &ops = getIniCodingOps(row.mCoding);
    // A round trip exposes a sloppy spelling: an ON_OFF default "one" reads as true because it
    // contains "on", is written back as "on", and so differs.
    if (ops.mWrite(ops.mRead(def)) != def)
        return "has the default '" + def + "', which is no " + ops.mName + " value";
    return "";
}

std::string rowFault(const IniKeyRow &row) {
    if (row.mSection == nullptr || row.mKey == nullptr || *row.mKey == '\0')
        return "has no section or key";
    if (row.mMember == nullptr || row.mComment == nullptr)
        return "has no member name or comment";
    const IniMember &m = row.mAccess;
    const bool isText = row.mCoding == IniCoding::TEXT;
    // Only the pair of functions that the coding will call is required; the other pair may be
    // null.
    if (isText ? (m.mGetText == nullptr || m.mSetText == nullptr)
               : (m.mGetNumber == nullptr || m.mSetNumber == nullptr))
        return "has no member access of its coding";
    if (row.mMin > row.mMax)
        return "has the range upside down";
    return defaultFault(row);
}

}  // namespace

const IniCodingOps &getIniCodingOps(IniCoding coding) {
    return CODINGS[static_cast<size_t>(coding)];
}

std::string getIniTableFault(IniTable table) {
    std::set<std::pair<std::string, std::string>> keys;
    std::set<int> ids;
    for (const IniKeyRow &row : table) {
        // Built before rowFault has checked the row, hence the null tests on section and key.
        const std::string where = std::string("[") + (row.mSection ? row.mSection : "") + "] " +
                                  (row.mKey ? row.mKey : "") + " ";
        const std::string fault = rowFault(row);
        if (!fault.empty())
            return where + fault;
        // Constructing strings from the two pointers relies on rowFault having ruled out null just
        // before. The same key may occur in different sections.
        if (!keys.emplace(row.mSection, row.mKey).second)
            return where + "stands twice";
        // Negative ids mean "none" and may repeat.
        if (row.mId >= 0 && !ids.insert(row.mId).second)
            return where + "has the id " + std::to_string(row.mId) + " of another key";
    }
    return "";
}

IniTable checkedIniTable(const char *name, IniTable table) {
    const std::string fault = getIniTableFault(table);
    if (!fault.empty())
        throw std::logic_error(std::string("key table ") + name + ": " + fault);
    // The returned span views the caller's rows without copying them, so those rows must outlive
    // its use.
    return table;
}

std::string iniValueText(const IniKeyRow &row, const void *record) {
    if (row.mCoding == IniCoding::TEXT)
        return row.mAccess.mGetText(record, row);
    return getIniCodingOps(row.mCoding).mWrite(row.mAccess.mGetNumber(record, row));
}

void iniSetFromText(const IniKeyRow &row, void *record, const std::string &text) {
    if (row.mCoding == IniCoding::TEXT) {
        row.mAccess.mSetText(record, row, text);
        return;
    }
    // The row's own mMin and mMax are not consulted here, only the limits of the member: "300" for
    // an int8_t member is stored as 127, even if the row allows just 0 to 10.
    const int64_t value = getIniCodingOps(row.mCoding).mRead(text);
    // A number the member cannot hold is stored at its nearest end.
    row.mAccess.mSetNumber(record, row, std::clamp(value, row.mAccess.mMin, row.mAccess.mMax));
}

void iniSetDefault(const IniKeyRow &row, void *record, const std::string &fallback) {
    iniSetFromText(row, record, row.mDefault != nullptr ? std::string(row.mDefault) : fallback);
}

std::string iniSetFromCheckedText(const IniKeyRow &row, void *record, const std::string &text,
                                  bool isFound) {
    // For these codings a missing key is read as an empty text, not replaced by the row's default.
    if (row.mCoding != IniCoding::DECIMAL) {
        iniSetFromText(row, record, isFound ? text : std::string());
        return "";
    }
    // A missing number yields 0 where the range allows it, even if the default differs: range 0 to
    // 10 with default 5 gives 0, while range 1 to 10 gives 5. Neither case returns a complaint.
    const bool isZeroInRange = row.mMin <= 0 && 0 <= row.mMax;
    if (!isFound) {
        if (isZeroInRange)
            row.mAccess.mSetNumber(record, row, 0);
        else
            iniSetDefault(row, record);
        return "";
    }
    int64_t value = 0;
    // The setter comes last because it stores: it runs only for a number within the row's range,
    // and its false, for a value the member cannot hold, also leads to the default.
    if (parseExactNumber(text, value) && row.mMin <= value && value <= row.mMax &&
        row.mAccess.mSetNumber(record, row, value))
        return "";
    // Must precede the message, which reads the value back from the record. With range 1 to 10 and
    // default 5, the text "12x" is reported and "5 is used instead".
    iniSetDefault(row, record);
    return std::string(row.mKey) + " = '" + text + "' is not a number from " +
           std::to_string(row.mMin) + " to " + std::to_string(row.mMax) + "; " +
           iniValueText(row, record) + " is used instead.";
}

// The result points into the table's own rows and is valid only as long as they are.
const IniKeyRow *findIniRow(IniTable table, std::string_view section, std::string_view key) {
    for (const IniKeyRow &row : table)
        if (section == row.mSection && key == row.mKey)
            return &row;
    return nullptr;
}

const IniKeyRow *findIniRowById(IniTable table, int id) {
    // Rows without an id carry -1, so searching for -1 would otherwise return the first of them.
    if (id < 0)
        return nullptr;
    for (const IniKeyRow &row : table)
        if (row.mId == id)
            return &row;
    return nullptr;
}

namespace {

void appendPadded(std::string &out, std::string_view text, int width) {
    out += text;
    // The test also protects the unsigned subtraction, which would wrap for a text longer than the
    // column.
    if (static_cast<int>(text.size()) < width)
        out.append(static_cast<size_t>(width) - text.size(), ' ');
}

}  // namespace

void iniAppendLine(std::string &out, const IniLineLayout &layout, std::string_view key,
                   std::string_view value, std::string_view comment) {
    out += '\t';
    // With the TAB counted, a 4-character key gets 27 blanks in a 32-wide column; without it, 28.
    appendPadded(out, key, layout.mIsTabInKeyColumn ? layout.mKeyWidth - 1 : layout.mKeyWidth);
    out += layout.mSeparator;
    appendPadded(out, value, layout.mValueWidth);
    out += comment;
    out += INI_LINE_END;
}

std::string iniLine(const IniLineLayout &layout, std::string_view key, std::string_view value,
                    std::string_view comment) {
    std::string line;
    iniAppendLine(line, layout, key, value, comment);
    return line;
}

void iniWriteSection(std::string &out, IniTable table, std::string_view section, const void *record,
                     const IniLineLayout &layout, bool isLeftToCommon, IniValueHook valueText) {
    for (const IniKeyRow &row : table) {
        if (section != row.mSection)
            continue;
        // The "-" replaces the value before the hook is considered, so valueText is not called for
        // such rows and the record is not read.
        if (isLeftToCommon && row.isShared())
            iniAppendLine(out, layout, row.mKey, "-", row.mSharedComment);
        else
            iniAppendLine(out, layout, row.mKey,
                          valueText != nullptr ? valueText(row, record) : iniValueText(row, record),
                          row.mComment);
    }
}
