/*
 * Describes the parameter records of 2.0.0 and of 2.1.1 to 2.4.x as tables of member name, value
 * type and byte offset, so that a member can be reached by section and name without its C++ type.
 * The field tables count offsets from the start of a part, and the LegacyRecordParts constants say
 * where each part starts. indexParts joins the two into one hash map of whole-record offsets.
 * find2x and find200 each keep such a map from their first call on, and the LegacyRecordLayout
 * constants hand out these look-ups with the sizes and positions of the record.
 */
#include "legacy_record_2x.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "legacy_record_200.h"

namespace {

// Every version's instantiation has one layout (checkLayout2x), so one of
// them gives the offsets of all.
using Bs = V230::ZvBasicSettings;
using Sens = V230::ZvAdvSens;
using As = V230::ZvAdvancedSettings;
using Ka = V230::ZvKeyAssignment;
using Rec = V230::ZvDevPars;

}  // namespace

// The name is the member's own spelling turned into text, so renaming a struct member also changes
// the name that look-ups and default tables must use. The type is not checked against the
// declaration: it has to match the member's width, or a write through the table would reach into
// its neighbours.
#define ZV_FIELD(rec, member, type)                                                                \
    { #member, ZvFieldType::type, offsetof(rec, member) }
// An array element gets a name with its index in brackets. Slot 3 becomes "mWheelSlot[3]" at 38 +
// 3 * 2 = 44 within the key part.
#define ZV_SLOT(n)                                                                                 \
    { "mWheelSlot[" #n "]", ZvFieldType::INT16, offsetof(Ka, mWheelSlot) + (n) * sizeof(int16_t) }

// indexParts reads this table for the 2.0.0 record too, so the basic part of that record has to
// keep these offsets.
const ZvField LEGACY_BASIC_FIELDS[6] = {
    ZV_FIELD(Bs, mIsDom, BOOL),           ZV_FIELD(Bs, mTraSens, INT32),
    ZV_FIELD(Bs, mRotSens, INT32),        ZV_FIELD(Bs, mNullRadius, INT32),
    ZV_FIELD(Bs, mBrightnessBlue, INT32), ZV_FIELD(Bs, mBrightnessDspl, INT32),
};

// Offsets count from the start of the sensitivities. As these lead the advanced settings, the same
// numbers also hold from the start of that part.
const ZvField LEGACY_ADV_SENS_FIELDS[6] = {
    ZV_FIELD(Sens, mXSens, INT32), ZV_FIELD(Sens, mYSens, INT32), ZV_FIELD(Sens, mZSens, INT32),
    ZV_FIELD(Sens, mASens, INT32), ZV_FIELD(Sens, mBSens, INT32), ZV_FIELD(Sens, mCSens, INT32),
};

// The members of the advanced settings that every version from 2.0.0 has, in
// record order, around the three that 2.0.0 lacks.
#define ZV_ADVANCED_HEAD(R)                                                                        \
    ZV_FIELD(R, mIsX, BOOL), ZV_FIELD(R, mIsY, BOOL), ZV_FIELD(R, mIsZ, BOOL),                     \
        ZV_FIELD(R, mIsXRev, BOOL), ZV_FIELD(R, mIsYRev, BOOL), ZV_FIELD(R, mIsZRev, BOOL),        \
        ZV_FIELD(R, mXRemap, INT32), ZV_FIELD(R, mYRemap, INT32), ZV_FIELD(R, mZRemap, INT32),     \
        ZV_FIELD(R, mIsA, BOOL), ZV_FIELD(R, mIsB, BOOL), ZV_FIELD(R, mIsC, BOOL),                 \
        ZV_FIELD(R, mIsARev, BOOL), ZV_FIELD(R, mIsBRev, BOOL), ZV_FIELD(R, mIsCRev, BOOL),        \
        ZV_FIELD(R, mARemap, INT32), ZV_FIELD(R, mBRemap, INT32), ZV_FIELD(R, mCRemap, INT32),     \
        ZV_FIELD(R, mMouseDirX, INT32), ZV_FIELD(R, mMouseDirY, INT32),                            \
        ZV_FIELD(R, mMouseDirZ, INT32), ZV_FIELD(R, mMouseDirA, INT32),                            \
        ZV_FIELD(R, mMouseDirB, INT32), ZV_FIELD(R, mMouseDirC, INT32),                            \
        ZV_FIELD(R, mIsMouseMove, BOOL), ZV_FIELD(R, mIsMouseToRestore, BOOL),                     \
        ZV_FIELD(R, mIsMouseAbs, BOOL), ZV_FIELD(R, mSendDelay, INT32),                            \
        ZV_FIELD(R, mAverageNum, INT32), ZV_FIELD(R, mIsRemap, BOOL),                              \
        ZV_FIELD(R, mTraLowMidBnd, INT16), ZV_FIELD(R, mTraMidHghBnd, INT16),                      \
        ZV_FIELD(R, mRotLowMidBnd, INT16), ZV_FIELD(R, mRotMidHghBnd, INT16),                      \
        ZV_FIELD(R, mIsToSendToFgWin, BOOL), ZV_FIELD(R, mIsSpcFuncToSend, BOOL)
#define ZV_ADVANCED_MID(R)                                                                         \
    ZV_FIELD(R, mIsCapFuncToSend, BOOL), ZV_FIELD(R, mAreChangesToSend, BOOL),                     \
        ZV_FIELD(R, mBrightnessRed, INT32), ZV_FIELD(R, mBrightnessGreen, INT32),                  \
        ZV_FIELD(R, mAreDevLights, BOOL), ZV_FIELD(R, mRotCenterMode, INT32)
#define ZV_ADVANCED_TAIL(R)                                                                        \
    ZV_FIELD(R, mIsClock, BOOL), ZV_FIELD(R, mIsAutoFit, BOOL), ZV_FIELD(R, mLanguage, INT32),     \
        ZV_FIELD(R, mPicture, INT32)

// 36 head, 6 middle and 4 tail entries plus the three named here make 49. The bound must equal
// that sum: too many entries do not compile, while too few would leave empty ones at the end for
// the name searches to run into.
const ZvField LEGACY_2X_ADVANCED_FIELDS[49] = {
    ZV_ADVANCED_HEAD(As),           ZV_FIELD(As, mIsWsFuncToSend, BOOL),  ZV_ADVANCED_MID(As),
    ZV_FIELD(As, mMoveMode, INT32), ZV_FIELD(As, mIsRightHandMode, BOOL), ZV_ADVANCED_TAIL(As),
};

#define ZV_KEY(R, member) ZV_FIELD(R, member, INT16)
// The key list is split in two because the wheel slots stand between the halves in the 2.x record,
// while the 2.0.0 table joins the halves directly.
#define ZV_KEYS_HEAD(R)                                                                            \
    ZV_KEY(R, m1), ZV_KEY(R, m2), ZV_KEY(R, m3), ZV_KEY(R, m4), ZV_KEY(R, m5), ZV_KEY(R, m6),      \
        ZV_KEY(R, mCtrl), ZV_KEY(R, mAlt), ZV_KEY(R, mShift), ZV_KEY(R, mEsc), ZV_KEY(R, mFront),  \
        ZV_KEY(R, mRight), ZV_KEY(R, mTop), ZV_KEY(R, mFit), ZV_KEY(R, m2D3D), ZV_KEY(R, mPanel),  \
        ZV_KEY(R, mMenue), ZV_KEY(R, mWheelLeft), ZV_KEY(R, mWheelRight)
#define ZV_KEYS_ZONES(R)                                                                           \
    ZV_KEY(R, mXll), ZV_KEY(R, mXlm), ZV_KEY(R, mXlh), ZV_KEY(R, mXrl), ZV_KEY(R, mXrm),           \
        ZV_KEY(R, mXrh), ZV_KEY(R, mYdl), ZV_KEY(R, mYdm), ZV_KEY(R, mYdh), ZV_KEY(R, mYul),       \
        ZV_KEY(R, mYum), ZV_KEY(R, mYuh), ZV_KEY(R, mZfl), ZV_KEY(R, mZfm), ZV_KEY(R, mZfh),       \
        ZV_KEY(R, mZbl), ZV_KEY(R, mZbm), ZV_KEY(R, mZbh), ZV_KEY(R, mAnyTraL),                    \
        ZV_KEY(R, mAnyTraM), ZV_KEY(R, mAnyTraH), ZV_KEY(R, mArl), ZV_KEY(R, mArm),                \
        ZV_KEY(R, mArh), ZV_KEY(R, mAll), ZV_KEY(R, mAlm), ZV_KEY(R, mAlh), ZV_KEY(R, mBrl),       \
        ZV_KEY(R, mBrm), ZV_KEY(R, mBrh), ZV_KEY(R, mBll), ZV_KEY(R, mBlm), ZV_KEY(R, mBlh),       \
        ZV_KEY(R, mCrl), ZV_KEY(R, mCrm), ZV_KEY(R, mCrh), ZV_KEY(R, mCll), ZV_KEY(R, mClm),       \
        ZV_KEY(R, mClh), ZV_KEY(R, mAnyRotL), ZV_KEY(R, mAnyRotM), ZV_KEY(R, mAnyRotH),            \
        ZV_KEY(R, mAnyL), ZV_KEY(R, mAnyM), ZV_KEY(R, mAnyH)

// 19 head keys, 28 wheel slots and 45 zone keys give the 92 of LEGACY_2X_KEY_NUM. A change to
// LEGACY_2X_WHEEL_SLOT_NUM needs the slot entries here changed by hand.
const ZvField LEGACY_2X_KEY_FIELDS[LEGACY_2X_KEY_NUM] = {
    ZV_KEYS_HEAD(Ka), ZV_SLOT(0),  ZV_SLOT(1),  ZV_SLOT(2),  ZV_SLOT(3),  ZV_SLOT(4),
    ZV_SLOT(5),       ZV_SLOT(6),  ZV_SLOT(7),  ZV_SLOT(8),  ZV_SLOT(9),  ZV_SLOT(10),
    ZV_SLOT(11),      ZV_SLOT(12), ZV_SLOT(13), ZV_SLOT(14), ZV_SLOT(15), ZV_SLOT(16),
    ZV_SLOT(17),      ZV_SLOT(18), ZV_SLOT(19), ZV_SLOT(20), ZV_SLOT(21), ZV_SLOT(22),
    ZV_SLOT(23),      ZV_SLOT(24), ZV_SLOT(25), ZV_SLOT(26), ZV_SLOT(27), ZV_KEYS_ZONES(Ka),
};

namespace V200 {

// The shared lists are expanded again with the 2.0.0 type, so offsetof yields the positions of
// this smaller record. Without the three extra members there are 36 + 6 + 4 = 46 entries.
const ZvField ADVANCED_FIELDS[46] = {
    ZV_ADVANCED_HEAD(ZvAdvancedSettings),
    ZV_ADVANCED_MID(ZvAdvancedSettings),
    ZV_ADVANCED_TAIL(ZvAdvancedSettings),
};

// With no wheel slots between them, the two lists give 19 + 45 = 64 entries.
const ZvField KEY_FIELDS[KEY_NUM] = {
    ZV_KEYS_HEAD(ZvKeyAssignment),
    ZV_KEYS_ZONES(ZvKeyAssignment),
};

}  // namespace V200

#undef ZV_KEYS_ZONES
#undef ZV_KEYS_HEAD
#undef ZV_KEY
#undef ZV_ADVANCED_TAIL
#undef ZV_ADVANCED_MID
#undef ZV_ADVANCED_HEAD
#undef ZV_SLOT
#undef ZV_FIELD

// A linear walk that returns the first match. The result points into the caller's table and its
// offset is relative to the part, so a caller must add the part's offset before touching a record.
const ZvField *findLegacyField(std::span<const ZvField> fields, const char *name) {
    for (const ZvField &field : fields)
        if (std::strcmp(field.mName, name) == 0)
            return &field;
    return nullptr;
}

namespace {

using FieldIndex = std::unordered_map<std::string, ZvField>;

// The slash keeps the two halves apart, as in "KEYS/mCtrl", so that equal member names in
// different sections get different keys.
std::string indexKey(const char *section, const char *member) {
    return std::string(section) + '/' + member;
}

// Every member of the parts under its section, its offset within the whole
// record; the first of two equal names wins, as a walk of the parts finds it.
// Every key of every file is looked up here: a walk per key would cost the
// upgrade more than its reading and writing together.
FieldIndex indexParts(const LegacyRecordParts &parts) {
    struct Part {
        const char *mSection;
        std::span<const ZvField> mFields;
        size_t mOffset;
    };
    // ADVANCED appears twice with the same offset because the sensitivities have a table of their
    // own but sit at the start of that part. The order matters for duplicates, since emplace keeps
    // the entry already present.
    const Part partsBySection[] = {
        {"BASIC", LEGACY_BASIC_FIELDS, parts.mBsOffset},
        {"ADVANCED", LEGACY_ADV_SENS_FIELDS, parts.mAsOffset},
        {"ADVANCED", parts.mAdvanced, parts.mAsOffset},
        {"KEYS", parts.mKeys, parts.mKaOffset},
    };
    FieldIndex index;
    for (const Part &part : partsBySection) {
        // Taken by value, so that adding the part offset leaves the shared tables unchanged. In
        // the 2.x record mXRemap goes from 32 to 344 + 32 = 376, and mWheelSlot[3] from 44 to 492
        // + 44 = 536.
        for (ZvField field : part.mFields) {
            field.mOffset += part.mOffset;
            index.emplace(indexKey(part.mSection, field.mName), field);
        }
    }
    return index;
}

// On a miss the result is false and the caller's field keeps its old content.
bool findIn(const FieldIndex &index, const char *section, const char *member, ZvField &field) {
    auto it = index.find(indexKey(section, member));
    if (it == index.end())
        return false;
    field = it->second;
    return true;
}

// The map is a function-local static: it is built once, on the first call, and concurrent first
// calls wait for it. Building it then, not at program start, lets it read the parts constant
// defined further down.
bool find2x(const char *section, const char *member, ZvField &field) {
    static const FieldIndex index = indexParts(LEGACY_2X_PARTS);
    return findIn(index, section, member, field);
}

// Kept apart from the 2.x map because the same name can lie at another offset in the 2.0.0 record.
bool find200(const char *section, const char *member, ZvField &field) {
    static const FieldIndex index = indexParts(V200::PARTS);
    return findIn(index, section, member, field);
}

}  // namespace

// The parts start at 320, 344 and 492, as checkLayout2x asserts. The spans only refer to the
// tables above and own nothing.
const LegacyRecordParts LEGACY_2X_PARTS = {
    offsetof(Rec, mBs),        offsetof(Rec, mAs),   offsetof(Rec, mKa),
    LEGACY_2X_ADVANCED_FIELDS, LEGACY_2X_KEY_FIELDS,
};

// One layout serves all four versions, as their records are equal byte for byte in structure. The
// function list ends the record: 684 + 80 * 292 = 24,044 bytes. The look-up is given both as a
// plain pointer and as a template argument, and both must name the same function.
const LegacyRecordLayout LEGACY_2X_RECORD = {
    "parameter record of 2.1.1 to 2.4.x",
    sizeof(Rec),
    offsetof(Rec, mFileName),
    sizeof(Rec::mFileName),
    offsetof(Rec, mSysFuncNum),
    offsetof(Rec, mLoadCfgNum),
    offsetof(Rec, mFuncList),
    LEGACY_FUNC_LIST_NUM,
    &find2x,
    LegacyRecordMember<&find2x>::make(),
};

namespace V200 {

const LegacyRecordParts PARTS = {
    offsetof(ZvDevPars, mBs),
    offsetof(ZvDevPars, mAs),
    offsetof(ZvDevPars, mKa),
    ADVANCED_FIELDS,
    KEY_FIELDS,
};

// Offsets come from the 2.0.0 type, and both look-up entries must use find200, since find2x would
// return positions of the larger record.
const LegacyRecordLayout RECORD = {
    "parameter record of 2.0.0",
    sizeof(ZvDevPars),
    offsetof(ZvDevPars, mFileName),
    sizeof(ZvDevPars::mFileName),
    offsetof(ZvDevPars, mSysFuncNum),
    offsetof(ZvDevPars, mLoadCfgNum),
    offsetof(ZvDevPars, mFuncList),
    LEGACY_FUNC_LIST_NUM,
    &find200,
    LegacyRecordMember<&find200>::make(),
};

}  // namespace V200
