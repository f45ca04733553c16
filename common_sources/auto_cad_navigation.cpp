// The navigation timer and the cap steps of AutoCadProxy: each tick runs the
// pending keys and, while the cap is deflected, steps the view (or the
// selected objects) back to back for at most mMaxContMoveTime milliseconds.
#include <cstdlib>

#include "auto_cad_proxy.h"
#include "logging.h"
#include "util.h"
#include "zv_auto_cad.h"

namespace {

// At rest, a pending key or a new deflection is picked up at the next tick, so it can wait about
// 100 ms. The short period applies once a cap step has set mIsCapMoving.
constexpr UINT RESTING_PERIOD_MS = 100;
constexpr UINT MOVING_PERIOD_MS = 10;

// "tilemode" or "cvport" as an integer; 0 when unreadable.
int readIntVar(const ACHAR *name) {
    // Reads rint without looking at the type of the result, so pass only names of integer
    // variables. A failed read looks the same as a real 0.
    resbuf value{};
    if (acedGetVar(name, &value) != RTNORM)
        return 0;
    return value.resval.rint;
}

}  // namespace

void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD) {
    // A timer without a window carries no user data, so the proxy is found through the global
    // pointer. A null pointer ends the chain of ticks, as nothing arms the next one.
    AutoCadProxy *proxyP = gAutoCadProxyP;
    if (proxyP == nullptr)
        return;
    // Each timer fires once; the tick arms the next one.
    KillTimer(nullptr, proxyP->mTimerId);
    // No exception may leave a callback that the host's message loop has called.
    try {
        // Read again on every tick until its [Modes] named a mode.
        if (!proxyP->mIsMenuLoaded)
            proxyP->loadMenufile();
        // Runs after the menu file is read, so a key pending in this tick already finds its menu
        // items.
        proxyP->doTransform();
    } catch (...) {
        ZV_LOG(ERR, "Global", "TimerProc") << "Error TimerProc()" << LOG_END;
    }
    // Also after an exception: navigation goes on at the next tick.
    if (proxyP->mIsRunning)
        proxyP->armTimer();
}

void AutoCadProxy::armTimer() {
    // The period follows the state in which the tick left the cap, so the tick that handles the
    // release already arms the slow timer.
    mTimerPeriodMs = mIsCapMoving ? MOVING_PERIOD_MS : RESTING_PERIOD_MS;
    // Without a window, SetTimer ignores the id passed in and returns a new one. KillTimer needs
    // that id, so it is stored at each arming.
    mTimerId = SetTimer(nullptr, 0, mTimerPeriodMs, TimerProc);
}

bool AutoCadProxy::doTransform() {
    // mMaxContMoveTime must be above 0: at 0 the loop body does not run, and neither keys nor cap
    // are handled.
    const int32_t start = Util::getTimeMs();
    bool result = true;
    uint32_t elapsed = 0;
    while (elapsed < static_cast<uint32_t>(mMaxContMoveTime) && result) {
        // Measured before the step: the last step may begin just under the limit.
        elapsed = static_cast<uint32_t>(Util::getTimeMs() - start);
        // An exception from the cap step leaves result true, so the loop tries again until the
        // time is up.
        try {
            handleDeviceKeys();
            // With mUseInt3dIntrfce set, the cap is not handled here and the loop ends after one
            // pass over the keys.
            result = mUseInt3dIntrfce ? false : handleDeviceCap();
        } catch (...) {
            ZV_LOG(ERR, "AutoCadProxy", "doTransform") << "Error doTransform()" << LOG_END;
        }
    }
    return result;
}

bool AutoCadProxy::handleDeviceCap() {
    // Only the low 16 bits count, and the test below is strict: with a threshold of 10, a value of
    // 10 is rest and -11 is a deflection. Once one value passes, all six go into the step, the
    // small ones too.
    const int16_t threshold = static_cast<int16_t>(mOwnerP->mMinThreshold & 0xFFFF);
    const int mode = retrieveMode();
    // Copied once, so the test and the step work on the same numbers.
    const int16_t v[6] = {mOwnerP->mX, mOwnerP->mY, mOwnerP->mZ,
                          mOwnerP->mA, mOwnerP->mB, mOwnerP->mC};
    bool isDeflected = false;
    for (int16_t value : v)
        isDeflected = isDeflected || std::abs(static_cast<int>(value)) > threshold;
    if (!isDeflected) {
        handleCapIsReleased(mode);
        return false;
    }
    // Over a tree, list or wheel window the motion scrolls it instead.
    if (scrollTreeOrList(v[0], v[1], v[2]))
        return true;
    if (mode == 1)
        handleCapIsDeflectedIn2DMode(v[0], v[1], v[2]);
    else
        handleCapIsDeflectedIn3DMode(v[0], v[1], v[2], v[3], v[4], v[5]);
    // Set after the step, not before. During the first step the flag is still false, which makes
    // the 2D step lock the document and the selection queries really ask the host. Steps that
    // scrolled a window have returned above and do not set it.
    if (!mIsCapMoving) {
        mIsCapMoving = true;
        ZV_LOG(INF, "AutoCadProxy", "handleDeviceCap") << "Cap moving." << LOG_END;
    }
    return true;
}

