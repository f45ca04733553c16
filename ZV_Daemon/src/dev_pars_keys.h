// The keys of the parameter-set files: one table that the reader, both
// writers and the tests share.  Each row names the key, the record member it
// fills, the text coding of its value, the range the reader accepts and the
// comment a newly written file carries behind the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zv_dev_pars.h"

enum class CfgSection {
    BASIC,
    ADVANCED,
    KEYS
};

// decimal: the number; on/off: "on"/"off"; direction: "off"/"horz"/"vert";
// rotation: "object"/"screen".
enum class CfgCoding {
    DECIMAL,
    ON_OFF,
    DIRECTION,
    ROTATION
};

struct CfgKeyRow {
    CfgSection mSection;
    const char *mKey;
    const char *mMember;  // member name as in the record's member tables
    CfgCoding mCoding;
    int64_t mMin;  // accepted range of a decimal key
    int64_t mMax;
    const char *mComment;
    // Set for the keys that every file but the common file leaves to the
    // common file ("-"); the comment of such a "-" line.
    const char *mSharedComment;
};

constexpr int CFG_KEY_NUM = 181;
extern const CfgKeyRow CFG_KEY_TABLE[CFG_KEY_NUM];

// A table row resolved to its member in ZvDevPars.
struct CfgKey {
    const CfgKeyRow *mRow;
    ZvField mField;        // offset from the start of ZvDevPars
    const char *mSection;  // "BASIC", "ADVANCED" or "KEYS"

    bool isShared() const { return mRow->mSharedComment != nullptr; }
    // The accepted range narrowed to what the member can hold.
    int64_t minValue() const;
    int64_t maxValue() const;
};

// In file order.
const std::vector<CfgKey> &getCfgKeys();
// In the order the reader takes them (differs in [KEYS] only).
const std::vector<const CfgKey *> &getCfgReadOrder();

// The member's value in the key's text coding.
std::string cfgValueText(const ZvDevPars &pars, const CfgKey &key);

extern const char *const CFG_SECTION_PROGRAM;    // "PROGRAM"
extern const char *const CFG_SECTION_FUNCTIONS;  // "FUNCTIONS"
