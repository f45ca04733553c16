// The parameter records of versions 2.0.0 to 2.4.x.
//
// Versions 2.1.1, 2.2.0, 2.3.0 and 2.4.x share one layout of 24,044 bytes;
// only the numbering of their functions differs. Each version still has its
// own types (V211::ZvDevPars is no V220::ZvDevPars), so that a record is never
// handed to the code of another version by mistake: the shared layout is one
// template, instantiated once per version tag. 2.0.0 has a smaller record of
// its own (legacy_record_200.h) built from the same basic, sensitivity and
// function parts.
//
// Like the current records these are byte formats: every constructor
// zero-fills the whole record, padding included, and the static_asserts at
// the end fix the layout. A byte copy between two versions is allowed only
// for types whose layout those asserts prove equal (copyLegacyRecordBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "legacy_cfg_profile.h"
#include "zv_dev_pars.h"

namespace legacy_detail {

inline void zeroFill(void *record, size_t size) {
    std::memset(record, 0, size);
}

}  // namespace legacy_detail

template <class V> struct LegacyBasicSettings {
    LegacyBasicSettings() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    ZvBool mIsDom;
    int32_t mTraSens;
    int32_t mRotSens;
    int32_t mNullRadius;
    int32_t mBrightnessBlue;
    int32_t mBrightnessDspl;
};

template <class V> struct LegacyAdvSens {
    LegacyAdvSens() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    int32_t mXSens;
    int32_t mYSens;
    int32_t mZSens;
    int32_t mASens;
    int32_t mBSens;
    int32_t mCSens;
};

constexpr int LEGACY_FUNC_NAME_LEN = 32;
constexpr int LEGACY_FUNC_TEXT_LEN = 256;

template <class V> struct LegacyFunc {
    LegacyFunc() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    int32_t mIdx;
    char mName[LEGACY_FUNC_NAME_LEN];
    char mFunc[LEGACY_FUNC_TEXT_LEN];

    std::string getName() const { return std::string(mName, strnlen(mName, sizeof(mName))); }
    std::string getFunc() const { return std::string(mFunc, strnlen(mFunc, sizeof(mFunc))); }
};

template <class V> struct LegacyAdvancedSettings2x {
    LegacyAdvancedSettings2x() {
        legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this));
    }

    LegacyAdvSens<V> mSens;
    ZvBool mIsX;
    ZvBool mIsY;
    ZvBool mIsZ;
    ZvBool mIsXRev;
    ZvBool mIsYRev;
    ZvBool mIsZRev;
    int32_t mXRemap;
    int32_t mYRemap;
    int32_t mZRemap;
    ZvBool mIsA;
    ZvBool mIsB;
    ZvBool mIsC;
    ZvBool mIsARev;
    ZvBool mIsBRev;
    ZvBool mIsCRev;
    int32_t mARemap;
    int32_t mBRemap;
    int32_t mCRemap;
    int32_t mMouseDirX;  // 0 off, 1 horizontal, 2 vertical
    int32_t mMouseDirY;
    int32_t mMouseDirZ;
    int32_t mMouseDirA;
    int32_t mMouseDirB;
    int32_t mMouseDirC;
    ZvBool mIsMouseMove;
    ZvBool mIsMouseToRestore;
    ZvBool mIsMouseAbs;
    int32_t mSendDelay;
    int32_t mAverageNum;
    ZvBool mIsRemap;
    int16_t mTraLowMidBnd;
    int16_t mTraMidHghBnd;
    int16_t mRotLowMidBnd;
    int16_t mRotMidHghBnd;
    ZvBool mIsToSendToFgWin;
    ZvBool mIsSpcFuncToSend;
    ZvBool mIsWsFuncToSend;  // no key of these versions' files holds it
    ZvBool mIsCapFuncToSend;
    ZvBool mAreChangesToSend;
    int32_t mBrightnessRed;
    int32_t mBrightnessGreen;
    ZvBool mAreDevLights;
    int32_t mRotCenterMode;  // 0 object, 1 screen
    int32_t mMoveMode;       // 2.1.1: navigation mode 0..4; later: see decodeMoveMode
    ZvBool mIsRightHandMode;
    ZvBool mIsClock;
    ZvBool mIsAutoFit;
    int32_t mLanguage;
    int32_t mPicture;
};

constexpr int LEGACY_2X_WHEEL_SLOT_NUM = 28;
constexpr int LEGACY_2X_KEY_NUM = 92;

