// The daemon's object of one connected device: its transport, wire protocol,
// parameter set, macro player, wheel-gesture state and its threads (reading,
// gesture, double press, and the start-up worker of device_life.h).
//
// Sources of the family:
//   device.cpp            construction, threads, lights, sleep, forwards
//   device_motion.cpp     message handling and motion processing
//   further files         keys and gestures, application change
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_answers.h"
#include "device_iface.h"
#include "device_life.h"
#include "dev_pars.h"
#include "ftd2xx.h"
#include "log_limit.h"
#include "message_classes.h"
#include "mutex.h"
#include "wheel_gesture.h"
#include "worker_thread.h"

class DevCom;
class DevProt;

// The daemon's copy of one node of the driver's device list.
class DevInfoNode {
public:
    DevInfoNode() = default;
    DevInfoNode &operator=(const FT_DEVICE_LIST_INFO_NODE &node);
    std::string toString(const std::string &prefix) const;

    uint32_t mFlags = 0;
    uint32_t mNodeType = 0;
    uint32_t mId = 0;
    uint32_t mLocId = 0;
    std::string mSerialNumber;
    std::string mDescription;
    FT_HANDLE mFtHandle = nullptr;
};

// Longest serial number, application name or mode text taken as one level of
// a device's settings path.
constexpr size_t MAX_SETTINGS_PATH_NAME_LEN = 64;

// Serial numbers come from devices, application names from daemon.ini, mode
// texts from clients: they become one level of a settings path only when they
// cannot name another folder (no separator, no "..", no drive colon, no
// control character) and are of a sensible length.
bool isSettingsPathName(const std::string &name);

// Milliseconds of the steady clock.
int64_t deviceSteadyMs();

// The LED that a request about a LED (GET_LED, SET_LED) or its answer
// (DTA_LED) names; AwaitedAnswer::NO_LED for any other message.
int ledNamedBy(const Message &msg);
// What an answer repeats of the request it answers (the value a setter
// set, as the device's answer carries it), in the form of
// DevProt::answerEcho; AwaitedAnswer::NO_VALUE for a message that repeats
// nothing.
int answerEchoOf(const Message &answer);

// Waits of the device object; tests shorten them.
struct DeviceTiming {
    int mInitDelayMs = 1000;  // after starting the threads, before the initialisation
    int mAnswerPollMs = 10;   // step of the reading thread's wait for its own answer
    // The clock of the spells that the protocol judges (the back-off of an
    // initialisation tried again, a spell of noise); tests step it by hand.
    int64_t (*mNowMs)() = &deviceSteadyMs;
};

class Device {
public:
    static DeviceTiming sTiming;

    Device(DaemonDevIface *daemon, int devIdx, const DevInfoNode &node);
    // The same with the daemon values the construction reads, taken once.
    Device(DaemonDevIface *daemon, int devIdx, const DevInfoNode &node,
           const std::shared_ptr<const DevDaemonValues> &values);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // --- threads (bodies run on mReadThread, mGstrThread and mDpThread) ---
    void readMessages();
    // One frame: waits for its first byte without the transport's lock, then
    // reads it under the lock; nullptr when nothing came.
    std::unique_ptr<Message> readNextMsg(int maxBytesInRxQueue);
    void detectGestures();
    void detectDoublePress();
    void stopReadingThread();
    // The same with a bound: the reading thread is asked to end and waited for
    // at most waitCount x waitStep; true when it has ended (and was joined).
    // False: it runs on (inside a message it handles), still joinable.
    bool stopReadingThreadWithin(int waitCount, std::chrono::milliseconds waitStep);
    void stopGstrDetectingThread();
    void stopDpDetectingThread();
    // Whether the reading thread is to go on, and whether it still runs.
    bool isToRead() const { return mReadThread.isToRun(); }
    bool isReading() const { return mReadThread.isRunning(); }
    // Whether the reading thread ended because the device's port was lost.
    bool isPortLost() const { return mIsPortLost.load(); }

