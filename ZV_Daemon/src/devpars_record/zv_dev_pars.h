// The plain parameter-set record and its part records.
//
// These records are a byte format: they travel whole as message bodies and
// through the client API, in 32-bit and 64-bit builds alike.  Their layout is
// fixed by the static_asserts at the end of this file.  Every constructor
// zero-fills the whole record (padding included) so that no stale bytes ever
// reach a peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// One byte that stands for a bool in a record.  A record received from a peer
// may hold any byte value there; reading a plain bool that holds neither 0
// nor 1 is undefined, so the byte is kept as it came and read as "non-zero is
// true".  Records the system builds itself hold 0 or 1 only.
class ZvBool {
public:
    ZvBool() = default;
    ZvBool &operator=(bool value) {
        mByte = value ? 1 : 0;
        return *this;
    }
    operator bool() const { return mByte != 0; }
    uint8_t raw() const { return mByte; }

private:
    uint8_t mByte = 0;
};

struct ZvBasicSettings {
    ZvBasicSettings();

    ZvBool mIsDom;            // dominant mode: only the strongest axis is sent
    int32_t mTraSens;         // 0..15
    int32_t mRotSens;         // 0..15
    int32_t mNullRadius;      // 0..15
    int32_t mBrightnessBlue;  // 0..15
    int32_t mBrightnessDspl;  // 0..15

    void setDefaults();
};

struct ZvAdvSens {
    ZvAdvSens();

    int32_t mXSens;
    int32_t mYSens;
    int32_t mZSens;
    int32_t mASens;
    int32_t mBSens;
    int32_t mCSens;

    void setDefaults();
};

struct ZvAdvancedSettings {
    ZvAdvancedSettings();

    ZvAdvSens mSens;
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
    int32_t mMouseDirX;  // direction value: 0 off, 1 horz, 2 vert
    int32_t mMouseDirY;
    int32_t mMouseDirZ;
    int32_t mMouseDirA;
    int32_t mMouseDirB;
    int32_t mMouseDirC;
    ZvBool mIsMouseMove;
    ZvBool mIsMouseToRestore;
    ZvBool mIsMouseAbs;
    int32_t mSendDelay;  // ms, 0..405; above 400 sending is off
    int32_t mAverageNum;
    ZvBool mIsRemap;
    int16_t mTraLowMidBnd;
    int16_t mTraMidHghBnd;
    int16_t mRotLowMidBnd;
    int16_t mRotMidHghBnd;
    ZvBool mIsToSendToFgWin;
    ZvBool mIsSpcFuncToSend;
    ZvBool mIsWheelAssShown;
    ZvBool mIsWsFuncToSend;
    ZvBool mIsCapFuncToSend;
    ZvBool mAreChangesToSend;
    int32_t mBrightnessRed;
    int32_t mBrightnessGreen;
    ZvBool mAreDevLights;
    int32_t mRotCenterMode;  // rotation value: 0 object, 1 screen
    int32_t mMoveMode;       // move-mode code, see encodeMoveMode
    ZvBool mIsRightHandMode;
    ZvBool mIsClock;
    ZvBool mIsAutoFit;
    int32_t mLanguage;  // 0 default, 1 English, 2 German
    int32_t mPicture;   // 0 none, 1..5

    void setDefaults();
};

constexpr int ZV_WHEEL_SLOT_NUM = 28;
constexpr int ZV_KEY_ASSIGNMENT_NUM = 119;  // int16 function indices

// Every member is a function index: 0 nothing, 1..74 a system function,
// 75..139 a user function of the function list, 140 and up an application
// function.
struct ZvKeyAssignment {
    ZvKeyAssignment();

    int16_t m1, m2, m3, m4, m5, m6, mCtrl, mAlt, mShift, mEsc, mFront, mRight, mTop, mFit, m2D3D,
        mPanel, mMenue;
    int16_t m1B, m2B, m3B, m4B, m5B, m6B, mCtrlB, mAltB, mShiftB, mEscB, mFrontB, mRightB, mTopB,
        mFitB, m2D3DB, mPanelB, mMenueB;
    int16_t mWheelLeft, mWheelRight;
    int16_t mWheelL, mWheelR, mWheelLr, mWheelRl, mWheelLrl, mWheelRlr, mWheelLl, mWheelRr;
    int16_t mWheelSlot[ZV_WHEEL_SLOT_NUM];
    int16_t mXll, mXlm, mXlh, mXrl, mXrm, mXrh;
    int16_t mYdl, mYdm, mYdh, mYul, mYum, mYuh;
    int16_t mZfl, mZfm, mZfh, mZbl, mZbm, mZbh;
    int16_t mAnyTraL, mAnyTraM, mAnyTraH;
    int16_t mArl, mArm, mArh, mAll, mAlm, mAlh;
    int16_t mBrl, mBrm, mBrh, mBll, mBlm, mBlh;
    int16_t mCrl, mCrm, mCrh, mCll, mClm, mClh;
    int16_t mAnyRotL, mAnyRotM, mAnyRotH;
    int16_t mAnyL, mAnyM, mAnyH;
    int16_t mAnyStarted, mAnyStopped;
    uint8_t mPadding[2];

