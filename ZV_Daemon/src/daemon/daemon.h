// The daemon's central object: one per service run, a local of runDaemon.
//
// It owns the daemon settings, the window side (WinMsgHandler), the listening
// transport, the device slots and the client slots, and it runs the checking
// thread that keeps both lists and the foreground application current.
//
// Sources of the family:
//   daemon.cpp            construction, destruction, the interfaces that the
//                         transport and the devices call
//   daemon_checking.cpp   the checking thread and its pass
//   daemon_cmd_line.cpp   the one-shot client of a running daemon
//   daemon_clients.cpp    the client list
//   daemon_dispatch.cpp   the client requests (table: daemon_dispatch_table.h)
//   daemon_routing.cpp    pushed messages to the clients (daemon_routing.h)
//   daemon_handlers_axes.cpp, daemon_handlers_pars.cpp,
//   daemon_handlers_state.cpp, daemon_exec_cmd.cpp
//                         the request handlers of the dispatch table
//
// Threads that touch it: the main thread (construction, message loop,
// destruction), the checking thread, the accept thread, each client's reading
// thread and each device's reading thread. Values that several of them read
// are atomics, or snapshots replaced whole (device_iface.h).
//
// Who frees clients and devices: the checking thread only, and the
// destructor once that thread has ended.
//   - The accept thread and the main thread (legacy windows) only add
//     clients, into free slots under mRemTrnscvMutex.
//   - A client's reading thread, as its last act, hands its client to the
//     ending thread, which gives back the client's threads and socket at
//     once and then frees its slot; the checking thread destroys what is
//     left of it. So a slot never holds more than one client's threads.
//   - Any other thread that wants the clients checked (the legacy command
//     with the daemon's own window, a request that drops its client) asks
//     with requestClientCheck(); the checking thread runs the check at once.
//   - Devices are removed by the checking thread (the removals that devices
//     and clients ask for are taken at the end of its pass). A removed
//     device leaves its slot at once and is destroyed when no request or
//     thread holds it any more (daemon_devices.h); no removal waits for a
//     client.
// So a thread that copies client pointers under the lock and uses them
// after releasing it (the checking pass) is itself the checking thread,
// under which nothing is freed. A client removed while its reading thread
// is inside a request leaves its slot and is destroyed once that thread has
// ended; the checking thread never waits for it. A checking thread that cannot be
// stopped is left behind and the process ends without freeing anything.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon_admission.h"
#include "device_iface.h"
#include "log_limit.h"
#include "trncv_iface.h"
#include "daemon_devices.h"
#include "daemon_routing.h"
#include "message_types.h"
#include "mutex.h"
#include "settings.h"
#include "trncv_com.h"
#include "win_msg_handler.h"
#include "windows.h"
#include "worker_thread.h"

class Device;
class Transceiver;
class TrncvCom;

// mRemTrnscvMutex held for one scope (released also when a write throws).
using ListLock = std::lock_guard<Mutex>;

class Daemon : public DaemonIface, public DaemonDevIface {
public:
    // The version the daemon reports and logs.
    static constexpr const char *VERSION = "2.8.7";
    // Period of the checking thread in ms.
    static constexpr int CHECK_DELAY_MS = 200;
    // The stop of the checking thread waits at most this many steps of
    // STOP_STEP_MS for the thread to leave its loop before it says so.
    static constexpr int STOP_STEPS = 10;
    static constexpr int STOP_STEP_MS = 500;

    // The service: settings, windows, server transport and checking thread.
    // args: the program's arguments from argv[0] on.
    Daemon(HINSTANCE hInstance, const std::vector<std::string> &args);
    // The one-shot client of a running daemon: connects, sends the one message
    // that cmd asks for and disconnects, all inside the constructor.
    explicit Daemon(const std::string &cmd);
    ~Daemon() override;
    // After the one-shot constructor: whether a daemon took its message.
    bool isOneShotDelivered() const { return mIsOneShotDelivered; }

    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Opens the listening socket and starts the accept thread; a ComError
    // passes to the caller.
    void startAcceptingClients();