int AutoCadProxy::retrieveMode() {
    const int tilemode = readIntVar(ACRX_T("tilemode"));
    const int cvport = readIntVar(ACRX_T("cvport"));
    // Tilemode 0 with cvport 1 is the paper sheet itself, mode 1. Tilemode 0 with cvport 2 is
    // model space seen through a layout viewport, mode 2, as is tilemode 1 with any cvport.
    mMode = (tilemode == 0 && cvport == 1) ? 1 : 2;
    publishCurrentModeName();
    return mMode;
}

bool AutoCadProxy::lockCurrentDocument() {
    // Later steps of one movement reuse the lock that the first one took; it is held until the
    // release or the destructor.
    if (mIsDocLocked)
        return true;
    AcApDocManager *managerP = acDocManagerPtr();
    AcApDocument *docP = managerP != nullptr ? managerP->curDocument() : nullptr;
    if (docP == nullptr)
        return false;
    if (managerP->lockDocument(docP, AcAp::kWrite, nullptr, nullptr, true) != Acad::eOk)
        return false;
    // The user may switch drawings before the release, so the unlock must go to this document and
    // not to the one current by then.
    mLockedDocP = docP;
    mIsDocLocked = true;
    return true;
}

void AutoCadProxy::unlockLockedDocument() {
    if (!mIsDocLocked)
        return;
    // Cleared before the host is called, so a second call cannot give the same lock back twice.
    mIsDocLocked = false;
    AcApDocument *docP = mLockedDocP;
    mLockedDocP = nullptr;
    AcApDocManager *managerP = acDocManagerPtr();
    if (managerP != nullptr && docP != nullptr)
        managerP->unlockDocument(docP);
}

void AutoCadProxy::handleCapIsDeflectedIn2DMode(int16_t x, int16_t y, int16_t z) {
    try {
        // A selection takes the motion instead of the view. With nothing selected the call returns
        // false and the view moves.
        if (mIsMoveSelObject && transformSelection2d(x, y))
            return;
        // pan2D and zoom2D open the viewport for write, which needs the document lock outside a
        // command. If it is refused the step still goes on, and both test whether the viewport
        // opened.
        if (!mIsCapMoving && lockCurrentDocument()) {
            ZV_LOG(TRC, "AutoCadProxy", "handleCapIsDeflectedIn2DMode")
                << "Document locked" << LOG_END;
        }
        // The base is the count that stands for one whole view height per step. With a base of
        // 1000, y = 100 moves the view centre down by a tenth of the view height, and z = 100
        // gives a zoom factor of 0.9.
        const double t = static_cast<double>(mTraSensBase);
        if (x != 0 || y != 0)
            pan2D(-x / t, -y / t);
        if (z != 0)
            zoom2D(-z / t);
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "handleCapIsDeflectedIn2DMode")
            << "Error handleCapIsDeflectedIn2DMode()" << LOG_END;
    }
}

namespace {

double clampUnit(double value) {
    // Rounding can push the dot product of two unit vectors slightly past 1; the clamp keeps the
    // share no larger than the value itself.
    return value < -1.0 ? -1.0 : (value > 1.0 ? 1.0 : value);
}

// The rotation value's share along the selected line's direction.
int16_t projected(const AcGeVector3d &direction, const AcGeVector3d &axis, int16_t value) {
    // Keeps the sign and cuts the fraction: a dot product of 0.5 and a value of 101 give 50.
    return static_cast<int16_t>(clampUnit(direction.dotProduct(axis)) * value);
}

}  // namespace

