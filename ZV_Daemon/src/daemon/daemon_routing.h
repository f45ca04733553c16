// The routing of pushed messages to the clients: which client gets a message
// that the daemon sends unasked (motion, events, the device's own messages),
// and which settings-changed event follows a handled request. A device's
// answer to a client's request is none of these: it goes to the client that
// asked, and to no other (Daemon::sendAnswerToAsker).
//
// The rule itself is a pure function of the foreground state, the daemon.ini
// values and the client, so that it reads (and is checked) as one table of
// cases; Daemon::sendMsgToTransceivers (daemon_routing.cpp) applies it to
// every client slot under "remTrnscvMutex".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Settings;

// The application id of a socket client until it names itself.
inline constexpr const char *UNNAMED_TRNCV_ID = "unnamedTrncvr";
// The application id under which the foreground lookup sees the control
// panel; a client of that id is served as the control panel.
inline constexpr const char *controlPanelTitle = "Zelvane Panel";

// The daemon.ini values that the client side reads on many threads (routing
// on device threads, the window clients, the peer checks). A reload of
// daemon.ini replaces the object whole, so that no reader ever sees a text
// while it is being rewritten.
struct ClientValues {
    int mSendMode = 1;   // 0 all clients, 1 and 2 the foreground rule
    int mSendDelay = 0;  // ms of hold-back after a foreground change
    std::string mRemoteSoftware;
    bool mIsLegacyCom1 = true;
    bool mIsSingleComPerAppl = true;
    // The user's settings folder: the only folder a peer on another
    // computer may name for parameter files.
    std::string mSettingsDir;
    // What the registration of a legacy program's window reads: whether
    // [SUPP_APPLS] lists "Inventor" and "NX", the id of the one "xtop"
    // entry, and the NX plug-in's settings file in the applications folder.
    bool mIsInventorSuppAppl = false;
    bool mIsNxSuppAppl = false;
    std::string mXtopApplId;
    std::string mNxIniPath;

    static std::shared_ptr<const ClientValues> fromSettings(const Settings &settings);
};

// The foreground application as the routing sees it for one message.
struct RouteForeground {
    std::string_view mFgApplId;
    int mFgApplPid = 0;
    int mLastFgApplPid = 0;
};

// One client as the routing sees it.
struct RouteClient {
    std::string_view mApplId;
    int mPid = 0;
    bool mIsRemote = false;
    bool mIsExcluded = false;  // the requester that a settings change names
};

// Whether the message with event code event (NOTHING_CHANGED for plain motion
// and for messages that are not DTA_STD_DATA) goes to client. isToAll: the
// caller asked for every client, or sendMode is 0.
bool isRoutedTo(const RouteForeground &fg, const ClientValues &values, const RouteClient &client,
                int event, bool isToAll);

// The settings-changed event that follows a handled request of that type;
// NOTHING_CHANGED when none does.
int settingsEventOf(int type);

// Milliseconds of a clock that never goes back; the default clock of the
// hold-back after a foreground change.
int64_t steadyClockMs();