    void setDefaults();
};

constexpr int ZV_FUNC_NAME_LEN = 32;
constexpr int ZV_FUNC_TEXT_LEN = 256;

struct ZvFunc {
    ZvFunc();

    int32_t mIdx;
    char mName[ZV_FUNC_NAME_LEN];
    char mFunc[ZV_FUNC_TEXT_LEN];

    // Both store at most the array length minus one characters and clear the
    // rest of the array; they return false when the text had to be cut.
    bool setName(const std::string &name);
    bool setFunc(const std::string &func);
    std::string getName() const;
    std::string getFunc() const;
};

constexpr int ZV_FUNC_LIST_NUM = 140;
constexpr int ZV_DEV_PARS_NAME_LEN = 64;
constexpr int ZV_DEV_PARS_FILE_NAME_LEN = 256;
constexpr int ZV_SYS_FUNC_NUM_DEF = 75;
constexpr int ZV_APPL_EXEC_LOAD_CFG_NUM_DEF = 6;

struct ZvDevPars {
    // Zero-fills the whole record; the defaults are set explicitly.
    ZvDevPars();

    char mName[ZV_DEV_PARS_NAME_LEN];
    char mFileName[ZV_DEV_PARS_FILE_NAME_LEN];
    ZvBasicSettings mBs;
    ZvAdvancedSettings mAs;
    ZvKeyAssignment mKa;
    int32_t mSysFuncNum;
    int32_t mApplExecLoadCfgNum;
    ZvFunc mFuncList[ZV_FUNC_LIST_NUM];

    void setBasicDefaults() { mBs.setDefaults(); }
    void setAdvancedDefaults() { mAs.setDefaults(); }
    void setKeyDefaults() { mKa.setDefaults(); }
    void setFuncListDefaults();
    // All four in the order the parameter-set object uses.
    void setAllDefaults();

    // Stores at most 255 characters; false when the path had to be cut.
    bool setFileName(const std::string &path);
    std::string getFileName() const;
    std::string getName() const;

    int getWheelMode() const;
    bool isWheelGestureMode() const;
    int getModeLedBits() const;
};

// Move-mode code: base + 10 * lockHorizon + 100 * hover.
int decodeMoveMode(int code, bool &lockHorizon, bool &hover, bool &isCamera, bool &isOrigin);
int encodeMoveMode(int base, bool lockHorizon, bool hover);

// Value checkers of the .cfg reader.  err is the result of reading the key
// (0 when it was read); a checker returns def when err is not 0.
// checkAndSetIntVal also sets err to 5 for a number outside [min, max].
constexpr int ZV_ERR_OUT_OF_RANGE = 5;
int checkAndSetIntVal(const std::string &name, const std::string &text, int &err, int min, int max,
                      int def);
bool checkAndSetBoolVal(const std::string &name, const std::string &text, int &err, bool def);
int checkAndSetDirVal(const std::string &name, const std::string &text, int &err, int def);
int checkAndSetRotVal(const std::string &name, const std::string &text, int &err, int def);

// The leading decimal number of a text as the .cfg reader takes it: leading
// blanks skipped, an optional sign, digits up to the first other character,
// no digits giving 0.  A number beyond the int64 range saturates there, so
// that it still counts as out of any int32 range.
int64_t parseLeadingInt(const std::string &text);

// Where a member sits inside a record and what it holds; the printers and the
// .cfg key table describe the records with these.
enum class ZvFieldType {
    BOOL,
    INT16,
    INT32
};

struct ZvField {
    const char *mName;  // member name; a wheel slot is "mWheelSlot[n]"
    ZvFieldType mType;
    size_t mOffset;  // from the start of the record that holds it
};

int32_t getFieldValue(const void *record, const ZvField &field);
// Stores the value; false (and nothing stored) when the member cannot hold it.
bool setFieldValue(void *record, const ZvField &field, int32_t value);
bool fieldCanHold(ZvFieldType type, int64_t value);

// The members of each part record in record order (ZvAdvancedSettings
// without its leading ZvAdvSens).
extern const ZvField ZV_BASIC_FIELDS[6];
extern const ZvField ZV_ADV_SENS_FIELDS[6];
extern const ZvField ZV_ADVANCED_FIELDS[50];
extern const ZvField ZV_KEY_FIELDS[ZV_KEY_ASSIGNMENT_NUM];

