/*
 * Builds, fills and reads the fixed-layout parameter record, and checks the text values meant for
 * it. Constructors only zero the bytes; working values arrive when the setDefaults methods run
 * afterwards. Wheel mode and LED bits are stored nowhere: they are computed from the basic,
 * advanced and key parts at each call, so they follow every change to those parts. The checkers
 * turn text into a value or fall back to a given default, with err carrying the state in and, for
 * integers, out. The field tables describe members by name, type and offset, which lets
 * getFieldValue and setFieldValue reach them through an untyped record pointer.
 */
#include "zv_dev_pars.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "func_type.h"
#include "logging.h"
#include "util.h"

namespace {

// Copies at most size - 1 characters and clears the rest of the array, so
// that nothing stale stands behind the terminator.
bool copyText(char *dst, size_t size, const std::string &text) {
    // size must be at least 1, because size - 1 would wrap around for 0; the callers pass the
    // sizeof of a member array. A 40-character name for the 32-byte mName gives len 31.
    const size_t len = text.size() < size - 1 ? text.size() : size - 1;
    // Clearing first also supplies the terminator: len is at most size - 1, so the byte behind the
    // copied text is still 0.
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), len);
    return len == text.size();
}

// The length search stops at size, so an array without a terminator, as a received record may
// hold, is never read past its end. Such an array yields all size characters.
std::string textOf(const char *src, size_t size) {
    return std::string(src, strnlen(src, size));
}

// Works on raw bytes because member initialisation does not reach the padding between members. It
// suits only trivially copyable records, which the static_asserts in the header guarantee for the
// callers here.
void zeroFill(void *record, size_t size) {
    std::memset(record, 0, size);
}

}  // namespace

// ---- constructors and defaults ----

[[gnu::hot]] ZvBasicSettings::ZvBasicSettings() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

// Writes members only, so the three padding bytes behind mIsDom keep the zeros from the
// constructor.
void ZvBasicSettings::setDefaults() {
    mIsDom = false;
    mTraSens = 7;
    mRotSens = 7;
    mNullRadius = 3;
    mBrightnessBlue = 13;
    mBrightnessDspl = 13;
}

ZvAdvSens::ZvAdvSens() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

void ZvAdvSens::setDefaults() {
    mXSens = mYSens = mZSens = 7;
    mASens = mBSens = mCSens = 7;
}

[[gnu::hot]] ZvAdvancedSettings::ZvAdvancedSettings() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

// Writes every member, so it also resets a record that was in use. The nested mSens part is
// delegated to its own setDefaults.
void ZvAdvancedSettings::setDefaults() {
    mSens.setDefaults();
    mIsX = true;
    mIsY = true;
    mIsZ = true;
    mIsXRev = false;
    mIsYRev = false;
    mIsZRev = false;
    // The remap defaults number the axes X, Y, Z, A, B, C as 0 to 5, so each axis has a distinct
    // index.
    mXRemap = 0;
    mYRemap = 1;
    mZRemap = 2;
    mIsA = true;
    mIsB = true;
    mIsC = true;
    mIsARev = false;
    mIsBRev = false;
    mIsCRev = false;
    mARemap = 3;
    mBRemap = 4;
    mCRemap = 5;
    mMouseDirX = mMouseDirY = mMouseDirZ = 0;
    mMouseDirA = mMouseDirB = mMouseDirC = 0;
    mIsMouseMove = false;
    mIsMouseToRestore = false;
    mIsMouseAbs = false;
    // In milliseconds; it has to stay at 400 or below for sending to be on.
    mSendDelay = 30;
    mAverageNum = 1;
    mIsRemap = false;
    // All four boundaries start equal, not as a rising series.
    mTraLowMidBnd = 110;
    mTraMidHghBnd = 110;
    mRotLowMidBnd = 110;
    mRotMidHghBnd = 110;
    mIsToSendToFgWin = true;
    mIsSpcFuncToSend = false;
    mIsWheelAssShown = false;
    mIsWsFuncToSend = false;
    mIsCapFuncToSend = false;
    mAreChangesToSend = false;
    mBrightnessRed = 7;
    mBrightnessGreen = 7;
    mAreDevLights = true;
    mRotCenterMode = 1;
    // Code 0 decodes to no hover, no locked horizon and neither the camera nor the origin flag.
    mMoveMode = 0;
    mIsRightHandMode = false;
    mIsClock = false;
    mIsAutoFit = false;
    mLanguage = 0;
    mPicture = 0;
}

