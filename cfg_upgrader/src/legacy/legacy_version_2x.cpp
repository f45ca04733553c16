/*
 * Writes the built-in defaults of a version into a raw record, finds its wheel modes and assembles
 * its engine profile. The three default setters take name and value pairs from a LegacyVersion,
 * resolve each name in the member table of its part, add the part's offset and store the value.
 * The record pointer is untyped, so it must point to a record of the layout that the version's
 * mParts describes. The functions keep no state between calls.
 */
#include "legacy_version_2x.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "func_types_2x.h"
#include "legacy_format_2x.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"

// Compared as text with the table names, so it must keep the spelling of the struct member.
// Otherwise setLegacyKeyDefaults would clear that key like the others.
const char *const LEGACY_UNTOUCHED_KEY = "mMenue";
const char *const LEGACY_COMMON_CFG_NAME = "common.cfg";

namespace {

void setMember(std::span<const ZvField> fields, size_t offset, void *record,
               const LegacyMemberValue &value) {
    // An unknown name means the default tables and the member tables disagree, which is a
    // programming error and not bad input. Defaults written before the throw stay in the record.
    const ZvField *field = findLegacyField(fields, value.mMember);
    if (field == nullptr)
        throw std::logic_error(std::string("built-in defaults: no member ") + value.mMember);
    // The shared table entry is copied before its offset is moved. For mNullRadius in a 2.x
    // record, 12 within the part becomes 320 + 12 = 332.
    ZvField at = *field;
    at.mOffset += offset;
    setFieldValue(record, at, value.mValue);
}

void setAll(std::span<const ZvField> fields, size_t offset, void *record,
            std::span<const LegacyMemberValue> values) {
    for (const LegacyMemberValue &value : values)
        setMember(fields, offset, record, value);
}

// ---- profiles ----

}  // namespace

void setLegacyBasicDefaults(const LegacyVersion &version, void *record) {
    setAll(LEGACY_BASIC_FIELDS, version.mParts->mBsOffset, record, version.mBasicDefaults);
}

void setLegacyAdvancedDefaults(const LegacyVersion &version, void *record) {
    const LegacyRecordParts &parts = *version.mParts;
    // The extra list comes second, so its value would win for a name that stands in both.
    for (const std::span<const LegacyMemberValue> &values :
         {version.mAdvancedDefaults, version.mAdvancedExtraDefaults}) {
        for (const LegacyMemberValue &value : values) {
            // The sensitivities lead the advanced settings.
            const bool isSens = findLegacyField(LEGACY_ADV_SENS_FIELDS, value.mMember) != nullptr;
            // The version's advanced table leaves the sensitivities out, so mXSens searched there
            // would throw. Both tables share mAsOffset.
            setMember(isSens ? std::span<const ZvField>(LEGACY_ADV_SENS_FIELDS) : parts.mAdvanced,
                      parts.mAsOffset, record, value);
        }
    }
}

void setLegacyKeyDefaults(const LegacyVersion &version, void *record) {
    const LegacyRecordParts &parts = *version.mParts;
    // Every key is cleared through the first field of its name, as a look-up
    // by name finds it; the names are met once each, not looked up per key.
    std::unordered_map<std::string_view, const ZvField *> firstOfName;
    firstOfName.reserve(parts.mKeys.size());
    for (const ZvField &field : parts.mKeys) {
        // emplace returns the existing entry for a repeated name, so a duplicate would clear the
        // first field again and not its own offset.
        const ZvField *firstP = firstOfName.emplace(field.mName, &field).first->second;
        if (std::strcmp(field.mName, LEGACY_UNTOUCHED_KEY) == 0)
            continue;
        ZvField at = *firstP;
        at.mOffset += parts.mKaOffset;
        setFieldValue(record, at, 0);
    }
    // This has to follow the clearing, which would otherwise wipe the defaults.
    setAll(parts.mKeys, parts.mKaOffset, record, version.mKeyDefaults);
}

// The order of the pair counts: with the 2.3.0 table, 14 and 13 give mode 1, but 13 and 14 give 0.
int getLegacyWheelMode(const LegacyVersion &version, int left, int right) {
    for (const LegacyWheelMode &mode : version.mWheelModes)
        if (mode.mLeft == left && mode.mRight == right)
            return mode.mMode;
    return 0;
}

// The profile of one of the versions 2.0.0 to 2.4.x from its texts and the
// tables that are its own (v200_profile.cpp ... v240_profile.cpp).
LegacyCfgProfile makeLegacy2xProfile(const LegacyProfileText &text,
                                     const LegacyFuncTypeTable &funcTypes,
                                     std::string (*funcTypeName)(int, int),
                                     const LegacyRecordLayout &record, const LegacyFormat &format,
                                     const LegacyVersion &version,
                                     const LegacyReadRules &readRules) {
    LegacyCfgProfile p;
    p.mRead = readRules;
    p.mHeader = "# Configuration file for Zelvapad device ";
    p.mProgramName = "Zelvapad daemon";
    p.mProgramVersion = text.mVersion;
    p.mKeysComment =
        "   # the following numbers are indices into the function field of section FUNCTIONS below";
    p.mFunctionsComment = "   # the following lines define system and user functions";
    p.mFuncTypeName = funcTypeName;
    p.mSysFuncTypeNum = funcTypes.userType();
    p.mUserFuncType = funcTypes.userType();
    p.mLoadCfgType = funcTypes.mLoadCfgType;
    p.mLockName = text.mLockName;
    p.mLogClass = text.mLogClass;
    // Only the address is kept, so the record layout must outlive the profile.
    p.mRecord = &record;
    setLegacyFormatRows(p, format, version);
    // Comes last, when the fields and format rows above are set. The label is a temporary string
    // that lives only until this call returns.
    finishLegacyCfgProfile((std::string(text.mVersion) + " parameter-set").c_str(), p);
    return p;
}
