// The keys of the parameter-set files: one table that the reader, both
// writers and the tests share.  Each row names the key, the record member it
// fills, the text coding of its value, the range the reader accepts and the
// comment a newly written file carries behind the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ini_table.h"
#include "zv_dev_pars.h"

// The text codings of the file: decimal, on/off, direction, rotation.
using CfgCoding = IniCoding;

constexpr int CFG_KEY_NUM = 181;
// The rows of [BASIC], [ADVANCED] and [KEYS] in file order; their member
// access goes through the record's member tables (getCfgKeys).
extern const IniKeyRow CFG_KEY_ROWS[CFG_KEY_NUM];
// The rows, checked on first use.
IniTable getCfgKeyTable();

// A table row resolved to its member in ZvDevPars.
struct CfgKey {
    const IniKeyRow *mRow;
    ZvField mField;        // offset from the start of ZvDevPars
    const char *mSection;  // "BASIC", "ADVANCED" or "KEYS"

    bool isShared() const { return mRow->mSharedComment != nullptr; }
    // The accepted range narrowed to what the member can hold.
    int64_t minValue() const;
    int64_t maxValue() const;
};

// In file order. Built on first use and never destroyed: a set written back
// while the program ends still finds them.
const std::vector<CfgKey> &getCfgKeys();
// In the order the reader takes them (differs in [KEYS] only).
const std::vector<const CfgKey *> &getCfgReadOrder();

// The member's value in the key's text coding.
std::string cfgValueText(const ZvDevPars &pars, const CfgKey &key);

extern const char *const CFG_SECTION_PROGRAM;    // "PROGRAM"
extern const char *const CFG_SECTION_FUNCTIONS;  // "FUNCTIONS"