ZvKeyAssignment::ZvKeyAssignment() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

// Works in two passes: the field table first sets all 119 assignments to 0, then the lines below
// fill in those that have a function. A member not named below, such as m2 or mXll, therefore ends
// up as "nothing" even if it was assigned before.
void ZvKeyAssignment::setDefaults() {
    // Every member is set, the padding is left alone.
    for (const ZvField &field : ZV_KEY_FIELDS)
        setFieldValue(this, field, 0);
    m1 = HNDL_CALC_DLG;
    m6 = m6B = SWITCH_KEY_SHIFT_LEVEL;
    mCtrl = mCtrlB = CTRL;
    mAlt = mAltB = ALT;
    mShift = mShiftB = SHIFT;
    mEsc = mEscB = ESC;
    // For front, right and top the B member gets the opposite side, while the other pairs set here
    // share one function.
    mFront = FRONT;
    mFrontB = BACK;
    mRight = RIGHT;
    mRightB = LEFT;
    mTop = TOP;
    mTopB = BOTTOM;
    mFit = mFitB = FIT;
    m2D3D = m2D3DB = D2D3;
    mPanel = mPanelB = PANEL;
    // The wheel drives the function launcher.
    mWheelLeft = mWheelRight = HNDL_WFL_DLG;
    mWheelL = HNDL_CALC_DLG;
    mWheelR = FIT;
    mWheelLr = HNDL_SENS_DLG;
    mWheelRl = HNDL_WFL_DLG;
    // Only the first seven of the 28 slots get a function; slots 7 to 27 keep the 0 from the
    // clearing loop. The list must not grow beyond ZV_WHEEL_SLOT_NUM, since the copy loop is
    // bounded by the list and not by the member array.
    const int16_t slots[] = {PANEL, HNDL_SENS_DLG, HNDL_CALC_DLG, FIT, FRONT, RIGHT, TOP};
    for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); ++i)
        mWheelSlot[i] = slots[i];
}

ZvFunc::ZvFunc() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

bool ZvFunc::setName(const std::string &name) {
    return copyText(mName, sizeof(mName), name);
}
bool ZvFunc::setFunc(const std::string &func) {
    return copyText(mFunc, sizeof(mFunc), func);
}
std::string ZvFunc::getName() const {
    return textOf(mName, sizeof(mName));
}
std::string ZvFunc::getFunc() const {
    return textOf(mFunc, sizeof(mFunc));
}

// The part records and all 140 function entries have already zeroed themselves here; this fill
// adds the name arrays, the two counters and any padding.
ZvDevPars::ZvDevPars() {
    zeroFill(static_cast<void *>(this), sizeof(*this));
}

// The leading :: is needed: inside the class the plain name finds this member, which takes no
// argument, and not the free function.
void ZvDevPars::setFuncListDefaults() {
    ::setFuncListDefaults(*this);
}

// The basic, advanced and key setters touch only their own part, while the function list setter is
// handed the whole record.
void ZvDevPars::setAllDefaults() {
    setBasicDefaults();
    setAdvancedDefaults();
    setFuncListDefaults();
    setKeyDefaults();
}

// A path that is too long is still stored, cut to 255 characters, so a false result means
// "changed" and not "rejected".
bool ZvDevPars::setFileName(const std::string &path) {
    const bool isWhole = copyText(mFileName, sizeof(mFileName), path);
    if (!isWhole) {
        ZV_LOG(WRN, "DevPars", "setFileName")
            << "Path '" << path << "' is longer than " << int(sizeof(mFileName) - 1)
            << " characters and was cut." << LOG_END;
    }
    return isWhole;
}

std::string ZvDevPars::getFileName() const {
    return textOf(mFileName, sizeof(mFileName));
}
std::string ZvDevPars::getName() const {
    return textOf(mName, sizeof(mName));
}

// ---- derived values ----

