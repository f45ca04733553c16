// The door of the plug-in's test build (acad_test_door.h), compiled into that
// build only: the product plug-in has no such export.
#include "acad_test_door.h"

#include "auto_cad_proxy.h"
#include "util.h"
#include "zv_auto_cad.h"

namespace {

// Captureless lambdas fill one constant table of plain function pointers, which a test gets from
// the exported function and calls directly. Apart from the time source, the entries work on the
// live plug-in objects, found anew through gAutoCadProxyP at each call. The table can therefore be
// fetched early, but those entries need the proxy, and the device ones its owner, to exist.
AutoCadProxy &proxy() {
    return *gAutoCadProxyP;
}

ZvAutoCad &owner() {
    return *gAutoCadProxyP->mOwnerP;
}

// The initialisers are positional and follow the field order of AcadTestDoor. Neighbours such as
// doTransform and handleDeviceCap share a type, so swapping them would still compile.
const AcadTestDoor DOOR = {
    [](int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c) {
        owner().mX = x;
        owner().mY = y;
        owner().mZ = z;
        owner().mA = a;
        owner().mB = b;
        owner().mC = c;
    },
    [](int32_t value) { owner().mMinThreshold = value; },
    [](int32_t (*nowMs)(), void (*sleepMs)(int32_t)) { Util::setTimeSource(nowMs, sleepMs); },
    [](int32_t ms) { proxy().mMaxContMoveTime = ms; },
    [](bool isOn) { proxy().mUseInt3dIntrfce = isOn; },
    [](bool isOn) { proxy().mIsMoveSelObject = isOn; },
    [](bool isCenterOn, bool isAxisOn) {
        owner().mToggleRotationCenter = isCenterOn;
        owner().mToggleRotationAxis = isAxisOn;
    },
    [](int code) { proxy().setRotMode(code); },
    [](int *rotMode, bool *isLockHorizon, bool *isHover) {
        const RotModeState state = proxy().getRotMode();
        *rotMode = state.mRotMode;
        *isLockHorizon = state.mIsLockHorizon;
        *isHover = state.mIsHover;
    },
    [] { TimerProc(nullptr, 0x0113, proxy().mTimerId, 0); },
    [] { return proxy().doTransform(); },
    [] { return proxy().handleDeviceCap(); },
    [] { return static_cast<unsigned>(proxy().mTimerPeriodMs); },
    [] { return proxy().mIsCapMoving; },
    [] { return proxy().mIsDocLocked; },
    [] { return proxy().mIsRunning.load(); },
    [] { return static_cast<int>(proxy().mMode); },
};

}  // namespace

// C linkage keeps the name unmangled, so a symbol lookup by ZV_ACAD_TEST_DOOR_SYMBOL finds it.
extern "C" __attribute__((visibility("default"))) const AcadTestDoor *zvAcadTestDoor() {
    return &DOOR;
}