    // --- the checking thread ---
    // 0 when the thread runs, else the error of its creation.
    int createCheckingThread();
    // Asks the thread to leave its loop and waits for it at most STOP_STEPS x
    // STOP_STEP_MS; true when it ended (and was joined). False: the thread is
    // left running, and the caller must end the process without freeing
    // anything it reaches (the destructor does so).
    bool stopCheckingThread();
    // One pass of the loop: clients, devices, foreground, the pause, then the
    // device removals asked for.
    void runCheckingPass();
    // The pause between passes; an ask for a client check (requestClientCheck)
    // runs checkTransceivers at once and the pause goes on for the rest; a
    // device whose start-up ended (noteDeviceStartUpEnded) ends it.
    void pauseBetweenPasses();
    // Any thread: the checking thread checks the clients now (at once when
    // it pauses, else after its running pass).
    void requestClientCheck();
    // The checking thread's ProcessEnd: kept for the main thread, whose loop
    // is told to stop; without a main window the process ends here.
    void reportProcessEnd(int exitCode);
    // The main thread's loop; when the checking thread reported the end of
    // the process, throws it as ProcessEnd once the loop has ended, so both
    // threads end the daemon in one way.
    void runMainLoop();
    // The loop: one pass every mCheckDelay ms until stopped, or maxPasses
    // passes when maxPasses is positive. Runs on the calling thread.
    void checkDevicesAndTransceivers(int maxPasses);

    // --- the steps of one checking pass ---
    void checkTransceivers();
    // The desktop and bus folders taken up again when removed; throws
    // ProcessEnd (PRIVATE_FOLDER_LOST_EXIT_CODE) when one cannot be.
    void checkPrivateFolders();
    static constexpr int PRIVATE_FOLDER_LOST_EXIT_CODE = 1;
    void checkDevices();
    void checkForegroundWindow();
    void remDevice(int devIdx);

    // --- the foreground application (daemon_foreground.cpp) ---
    // The id of the exclusive application while one of its clients is
    // connected (pid: that client's); empty, outputs untouched, otherwise.
    std::string getExclApplId(const std::string &exclAppl, int &pid, bool &isGuiInFg,
                              std::string &exePath);
    // The foreground lookup with the daemon's own rules: Explorer and
    // unreadable processes held back, own windows ignored, the remote
    // software replaced by the remote client's application.
    std::string getModifiedApplId(int &pid, bool &isGuiInFg, std::string &exePath);
    // The two prompts of the legacy interface (Yes: switched on, or off,
    // for the running daemon and in daemon.ini). They wait for the user.
    void askForLegacyCom2(const std::string &applName);
    void warnProblematicAppl(const std::string &applName);
    // What a new foreground application needs asked: the request, then the
    // problem warning when the support is on by then.
    struct LegacyPrompt {
        std::string mApplName;
        bool mIsAsk = false;
        bool mIsWarn = false;
    };
    // Shows the prompts on the main thread; from any other thread they are
    // handed to it (one per application at a time) and the call returns.
    void promptLegacyCom2(const LegacyPrompt &prompt);
    // The main thread's side: shows the prompts handed over.
    void showPendingLegacyPrompts();
    void setLegacyCom2(bool isOn);
    // Appends the entries of the application's menu file to list.
    void loadMenuFile(const std::string &applName, ApplFuncList &list);
    // The foreground application's id as the checking thread holds it.
    std::string mFgApplId;
    // Passes for which an Explorer or unreadable window was held back.
    int explorerDelayCnt = 0;