// ---- the byte format ----
static_assert(sizeof(ZvBool) == 1);
static_assert(std::is_trivially_copyable_v<ZvBool>);

static_assert(sizeof(ZvBasicSettings) == 24);
static_assert(std::is_standard_layout_v<ZvBasicSettings>);
static_assert(std::is_trivially_copyable_v<ZvBasicSettings>);
static_assert(offsetof(ZvBasicSettings, mIsDom) == 0);
static_assert(offsetof(ZvBasicSettings, mTraSens) == 4);
static_assert(offsetof(ZvBasicSettings, mRotSens) == 8);
static_assert(offsetof(ZvBasicSettings, mNullRadius) == 12);
static_assert(offsetof(ZvBasicSettings, mBrightnessBlue) == 16);
static_assert(offsetof(ZvBasicSettings, mBrightnessDspl) == 20);

static_assert(sizeof(ZvAdvSens) == 24);
static_assert(std::is_standard_layout_v<ZvAdvSens>);
static_assert(std::is_trivially_copyable_v<ZvAdvSens>);
static_assert(offsetof(ZvAdvSens, mXSens) == 0);
static_assert(offsetof(ZvAdvSens, mYSens) == 4);
static_assert(offsetof(ZvAdvSens, mZSens) == 8);
static_assert(offsetof(ZvAdvSens, mASens) == 12);
static_assert(offsetof(ZvAdvSens, mBSens) == 16);
static_assert(offsetof(ZvAdvSens, mCSens) == 20);

static_assert(sizeof(ZvAdvancedSettings) == 148);
static_assert(std::is_standard_layout_v<ZvAdvancedSettings>);
static_assert(std::is_trivially_copyable_v<ZvAdvancedSettings>);
static_assert(offsetof(ZvAdvancedSettings, mSens) == 0);
static_assert(offsetof(ZvAdvancedSettings, mIsX) == 24);
static_assert(offsetof(ZvAdvancedSettings, mIsY) == 25);
static_assert(offsetof(ZvAdvancedSettings, mIsZ) == 26);
static_assert(offsetof(ZvAdvancedSettings, mIsXRev) == 27);
static_assert(offsetof(ZvAdvancedSettings, mIsYRev) == 28);
static_assert(offsetof(ZvAdvancedSettings, mIsZRev) == 29);
static_assert(offsetof(ZvAdvancedSettings, mXRemap) == 32);
static_assert(offsetof(ZvAdvancedSettings, mYRemap) == 36);
static_assert(offsetof(ZvAdvancedSettings, mZRemap) == 40);
static_assert(offsetof(ZvAdvancedSettings, mIsA) == 44);
static_assert(offsetof(ZvAdvancedSettings, mIsB) == 45);
static_assert(offsetof(ZvAdvancedSettings, mIsC) == 46);
static_assert(offsetof(ZvAdvancedSettings, mIsARev) == 47);
static_assert(offsetof(ZvAdvancedSettings, mIsBRev) == 48);
static_assert(offsetof(ZvAdvancedSettings, mIsCRev) == 49);
static_assert(offsetof(ZvAdvancedSettings, mARemap) == 52);
static_assert(offsetof(ZvAdvancedSettings, mBRemap) == 56);
static_assert(offsetof(ZvAdvancedSettings, mCRemap) == 60);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirX) == 64);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirY) == 68);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirZ) == 72);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirA) == 76);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirB) == 80);
static_assert(offsetof(ZvAdvancedSettings, mMouseDirC) == 84);
static_assert(offsetof(ZvAdvancedSettings, mIsMouseMove) == 88);
static_assert(offsetof(ZvAdvancedSettings, mIsMouseToRestore) == 89);
static_assert(offsetof(ZvAdvancedSettings, mIsMouseAbs) == 90);
static_assert(offsetof(ZvAdvancedSettings, mSendDelay) == 92);
static_assert(offsetof(ZvAdvancedSettings, mAverageNum) == 96);
static_assert(offsetof(ZvAdvancedSettings, mIsRemap) == 100);
static_assert(offsetof(ZvAdvancedSettings, mTraLowMidBnd) == 102);
static_assert(offsetof(ZvAdvancedSettings, mTraMidHghBnd) == 104);
static_assert(offsetof(ZvAdvancedSettings, mRotLowMidBnd) == 106);
static_assert(offsetof(ZvAdvancedSettings, mRotMidHghBnd) == 108);
static_assert(offsetof(ZvAdvancedSettings, mIsToSendToFgWin) == 110);
static_assert(offsetof(ZvAdvancedSettings, mIsSpcFuncToSend) == 111);
static_assert(offsetof(ZvAdvancedSettings, mIsWheelAssShown) == 112);
static_assert(offsetof(ZvAdvancedSettings, mIsWsFuncToSend) == 113);
static_assert(offsetof(ZvAdvancedSettings, mIsCapFuncToSend) == 114);
static_assert(offsetof(ZvAdvancedSettings, mAreChangesToSend) == 115);
static_assert(offsetof(ZvAdvancedSettings, mBrightnessRed) == 116);
static_assert(offsetof(ZvAdvancedSettings, mBrightnessGreen) == 120);
static_assert(offsetof(ZvAdvancedSettings, mAreDevLights) == 124);
static_assert(offsetof(ZvAdvancedSettings, mRotCenterMode) == 128);
static_assert(offsetof(ZvAdvancedSettings, mMoveMode) == 132);
static_assert(offsetof(ZvAdvancedSettings, mIsRightHandMode) == 136);
static_assert(offsetof(ZvAdvancedSettings, mIsClock) == 137);
static_assert(offsetof(ZvAdvancedSettings, mIsAutoFit) == 138);
static_assert(offsetof(ZvAdvancedSettings, mLanguage) == 140);
static_assert(offsetof(ZvAdvancedSettings, mPicture) == 144);