// Every member is a position in the function list of the set.
template <class V> struct LegacyKeyAssignment2x {
    LegacyKeyAssignment2x() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    int16_t m1, m2, m3, m4, m5, m6, mCtrl, mAlt, mShift, mEsc, mFront, mRight, mTop, mFit, m2D3D,
        mPanel, mMenue;
    int16_t mWheelLeft, mWheelRight;
    int16_t mWheelSlot[LEGACY_2X_WHEEL_SLOT_NUM];
    int16_t mXll, mXlm, mXlh, mXrl, mXrm, mXrh;
    int16_t mYdl, mYdm, mYdh, mYul, mYum, mYuh;
    int16_t mZfl, mZfm, mZfh, mZbl, mZbm, mZbh;
    int16_t mAnyTraL, mAnyTraM, mAnyTraH;
    int16_t mArl, mArm, mArh, mAll, mAlm, mAlh;
    int16_t mBrl, mBrm, mBrh, mBll, mBlm, mBlh;
    int16_t mCrl, mCrm, mCrh, mCll, mClm, mClh;
    int16_t mAnyRotL, mAnyRotM, mAnyRotH;
    int16_t mAnyL, mAnyM, mAnyH;
};

constexpr int LEGACY_FUNC_LIST_NUM = 80;
constexpr int LEGACY_DEV_PARS_NAME_LEN = 64;
constexpr int LEGACY_DEV_PARS_FILE_NAME_LEN = 256;

template <class V> struct LegacyDevPars2x {
    LegacyDevPars2x() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    char mName[LEGACY_DEV_PARS_NAME_LEN];
    char mFileName[LEGACY_DEV_PARS_FILE_NAME_LEN];
    LegacyBasicSettings<V> mBs;
    LegacyAdvancedSettings2x<V> mAs;
    LegacyKeyAssignment2x<V> mKa;
    int32_t mSysFuncNum;
    int32_t mLoadCfgNum;
    LegacyFunc<V> mFuncList[LEGACY_FUNC_LIST_NUM];

    std::string getName() const { return std::string(mName, strnlen(mName, sizeof(mName))); }
    std::string getFileName() const {
        return std::string(mFileName, strnlen(mFileName, sizeof(mFileName)));
    }
};

// The byte copies between versions: only between two instantiations of one
// part template, whose layout is one by construction and fixed by the asserts
// below (the 2.3.0 record into a 2.4.x one, the 2.2.0 advanced settings into
// a 2.3.0 record, the 2.1.1 basic and advanced settings into a 2.2.0 record).
template <template <class> class Part, class To, class From>
void copyLegacyRecordBytes(Part<To> &to, const Part<From> &from) {
    static_assert(sizeof(Part<To>) == sizeof(Part<From>));
    static_assert(std::is_trivially_copyable_v<Part<To>> &&
                  std::is_trivially_copyable_v<Part<From>>);
    if (static_cast<const void *>(&to) != static_cast<const void *>(&from))
        std::memcpy(static_cast<void *>(&to), static_cast<const void *>(&from), sizeof(to));
}

// One version's tag and its names of the shared parts.
#define ZV_LEGACY_2X_NAMES(ns)                                                                     \
    namespace ns {                                                                                 \
    struct Version {};                                                                             \
    using ZvBasicSettings = LegacyBasicSettings<Version>;                                          \
    using ZvAdvSens = LegacyAdvSens<Version>;                                                      \
    using ZvAdvancedSettings = LegacyAdvancedSettings2x<Version>;                                  \
    using ZvKeyAssignment = LegacyKeyAssignment2x<Version>;                                        \
    using ZvFunc = LegacyFunc<Version>;                                                            \
    using ZvDevPars = LegacyDevPars2x<Version>;                                                    \
    }

ZV_LEGACY_2X_NAMES(V211)
ZV_LEGACY_2X_NAMES(V220)
ZV_LEGACY_2X_NAMES(V230)
ZV_LEGACY_2X_NAMES(V240)

#undef ZV_LEGACY_2X_NAMES

// ---- member tables of the shared layout (offsets within each part) ----

extern const ZvField LEGACY_BASIC_FIELDS[6];
extern const ZvField LEGACY_ADV_SENS_FIELDS[6];
// Without the leading sensitivities.
extern const ZvField LEGACY_2X_ADVANCED_FIELDS[49];
extern const ZvField LEGACY_2X_KEY_FIELDS[LEGACY_2X_KEY_NUM];

// Where the parts of a record sit and which members they hold: what the
// printers and the member look-up of the engine read.
struct LegacyRecordParts {
    size_t mBsOffset;
    size_t mAsOffset;  // the sensitivities lead the advanced settings
    size_t mKaOffset;
    std::span<const ZvField> mAdvanced;  // without the sensitivities
    std::span<const ZvField> mKeys;
};

