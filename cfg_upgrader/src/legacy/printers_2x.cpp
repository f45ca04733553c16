/*
 * Turns the raw parameter records of five versions into log text. The set printer writes the names
 * first, then the basic, advanced and key blocks, which it finds by the byte offsets in parts, and
 * last the function counts and texts, which it reads through layout. Inside the blocks a field
 * table says which members to print, so the code knows no version's struct. The typed functions
 * generated at the end only pass on a record's address with the tables of their namespace, and the
 * type of that record must match those tables, since void pointers hide a mismatch.
 */
#include "printers_2x.h"

#include <cstring>
#include <sstream>

namespace {

constexpr size_t SET_WIDTH = 20;
constexpr size_t BASIC_WIDTH = 16;
constexpr size_t ADVANCED_WIDTH = 17;
constexpr size_t KEY_WIDTH = 11;
// Indent and width work together: basic lines reach their colon after 12 + 16 = 28 columns and key
// lines after 17 + 11 = 28, while advanced lines reach it after 6 + 17 = 23. Change one of a pair
// and the columns shift.
const std::string BASIC_INDENT(12, ' ');
const std::string ADVANCED_INDENT(6, ' ');
const std::string SENS_INDENT(17, ' ');
const std::string KEY_INDENT(17, ' ');

// The label right-aligned in width, ": ", the value, a line feed.
void addLine(std::ostringstream &os, const std::string &prefix, const std::string &label,
             size_t width, const std::string &value) {
    os << prefix;
    // A label as long as the width or longer is printed whole. The test also keeps the unsigned
    // subtraction from wrapping round to a huge count. "mName" in width 20 gets 15 spaces.
    if (label.size() < width)
        os << std::string(width - label.size(), ' ');
    os << label << ": " << value << "\n";
}

// Compares the 11 characters up to and including the bracket, so a slot matches whatever its
// index.
bool isSlot(const ZvField &field) {
    return std::strncmp(field.mName, "mWheelSlot[", 11) == 0;
}

// The fields are read relative to record, so it must point to the start of the struct the table
// describes. Lines come out in table order.
void addFields(std::ostringstream &os, const std::string &prefix, const void *record,
               std::span<const ZvField> fields, size_t width) {
    for (const ZvField &field : fields) {
        if (std::strcmp(field.mName, "mAverageNum") == 0)
            continue;  // never part of this text
        // The wheel slots are not lined up with the others.
        addLine(os, prefix, field.mName, isSlot(field) ? 0 : width,
                std::to_string(getFieldValue(record, field)));
    }
}

// The length stops at the first NUL or at size, so a name that fills its field without a
// terminator is not read past its end.
std::string textAt(const void *record, size_t offset, size_t size) {
    const char *at = static_cast<const char *>(record) + offset;
    return std::string(at, strnlen(at, size));
}

// The offset counts bytes, hence the step through a char pointer.
const char *recordAt(const void *record, size_t offset) {
    return static_cast<const char *>(record) + offset;
}

}  // namespace

std::string printLegacyBasicSettings(const void *bs, const std::string &prefix) {
    std::ostringstream os;
    addFields(os, prefix, bs, LEGACY_BASIC_FIELDS, BASIC_WIDTH);
    return os.str();
}

// Width 0 means no padding: the label follows the prefix directly.
std::string printLegacyAdvSens(const void *sens, const std::string &prefix) {
    std::ostringstream os;
    addFields(os, prefix, sens, LEGACY_ADV_SENS_FIELDS, 0);
    return os.str();
}

// The same address serves as the sensitivities' record, so they must lie at offset 0 of the
// advanced settings. The prefix goes only before the lines of fields.
std::string printLegacyAdvancedSettings(const void *as, std::span<const ZvField> fields,
                                        const std::string &prefix) {
    // The sensitivities lead the block and line up only with this indent.
    std::string text = printLegacyAdvSens(as, SENS_INDENT);
    std::ostringstream os;
    addFields(os, prefix, as, fields, ADVANCED_WIDTH);
    return text + os.str();
}