int ZvDevPars::getWheelMode() const {
    struct WheelPair {
        int mLeft;
        int mRight;
        int mMode;
    };
    // Both sides must match one row in this left and right order. DECR_LCD with INCR_LCD gives 3,
    // but the same two swapped, or DECR_LCD with INCR_LEDS, match no row and give 0. The key
    // defaults put HNDL_WFL_DLG on both sides and so give 5.
    static const WheelPair PAIRS[] = {
        {DECR_SENS, INCR_SENS, 1},       {DECR_THRESH, INCR_THRESH, 2},
        {DECR_LCD, INCR_LCD, 3},         {DECR_LEDS, INCR_LEDS, 4},
        {HNDL_WFL_DLG, HNDL_WFL_DLG, 5}, {HNDL_FNC_KEYS, HNDL_FNC_KEYS, 6},
    };
    for (const WheelPair &pair : PAIRS) {
        if (mKa.mWheelLeft == pair.mLeft && mKa.mWheelRight == pair.mRight)
            return pair.mMode;
    }
    // Also the result for the wheel gesture pair, which has no row; isWheelGestureMode tells that
    // case apart from an unassigned wheel.
    return 0;
}

bool ZvDevPars::isWheelGestureMode() const {
    return mKa.mWheelLeft == HNDL_WHEEL_GESTURES && mKa.mWheelRight == HNDL_WHEEL_GESTURES;
}

// Combines independent states into one bit mask. After setAllDefaults only the wheel launcher
// applies, so the result is 4. Hover and locked horizon are decoded because decodeMoveMode
// delivers them, but they have no bit here.
int ZvDevPars::getModeLedBits() const {
    bool lockHorizon, hover, isCamera, isOrigin;
    decodeMoveMode(mAs.mMoveMode, lockHorizon, hover, isCamera, isOrigin);
    int bits = 0;
    if (mBs.mIsDom)
        bits |= 1 << 0;
    // Set only when all three rotation axes are off; a single active one keeps it clear.
    if (!mAs.mIsA && !mAs.mIsB && !mAs.mIsC)
        bits |= 1 << 1;
    if (getWheelMode() == 5)
        bits |= 1 << 2;
    // Camera and origin can both be set: base 2 gives 8 + 16 = 24 from these two tests.
    if (isCamera)
        bits |= 1 << 3;
    if (isOrigin)
        bits |= 1 << 4;
    return bits;
}

// Splits a code into its flags and returns the remaining base. 112 gives hover, then lockHorizon,
// then base 2, which means both camera and origin. A negative code comes back unchanged with all
// flags false.
int decodeMoveMode(int code, bool &lockHorizon, bool &hover, bool &isCamera, bool &isOrigin) {
    // Every output is written before any test, so callers may pass uninitialised variables, as
    // getModeLedBits does.
    lockHorizon = hover = isCamera = isOrigin = false;
    // Each flag is taken off at most once: 250 is hover, lockHorizon, base 140.
    if (code >= 100) {
        hover = true;
        code -= 100;
    }
    // Must come after the hundreds: with the order reversed, 100 would become 90 with lockHorizon
    // set, and hover would be missed.
    if (code >= 10) {
        lockHorizon = true;
        code -= 10;
    }
    // Base 1 is origin only, 2 is both, 3 is camera only; every other base sets neither.
    isCamera = code == 2 || code == 3;
    isOrigin = code == 1 || code == 2;
    return code;
}

// Inverse of decodeMoveMode for a base of 0 to 9: base 2 with both flags gives 112. The base is
// not checked, and one of 10 or more would be decoded as a flag.
int encodeMoveMode(int base, bool lockHorizon, bool hover) {
    return base + (lockHorizon ? 10 : 0) + (hover ? 100 : 0);
}

// ---- value checkers ----

int64_t parseLeadingInt(const std::string &text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    // Blanks are skipped only before the sign, so "-5" gives -5 while "- 5" finds no digit and
    // gives 0.
    bool isNegative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        isNegative = text[pos] == '-';
        ++pos;
    }
    // Below this limit, value * 10 + 9 still fits into int64_t. Once value reaches it, further
    // digits are consumed but not added, so the result stays at 922337203685477570 or more, far
    // outside the int range of the callers' limits.
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 10 - 10;
    int64_t value = 0;
    // The cast matters because isdigit is undefined for negative arguments, which a plain char
    // above 127 may become.
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        if (value < LIMIT)
            value = value * 10 + (text[pos] - '0');
    }
    return isNegative ? -value : value;
}