extern const LegacyRecordParts LEGACY_2X_PARTS;
extern const LegacyRecordLayout LEGACY_2X_RECORD;

// The member of a part by its name ("mCtrl", "mWheelSlot[3]"), or null.
const ZvField *findLegacyField(std::span<const ZvField> fields, const char *name);

// ---- the byte format ----

namespace legacy_detail {

// The layout checks, run for every version's instantiation.
template <class V> constexpr bool checkLayout2x() {
    using Bs = LegacyBasicSettings<V>;
    using Sens = LegacyAdvSens<V>;
    using As = LegacyAdvancedSettings2x<V>;
    using Ka = LegacyKeyAssignment2x<V>;
    using Func = LegacyFunc<V>;
    using Rec = LegacyDevPars2x<V>;
    static_assert(std::is_standard_layout_v<Rec> && std::is_trivially_copyable_v<Rec>);
    static_assert(sizeof(Bs) == 24 && offsetof(Bs, mTraSens) == 4 &&
                  offsetof(Bs, mBrightnessDspl) == 20);
    static_assert(sizeof(Sens) == 24 && offsetof(Sens, mCSens) == 20);
    static_assert(sizeof(Func) == 292 && offsetof(Func, mName) == 4 && offsetof(Func, mFunc) == 36);
    static_assert(sizeof(As) == 148);
    static_assert(offsetof(As, mIsX) == 24 && offsetof(As, mXRemap) == 32);
    static_assert(offsetof(As, mIsA) == 44 && offsetof(As, mARemap) == 52);
    static_assert(offsetof(As, mMouseDirX) == 64 && offsetof(As, mIsMouseMove) == 88);
    static_assert(offsetof(As, mSendDelay) == 92 && offsetof(As, mAverageNum) == 96);
    static_assert(offsetof(As, mIsRemap) == 100 && offsetof(As, mTraLowMidBnd) == 102);
    static_assert(offsetof(As, mRotMidHghBnd) == 108 && offsetof(As, mIsToSendToFgWin) == 110);
    static_assert(offsetof(As, mIsSpcFuncToSend) == 111 && offsetof(As, mIsWsFuncToSend) == 112);
    static_assert(offsetof(As, mIsCapFuncToSend) == 113 && offsetof(As, mAreChangesToSend) == 114);
    static_assert(offsetof(As, mBrightnessRed) == 116 && offsetof(As, mAreDevLights) == 124);
    static_assert(offsetof(As, mRotCenterMode) == 128 && offsetof(As, mMoveMode) == 132);
    static_assert(offsetof(As, mIsRightHandMode) == 136 && offsetof(As, mIsAutoFit) == 138);
    static_assert(offsetof(As, mLanguage) == 140 && offsetof(As, mPicture) == 144);
    static_assert(sizeof(Ka) == 184 && offsetof(Ka, mMenue) == 32);
    static_assert(offsetof(Ka, mWheelRight) == 36 && offsetof(Ka, mWheelSlot) == 38);
    static_assert(offsetof(Ka, mXll) == 94 && offsetof(Ka, mAnyH) == 182);
    static_assert(sizeof(Rec) == 24044);
    static_assert(offsetof(Rec, mFileName) == 64 && offsetof(Rec, mBs) == 320);
    static_assert(offsetof(Rec, mAs) == 344 && offsetof(Rec, mKa) == 492);
    static_assert(offsetof(Rec, mSysFuncNum) == 676 && offsetof(Rec, mLoadCfgNum) == 680);
    static_assert(offsetof(Rec, mFuncList) == 684);
    return true;
}

}  // namespace legacy_detail

static_assert(legacy_detail::checkLayout2x<V211::Version>());
static_assert(legacy_detail::checkLayout2x<V220::Version>());
static_assert(legacy_detail::checkLayout2x<V230::Version>());
static_assert(legacy_detail::checkLayout2x<V240::Version>());
// The current record keeps the shared basic settings and function entry, but
// moves mIsWsFuncToSend one byte on (mIsWheelAssShown stands before it), so
// its advanced settings are copied member by member.
static_assert(sizeof(ZvBasicSettings) == sizeof(V230::ZvBasicSettings));
static_assert(sizeof(ZvFunc) == sizeof(V230::ZvFunc));
static_assert(offsetof(ZvAdvancedSettings, mIsWsFuncToSend) ==
              offsetof(V230::ZvAdvancedSettings, mIsWsFuncToSend) + 1);