std::string printLegacyKeyAssignment(const void *ka, std::span<const ZvField> fields,
                                     const std::string &prefix) {
    std::ostringstream os;
    addFields(os, prefix, ka, fields, KEY_WIDTH);
    return os.str();
}

std::string printLegacyParameterSet(const void *record, const LegacyRecordParts &parts,
                                    const LegacyRecordLayout &layout, const std::string &prefix) {
    std::ostringstream os;
    // The name is read from offset 0, so it has to stay the first member of the record.
    addLine(os, prefix, "mName", SET_WIDTH, textAt(record, 0, LEGACY_DEV_PARS_NAME_LEN));
    addLine(os, prefix, "mFileName", SET_WIDTH, legacyFileName(layout, record));
    os << printLegacyBasicSettings(recordAt(record, parts.mBsOffset), BASIC_INDENT);
    os << printLegacyAdvancedSettings(recordAt(record, parts.mAsOffset), parts.mAdvanced,
                                      ADVANCED_INDENT);
    os << printLegacyKeyAssignment(recordAt(record, parts.mKaOffset), parts.mKeys, KEY_INDENT);
    addLine(os, prefix, "mSysFuncNum", SET_WIDTH, std::to_string(legacySysFuncNum(layout, record)));
    addLine(os, prefix, "mLoadCfgNum", SET_WIDTH, std::to_string(legacyLoadCfgNum(layout, record)));
    // The number of lines comes from the layout, not from the mSysFuncNum value printed above.
    for (int i = 0; i < layout.mFuncNum; ++i) {
        // "<" shows where the function text ends.
        os << prefix << "   " << legacyFuncName(layout, record, i) << ": "
           << legacyFuncText(layout, record, i) << "<\n";
    }
    return os.str();
}

// The body sits inside namespace ns, so ZvDevPars and the other types, and the names given for
// parts and layout, are looked up there first.
#define ZV_LEGACY_PRINTERS(ns, parts, layout)                                                      \
    namespace ns {                                                                                 \
    std::string printParameterSet(const ZvDevPars &pars, const std::string &prefix) {              \
        return printLegacyParameterSet(&pars, parts, layout, prefix);                              \
    }                                                                                              \
    std::string printBasicSettings(const ZvBasicSettings &bs, const std::string &prefix) {         \
        return printLegacyBasicSettings(&bs, prefix);                                              \
    }                                                                                              \
    std::string printAdvSens(const ZvAdvSens &sens, const std::string &prefix) {                   \
        return printLegacyAdvSens(&sens, prefix);                                                  \
    }                                                                                              \
    std::string printAdvancedSettings(const ZvAdvancedSettings &as, const std::string &prefix) {   \
        return printLegacyAdvancedSettings(&as, parts.mAdvanced, prefix);                          \
    }                                                                                              \
    std::string printKeyAssignment(const ZvKeyAssignment &ka, const std::string &prefix) {         \
        return printLegacyKeyAssignment(&ka, parts.mKeys, prefix);                                 \
    }                                                                                              \
    std::ostream &operator<<(std::ostream &os, const ZvDevPars &pars) {                            \
        return os << printParameterSet(pars, "");                                                  \
    }                                                                                              \
    }

// Only 2.0.0 brings its own tables; the four later versions share one pair, so their records must
// keep the same layout.
ZV_LEGACY_PRINTERS(V200, PARTS, RECORD)
ZV_LEGACY_PRINTERS(V211, LEGACY_2X_PARTS, LEGACY_2X_RECORD)
ZV_LEGACY_PRINTERS(V220, LEGACY_2X_PARTS, LEGACY_2X_RECORD)
ZV_LEGACY_PRINTERS(V230, LEGACY_2X_PARTS, LEGACY_2X_RECORD)
ZV_LEGACY_PRINTERS(V240, LEGACY_2X_PARTS, LEGACY_2X_RECORD)

#undef ZV_LEGACY_PRINTERS
