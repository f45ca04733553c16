/*
 * Builds and tears down the object that the navigation timer drives, and hands small pieces of
 * state from one thread to another. The constructor copies the owner's sensitivities and limits,
 * then arms the first tick; each tick arms the next until the destructor clears mIsRunning. The
 * switches write straight to the owner, where the cap steps read them. Move mode and mode name are
 * copied under a mutex each, so a reader gets a whole value.
 */
#include "auto_cad_proxy.h"

#include "logging.h"
#include "zv_auto_cad.h"

AutoCadProxy *gAutoCadProxyP = nullptr;

AutoCadProxy::AutoCadProxy(ZvAutoCad *ownerP)
    : mOwnerP(ownerP), mTraSensBase(ownerP->mTraSensBase), mRotSensBase(ownerP->mRotSensBase),
      mMaxContMoveTime(ownerP->mMaxContMoveTime), mUseInt3dIntrfce(ownerP->mUseInt3dIntrfce),
      mMode(0), mIsCapMoving(false), mIsRunning(true), mIsDocLocked(false), mIsAutoFit(false),
      mIsMoveSelObject(false), mIsMenuLoaded(false), mTimerId(0), mTimerPeriodMs(0),
      mLockedDocP(nullptr) {
    ZV_LOG(CRT, "AutoCadProxy", "AutoCadProxy") << "Constructing ..." << LOG_END;
    publishCurrentModeName();
    if (!mUseInt3dIntrfce)
        StartDotNETPlugin();
    // Set before the timer is armed: a tick that found the pointer null would return without
    // arming another.
    gAutoCadProxyP = this;
    armTimer();
    ZV_LOG(CRT, "AutoCadProxy", "AutoCadProxy") << "AutoCadProxy constructed." << LOG_END;
}

AutoCadProxy::~AutoCadProxy() {
    ZV_LOG(CRT, "AutoCadProxy", "~AutoCadProxy") << "Destructing ..." << LOG_END;
    mIsRunning = false;
    KillTimer(nullptr, mTimerId);
    // Unloaded while the cap moves: the drawing must not stay locked.
    unlockLockedDocument();
    // The commands test the pointer: none may reach a proxy that is gone.
    if (gAutoCadProxyP == this)
        gAutoCadProxyP = nullptr;
    ZV_LOG(CRT, "AutoCadProxy", "~AutoCadProxy") << "Destructed." << LOG_END;
}

bool AutoCadProxy::switchRotationCenter() {
    mOwnerP->mToggleRotationCenter = !mOwnerP->mToggleRotationCenter;
    return mOwnerP->mToggleRotationCenter;
}

bool AutoCadProxy::switchRotationAxis() {
    mOwnerP->mToggleRotationAxis = !mOwnerP->mToggleRotationAxis;
    return mOwnerP->mToggleRotationAxis;
}

bool AutoCadProxy::switchScrollMode() {
    mOwnerP->mScrollTreeAndList = !mOwnerP->mScrollTreeAndList;
    return mOwnerP->mScrollTreeAndList;
}

void AutoCadProxy::setRotMode(int code) {
    RotModeState state;
    // Code 112 gives hover, lock horizon and mode 2; code 14 gives lock horizon and, through the
    // 4, mode 2 with hover.
    state.mIsHover = code / 100 >= 1;
    state.mIsLockHorizon = (code % 100) / 10 >= 1;
    state.mRotMode = code % 100 % 10;
    if (state.mRotMode == 4) {
        state.mRotMode = 2;
        state.mIsHover = true;
    }
    std::lock_guard<std::mutex> lock(mRotModeMutex);
    mRotModeState = state;
}

RotModeState AutoCadProxy::getRotMode() const {
    std::lock_guard<std::mutex> lock(mRotModeMutex);
    return mRotModeState;
}

std::string AutoCadProxy::getModeName(int idx) const {
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends:
    // -1 becomes 4294967295.
    if (static_cast<size_t>(static_cast<unsigned>(idx)) < mModes.size())
        return mModes[static_cast<size_t>(idx)];
    return "Unknown";
}

std::string AutoCadProxy::getCurrentModeName() const {
    std::lock_guard<std::mutex> lock(mModeNameMutex);
    return mCurrentModeName;
}

void AutoCadProxy::publishCurrentModeName() {
    // Built before the lock is taken, so a reader waits only for the move.
    std::string name = getModeName(mMode);
    std::lock_guard<std::mutex> lock(mModeNameMutex);
    mCurrentModeName = std::move(name);
}
