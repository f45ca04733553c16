// The key tables of the parameter-set files (.cfg) of versions 2.0.0 to
// 2.4.x as data: one table of the keys of 2.1.1 to 2.4.x (section, key,
// member, value form, comment, the "-" rule and the comment of its line,
// the 28 wheel slots as one run of rows), and what each version wrote
// otherwise. The 2.0.0 file is the 2.1.1 file without the keys whose member
// the 2.0.0 record lacks. The engine's one writer writes every version's
// file from the rows these give a profile.
#pragma once

#include <cstdint>
#include <span>

#include "legacy_cfg_profile.h"
#include "legacy_version_2x.h"

// How a version's row takes the "-" rule of the shared table.
enum class LegacyShareRule : uint8_t {
    KEPT,  // as the shared table has it
    NONE   // every file holds the value
};

// A row of the shared table that a version wrote otherwise.
struct LegacyRowChange {
    const char *mKey;
    const char *mComment;  // null: the shared table's
    LegacyShareRule mShare;
    const LegacyWordForm *mWordForm;  // null: the row's coding
};

// The numbers a reader accepts for a key; keys a version names none for
// accept every int.
struct LegacyKeyRange {
    const char *mKey;
    int32_t mMin;
    int32_t mMax;
};

struct LegacyFormat {
    const char *mName;
    std::span<const LegacyRowChange> mChanges;
    // The reader takes the nine any-movement keys after every other key
    // (moves, then translations, then rotations); else all in file order.
    bool mIsAnyMovementLast;
    // With ranges, every number row accepts [0, int max] unless listed.
    std::span<const LegacyKeyRange> mRanges;
};

extern const LegacyFormat LEGACY_FORMAT_200;
extern const LegacyFormat LEGACY_FORMAT_211;
extern const LegacyFormat LEGACY_FORMAT_220;
extern const LegacyFormat LEGACY_FORMAT_230;
// 2.4.x wrote the 2.3.0 format, but read it in another order and checked
// the numbers' ranges.
extern const LegacyFormat LEGACY_FORMAT_240;

// Sets the profile's rows, word forms, ranges and reading order for the
// format: the shared rows with the format's changes, without the rows whose
// member the profile's record lacks, each with its built-in default from
// the version's defaults in its written form. Run before
// finishLegacyCfgProfile, which checks the result.
void setLegacyFormatRows(LegacyCfgProfile &profile, const LegacyFormat &format,
                         const LegacyVersion &version);