void AutoCadProxy::handleCapIsDeflectedIn3DMode(int16_t x, int16_t y, int16_t z, int16_t a,
                                                int16_t b, int16_t c) {
    // Shared by the two selection queries: the line's start after a line was
    // found, the selection's centre after a centre was found.
    static AcGeVector3d sSelDirection;
    // Static because, while the cap moves, the queries answer only found or not found and leave
    // these variables alone. Later steps use what the first step stored.
    static AcGePoint3d sSelPoint;
    try {
        AcGsView *viewP = nullptr;
        int viewportNumber = 0;
        retrieveViewParams(viewP, viewportNumber);
        if (viewP == nullptr) {
            ZV_LOG(ERR, "AutoCadProxy", "handleCapIsDeflectedIn3DMode")
                << "ViewP could not be retrieved!" << LOG_END;
            return;
        }
        AcGeVector3d xAxis(1.0, 0.0, 0.0);
        AcGeVector3d yAxis(0.0, 1.0, 0.0);
        AcGeVector3d zAxis(0.0, 0.0, 1.0);
        if (!calcScreenAxesRelativeToObject(viewP, xAxis, yAxis, zAxis))
            return;
        const bool persp = viewP->isPerspective();
        // One copy serves the whole step, since another thread may set a new mode meanwhile.
        const RotModeState rot = getRotMode();
        // The objects get the raw counts; the scaling is done by the factors in
        // transformSelection3d, not by the two bases.
        if (mIsMoveSelObject && transformSelection3d(x, y, z, a, b, c, xAxis, yAxis, zAxis,
                                                     rot.mIsHover, rot.mIsLockHorizon)) {
            viewP->update();
            return;
        }
        const double t = static_cast<double>(mTraSensBase);
        const double r = static_cast<double>(mRotSensBase);
        if (x != 0 || y != 0 || z != 0)
            moveXYZ(viewP, x / t, y / t, z / t, xAxis, yAxis, zAxis, rot.mRotMode, persp,
                    rot.mIsHover);
        if (a != 0 || b != 0 || c != 0) {
            // Chosen after moveXYZ, so target and position are those after the shift. The origin
            // remains when no case fits, for example in mode 1, or in mode 2 with a parallel view.
            AcGePoint3d center = AcGePoint3d::kOrigin;
            // A switch whose query finds nothing falls through to the next case.
            if (mOwnerP->mToggleRotationAxis && getSelObjectAxis(sSelDirection, sSelPoint)) {
                a = projected(sSelDirection, xAxis, a);
                b = projected(sSelDirection, yAxis, b);
                c = projected(sSelDirection, zAxis, c);
                // Overwritten only after the three projections, which still need the screen axes.
                // All three turns then go about the line and add up.
                xAxis = yAxis = zAxis = sSelDirection;
                center = sSelPoint;
            } else if (mOwnerP->mToggleRotationCenter && getSelObjectsCenter(nullptr, sSelPoint)) {
                center = sSelPoint;
            } else if (rot.mRotMode == 2 && persp) {
                center = viewP->position();
            } else if (rot.mRotMode == 0 || rot.mRotMode == 3) {
                center = viewP->target();
            }
            // Tested again because a projection may have made a value 0. Centre and axes stay
            // those found before the first turn.
            if (a != 0)
                rotate(viewP, a / r, 0, center, xAxis, rot.mRotMode, rot.mIsLockHorizon, persp);
            if (b != 0)
                rotate(viewP, -b / r, 1, center, yAxis, rot.mRotMode, rot.mIsLockHorizon, persp);
            if (c != 0)
                rotate(viewP, -c / r, 2, center, zAxis, rot.mRotMode, rot.mIsLockHorizon, persp);
        }
        viewP->update();
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "handleCapIsDeflectedIn3DMode")
            << "Error handleCapIsDeflectedIn3DMode()" << LOG_END;
    }
}

void AutoCadProxy::handleCapIsReleased(int mode) {
    // Called on every step at rest, so this test limits the work below to once per movement.
    if (!mIsCapMoving)
        return;
    try {
        if (mode == 1) {
            unlockLockedDocument();
            ZV_LOG(TRC, "AutoCadProxy", "handleCapIsReleased") << "Document unlocked" << LOG_END;
        } else {
            // The lock may stem from moving objects, or from a 2D step made before the user
            // changed to model space.
            unlockLockedDocument();
            AcGsView *viewP = nullptr;
            int viewportNumber = 0;
            retrieveViewParams(viewP, viewportNumber);
            if (viewP != nullptr) {
                if (viewP->isValid()) {
                    // The 3D steps changed only the graphics view; this carries its camera over to
                    // the viewport.
                    acgsSetViewParameters(viewportNumber, viewP, true, true, false);
                } else {
                    ZV_LOG(ERR, "AutoCadProxy", "handleCapIsReleased")
                        << "viewP not valid!" << LOG_END;
                }
            }
        }
    } catch (...) {
        ZV_LOG(ERR, "AutoCadProxy", "handleCapIsReleased")
            << "Error handleCapIsReleased()" << LOG_END;
    }
    // Also after an exception: a flag left set would keep the timer fast and the selection queries
    // on their old answers.
    mIsCapMoving = false;
    ZV_LOG(TRC, "AutoCadProxy", "handleCapIsReleased") << "Cap released." << LOG_END;
}