    // --- DaemonIface: what the transport and the client endpoints call ---
    int getListenPort() const override;
    std::string getListenAddr() const override;
    bool isLegacyCom1() const override;
    // The peer's user is decided here, on the accept thread, before the
    // peer takes a slot: a local peer of another user, or one whose user
    // cannot be determined, is handed to the refusal desk (NOT_ADMITTED).
    int addFullMsgTransceiver(int sd, bool isRemote) override;
    // The client's reading thread as its last act: the client is handed to
    // the ending thread, which gives its threads and socket back and then
    // frees its slot.
    void onClientEnded(int idx) override;
    void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) override;

    // --- DaemonDevIface: what the devices call ---
    void handleMsgFromDevice(Message *msg, Device *device, bool isWaitForMyself) override;
    // A device's answer to a client's forwarded request goes to its asker
    // alone; one that no request awaits goes nowhere.
    void handleAnswerFromDevice(Message *msg, Device *device,
                                const std::optional<AnswerAsker> &asker) override;
    // An ASCII motion line goes to the clients as motion, and to the client
    // that asked for a sample once, whether the routing sends it there or not.
    void handleMotionFromDevice(Message *msg, Device *device,
                                const std::optional<AnswerAsker> &asker) override;
    // A late answer goes to nobody; a debug line says so.
    void handleLateAnswerFromDevice(Message *msg, Device *device,
                                    const AwaitedAnswer &request) override;
    void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) override;
    // The same, and the client that alsoTo names gets msg once in any case
    // (an answer that is motion too); null: none.
    void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded,
                               const AnswerAsker *alsoTo);
    // Writes msg to the client that asker names, when that client is still
    // there: false when it is not (it has gone, or another holds its slot).
    bool sendAnswerToAsker(Message *msg, const AnswerAsker &asker);
    void sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll,
                               Transceiver *excluded) override;
    // The name of the [SUPP_APPLS] entry whose id is applId; empty if none.
    std::string getApplName(const std::string &applId) override;
    int getFuncType(int keyIdx, Device *device) override;
    void retrieveMousePos() override;
    void resetMousePos() override;
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *device) override;
    std::shared_ptr<const DevDaemonValues> getDevValues() const override;
    [[gnu::hot]] int getCapCharacteristic() const override { return mCapCharacteristic.load(); }
    std::string getProgPath() const override;
    [[gnu::hot]] int getMode() const override { return mMode.load(); }
    std::shared_ptr<const FgApplInfo> getFgApplInfo() const override;
    std::shared_ptr<const ApplFuncNames> getApplFuncNames() const override;
    void setPendingRemovalDevIdx(int devIdx) override { mDevIdxToRemove = devIdx; }
    void setRemoveAllDevices(bool isToRemove) override { mIsToRemoveAllDevs = isToRemove; }
    // Ends the pause between passes, so that the device is published now.
    void noteDeviceStartUpEnded() override;
    void answerForGoneDevice(int devIdx, const std::vector<AwaitedAnswer> &requests,
                             int errCode) override;
    void answerUnsent(Device &device, const AwaitedAnswer &request, const Message &msg) override;
    bool isAskerHere(const AnswerAsker &asker) override;
    // A client's request to go to device in its turn (device_answers.h):
    // true when it is queued; otherwise the requester has been answered
    // already (the queue is full: ERR_CODE_DEVICE_BUSY; the device is gone:
    // WRONG_DEVICE_IDX). isAnswered: the daemon answers it itself, and
    // nothing more of it reaches the requester.
    bool submitToDevice(Device &device, Message &request, Transceiver *requester,
                        bool isAnswered = false);
    bool isUpdateDoneSent() const override { return mIsFmwUpdtDoneSeen.load(); }
    void setUpdateDoneSent(bool isSent) override { mIsFmwUpdtDoneSeen = isSent; }
    void showMainWindow(bool isShown) override;
    void setStatusText(const std::string &text) override;

    // Publishes the values of mSettings that other threads read (the device
    // values, the [SUPP_APPLS] list and the client values) as new snapshots;
    // after every change of mSettings.
    void publishSettings();

    // --- clients: the list, the requests, the routing ---
    // The slots of mTrncvPList are read and changed only under
    // mRemTrnscvMutex; a client is taken out of its slot under the lock and
    // destroyed after it has been released, on the checking thread (or by
    // the destructor), never on its own reading thread.

    // The lowest empty slot, or one appended; -1 when all MAX_CLIENT_SLOTS
    // are taken. The caller holds mRemTrnscvMutex.
    int getFreeTrncvIdx();
    // A legacy application's window as a client (main thread); the index of
    // the client that serves that window, new or already there; -1 when no
    // slot is free.
    int addWinMsgTransceiver(HWND comHdl, const std::string &applId, int pid);
    bool checkIfComHdlAlreadyThere(HWND comHdl);
    // Takes the client out of its slot and destroys it. The client is
    // named, never its slot: a client that has left its slot already is not
    // touched again, and nor is whoever holds that slot now. Called on the
    // client's own reading thread (by one of its requests) it only marks the
    // client, and the checking thread removes it after the request.
    void remTransceiver(Transceiver *trncv);
    // The checking thread removes the client on its next pass; from now on
    // it gets no pushed message and none of its requests is handled.
    void markTransceiverForRemoval(Transceiver *trncv);
    static bool isMarkedForRemoval(const Transceiver *trncv);
    // Sets a client's application id and process id (its SET_STATE), under
    // the list's lock, since the routing reads them on other threads.
    void setTrncvIdentity(Transceiver *trncv, const std::string &applId, int pid);
    // A local socket client whose socket does not belong to the daemon's
    // user by the kernel's account, or whose user is not known; such a
    // client is not served (error 9 for every request, nothing pushed).
    bool isOtherUsersClient(Transceiver *trncv) const;
    // How long a refused connection may take to send its first request, and
    // how long after its arrival it is answered at the earliest.
    static constexpr int REFUSED_READ_TIMEOUT_MS = 1000;
    static constexpr int REFUSED_ANSWER_DELAY_MS = 100;
    // The connections refused at accept: answered and closed by one thread.
    RefusedPeerDesk mRefusedPeers{refusalImage, REFUSED_READ_TIMEOUT_MS, REFUSED_ANSWER_DELAY_MS};
    // The lines that peers can repeat at will (log_limit.h): refusals at
    // accept, a full house, refused and unknown requests.
    // Each is counted per peer, so that one peer's flood hides no other's.
    struct PeerLines {
        PeerLogLimit mOtherUser;
        PeerLogLimit mUnknownUser;
        PeerLogLimit mGoneUser;
        PeerLogLimit mNoSlot;
        PeerLogLimit mRefusedRequest;
        PeerLogLimit mUnknownRequest;
    };
    PeerLines mPeerLines;
    // Answers of a device that no request awaits: a device can send them at
    // will, so their line is written at a limited rate.
    LogLimit mDroppedAnswerLines;
    // Requests refused because a device's queue was full.
    LogLimit mBusyLines;

    // The published device in slot devIdx, held until the hold is let go;
    // empty when there is none.
    DeviceHold getDevice(int devIdx);
    // The device in slot devIdx, published or not, held; empty when none.
    DeviceHold holdDeviceInSlot(int devIdx);
    // Every device of the list, held.
    std::vector<DeviceHold> holdDevices();
    // A test may pause a request here, between the look-up of its device
    // and its use (called with the device's index when one was found).
    std::atomic<void (*)(int devIdx)> mOnDeviceLookedUp{nullptr};
    // Reads daemon.ini again (client thread) and publishes its values.
    void reloadIniFile();
    // After a reload: the line that names a changed port or ipv4Addr, which
    // waits for the next start; empty when neither changed.
    std::string listenChangeLine() const;
    // Writes a reply to the requester only (through its framing).
    void writeReply(Transceiver *requester, Message &reply);
    // A fresh message of type with the request's device index, the
    // requester's index, errCode and an all-zero body of bodyLen bytes.
    void writeZeroReply(Message *request, Transceiver *requester, int type, int bodyLen,
                        int errCode);
    // The same with the error reply of the request's dispatch row; nothing
    // for a type without one.
    void writeZeroReplyOfRow(Message *request, Transceiver *requester, int errCode);

    // The settings-changed event of a handled request of that type, to
    // every client (isSendToAll) but the foreground rule's exclusion.
    void sendEvtToTransceivers(MsgType type, int fromDevIdx, bool isSendToAll,
                               Transceiver *excluded);
    std::shared_ptr<const ClientValues> getClientValues() const { return mClientValues.get(); }
    // The foreground tracking calls it when a change of the foreground
    // application has been processed: the hold-back of sendDelay starts.
    void markFgApplChanged() { mFgApplChangeTime = mMonoClock.load()(); }

    // The clock of the hold-back (ms, never going back); tests put in their own.
    using MonoClock = int64_t (*)();
    std::atomic<MonoClock> mMonoClock{steadyClockMs};
    // The daemon's own uid: local clients of another uid are refused.
    std::atomic<int> mOwnUid{-1};
    // A new client asks the foreground tracking to report the foreground
    // application again on its next pass.
    std::atomic<bool> mIsFgRecheckForced{false};

    // --- devices: the list, their messages, the mouse pointer ---
    // The device slots have this size from the start: no more devices are
    // ever created, so that lookups on other threads never see the vector
    // move.
    static constexpr int MAX_DEV_SLOTS = 16;
    // The steps of checkDevices (daemon_devices.cpp).
    void addDevices(const std::vector<std::string> &serNos);
    void remDevices(const std::vector<std::string> &serNos);
    void remDevices();
    // Removes the devices whose port was lost (their reading thread ended on
    // the disconnection), so that a later pass finds them again when they are
    // back; true when it removed any.
    bool remLostDevices();
    void removeDevicesBySignal();
    void checkForSpecialDevices();
    void showDateAndTimeOnDevices();
    void powerSuspendDevices();
    // Makes public the devices whose start-up has ended; true when the
    // number of public devices changed.
    bool publishDevices();
    void logDeviceCounts();
    int countDevices() const;
    // The pause after removing all devices; tests shorten it.
    int mRemoveAllPauseMs = 1000;
    // One suspend of all devices at a time (main thread, or a client's).
    std::mutex mDevWalkMutex;
    // Guards the slots of mDevPList against the checking thread, which alone
    // changes them, and the holder counts of the devices (Device::mHolderNum).
    std::mutex mDevSlotMutex;
    // Devices taken out of their slots and not yet destroyed: still held, or
    // their reading thread still busy. Checking thread only.
    std::vector<Device *> mRemovedDevs;
    // Destroys the removed devices that nothing holds any more (checking
    // thread, once per pass and after each removal).
    void destroyRemovedDevices();

    // The messages of the devices (daemon_dev_msgs.cpp).
    void handleDevMsgDtaKeyData(Message *msg, Device *device, bool isWaitForMyself);
    void handleDevMsgWheel(Message *msg, Device *device);
    void handleDevMsgSettingStep(Message *msg, Device *device);
    void handleDevMsgDtaError(Message *msg, Device *device);
    void handleDevMsgTriggerFunc(Message *msg, Device *device);
    // The TRIGGER_FUNC request of a client.
    void handleTrncvMsgTriggerFunc(Message *msg, Transceiver *requester);

    // --- the request handlers (daemon_handlers_*.cpp) ---
    // Each runs on the requester's reading thread under its request lock and
    // answers the requester; the dispatcher has checked the device where its
    // row asks for one.

    // Axes and sensitivities of the device's set (daemon_handlers_axes.cpp);
    // axis: 0 X (or A), 1 Y (or B), 2 Z (or C), 3 all three.
    void handleTrncvMsgGetXyzTra(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzTra(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetXyzRot(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzRot(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetXyzTraRev(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzTraRev(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetXyzRotRev(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzRotRev(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetXyzTraSens(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzTraSens(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetXyzRotSens(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgSetXyzRotSens(Message *msg, Transceiver *requester, int axis);
    void handleTrncvMsgGetSetDom(Message *msg, Transceiver *requester, bool isSet);
    void handleTrncvMsgGetNullRad(Message *msg, Transceiver *requester);
    void handleTrncvMsgGetSens(Message *msg, Transceiver *requester);

    // Parameter sets, their files and the daemon's parameters
    // (daemon_handlers_pars.cpp).
    void handleTrncvMsgGetSetDevPars(Message *msg, Transceiver *requester, bool isSet);
    void handleTrncvMsgGetSetBsDevPars(Message *msg, Transceiver *requester, bool isSet);
    void handleTrncvMsgGetSetAsDevPars(Message *msg, Transceiver *requester, bool isSet);
    void handleTrncvMsgGetSetAdvSens(Message *msg, Transceiver *requester, bool isSet);
    void handleTrncvMsgGetDefDevPars(Message *msg, Transceiver *requester);
    void handleTrncvMsgSetDefDevPars(Message *msg, Transceiver *requester);
    void handleTrncvMsgLoadDevPars(Message *msg, Transceiver *requester);
    void handleTrncvMsgSaveDevPars(Message *msg, Transceiver *requester);
    void handleTrncvMsgGetCfgFileName(Message *msg, Transceiver *requester);
    void handleTrncvMsgGetFmwUpdtState(Message *msg, Transceiver *requester);
    void handleTrncvMsgGetDaemonPar(Message *msg, Transceiver *requester);
    void handleTrncvMsgSetDaemonPar(Message *msg, Transceiver *requester);

    // Naming, mode, device information, keys and removal
    // (daemon_handlers_state.cpp).
    void handleTrncvMsgSetState(Message *msg, Transceiver *requester);
    void handleTrncvMsgSetMode(Message *msg, Transceiver *requester);
    void handleTrncvMsgGetDevNum(Transceiver *requester);
    void handleTrncvMsgGetDevInfo(Message *msg, Transceiver *requester);
    // Also played by the macro player's device keys, without a requester.
    void handleTrncvMsgPressRelKey(Message *msg, Transceiver *requester, bool isPress);
    void handleTrncvMsgRemoveDevice(Message *msg, Transceiver *requester);
    void handleTrncvMsgDtaOk(Message *msg, Transceiver *requester);
    // EXEC_CMD: the daemon's own commands (daemon_exec_cmd.cpp). Each
    // command gives an mErrCode value; '3' to '6' answer DTA_ERROR with it
    // first, and every command ends with the DTA_OK reply.
    void handleTrncvMsgExecCmd(Message *msg, Transceiver *requester);
    int handleCmdUpdateFirmwareOrRam(Message *msg, bool isSilent);
    int handleCmdBlinkLeds(Message *msg, Transceiver *requester);
    int handleCmdInjectString(Message *msg, Transceiver *requester);
    int handleCmdSleep(Message *msg, Transceiver *requester);
    int handleCmdResume(Message *msg, Transceiver *requester);
    // "state;user": returns the user and cuts the text to the state; "" and
    // the text as it is without a ';'.
    static std::string splitStateAndUsername(std::string &stateAndUser);
    // "appl;pid": returns the pid and cuts the text to the application; 0
    // and the text as it is without a ';'.
    static int splitApplAndPid(std::string &applAndPid);
    // The devices that clients asked to remove, taken out by the checking
    // thread (outside any request lock).
    void removeRequestedDevices();
    std::array<std::atomic<bool>, MAX_DEV_SLOTS> mIsDevToRemove{};

    // The mouse pointer driven by the cap (daemon_dev_msgs_mouse.cpp).
    void handleDevMsgDtaStdData(MsgDtaStdData *msg, Device *device,
                                const AnswerAsker *alsoTo = nullptr);
    void emulateMouse(MsgDtaStdData *msg, const int32_t dirs[6], bool isAbs, bool isToRestore);
    static void moveMouseAbs(const int16_t vals[6], const int32_t dirs[6]);
    void moveMouseRel(const int16_t vals[6], const int32_t dirs[6], bool isToRestore);
    // The pointer position saved at the start of a cap movement, one pair
    // written and read together.
    struct MousePos {
        int mX = 0;
        int mY = 0;
    };
    MousePos getLastMousePos() const;
    mutable std::mutex mMousePosMutex;  // guards mLastMouseX and mLastMouseY

    // --- members, in the order in which they are built ---
    std::string mVersion;
    std::vector<std::string> mArgv;
    bool mIsOneShotDelivered = false;
    std::string mUnknownApplId;
    std::string mDaemonDir;
    int mCheckDelay = 0;
    // The foreground application: its id, its name (DTA_FG_APPL name), its
    // state text, whether it is supported and the functions of its menu file
    // (with their names as the devices read them), replaced together.
    DaemonSnapshot<FgApplInfo> mFgApplInfo;
    std::string mRemoteFgApplId;
    std::atomic<int> mRemoteFgApplPid{0};
    std::atomic<bool> mIsRmtSftwInFg{false};
    std::atomic<int> mFgApplPid{0};
    std::atomic<int> mLastFgApplPid{0};
    // The port of the folder's daemon, held from once the folder's lock is
    // taken, before the settings (and an upgrade) look at the folder, until
    // the transport listens on it.
    HeldPort mHeldPort;
    Settings mSettings;
    // Device slots, indexed by device index; a removed device leaves null.
    std::vector<Device *> mDevPList;
    // Client slots, indexed by client index, guarded by mRemTrnscvMutex; a
    // removed client leaves null, which a new client reuses.
    std::vector<Transceiver *> mTrncvPList;
    std::unique_ptr<TrncvCom> mTrncvComP;
    // Where the service takes its clients, from daemon.ini at the start; a
    // reload does not move it.
    int mListenPort = 0;
    std::string mListenAddr;
    int mComType = 0;
    std::atomic<int> mDevNum{0};
    std::atomic<int> mPublishedDevNum{0};
    // Run flag of the checking loop, and whether the loop runs.
    std::atomic<bool> mIsToCheck{false};
    std::atomic<bool> mIsChecking{false};
    std::atomic<bool> mIsFgApplChanging{false};
    std::atomic<bool> mIsLcdDevThere{false};
    Mutex mRemTrnscvMutex;
    // Device index whose removal a device asked for, -1 none.
    std::atomic<int> mDevIdxToRemove{-1};
    WorkerThread mCheckingThread{"checking"};
    WinMsgHandler mWinMsgHandler;
    int mLastMouseX = 0;
    int mLastMouseY = 0;
    std::atomic<int> mMode{0};
    std::atomic<bool> mIsFmwUpdtDoneSeen{false};
    std::atomic<bool> mIsToRemoveAllDevs{false};
    // When the last foreground change was processed, by mMonoClock.
    std::atomic<int64_t> mFgApplChangeTime{0};
    std::string mUserName;

    // The wait between two checking passes: up to ms milliseconds, cut short
    // by stopCheckingThread. Tests put in their own to follow the passes.
    std::function<void(int ms)> mCheckPause;

private:
    friend class DeviceHold;
    void releaseDevice(Device *device);
    void pauseChecking(int ms);
    void deleteTransceivers();
    void deleteDevices();
    // Every device stops its update and its waits for answers: the daemon ends.
    void stopDevicesForEnd();

    DaemonSnapshot<DevDaemonValues> mDevValues;
    // mDevValues' cap characteristic, set with it.
    std::atomic<int> mCapCharacteristic{DevDaemonValues{}.mCapCharacteristik};
    DaemonSnapshot<std::vector<SuppAppl>> mSuppAppls{
        std::make_shared<const std::vector<SuppAppl>>()};
    DaemonSnapshot<ClientValues> mClientValues;
    // One reload of daemon.ini at a time.
    std::mutex mReloadMutex;
    // Clients whose reading thread has ended and left its slot, to be
    // destroyed by the checking thread; guarded by mRemTrnscvMutex.
    std::vector<Transceiver *> mEndedTrncvs;
    // Clients removed while their reading thread was still inside a request
    // (a box, a long update): their connection is ended, and the checking
    // thread destroys them once the thread has ended; guarded by
    // mRemTrnscvMutex.
    std::vector<Transceiver *> mLeavingTrncvs;
    void destroyEndedTransceivers();
    // The ending thread: gives back the threads and the socket of each
    // client whose reading thread has ended, then frees its slot and hands
    // it to the checking thread. Started with the first socket client.
    void runEndingThread(const WorkerThread &self);
    void stopEndingThread();
    WorkerThread mEndingThread{"ending"};
    std::mutex mEndingMutex;
    std::condition_variable mEndingCv;
    // Clients handed to the ending thread; guarded by mEndingMutex.
    std::vector<Transceiver *> mEndingTrncvs;
    // Slots whose client is with the ending thread: not free yet, and no
    // other thread removes that client.
    std::array<std::atomic<bool>, MAX_CLIENT_SLOTS> mIsTrncvEnding{};
    // Told (with mRemTrnscvMutex) when the ending thread has freed slots; a
    // new connection that finds every slot taken, some by ended clients,
    // waits for it at most SLOT_WAIT_MS.
    std::condition_variable_any mSlotFreedCv;
    static constexpr int SLOT_WAIT_MS = 1000;
    // Peers on other computers together hold at most this many slots: the
    // others are kept for the clients of this machine, however many peers
    // the network sends. A peer beyond it is closed at once, as one that
    // finds every slot taken.
    static constexpr int MAX_REMOTE_SLOTS = MAX_CLIENT_SLOTS / 2;
    // The slots that peers on other computers hold; under mRemTrnscvMutex.
    int countRemoteClients() const;
    // The lines of a refused local peer and of a full house, limited.
    void logRefusedPeer(int sd, int peerUid);
    void logNoFreeSlot(int sd, bool isRemote);
    // A client check asked for by another thread.
    std::atomic<bool> mIsClientCheckAsked{false};
    // A device's start-up ended since the last pass began.
    std::atomic<bool> mIsDevCheckAsked{false};
    // The end of the process that the checking thread reported.
    std::atomic<bool> mIsProcessEndReported{false};
    std::atomic<int> mProcessEndCode{0};

    // The legacy prompts handed to the main thread; the first is shown or
    // being shown.
    void showLegacyPrompt(const LegacyPrompt &prompt);
    std::mutex mPromptMutex;
    std::vector<LegacyPrompt> mPendingPrompts;
    // The steps of a change of the foreground application.
    void changeFgAppl(const std::string &id, int pid, const std::string &exePath);
    void publishFgAppl(const FgApplInfo &info, int pid, bool isSuppAppl,
                       std::shared_ptr<ApplFuncList> funcs);
    void startPlugin(const SuppAppl &appl, const std::string &exePath);

    // Wakes the pause between passes when the loop is to end.
    std::mutex mPauseMutex;
    std::condition_variable mPauseCv;
};

// The entry of the checking thread: runs the checking loop of the daemon
// without a limit of passes.
void *checkForDevsAndTrncvs(void *daemon);
