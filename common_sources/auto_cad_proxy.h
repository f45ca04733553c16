// The half of the plug-in that acts inside the host, on its main thread. This
// file holds its data, the switches of the commands, the decoding of the
// device's move mode and the mode name reported to the daemon; the
// navigation timer and the view operations build on it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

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

private:
    mutable std::mutex mRotModeMutex;
    RotModeState mRotModeState;
    mutable std::mutex mModeNameMutex;
    std::string mCurrentModeName;
};

// The one instance; set by its constructor, read by the commands.
extern AutoCadProxy *gAutoCadProxyP;