    // --- the device's life (device_life.h) ---
    // The constructor opens the port and starts the threads; the start-up
    // worker then waits the second before the initialisation and initialises
    // the device, so that the constructor returns at once whatever the
    // device answers, and no other device waits for this one.
    DevLife life() const { return mLife.load(); }
    // Moves the life on by its table; an event that does not concern the
    // present state leaves it.
    void moveLife(DevLifeEvent event);
    // Whether the start-up worker runs: the device is not destroyed meanwhile.
    bool isStartingUp() const { return mStartUpThread.isRunning(); }
    // Asks the start-up worker to end: its waits end at once and it sends
    // nothing more. stopStartUp also waits for it to end.
    void askStartUpToStop();
    void stopStartUp();
    // Whether the calling thread is the start-up worker asked to end.
    bool isStartUpStopped() const;
    // Whether the device still waits for its version answer: its writes are
    // refused meanwhile. retryInitIfDue, called by the checking pass, asks
    // again now and then (a growing pause) without waiting, and hands the
    // rest of the initialisation to the start-up worker once the answer has
    // come.
    bool isInitPending() const;
    void retryInitIfDue();
    // Whether msg can go to the device now: its port is there, and the
    // protocol does not hold it back (an initialisation that waits for its
    // version answer, an update that runs).
    bool isReadyFor(const Message &msg) const;
    // Whether the device's protocol has a way for msg at all (a frame, a
    // line or an answer of its own); the device never answers one without.
    bool isSendable(const Message &msg) const;
    // The start-up worker's steps: the pause, the initialisation, and the
    // end of either start-up (first: the one of the construction).
    void runStartUp();
    bool pauseStartUp(int ms);
    void endStartUp(bool isFirst);

    // --- messages to the device ---
    // A client's request forwarded to the device: queued for the device's
    // request thread (device_answers.h), which writes it in its turn, one in
    // flight at a time, and sees that it is answered exactly once, to asker
    // alone. Busy: the queue is full and the request is never sent; Closed:
    // the device is gone (the caller answers it in both cases).
    // isAnswered: the daemon has answered it itself; it only goes on to the
    // device, and nothing of it reaches the asker.
    DeviceRequests::Taken submitRequest(const Message &request, const AnswerAsker &asker,
                                        bool isAnswered = false);
    // The device is gone: the request in flight and every queued one are
    // answered by the daemon, once; nothing is taken any more.
    void answerOwedRequests();
    // How long the answer to a forwarded request is awaited from its write:
    // the daemon's deviceTimeOut.
    int getAnswerTimeMs() const;
    // The body of the request thread, and its one step of writing a request.
    void runRequests(const WorkerThread &self);
    void sendRequest(DeviceRequests::Step &step);
    // Ends the request thread (the device is being destroyed).
    void stopRequestThread();
    int writeMsg(Message &msg);
    // timeoutMs < 0: the daemon's deviceTimeOut.
    bool writeMsgWaitForResponse(Message &msg, int responseType, bool isWaitForMyself,
                                 int timeoutMs = -1);

    // --- the list of message types read ---
    void clearLastReadMtList();
    bool isMtInLastReadMtList(int type);
    void appendToLastReadMtList(int type);
    // Waits until a message of this type has been read (and takes it from the
    // list), at most timeoutMs; false at the time-out or when the reading
    // thread stops. Woken by every append, so that an answer is seen at once.
    bool waitForMtInLastReadMtList(int type, int timeoutMs);
    void notifyMtListWaiters();
    // The daemon ends: a running update stops at its next step, and no wait
    // for an answer of the device lasts any longer (each gives up at once).
    void stopForDaemonEnd();
    void callDaemonsHandleMsgFromDevice(Message *msg);

    // --- lights, sleep, display ---
    void toggleLights(bool isWaitForMyself);
    void setSleepMode(bool isOn);
    std::string showDsplString(const std::string &fgAppl);