static_assert(sizeof(ZvKeyAssignment) == 240);
static_assert(std::is_standard_layout_v<ZvKeyAssignment>);
static_assert(std::is_trivially_copyable_v<ZvKeyAssignment>);
static_assert(offsetof(ZvKeyAssignment, m1) == 0);
static_assert(offsetof(ZvKeyAssignment, mMenue) == 32);
static_assert(offsetof(ZvKeyAssignment, m1B) == 34);
static_assert(offsetof(ZvKeyAssignment, mMenueB) == 66);
static_assert(offsetof(ZvKeyAssignment, mWheelLeft) == 68);
static_assert(offsetof(ZvKeyAssignment, mWheelRight) == 70);
static_assert(offsetof(ZvKeyAssignment, mWheelL) == 72);
static_assert(offsetof(ZvKeyAssignment, mWheelRr) == 86);
static_assert(offsetof(ZvKeyAssignment, mWheelSlot) == 88);
static_assert(offsetof(ZvKeyAssignment, mXll) == 144);
static_assert(offsetof(ZvKeyAssignment, mXrh) == 154);
static_assert(offsetof(ZvKeyAssignment, mYdl) == 156);
static_assert(offsetof(ZvKeyAssignment, mYuh) == 166);
static_assert(offsetof(ZvKeyAssignment, mZfl) == 168);
static_assert(offsetof(ZvKeyAssignment, mZbh) == 178);
static_assert(offsetof(ZvKeyAssignment, mAnyTraL) == 180);
static_assert(offsetof(ZvKeyAssignment, mAnyTraH) == 184);
static_assert(offsetof(ZvKeyAssignment, mArl) == 186);
static_assert(offsetof(ZvKeyAssignment, mAlh) == 196);
static_assert(offsetof(ZvKeyAssignment, mBrl) == 198);
static_assert(offsetof(ZvKeyAssignment, mBlh) == 208);
static_assert(offsetof(ZvKeyAssignment, mCrl) == 210);
static_assert(offsetof(ZvKeyAssignment, mClh) == 220);
static_assert(offsetof(ZvKeyAssignment, mAnyRotL) == 222);
static_assert(offsetof(ZvKeyAssignment, mAnyRotH) == 226);
static_assert(offsetof(ZvKeyAssignment, mAnyL) == 228);
static_assert(offsetof(ZvKeyAssignment, mAnyH) == 232);
static_assert(offsetof(ZvKeyAssignment, mAnyStarted) == 234);
static_assert(offsetof(ZvKeyAssignment, mAnyStopped) == 236);
static_assert(offsetof(ZvKeyAssignment, mPadding) == 238);

static_assert(sizeof(ZvFunc) == 292);
static_assert(std::is_standard_layout_v<ZvFunc>);
static_assert(std::is_trivially_copyable_v<ZvFunc>);
static_assert(offsetof(ZvFunc, mIdx) == 0);
static_assert(offsetof(ZvFunc, mName) == 4);
static_assert(offsetof(ZvFunc, mFunc) == 36);

static_assert(sizeof(ZvDevPars) == 41620);
static_assert(std::is_standard_layout_v<ZvDevPars>);
static_assert(std::is_trivially_copyable_v<ZvDevPars>);
static_assert(offsetof(ZvDevPars, mName) == 0);
static_assert(offsetof(ZvDevPars, mFileName) == 64);
static_assert(offsetof(ZvDevPars, mBs) == 320);
static_assert(offsetof(ZvDevPars, mAs) == 344);
static_assert(offsetof(ZvDevPars, mKa) == 492);
static_assert(offsetof(ZvDevPars, mSysFuncNum) == 732);
static_assert(offsetof(ZvDevPars, mApplExecLoadCfgNum) == 736);
static_assert(offsetof(ZvDevPars, mFuncList) == 740);
