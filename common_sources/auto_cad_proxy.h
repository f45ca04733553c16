// The half of the plug-in that acts inside the host, on its main thread. This
// file holds its data, the switches of the commands, the decoding of the
// device's move mode and the mode name reported to the daemon. The timer and
// the cap steps are in auto_cad_navigation.cpp, the view and object
// operations in auto_cad_transform.cpp.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"
#include "zvplat/acad/acad.h"

class ZvAutoCad;

// The decoded move mode, published as one piece.
struct RotModeState {
    int32_t mRotMode = 0;
    bool mIsLockHorizon = false;
    bool mIsHover = false;
};

class AutoCadProxy {
public:
    explicit AutoCadProxy(ZvAutoCad *ownerP);
    ~AutoCadProxy();
    AutoCadProxy(const AutoCadProxy &) = delete;
    AutoCadProxy &operator=(const AutoCadProxy &) = delete;

    // Each inverts one setting of the owner and returns the new value.
    bool switchRotationCenter();
    bool switchRotationAxis();
    bool switchScrollMode();

    // Decodes the device's move-mode code (hundreds: hover, tens: lock
    // horizon, units: rotation mode, 4 meaning 2 with hover). Any thread.
    void setRotMode(int code);
    RotModeState getRotMode() const;

    // Entry idx of mModes, or "Unknown".
    std::string getModeName(int idx) const;
    // The name of the current mode as the main thread last published it.
    // Any thread.
    std::string getCurrentModeName() const;
    // Main thread: publishes the name of mMode for the reading thread.
    void publishCurrentModeName();

    // Keys, menu file and scrolling (auto_cad_proxy_keys.cpp), main thread.
    // Has the host load the menu exporter, which writes autocad.mnu.
    void StartDotNETPlugin();
    // Reads autocad.mnu; mIsMenuLoaded once [Modes] named a mode.
    void loadMenufile();
    // Runs the pending application function and standard view of the owner.
    void handleDeviceKeys();
    void execApplFunction(int index);
    void execSpecialApplFunction(int event);
    // True when the cap's motion went to the window under the cursor.
    bool scrollTreeOrList(int x, int y, int z);

    // ---- timer and cap steps (main thread) ----
    // The key and cap loop of one tick; true if the cap was still deflected.
    bool doTransform();
    // One cap step; true while the cap is deflected.
    bool handleDeviceCap();
    void handleCapIsDeflectedIn2DMode(int16_t x, int16_t y, int16_t z);
    void handleCapIsDeflectedIn3DMode(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b,
                                      int16_t c);
    void handleCapIsReleased(int mode);
    // 1 in paper space, else 2; also kept in mMode.
    int retrieveMode();
    // Arms the next tick: 10 ms while the cap moves, else 100 ms.
    void armTimer();

    // ---- view and object operations (main thread) ----
    void pan2D(double dx, double dy);
    void zoom2D(double d);
    int retrieveViewParams(AcGsView *&viewP, int &viewportNumber);
    bool calcScreenAxesRelativeToObject(AcGsView *viewP, AcGeVector3d &xAxis, AcGeVector3d &yAxis,
                                        AcGeVector3d &zAxis);
    void moveXYZ(AcGsView *viewP, double x, double y, double z, const AcGeVector3d &xAxis,
                 const AcGeVector3d &yAxis, const AcGeVector3d &zAxis, int rotMode, bool persp,
                 bool hover);
    void move3D(AcGsView *viewP, double amount, const AcGeVector3d &axis, bool hover, bool persp);
    void rotate(AcGsView *viewP, double angle, int axisIndex, const AcGePoint3d &center,
                AcGeVector3d &axis, int rotMode, bool lock, bool persp);
    bool getSelObjectAxis(AcGeVector3d &direction, AcGePoint3d &point);
    // set null: the current selection (answered from memory while the cap moves).
    bool getSelObjectsCenter(const Adesk::Int64 *set, AcGePoint3d &center);
    bool transformSelection2d(double x, double y);
    bool transformSelection3d(double x, double y, double z, double a, double b, double c,
                              const AcGeVector3d &xAxis, const AcGeVector3d &yAxis,
                              const AcGeVector3d &zAxis, bool hover, bool lock);

    ZvAutoCad *mOwnerP;
    int32_t mTraSensBase;
    int32_t mRotSensBase;
    int32_t mMaxContMoveTime;
    bool mUseInt3dIntrfce;
    int32_t mMode;
    bool mIsCapMoving;
    std::vector<std::string> mModes;
    std::vector<std::string> mMenuItems;
    std::atomic<bool> mIsRunning;
    bool mIsDocLocked;
    // Written by the reading side (the move mode), read by the main thread.
    std::atomic<bool> mIsAutoFit;
    bool mIsMoveSelObject;
    bool mIsMenuLoaded;
    UINT_PTR mTimerId;
    // The period of the timer armed last (100 or 10 ms).
    UINT mTimerPeriodMs;

private:
    // Takes the current document's write lock unless held; false when refused.
    bool lockCurrentDocument();
    // Gives back the lock to the document that was locked, if any.
    void unlockLockedDocument();

    // The document whose write lock the plug-in holds (while mIsDocLocked).
    AcApDocument *mLockedDocP;

    mutable std::mutex mRotModeMutex;
    RotModeState mRotModeState;
    mutable std::mutex mModeNameMutex;
    std::string mCurrentModeName;
};

// The one instance; set by its constructor, read by the commands.
extern AutoCadProxy *gAutoCadProxyP;

// One tick of the navigation timer (the host's timer callback).
void CALLBACK TimerProc(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD time);