    // --- forwards to the protocol ---
    void setRedLeds(bool isOn, bool isWaitForMyself);
    void setRhMode(bool isOn, bool isWaitForMyself);
    void setStatusFields(int statusFields, bool isWaitForMyself);
    void setLang(int lang, bool isWaitForMyself);
    void setStdZero();
    void updateDisplay(bool isWaitForMyself);
    void displayDateAndTime();
    void startStopBlinking(int period);
    int updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent);

    // --- accessors ---
    int getFmwUpdtState();
    int getFmwUpdtTotal();
    int getFmwUpdtDone();
    // The serial number in the chip's EEPROM, read now (empty without a
    // transport). The serial number the device was found by stays its name.
    std::string retrSerialNumber();
    void setVersions(int device, int mainBoard, int dsplBoard, int ballBoard, int ramImg,
                     const std::string &text);
    void setDefaultPars();
    int getApplFuncNum();
    std::string getApplFunc(int idx);
    std::string toString();
    // The texts a client is told about the device, taken together: the
    // serial number it was found by and its description (the version text
    // once the device has told it).
    struct InfoTexts {
        std::string mSerialNumber;
        std::string mDescription;
    };
    InfoTexts getInfoTexts();

    // --- motion processing ---
    bool handleMsg(Message *msg, int32_t *lastFwdTime, Device *device);
    // Copies the parts of the set that one motion frame reads, as they were
    // at one moment. The reading thread takes them from a copy of its own,
    // taken again under the set's lock only after anyone accessed the set
    // since, so that a frame takes no lock for them; other threads copy
    // them under the lock.
    void copyMotionPars(ZvBasicSettings &bs, ZvAdvancedSettings &as);
    // The advanced part alone, taken the same way.
    ZvAdvancedSettings copyAdvancedPars();
    bool processStdData(MsgDtaStdData *msg);
    // The same on the settings of one moment, copied by the caller.
    bool processStdData(MsgDtaStdData *msg, const ZvBasicSettings &bs,
                        const ZvAdvancedSettings &as);
    // The pipeline alone, on given settings: the values of msg become the
    // processed ones (in mode 0), its indicator words and event are set;
    // true when all six processed values are 0.
    static bool processMotion(const ZvBasicSettings &bs, const ZvAdvancedSettings &as,
                              int capCharacteristic, int mode, MsgDtaStdData &msg);
    int16_t applyCapCharacteristic(float value, int32_t sens);
    static void setLmhBits(const int16_t values[6], const ZvAdvancedSettings &as, int32_t &traLmh,
                           int32_t &rotLmh);
    // The curve alone, for a given characteristic (1 to 6; others as 3).
    static int16_t applyCurve(int capCharacteristic, float value, int32_t sens);

    // --- keys, double presses, wheel gestures ---
    void handleKeyDataMessage(Message *msg, Device *device);
    bool checkOnShiftLevel(int32_t keyIdx, Device *device);
    bool compareGesture(const std::string &sequence);
    void triggerGestureFunction(const std::string &sequence);

    // --- application change and parameter sets ---
    void changeApplication(const std::string &fgApplId, const std::string &fgAppl,
                           const std::string &fgApplMode);
    bool checkForSuppAppl(const std::string &fgApplId, const std::string &fgAppl);
    void showLastCfgsList();
    // One entry of the list of last parameter files: key the application and
    // file the set came from, path the file to take for it.
    void setLastCfg(const std::string &key, const std::string &path);
    void sendDevParsToDevice(bool isWaitForMyself);
    bool saveSettings();
    bool resetSettings(bool isWaitForMyself);

    // Whether the calling thread is this device's reading thread.
    bool isReadingThread() const;

    // --- the parameter set, shared between threads ---
    // mDevPars is read by the reading thread for every frame and changed by
    // other threads (application change, client requests, resets). After
    // construction every access goes through these, under mDevParsMutex: a
    // short lock for one copy or one change, never held while talking to the
    // device, working on a file or calling out, so it is the innermost lock
    // of the device (the logger's aside) and any thread may take it whatever
    // else it holds.
    template <class Access> decltype(auto) withDevPars(Access &&access) {
        std::lock_guard<std::mutex> guard(mDevParsMutex);
        // Any access may change the set: it is marked changed, under the
        // lock, after the access (see copyMotionPars).
        const ChangeMark mark{mDevParsChanges};
        return access(mDevPars);
    }
    // A copy of the plain record, taken at one moment.
    ZvDevPars getDevParsRecord();
    // A working copy of the whole set (record, folder, file) to load into or
    // save from without the lock.
    std::unique_ptr<DevPars> copyDevPars();
    // The loaded record and file replace the set's in one step. The set's
    // folders are fixed at construction and read without the lock.
    void loadDevPars(const DevPars &loaded);
    std::string getSettingsPath();

    DaemonDevIface *mDaemonP;
    std::unique_ptr<DevMacroPlayer> mMacroHandler;
    int mIdx;
    // Its serial number never changes; its description does (setVersions on
    // the reading thread) and is read by other threads under mInfoMutex.
    DevInfoNode mInfoNode;
    std::mutex mInfoMutex;
    // Written by the reading thread, read by the protocol on client threads.
    std::atomic<int> mDevice{0};
    std::atomic<int> mMainBoard{0};
    std::atomic<int> mDsplBoard{0};
    std::atomic<int> mBallBoard{0};
    std::atomic<int> mRamImg{0};
    std::string mDevicesDirPath;
    std::string mOldSettingsPath;
    DevPars mDevPars;
    std::mutex mDevParsMutex;  // guards mDevPars, see withDevPars
    // Raised after every access to mDevPars, under mDevParsMutex.
    struct ChangeMark {
        std::atomic<uint64_t> &mChanges;
        ~ChangeMark() { mChanges.fetch_add(1, std::memory_order_release); }
    };
    std::atomic<uint64_t> mDevParsChanges{0};
    // The reading thread's copy of the motion values and the mark it was
    // taken at; read and written by the reading thread only.
    struct MotionCopy {
        uint64_t mChanges = ~uint64_t{0};
        ZvBasicSettings mBs;
        ZvAdvancedSettings mAs;
    } mReadersMotion;
    // The reading thread's copy, taken again if the set was accessed since.
    const MotionCopy &readersMotion();
    std::unique_ptr<DevCom> mDevComP;
    std::unique_ptr<DevProt> mDevProtP;
    WheelGesture mWheelGesture;
    std::vector<int> mKeyEventBitmasks;
    std::mutex mKeyEventMutex;  // guards mKeyEventBitmasks
    WorkerThread mGstrThread{"DeviceGesture"};
    WorkerThread mDpThread{"DeviceDoublePress"};
    Mutex mDpPtStopMutex;
    std::atomic<bool> mIsDpCycleDone{false};
    std::atomic<bool> mIsDpTimerRunning{false};
    int mShiftOffset = 17;
    WorkerThread mReadThread{"DeviceRead"};
    // The waits of the device's start-up and of the rest of an
    // initialisation whose answer came late.
    WorkerThread mStartUpThread{"DeviceStartUp"};
    // One stop of the reading thread at a time (a removal, a suspend, the
    // destructor); a bounded stop gives up waiting for it as for the thread.
    std::mutex mReadStopMutex;
    bool mIsZeroSent = false;
    bool mIsMousePosRetrieved = false;
    bool mWasSuppAppl = false;
    int mLastKeyBitmask = 0;
    // The types read, oldest first, one entry a type: few, so the room
    // taken at the start is kept and a frame's entry costs no allocation.
    std::vector<int> mLastReadMtList;
    Mutex mReadMutex;
    // Wakes the waiters for an answer: mMtListGen counts the appends.
    std::mutex mMtListSignalMutex;
    std::condition_variable mMtListSignal;
    uint64_t mMtListGen = 0;
    std::atomic<bool> mIsDaemonEnding{false};
    Mutex mChngApplMutex;
    bool mIsGen = false;
    std::atomic<bool> mIsPublic{false};
    std::atomic<bool> mAreLightsOff{false};
    int mStdDataCnt = 0;
    std::map<std::string, std::string> mLastCfgs;
    MsgDtaStdData mLastStdData;
    std::atomic<bool> mIsSleeping{false};
    std::atomic<int32_t> mLastActivityTime{0};
    std::atomic<bool> mIsInitialized{false};
    std::atomic<DevLife> mLife{DevLife::Found};
    // Set by the reading thread when it ends on a disconnection.
    std::atomic<bool> mIsPortLost{false};
    // Set by the reading thread as it ends, however it ends: no answer can
    // be read after it, so nobody waits for one.
    std::atomic<bool> mIsReadOver{false};
    // The clients' requests forwarded to the device: the one in flight and
    // those queued behind it, written by mRequestThread.
    DeviceRequests mRequests;
    WorkerThread mRequestThread{"DeviceRequests"};
    // The lines of requests the device left unanswered, at a limited rate.
    LogLimit mNoAnswerLines;
    // The requests and threads that hold the device (Daemon::getDevice); the
    // daemon destroys it only when none is left. Guarded by the daemon's
    // mDevSlotMutex.
    int mHolderNum = 0;
};
