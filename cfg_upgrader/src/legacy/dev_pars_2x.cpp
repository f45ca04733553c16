/*
 * Supplies what sets the 2.0.0 to 2.4.x parameter sets apart, while the LegacySet template does
 * the reading, defaulting and writing they share. A set made for a folder goes through
 * bindToFolder, a default set through setDefaults. From 2.1.1 on, each version keeps one default
 * set in a function-local static, and defaultRecord hands out its plain record. Wheel functions
 * and move-mode codes are also turned into mode numbers and LED bits here.
 */
#include "dev_pars_2x.h"

#include "logging.h"

namespace {

// The LED bits of the sets that code a move mode, from 2.3.0 on.
template <class Set> int modeLedBits(const Set &set) {
    bool lockHorizon, hover, isCamera, isOrigin;
    // Move mode 112 is hover, locked horizon and base 2, a camera and origin mode, so it adds 8 +
    // 16 = 24; hover and locked horizon light no LED.
    V230::decodeMoveMode(set.mAs.mMoveMode, lockHorizon, hover, isCamera, isOrigin);
    int bits = 0;
    if (set.mBs.mIsDom)
        bits |= 1 << 0;
    if (!set.mAs.mIsA && !set.mAs.mIsB && !set.mAs.mIsC)
        bits |= 1 << 1;
    if (set.getWheelMode() == 5)
        bits |= 1 << 2;
    if (isCamera)
        bits |= 1 << 3;
    if (isOrigin)
        bits |= 1 << 4;
    return bits;
}

}  // namespace

namespace V200 {

const std::string &gCommonFileName() {
    static const std::string name = LEGACY_COMMON_CFG_NAME;
    return name;
}

DevPars::DevPars() {
    setDefaults("");
}

DevPars::DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
                 std::string &fileName) {
    // Must precede bindToFolder, which already reads the file and consults the rule. Under the
    // preset BY_RESULT, a file with missing values would be rewritten instead of giving way to
    // common.cfg.
    mFallbackRule = LegacyFallbackRule::ANY_FAILURE;
    bindToFolder(progDir, dir, subdir, fileName);
}

int DevPars::getAltFuncIdx() const {
    for (int i = 0; i < LEGACY_FUNC_LIST_NUM; ++i)
        if (mFuncList[i].getName() == "Alt")
            return i;
    ZV_LOG(ERR, "V200::DevPars", "getAltFuncIdx") << "System function 'Alt' not found!" << LOG_END;
    return 0;
}

// Offset 13 is "Alt" itself: with "Alt" at 40, offset 3 gives 30.
int DevPars::getAltRelFuncIdx(int offset) const {
    return getAltFuncIdx() - 13 + offset;
}

int DevPars::getWheelMode() const {
    // Each pair is the decrease and the increase of one value, at fixed
    // distances below "Alt" in the list; the LCD pair stands after the LEDs'.
    struct Pair {
        int mLeft;
        int mRight;
        int mMode;
    };
    static const Pair PAIRS[] = {{-12, -13, 1}, {-10, -11, 2}, {-6, -7, 3}, {-8, -9, 4}};
    // Both directions must match: with "Alt" at 40, left 28 and right 27 give mode 1, but the same
    // two swapped give 0.
    for (const Pair &pair : PAIRS) {
        if (mKa.mWheelLeft == getAltFuncIdx() + pair.mLeft &&
            mKa.mWheelRight == getAltFuncIdx() + pair.mRight)
            return pair.mMode;
    }
    return 0;
}

}  // namespace V200

namespace V211 {

const std::string &gCommonFileName() {
    static const std::string name = LEGACY_COMMON_CFG_NAME;
    return name;
}

const DevPars &gDefDevPars() {
    gCommonFileName();
    static const DevPars defDevPars;
    return defDevPars;
}

// The cast to the record base comes before the loss of type, so the pointer addresses the plain
// record, just as LegacySet::record() does.
const void *defaultRecord() {
    return static_cast<const ZvDevPars *>(&gDefDevPars());
}

DevPars::DevPars() {
    setDefaults("");
}

DevPars::DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
                 std::string &fileName) {
    bindToFolder(progDir, dir, subdir, fileName);
}

}  // namespace V211

namespace V220 {

const std::string &gCommonFileName() {
    static const std::string name = LEGACY_COMMON_CFG_NAME;
    return name;
}

const DevPars &gDefaultDevPars() {
    gCommonFileName();
    static const DevPars defDevPars;
    return defDevPars;
}

const void *defaultRecord() {
    return static_cast<const ZvDevPars *>(&gDefaultDevPars());
}

DevPars::DevPars() : mMutex(getProfile().mLockName.c_str()) {
    // The base cannot set this itself, because mMutex belongs to the derived class and is built
    // after it. Left null, LegacyWriterLock would take no lock.
    mWriterMutexP = &mMutex;
    setDefaults("");
}

}  // namespace V220

namespace V230 {

// Hover comes off first, since a code of 100 or more would also pass the horizon test. So 103
// gives hover, no lock and base 3, a camera mode that is not an origin mode.
int decodeMoveMode(int moveMode, bool &lockHorizon, bool &hover, bool &isCamera, bool &isOrigin) {
    // Each flag is taken off at most once.
    hover = moveMode >= 100;
    if (hover)
        moveMode -= 100;
    lockHorizon = moveMode >= 10;
    if (lockHorizon)
        moveMode -= 10;
    isCamera = moveMode == 2 || moveMode == 3;
    isOrigin = moveMode == 1 || moveMode == 2;
    return moveMode;
}

// Camera and origin are not passed in because they follow from the base; 2 with both flags gives
// 112.
int encodeMoveMode(int base, bool lockHorizon, bool hover) {
    return base + (lockHorizon ? 10 : 0) + (hover ? 100 : 0);
}

const std::string &gCommonCfgFileName() {
    static const std::string name = LEGACY_COMMON_CFG_NAME;
    return name;
}

const DevPars &gDefDevPars() {
    gCommonCfgFileName();
    static const DevPars defDevPars;
    return defDevPars;
}

const void *defaultRecord() {
    return static_cast<const ZvDevPars *>(&gDefDevPars());
}

DevPars::DevPars() : mMutex(getProfile().mLockName.c_str()) {
    mWriterMutexP = &mMutex;
    setDefaults("");
}

int DevPars::getModeLedBits() const {
    return modeLedBits(*this);
}

}  // namespace V230

namespace V240 {

const std::string &gCommonCfgFileName() {
    static const std::string name = LEGACY_COMMON_CFG_NAME;
    return name;
}

const DevPars &gDefDevPars() {
    gCommonCfgFileName();
    static const DevPars defDevPars("", "", "");
    return defDevPars;
}

const void *defaultRecord() {
    return static_cast<const ZvDevPars *>(&gDefDevPars());
}

DevPars::DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir)
    : mMutex(getProfile().mLockName.c_str()) {
    mWriterMutexP = &mMutex;
    // The program folder and the file name must both be stored before setDefaults, which builds
    // the path of the shipped set from them.
    mProgDir = progDir;
    // Never left without its terminator: a longer name is cut.
    setFileName(fileName);
    setDefaults(subdir);
}

int DevPars::getModeLedBits() const {
    return modeLedBits(*this);
}

}  // namespace V240

// Function-local statics are destroyed in reverse order of construction, so this order also
// settles the teardown when nothing was built earlier.
void initLegacy2xGlobals() {
    V200::gCommonFileName();
    V211::gDefDevPars();
    V220::gDefaultDevPars();
    V230::gDefDevPars();
    V240::gDefDevPars();
}