// err is both input and output. It stays at ZV_ERR_OUT_OF_RANGE after a range failure, so a caller
// reusing the variable must set it again before the next parameter, or that one counts as
// unreadable. An empty text with err 0 is parsed as 0 and then range-checked. def is returned
// without a check against min and max.
int checkAndSetIntVal(const std::string &name, const std::string &text, int &err, int min, int max,
                      int def) {
    if (err != 0) {
        ZV_LOG(ERR, "DevPars", "checkAndSetIntVal")
            << "Parameter '" << name << "' could not be read! Setting to default '" << def
            << "' instead." << LOG_END;
        return def;
    }
    const int64_t value = parseLeadingInt(text);
    // Compared in 64 bits before narrowing; otherwise 4294967303 would turn into 7 and pass as
    // valid.
    if (value >= min && value <= max)
        return static_cast<int>(value);
    err = ZV_ERR_OUT_OF_RANGE;
    ZV_LOG(ERR, "DevPars", "checkAndSetIntVal")
        << "Value '" << static_cast<long long>(value) << "' is out of range [" << min << ", " << max
        << "] for parameter '" << name << "'! Setting to default '" << def << "' instead."
        << LOG_END;
    return def;
}

// Unlike the integer checker, this one leaves err untouched: what the text means is left entirely
// to Util::onOffToBool.
bool checkAndSetBoolVal(const std::string &name, const std::string &text, int &err, bool def) {
    if (err != 0) {
        ZV_LOG(ERR, "DevPars", "checkAndSetBoolVal")
            << "Parameter '" << name << "' could not be read! Setting to default '"
            << Util::boolToOnOff(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::onOffToBool(text);
}

int checkAndSetDirVal(const std::string &name, const std::string &text, int &err, int def) {
    if (err != 0) {
        ZV_LOG(ERR, "DevPars", "checkAndSetDirVal")
            << "Parameter '" << name << "' could not be read! Setting to default '"
            << Util::dirValToStr(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::strToDirVal(text);
}

int checkAndSetRotVal(const std::string &name, const std::string &text, int &err, int def) {
    if (err != 0) {
        ZV_LOG(ERR, "DevPars", "checkAndSetRotVal")
            << "Parameter '" << name << "' could not be read! Setting to default '"
            << Util::rotValToStr(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::strToRotVal(text);
}

// ---- member tables ----

#define ZV_FIELD(rec, member, type)                                                                \
    { #member, ZvFieldType::type, offsetof(rec, member) }

// The explicit size rejects surplus entries at compile time, but a missing one would become a
// zeroed entry with a null name, type BOOL and offset 0. Names come from the member identifiers,
// so renaming a member changes its mName too.
const ZvField ZV_BASIC_FIELDS[6] = {
    ZV_FIELD(ZvBasicSettings, mIsDom, BOOL),
    ZV_FIELD(ZvBasicSettings, mTraSens, INT32),
    ZV_FIELD(ZvBasicSettings, mRotSens, INT32),
    ZV_FIELD(ZvBasicSettings, mNullRadius, INT32),
    ZV_FIELD(ZvBasicSettings, mBrightnessBlue, INT32),
    ZV_FIELD(ZvBasicSettings, mBrightnessDspl, INT32),
};

const ZvField ZV_ADV_SENS_FIELDS[6] = {
    ZV_FIELD(ZvAdvSens, mXSens, INT32), ZV_FIELD(ZvAdvSens, mYSens, INT32),
    ZV_FIELD(ZvAdvSens, mZSens, INT32), ZV_FIELD(ZvAdvSens, mASens, INT32),
    ZV_FIELD(ZvAdvSens, mBSens, INT32), ZV_FIELD(ZvAdvSens, mCSens, INT32),
};

// Offsets count from the start of ZvAdvancedSettings, so the first entry lies at 24, behind mSens.
// Each type must match the member's width: INT32 for mTraLowMidBnd at 102 would make a write spill
// into mTraMidHghBnd at 104.
const ZvField ZV_ADVANCED_FIELDS[50] = {
    ZV_FIELD(ZvAdvancedSettings, mIsX, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsY, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsZ, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsXRev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsYRev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsZRev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mXRemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mYRemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mZRemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mIsA, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsB, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsC, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsARev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsBRev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsCRev, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mARemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mBRemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mCRemap, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirX, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirY, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirZ, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirA, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirB, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMouseDirC, INT32),
    ZV_FIELD(ZvAdvancedSettings, mIsMouseMove, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsMouseToRestore, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsMouseAbs, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mSendDelay, INT32),
    ZV_FIELD(ZvAdvancedSettings, mAverageNum, INT32),
    ZV_FIELD(ZvAdvancedSettings, mIsRemap, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mTraLowMidBnd, INT16),
    ZV_FIELD(ZvAdvancedSettings, mTraMidHghBnd, INT16),
    ZV_FIELD(ZvAdvancedSettings, mRotLowMidBnd, INT16),
    ZV_FIELD(ZvAdvancedSettings, mRotMidHghBnd, INT16),
    ZV_FIELD(ZvAdvancedSettings, mIsToSendToFgWin, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsSpcFuncToSend, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsWheelAssShown, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsWsFuncToSend, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsCapFuncToSend, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mAreChangesToSend, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mBrightnessRed, INT32),
    ZV_FIELD(ZvAdvancedSettings, mBrightnessGreen, INT32),
    ZV_FIELD(ZvAdvancedSettings, mAreDevLights, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mRotCenterMode, INT32),
    ZV_FIELD(ZvAdvancedSettings, mMoveMode, INT32),
    ZV_FIELD(ZvAdvancedSettings, mIsRightHandMode, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsClock, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mIsAutoFit, BOOL),
    ZV_FIELD(ZvAdvancedSettings, mLanguage, INT32),
    ZV_FIELD(ZvAdvancedSettings, mPicture, INT32),
};

#define ZV_KEY(member) ZV_FIELD(ZvKeyAssignment, member, INT16)
// Builds name and offset from the slot number: ZV_SLOT(3) is "mWheelSlot[3]" at 88 + 3 * 2 = 94.
#define ZV_SLOT(n)                                                                                 \
    {                                                                                              \
        "mWheelSlot[" #n "]", ZvFieldType::INT16,                                                  \
            offsetof(ZvKeyAssignment, mWheelSlot) + (n) * sizeof(int16_t)                          \
    }

// The members are adjacent 16-bit values in record order, so entry i lies at offset 2 * i; mXll,
// entry 72, is at 144. mPadding is left out, which is why the key defaults do not touch it.
const ZvField ZV_KEY_FIELDS[ZV_KEY_ASSIGNMENT_NUM] = {
    ZV_KEY(m1),        ZV_KEY(m2),          ZV_KEY(m3),          ZV_KEY(m4),
    ZV_KEY(m5),        ZV_KEY(m6),          ZV_KEY(mCtrl),       ZV_KEY(mAlt),
    ZV_KEY(mShift),    ZV_KEY(mEsc),        ZV_KEY(mFront),      ZV_KEY(mRight),
    ZV_KEY(mTop),      ZV_KEY(mFit),        ZV_KEY(m2D3D),       ZV_KEY(mPanel),
    ZV_KEY(mMenue),    ZV_KEY(m1B),         ZV_KEY(m2B),         ZV_KEY(m3B),
    ZV_KEY(m4B),       ZV_KEY(m5B),         ZV_KEY(m6B),         ZV_KEY(mCtrlB),
    ZV_KEY(mAltB),     ZV_KEY(mShiftB),     ZV_KEY(mEscB),       ZV_KEY(mFrontB),
    ZV_KEY(mRightB),   ZV_KEY(mTopB),       ZV_KEY(mFitB),       ZV_KEY(m2D3DB),
    ZV_KEY(mPanelB),   ZV_KEY(mMenueB),     ZV_KEY(mWheelLeft),  ZV_KEY(mWheelRight),
    ZV_KEY(mWheelL),   ZV_KEY(mWheelR),     ZV_KEY(mWheelLr),    ZV_KEY(mWheelRl),
    ZV_KEY(mWheelLrl), ZV_KEY(mWheelRlr),   ZV_KEY(mWheelLl),    ZV_KEY(mWheelRr),
    ZV_SLOT(0),        ZV_SLOT(1),          ZV_SLOT(2),          ZV_SLOT(3),
    ZV_SLOT(4),        ZV_SLOT(5),          ZV_SLOT(6),          ZV_SLOT(7),
    ZV_SLOT(8),        ZV_SLOT(9),          ZV_SLOT(10),         ZV_SLOT(11),
    ZV_SLOT(12),       ZV_SLOT(13),         ZV_SLOT(14),         ZV_SLOT(15),
    ZV_SLOT(16),       ZV_SLOT(17),         ZV_SLOT(18),         ZV_SLOT(19),
    ZV_SLOT(20),       ZV_SLOT(21),         ZV_SLOT(22),         ZV_SLOT(23),
    ZV_SLOT(24),       ZV_SLOT(25),         ZV_SLOT(26),         ZV_SLOT(27),
    ZV_KEY(mXll),      ZV_KEY(mXlm),        ZV_KEY(mXlh),        ZV_KEY(mXrl),
    ZV_KEY(mXrm),      ZV_KEY(mXrh),        ZV_KEY(mYdl),        ZV_KEY(mYdm),
    ZV_KEY(mYdh),      ZV_KEY(mYul),        ZV_KEY(mYum),        ZV_KEY(mYuh),
    ZV_KEY(mZfl),      ZV_KEY(mZfm),        ZV_KEY(mZfh),        ZV_KEY(mZbl),
    ZV_KEY(mZbm),      ZV_KEY(mZbh),        ZV_KEY(mAnyTraL),    ZV_KEY(mAnyTraM),
    ZV_KEY(mAnyTraH),  ZV_KEY(mArl),        ZV_KEY(mArm),        ZV_KEY(mArh),
    ZV_KEY(mAll),      ZV_KEY(mAlm),        ZV_KEY(mAlh),        ZV_KEY(mBrl),
    ZV_KEY(mBrm),      ZV_KEY(mBrh),        ZV_KEY(mBll),        ZV_KEY(mBlm),
    ZV_KEY(mBlh),      ZV_KEY(mCrl),        ZV_KEY(mCrm),        ZV_KEY(mCrh),
    ZV_KEY(mCll),      ZV_KEY(mClm),        ZV_KEY(mClh),        ZV_KEY(mAnyRotL),
    ZV_KEY(mAnyRotM),  ZV_KEY(mAnyRotH),    ZV_KEY(mAnyL),       ZV_KEY(mAnyM),
    ZV_KEY(mAnyH),     ZV_KEY(mAnyStarted), ZV_KEY(mAnyStopped),
};

#undef ZV_SLOT
#undef ZV_KEY
#undef ZV_FIELD

// Takes 64 bits so that a parsed number can be tested before it is narrowed. For BOOL it is
// stricter than setFieldValue, which stores any non-zero value as 1.
bool fieldCanHold(ZvFieldType type, int64_t value) {
    switch (type) {
        case ZvFieldType::BOOL: return value == 0 || value == 1;
        case ZvFieldType::INT16:
            return value >= std::numeric_limits<int16_t>::min() &&
                   value <= std::numeric_limits<int16_t>::max();
        case ZvFieldType::INT32:
            return value >= std::numeric_limits<int32_t>::min() &&
                   value <= std::numeric_limits<int32_t>::max();
    }
    return false;
}

// The members are read and written through memcpy, which is defined for the
// bytes of any trivially copyable member whatever its type.
int32_t getFieldValue(const void *record, const ZvField &field) {
    // The offset is applied in bytes and nothing checks the pairing, so the field must come from
    // the table of the record type that record points to.
    const char *at = static_cast<const char *>(record) + field.mOffset;
    switch (field.mType) {
        case ZvFieldType::BOOL: {
            uint8_t byte;
            std::memcpy(&byte, at, 1);
            // A received byte such as 255 is reported as 1, the same reading ZvBool gives.
            return byte != 0 ? 1 : 0;
        }
        case ZvFieldType::INT16: {
            int16_t value;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
        case ZvFieldType::INT32: {
            int32_t value;
            std::memcpy(&value, at, sizeof(value));
            return value;
        }
    }
    return 0;
}

bool setFieldValue(void *record, const ZvField &field, int32_t value) {
    char *at = static_cast<char *>(record) + field.mOffset;
    switch (field.mType) {
        case ZvFieldType::BOOL: {
            // Any non-zero value means true, as for a received record.
            const uint8_t byte = value != 0 ? 1 : 0;
            std::memcpy(at, &byte, 1);
            return true;
        }
        case ZvFieldType::INT16: {
            // Tested before the cast: 40000 would otherwise be stored as -25536. On failure the
            // member keeps its old value.
            if (!fieldCanHold(field.mType, value))
                return false;
            const int16_t narrow = static_cast<int16_t>(value);
            std::memcpy(at, &narrow, sizeof(narrow));
            return true;
        }
        // Every int32_t fits here, so this case needs no range test and cannot fail.
        case ZvFieldType::INT32: std::memcpy(at, &value, sizeof(value)); return true;
    }
    return false;
}
