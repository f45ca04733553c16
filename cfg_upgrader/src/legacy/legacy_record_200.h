// The parameter record of version 2.0.0: the basic settings, sensitivities
// and function entries of the later records, 52 advanced members (without
// mIsWsFuncToSend, mMoveMode and mIsRightHandMode) and 64 keys (without the
// wheel slots). Zero-filled at construction; the layout is fixed below.
#pragma once

#include "legacy_record_2x.h"

namespace V200 {

// An empty tag type. As the argument of the shared templates it makes this version's settings
// types distinct from those built with another version's tag, so records of two versions can't be
// mixed up by accident.
struct Version {};
using ZvBasicSettings = LegacyBasicSettings<Version>;
using ZvAdvSens = LegacyAdvSens<Version>;
using ZvFunc = LegacyFunc<Version>;

struct ZvAdvancedSettings {
    // The body runs after the members' own constructors, and sizeof(*this) takes in the padding
    // too, so unused bytes such as 114 and 115 hold zero as well.
    ZvAdvancedSettings() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    ZvAdvSens mSens;
    // A ZvBool takes one byte, so the six flags fill bytes 24 to 29 and two bytes of padding bring
    // mXRemap to 32. A flag added here could vanish into that gap without changing the size of the
    // struct.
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
    int32_t mMouseDirX;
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
    ZvBool mIsCapFuncToSend;
    ZvBool mAreChangesToSend;
    int32_t mBrightnessRed;
    int32_t mBrightnessGreen;
    ZvBool mAreDevLights;
    int32_t mRotCenterMode;  // 0 object, 1 screen
    ZvBool mIsClock;
    ZvBool mIsAutoFit;
    int32_t mLanguage;  // 0 English, 1 German
    int32_t mPicture;
};

// Must equal the number of int16_t members in ZvKeyAssignment, as it sizes KEY_FIELDS: 64 members
// of 2 bytes give the 128 bytes asserted below.
constexpr int KEY_NUM = 64;

struct ZvKeyAssignment {
    ZvKeyAssignment() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    int16_t m1, m2, m3, m4, m5, m6, mCtrl, mAlt, mShift, mEsc, mFront, mRight, mTop, mFit, m2D3D,
        mPanel, mMenue;
    int16_t mWheelLeft, mWheelRight;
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

struct ZvDevPars {
    ZvDevPars() { legacy_detail::zeroFill(static_cast<void *>(this), sizeof(*this)); }

    char mName[LEGACY_DEV_PARS_NAME_LEN];
    char mFileName[LEGACY_DEV_PARS_FILE_NAME_LEN];
    ZvBasicSettings mBs;
    ZvAdvancedSettings mAs;
    ZvKeyAssignment mKa;
    int32_t mSysFuncNum;
    int32_t mLoadCfgNum;
    ZvFunc mFuncList[LEGACY_FUNC_LIST_NUM];

    // strnlen stops at the end of the array, so a name that fills it without a closing zero is
    // still returned whole, and a zero-filled record gives an empty string.
    std::string getName() const { return std::string(mName, strnlen(mName, sizeof(mName))); }
    std::string getFileName() const {
        return std::string(mFileName, strnlen(mFileName, sizeof(mFileName)));
    }
};

// Without the leading sensitivities.
extern const ZvField ADVANCED_FIELDS[46];
extern const ZvField KEY_FIELDS[KEY_NUM];
extern const LegacyRecordParts PARTS;
extern const LegacyRecordLayout RECORD;

// Standard layout is what makes offsetof dependable here, and trivial copying allows the record to
// be copied as raw bytes. A virtual method or a std::string member would break this.
static_assert(std::is_standard_layout_v<ZvDevPars> && std::is_trivially_copyable_v<ZvDevPars>);
static_assert(sizeof(ZvAdvancedSettings) == 144);
static_assert(offsetof(ZvAdvancedSettings, mIsSpcFuncToSend) == 111);
static_assert(offsetof(ZvAdvancedSettings, mIsCapFuncToSend) == 112);
static_assert(offsetof(ZvAdvancedSettings, mAreChangesToSend) == 113);
static_assert(offsetof(ZvAdvancedSettings, mBrightnessRed) == 116);
static_assert(offsetof(ZvAdvancedSettings, mRotCenterMode) == 128);
static_assert(offsetof(ZvAdvancedSettings, mIsClock) == 132);
static_assert(offsetof(ZvAdvancedSettings, mIsAutoFit) == 133);
static_assert(offsetof(ZvAdvancedSettings, mLanguage) == 136);
static_assert(offsetof(ZvAdvancedSettings, mPicture) == 140);
static_assert(sizeof(ZvKeyAssignment) == 128);
static_assert(offsetof(ZvKeyAssignment, mWheelRight) == 36);
static_assert(offsetof(ZvKeyAssignment, mXll) == 38);
static_assert(offsetof(ZvKeyAssignment, mAnyH) == 126);
static_assert(sizeof(ZvDevPars) == 23984);
// Each part starts where the one before ends: the two name arrays take 320 bytes, the basic
// settings 24 (to 344), the advanced ones 144 (to 488), the keys 128 (to 616), and two int32_t
// lead to the function list at 624.
static_assert(offsetof(ZvDevPars, mBs) == 320);
static_assert(offsetof(ZvDevPars, mAs) == 344);
static_assert(offsetof(ZvDevPars, mKa) == 488);
static_assert(offsetof(ZvDevPars, mSysFuncNum) == 616);
static_assert(offsetof(ZvDevPars, mLoadCfgNum) == 620);
static_assert(offsetof(ZvDevPars, mFuncList) == 624);

}  // namespace V200
