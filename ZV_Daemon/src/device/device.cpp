// The device object: construction with the choice of transport and protocol,
// the reading thread, stopping the threads, the list of message types read,
// lights, sleep mode, the display string and the forwards to the protocol.
#include "device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>

#include "dev_com.h"
#include "dev_prot.h"
#include "dev_sm_prot.h"
#include "exceptions.h"
#include "log_limit.h"
#include "message_factory.h"
#include "logging.h"
#include "saturate.h"
#include "settings.h"
#include "util.h"

DeviceTiming Device::sTiming;

bool isSettingsPathName(const std::string &name) {
    return Util::isSafeName(name, MAX_SETTINGS_PATH_NAME_LEN,
                            Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON);
}

namespace {

// The serial number comes from the device itself; an unsafe one keeps the
// device usable under a harmless folder name.
std::string toSerialNumberDir(const std::string &serNo) {
    if (isSettingsPathName(serNo)) {
        return serNo;
    }
    std::string dir;
    for (unsigned char c : serNo.substr(0, MAX_SETTINGS_PATH_NAME_LEN)) {
        dir += (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '.') ? '_' : c;
    }
    return dir.empty() ? "_" : dir;
}

std::string makeDevicesDirPath(const DevDaemonValues &values) {
    return Util::joinPath(Util::joinPath(Util::getUserProfileDir(), values.mSettingsDirName),
                          values.mDevicesDirName);
}

// The parameter set of the foreground application; a name that cannot be a
// file name falls back to the folder's common set.
std::string makeCfgFileName(const std::string &fgAppl) {
    return isSettingsPathName(fgAppl) ? fgAppl + ".cfg" : std::string();
}

std::string mutexName(const char *prefix, int idx) {
    return std::string(prefix) + std::to_string(idx);
}

}  // namespace

// ---------------------------------------------------------------------------
// DevDaemonValues

std::shared_ptr<const DevDaemonValues> DevDaemonValues::fromSettings(const Settings &settings) {
    auto values = std::make_shared<DevDaemonValues>();
    values->mDeviceTimeOut = effectiveDeviceTimeOut(settings.mDeviceTimeOut);
    values->mBaud = settings.mBaud;
    values->mBlinkPeriod = settings.mBlinkPeriod;
    values->mWheelAccelerator = settings.mWheelAccelerator;
    values->mMaxBytesInRxQueue = settings.mMaxBytesInRxQueue;
    values->mTimeBeforeSleeping = settings.mTimeBeforeSleeping;
    values->mCapCharacteristik = settings.mCapCharacteristik;
    values->mIsCfgAutoChange = settings.mIsCfgAutoChange;
    values->mIsLastCfgToRem = settings.mIsLastCfgToRem;
    values->mExclusiveDevice = settings.mExclusiveDevice;
    values->mThinnerPlateSerNos = settings.mThinnerPlateSerNos;
    values->mRadioModuleSerNos = settings.mRadioModuleSerNos;
    values->mQ40ModuleSerNos = settings.mQ40ModuleSerNos;
    for (const SuppAppl &appl : settings.mSuppApplsList) {
        values->mSuppApplIds.push_back(appl.mId);
    }
    values->mSettingsDirName = settings.mSettingsDirName;
    values->mDevicesDirName = settings.mDevicesDirName;
    return values;
}

bool DevDaemonValues::isSuppApplId(const std::string &id) const {
    return Util::contains(mSuppApplIds, id);
}

bool DevDaemonValues::isSpecialSerNo(const std::string &serNo) const {
    return Util::contains(mThinnerPlateSerNos, serNo) ||
           Util::contains(mRadioModuleSerNos, serNo) || Util::contains(mQ40ModuleSerNos, serNo);
}

// ---------------------------------------------------------------------------
// DevInfoNode

DevInfoNode &DevInfoNode::operator=(const FT_DEVICE_LIST_INFO_NODE &node) {
    mFlags = node.Flags;
    mNodeType = node.Type;
    mId = node.ID;
    mLocId = node.LocId;
    mSerialNumber.assign(node.SerialNumber, strnlen(node.SerialNumber, sizeof(node.SerialNumber)));
    mDescription.assign(node.Description, strnlen(node.Description, sizeof(node.Description)));
    mFtHandle = node.ftHandle;
    return *this;
}

std::string DevInfoNode::toString(const std::string &prefix) const {
    return prefix + "            ID: " + std::to_string(mId) + "\n" + prefix +
           "          type: " + std::to_string(mNodeType) + "\n" + prefix +
           "        handle: " + Util::toString(static_cast<const void *>(mFtHandle)) + "\n" +
           prefix + "       loc. ID: " + std::to_string(mLocId) + "\n" + prefix +
           "         flags: " + std::to_string(mFlags) + "\n" + prefix +
           " serial number: " + mSerialNumber + "\n" + prefix + "   description: " + mDescription;
}

// ---------------------------------------------------------------------------
// Construction and destruction

Device::Device(DaemonDevIface *daemon, int devIdx, const DevInfoNode &node)
    : Device(daemon, devIdx, node, daemon->getDevValues()) {}

Device::Device(DaemonDevIface *daemon, int devIdx, const DevInfoNode &node,
               const std::shared_ptr<const DevDaemonValues> &values)
    : mDaemonP(daemon), mMacroHandler(daemon->createMacroHandler(this)), mIdx(devIdx),
      mInfoNode(node), mDevicesDirPath(makeDevicesDirPath(*values)),
      mDevPars(Util::getDir(daemon->getProgPath()), mDevicesDirPath,
               toSerialNumberDir(node.mSerialNumber),
               makeCfgFileName(daemon->getFgApplInfo()->mName), devIdx),
      mDpPtStopMutex(mutexName("DeviceDpPtStop_", devIdx).c_str()),
      mReadMutex(mutexName("DeviceRead_", devIdx).c_str()),
      mChngApplMutex(mutexName("DeviceChngAppl_", devIdx).c_str()),
      mLastStdData(-1, NO_TRN_IDX, 0) {
    mLastActivityTime = Util::getTimeMs();
    mLastReadMtList.reserve(64);
    const int maxBytes = values->mMaxBytesInRxQueue;
    const std::string &serNo = mInfoNode.mSerialNumber;
    const bool isSpecial = values->isSpecialSerNo(serNo);
    const bool isGen = (!serNo.empty() && serNo[0] == 'G') || mDaemonP->getMode() == 2;

    ZV_LOG(CRT, "Device", "Device")
        << "Constructing ... mInfoNode.mDescription: " << mInfoNode.mDescription
        << ", isGen: " << (isGen ? 1 : 0) << LOG_END;

    if (mInfoNode.mId != 0) {
        mDevComP = std::make_unique<DevFtdiUsbCom>(mIdx, serNo, maxBytes);
    } else {
        mDevComP = std::make_unique<DevSerCom>(mIdx, "dummy", maxBytes);
    }
    try {
        mDevComP->open();
        if (isSpecial) {
            mDevComP->initCom(9600, 1500, 1500);
        } else {
            mDevComP->initCom(38400, 50, 0);
        }
    } catch (const ComError &) {
        // The device is not created: its transport must not stay open.
        try {
            mDevComP->close();
        } catch (const ComError &) {
        }
        throw;
    }
    if (isSpecial) {
        mDevProtP = std::make_unique<DevSmProt>(this, mDevComP.get());
        mIsGen = false;
    } else {
        if (isGen) {
            mDevProtP = std::make_unique<DevGenProt>(this, mDevComP.get());
        } else {
            mDevProtP = std::make_unique<DevZvProt>(this, mDevComP.get());
        }
        mIsGen = true;
    }

    // Each helper raises its run flag before its thread exists, so a stop
    // right after construction waits for the thread and is never undone by it.
    if (!mGstrThread.start([this](const WorkerThread &) { detectGestures(); })) {
        ZV_LOG(ERR, "Device", "Device") << "Error creating gesture detecting thread!" << LOG_END;
    }
    if (!mReadThread.start([this](const WorkerThread &) { readMessages(); })) {
        ZV_LOG(ERR, "Device", "Device") << "Error creating reading thread!" << LOG_END;
    }
    if (!mRequestThread.start([this](const WorkerThread &self) { runRequests(self); })) {
        ZV_LOG(ERR, "Device", "Device") << "Error creating request thread!" << LOG_END;
    }
    if (!mDpThread.start([this](const WorkerThread &) { detectDoublePress(); })) {
        ZV_LOG(ERR, "Device", "Device")
            << "Error creating doublepress detecting thread!" << LOG_END;
    }

    moveLife(DevLifeEvent::PortOpened);
    // The waits of the start-up are the device's own: the caller (the
    // checking pass) goes on at once.
    if (!mStartUpThread.start([this](const WorkerThread &) { runStartUp(); })) {
        ZV_LOG(ERR, "Device", "Device") << "Error creating start-up thread!" << LOG_END;
        runStartUp();
    }
}

void Device::runStartUp() {
    if (!pauseStartUp(sTiming.mInitDelayMs)) {
        return;
    }
    moveLife(DevLifeEvent::PauseOver);
    mDevProtP->initDevice();
    endStartUp(true);
}

bool Device::pauseStartUp(int ms) {
    if (!mStartUpThread.isCurrentThread()) {
        Util::sleepMs(ms);
        return true;
    }
    std::unique_lock<std::mutex> lock(mMtListSignalMutex);
    return !mMtListSignal.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                   [this] { return !mStartUpThread.isToRun(); });
}

void Device::endStartUp(bool isFirst) {
    if (isStartUpStopped()) {
        return;
    }
    if (isInitPending()) {
        moveLife(DevLifeEvent::VersionMissing);
    } else {
        // The byte protocols have told the answer themselves; the ASCII
        // protocol asks for no version.
        moveLife(DevLifeEvent::VersionAnswered);
        moveLife(DevLifeEvent::InitDone);
    }
    mIsInitialized = true;
    if (isFirst) {
        ZV_LOG(CRT, "Device", "Device") << "Constructed." << LOG_END;
    }
    mDaemonP->noteDeviceStartUpEnded();
}

void Device::moveLife(DevLifeEvent event) {
    DevLife from = mLife.load();
    while (!mLife.compare_exchange_weak(from, nextDevLife(from, event))) {
    }
}

void Device::askStartUpToStop() {
    mStartUpThread.requestStop();
    notifyMtListWaiters();
}

void Device::stopStartUp() {
    mStartUpThread.stop([this] { notifyMtListWaiters(); });
}

bool Device::isStartUpStopped() const {
    return mStartUpThread.isCurrentThread() && !mStartUpThread.isToRun();
}

Device::~Device() {
    ZV_LOG(CRT, "Device", "~Device") << "Destructing ..." << LOG_END;
    // Nothing of the start-up goes to the device any more, and none of its
    // waits outlasts this.
    stopStartUp();
    // Nothing a client asked goes to the device any more; what is owed is
    // answered below, when the reading ends.
    stopRequestThread();
    mAreLightsOff = false;
    ZV_LOG(CRT, "Device", "~Device") << "mIsReading: " << (isReading() ? 1 : 0) << LOG_END;
    // The blink thread writes through the transport: it ends before the
    // transport is closed.
    if (mDevProtP != nullptr) {
        mDevProtP->stopBlinking();
    }
    // A device whose start-up never ended has shown nothing, and its answers
    // may never come: only a started one is switched off.
    if (isReading() && mIsInitialized.load()) {
        try {
            toggleLights(false);
        } catch (const ComError &) {
            ZV_LOG(WRN, "Device", "~Device")
                << "ComError detected while switching lights off!" << LOG_END;
        } catch (...) {
            // The destructor lets nothing out.
        }
    }
    stopGstrDetectingThread();
    stopReadingThread();
    stopDpDetectingThread();
    if (mDevProtP != nullptr) {
        mDevProtP->waitForUpdateEnd();
    }
    if (mDevComP != nullptr) {
        try {
            mDevComP->close();
        } catch (...) {
            // A failed close does not stop the destruction.
        }
    }
    mDevProtP.reset();
    mDevComP.reset();
    ZV_LOG(CRT, "Device", "~Device") << "Destructed." << LOG_END;
}

// ---------------------------------------------------------------------------
// The reading thread

[[gnu::hot]] std::unique_ptr<Message> Device::readNextMsg(int maxBytesInRxQueue) {
    // The wait for the first byte holds no lock, so a writer goes out at
    // once. It lasts the transport's read time-out, as the locked read did,
    // so a device that sends nothing still gives one idle pass per time-out.
    // Bytes the protocol took and gave back (the start of the next frame
    // found inside a broken one) are read without waiting. A frame held
    // after a loss of step is read when the line has stayed quiet after it
    // for long enough, whether bytes came or not.
    if (!mDevProtP->hasHeldBytes()) {
        const int readTimeout = mDevComP->mReadTimeout.load();
        const int heldWaitMs = mDevProtP->heldFrameWaitMs();
        if (!mDevComP->waitForData(heldWaitMs < 0 ? readTimeout
                                                  : std::min(readTimeout, heldWaitMs)) &&
            heldWaitMs < 0) {
            return nullptr;
        }
    }
    // One framed read (and the frames dropped after it while the driver holds
    // a backlog) under the transport's lock, given back on every way out so
    // that a disconnection never leaves a writer locked out.
    std::lock_guard<Mutex> lock(mDevComP->mReadWriteMutex);
    bool isRxQueueOk = true;
    std::unique_ptr<Message> msg(mDevProtP->readMsg(isRxQueueOk));
    if (maxBytesInRxQueue > 0) {
        // The driver holds a backlog: drop frames until it has caught up.
        while (!isRxQueueOk) {
            msg.reset(mDevProtP->readMsg(isRxQueueOk));
        }
    }
    return msg;
}

// The functions a motion frame runs through, from the wait for the port to
// the send to each client, are marked hot: the linker keeps them together,
// so a frame that wakes on another processor fetches few pages of code.
// bench/tty/code_per_frame.py lists the code a frame runs through; a
// function added to the path is marked the same way.
[[gnu::hot]] void Device::readMessages() {
    int32_t lastFwdTime = Util::getTimeMs();
    // Read once: the thread's settings are those of its start, as a reload
    // of daemon.ini takes effect for devices created afterwards.
    const std::shared_ptr<const DevDaemonValues> values = mDaemonP->getDevValues();
    const int maxBytes = values->mMaxBytesInRxQueue;
    // Minutes from daemon.ini, any int32: the product in 64 bits, kept within
    // the idle times the clock can tell.
    const int32_t sleepMs = clampToInt32(int64_t{values->mTimeBeforeSleeping} * 60000);

    // A frame's sample takes the memory of the one before.
    const MsgDtaStdData::KeptMemory keptStdData;
    Util::raisePriority();
    mIsDpCycleDone = true;
    ZV_LOG(CRT, "Device", "readMessages")
        << "Reading thread of device[" << mIdx << "] started." << LOG_END;

    bool isStopped = false;
    try {
        while (isToRead()) {
            std::unique_ptr<Message> msg = readNextMsg(maxBytes);
            if (msg != nullptr) {
                const bool isActive = handleMsg(msg.get(), &lastFwdTime, this);
                msg.reset();
                if (mIsSleeping && isActive) {
                    setSleepMode(false);
                }
            }
            if (mIsDpCycleDone) {
                ZV_LOG(DBG, "Device", "readMessages")
                    << "About to lock mDpPtStopMutex ..." << LOG_END;
                mDpPtStopMutex.lock();
                ZV_LOG(DBG, "Device", "readMessages") << "mDpPtStopMutex locked." << LOG_END;
                mIsDpCycleDone = false;
            }
            if (sleepMs > 0 && elapsedMs(Util::getTimeMs(), mLastActivityTime) > sleepMs &&
                !mIsSleeping) {
                setSleepMode(true);
            }
        }
        isStopped = true;
    } catch (const DscnctError &) {
        ZV_LOG(WRN, "Device", "readMessages") << "DscnctError!" << LOG_END;
        // Nothing more comes from this port: the checking thread removes the
        // device and finds it again when it is back.
        mIsPortLost = true;
        moveLife(DevLifeEvent::PortLost);
    } catch (...) {
        std::cout << "Unknown exception occured!" << std::endl;
    }
    if (isStopped) {
        mDpPtStopMutex.unlock();
    }
    // Nothing the device says is read any more: what it still owes the
    // clients is answered now.
    mIsReadOver = true;
    answerOwedRequests();
    // Waiters for an answer need not wait out their time.
    notifyMtListWaiters();
    ZV_LOG(CRT, "Device", "readMessages")
        << "Reading thread of device[" << mIdx << "] ended." << LOG_END;
}

[[gnu::hot]] bool Device::isReadingThread() const {
    return mReadThread.isCurrentThread();
}

// ---------------------------------------------------------------------------
// The parameter set, shared between threads

ZvDevPars Device::getDevParsRecord() {
    return withDevPars([](DevPars &pars) { return static_cast<ZvDevPars>(pars); });
}

std::unique_ptr<DevPars> Device::copyDevPars() {
    return withDevPars(
        [](DevPars &pars) { return std::make_unique<DevPars>(DevPars::WorkCopy{}, pars); });
}

void Device::loadDevPars(const DevPars &loaded) {
    // The folder and the program folder are the device's from its
    // construction on and never change, so they are read without the lock.
    std::lock_guard<std::mutex> guard(mDevParsMutex);
    const ChangeMark mark{mDevParsChanges};
    static_cast<ZvDevPars &>(mDevPars) = loaded;
    mDevPars.mSettingsPath = loaded.mSettingsPath;
}

[[gnu::hot]] const Device::MotionCopy &Device::readersMotion() {
    MotionCopy &copy = mReadersMotion;
    if (mDevParsChanges.load(std::memory_order_acquire) != copy.mChanges) {
        // Taken under the lock, with the mark as it stands under it: a
        // change after the copy raises the mark again.
        std::lock_guard<std::mutex> guard(mDevParsMutex);
        copy.mBs = mDevPars.mBs;
        copy.mAs = mDevPars.mAs;
        copy.mChanges = mDevParsChanges.load(std::memory_order_relaxed);
    }
    return copy;
}

[[gnu::hot]] void Device::copyMotionPars(ZvBasicSettings &bs, ZvAdvancedSettings &as) {
    if (isReadingThread()) {
        const MotionCopy &copy = readersMotion();
        bs = copy.mBs;
        as = copy.mAs;
        return;
    }
    withDevPars([&](DevPars &pars) {
        bs = pars.mBs;
        as = pars.mAs;
    });
}

[[gnu::hot]] ZvAdvancedSettings Device::copyAdvancedPars() {
    if (isReadingThread())
        return readersMotion().mAs;
    return withDevPars([](DevPars &pars) { return pars.mAs; });
}

std::string Device::getSettingsPath() {
    return withDevPars([](DevPars &pars) { return pars.mSettingsPath; });
}

void Device::stopReadingThread() {
    std::lock_guard<std::mutex> stopping(mReadStopMutex);
    mReadThread.requestStop();
    notifyMtListWaiters();
    ZV_LOG(CRT, "Device", "stopReadingThread") << "Joining reading thread ..." << LOG_END;
    mReadThread.stop();
    ZV_LOG(CRT, "Device", "stopReadingThread") << "Reading thread joined." << LOG_END;
}

bool Device::stopReadingThreadWithin(int waitCount, std::chrono::milliseconds waitStep) {
    mReadThread.requestStop();
    // A request waiting for an answer ends its wait at once.
    notifyMtListWaiters();
    // Another stop in progress (a suspend) is waited for as long as the
    // thread would be.
    std::unique_lock<std::mutex> stopping(mReadStopMutex, std::try_to_lock);
    const auto bound = waitStep * waitCount;
    constexpr auto POLL_STEP = std::chrono::milliseconds(5);
    for (auto waited = std::chrono::milliseconds(0); !stopping.owns_lock() && waited < bound;
         waited += POLL_STEP) {
        std::this_thread::sleep_for(POLL_STEP);
        stopping.try_lock();
    }
    if (!stopping.owns_lock()) {
        ZV_LOG(WRN, "Device", "stopReadingThread")
            << "Reading thread of device[" << mIdx << "] is being stopped elsewhere." << LOG_END;
        return false;
    }
    ZV_LOG(CRT, "Device", "stopReadingThread") << "Joining reading thread ..." << LOG_END;
    if (!mReadThread.stopWithin(waitCount, waitStep, [this] { notifyMtListWaiters(); })) {
        ZV_LOG(WRN, "Device", "stopReadingThread")
            << "Reading thread of device[" << mIdx << "] still busy." << LOG_END;
        return false;
    }
    ZV_LOG(CRT, "Device", "stopReadingThread") << "Reading thread joined." << LOG_END;
    return true;
}

void Device::stopGstrDetectingThread() {
    ZV_LOG(CRT, "Device", "stopGstrDetectingThread")
        << "Joining gesture detecting thread ..." << LOG_END;
    mGstrThread.stop();
    ZV_LOG(CRT, "Device", "stopGstrDetectingThread")
        << "Gesture detecting thread joined." << LOG_END;
}

void Device::stopDpDetectingThread() {
    if (!mDpThread.isRunning()) {
        mDpThread.stop();
        return;
    }
    mDpThread.requestStop();
    // The double-press thread may be waiting for the hand-over lock.
    mDpPtStopMutex.unlock();
    ZV_LOG(CRT, "Device", "stopDpDetectingThread")
        << "Joining doublepress detecting thread ..." << LOG_END;
    mDpThread.stop();
    ZV_LOG(CRT, "Device", "stopDpDetectingThread")
        << "Doublepress detecting thread joined." << LOG_END;
}

// ---------------------------------------------------------------------------
// Messages to the device

int64_t deviceSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Device::isInitPending() const {
    return mDevProtP != nullptr && mDevProtP->isInitPending();
}

void Device::retryInitIfDue() {
    // A start-up that still runs has not asked in vain yet.
    if (mDevProtP == nullptr || !isReading() || isStartingUp()) {
        return;
    }
    if (!mDevProtP->retryInit(sTiming.mNowMs())) {
        return;
    }
    // The answer has come: the rest of the initialisation waits for the
    // device's answers on the start-up worker, not on the caller.
    moveLife(DevLifeEvent::VersionAnswered);
    auto completeStartUp = [this] {
        mDevProtP->completeInit();
        endStartUp(false);
    };
    mStartUpThread.stop();
    if (!mStartUpThread.start([completeStartUp](const WorkerThread &) { completeStartUp(); })) {
        ZV_LOG(ERR, "Device", "retryInitIfDue") << "Error creating start-up thread!" << LOG_END;
        completeStartUp();
    }
}

bool Device::isReadyFor(const Message &msg) const {
    return isReading() && !mIsPortLost.load() && mDevProtP != nullptr &&
           !mDevProtP->isHeldBack(msg);
}

bool Device::isSendable(const Message &msg) const {
    return mDevProtP != nullptr && mDevProtP->isSendableType(msg.mType);
}

namespace {

// The request as it goes to the device, kept while it waits its turn.
std::unique_ptr<Message> copyOfRequest(const Message &request) {
    std::unique_ptr<Message> copy(createMessage(request.mType));
    if (!copy)
        copy = std::make_unique<Message>(request.mType, 0);
    const std::vector<char> image = request.toBytes();
    copy->fromBytes(image.data(), static_cast<int>(image.size()), true);
    return copy;
}

}  // namespace

[[gnu::hot]] int ledNamedBy(const Message &msg) {
    if (msg.mType == GET_LED) {
        const auto *get = dynamic_cast<const MsgInt *>(&msg);
        return get != nullptr ? get->mVal : AwaitedAnswer::NO_LED;
    }
    if (msg.mType == SET_LED || msg.mType == DTA_LED) {
        const auto *led = dynamic_cast<const MsgTwoInts *>(&msg);
        return led != nullptr ? led->mVal1 : AwaitedAnswer::NO_LED;
    }
    return AwaitedAnswer::NO_LED;
}

static_assert(DevProt::NO_ECHO == AwaitedAnswer::NO_VALUE);

[[gnu::hot]] int answerEchoOf(const Message &msg) {
    // A motion sample repeats no setting; it comes a thousand times a
    // second, and each cast below that fails walks the class tree.
    if (msg.mType == DTA_STD_DATA)
        return AwaitedAnswer::NO_VALUE;
    const auto [one, two, three, flag, bits] = shapesOf(msg);
    switch (msg.mType) {
        case DTA_LED:
            // What goes to the device is the low byte of the value.
            return two != nullptr ? static_cast<int8_t>(static_cast<uint8_t>(two->mVal2 & 0xFF))
                                  : AwaitedAnswer::NO_VALUE;
        case DTA_SENS:
        case DTA_SEND_DELAY: return two != nullptr ? two->mVal1 : AwaitedAnswer::NO_VALUE;
        case DTA_DSPL_STRING:
            return two != nullptr ? answerEchoOfTwo(two->mVal1, two->mVal2)
                                  : AwaitedAnswer::NO_VALUE;
        case DTA_NULL_RAD:
        case DTA_LCD:
        case DTA_LANG:
        case DTA_STATUS_FIELDS:
        case DTA_WHEEL_MODE:
        case DTA_TIME_MODE: return one != nullptr ? one->mVal : AwaitedAnswer::NO_VALUE;
        case DTA_LEDS:
            return three != nullptr ? answerEchoOfThree(three->mVal1, three->mVal2, three->mVal3)
                                    : AwaitedAnswer::NO_VALUE;
        case DTA_LCD_BLOCKED:
        case DTA_DOM:
        case DTA_ROT:
        case DTA_RH_MODE: return flag != nullptr ? (flag->mIsSet ? 1 : 0) : AwaitedAnswer::NO_VALUE;
        case DTA_STD_MODE:
        case DTA_CMPR_MODE: return bits != nullptr ? bits->mBitmask : AwaitedAnswer::NO_VALUE;
        default: return AwaitedAnswer::NO_VALUE;
    }
}

DeviceRequests::Taken Device::submitRequest(const Message &request, const AnswerAsker &asker,
                                            bool isAnswered) {
    AwaitedAnswer awaited;
    awaited.mAsker = asker;
    awaited.mRequestType = request.mType;
    awaited.mAnswerType = msgReplyType(request.mType);
    awaited.mIsAnswered = isAnswered;
    awaited.mLed = ledNamedBy(request);
    awaited.mValue =
        mDevProtP != nullptr ? mDevProtP->answerEcho(request) : AwaitedAnswer::NO_VALUE;
    awaited.mIsAnySample = awaited.mAnswerType == DTA_STD_DATA;
    if (mDevProtP != nullptr && mDevProtP->isRequesterInAnswer(awaited.mAnswerType))
        awaited.mAnswerTrn = static_cast<uint8_t>(devTrnByte(asker.mTrn));
    return mRequests.submit(awaited, copyOfRequest(request));
}

int Device::getAnswerTimeMs() const {
    return mDevProtP != nullptr ? mDevProtP->getWaitTimeout(-1) : 0;
}

void Device::runRequests(const WorkerThread &self) {
    const std::function<bool()> isToRun = [&self] { return self.isToRun(); };
    // The clock is looked up only when a request is in flight: a test sets
    // it while no device of its own asks anything.
    const std::function<int64_t()> nowMs = [] { return sTiming.mNowMs(); };
    while (self.isToRun()) {
        DeviceRequests::Step step = mRequests.waitForStep(isToRun, nowMs, getAnswerTimeMs());
        switch (step.mKind) {
            case DeviceRequests::Step::Kind::None: return;
            case DeviceRequests::Step::Kind::Send: sendRequest(step); break;
            case DeviceRequests::Step::Kind::TimedOut: {
                const int64_t n = mNoAnswerLines.note();
                ZV_LOG(limitedType(WRN, n), "Device", "runRequests")
                    << "Device[" << mIdx << "] did not answer "
                    << msgTypeToStr(step.mAwaited.mRequestType) << " of transceiver "
                    << step.mAwaited.mAsker.mTrn << " within " << getAnswerTimeMs()
                    << " ms: answered with an error." << countText(n) << LOG_END;
                if (!step.mAwaited.mIsAnswered)
                    mDaemonP->answerForGoneDevice(mIdx, {step.mAwaited}, ERR_CODE_NO_DEVICE_ANSWER);
                break;
            }
        }
    }
}

void Device::sendRequest(DeviceRequests::Step &step) {
    const AwaitedAnswer &awaited = step.mAwaited;
    // A request of a connection that has gone is never sent: nobody would
    // take its answer.
    if (!mDaemonP->isAskerHere(awaited.mAsker)) {
        mRequests.finish(awaited.mTicket);
        ZV_LOG(DBG, "Device", "sendRequest")
            << "Request " << msgTypeToStr(awaited.mRequestType) << " of transceiver "
            << awaited.mAsker.mTrn << " to device[" << mIdx << "] dropped: its asker has gone."
            << LOG_END;
        return;
    }
    int written = 0;
    try {
        if (isReadyFor(*step.mMsg))
            written = writeMsg(*step.mMsg);
    } catch (const ComError &) {
        ZV_LOG(ERR, "Device", "sendRequest") << "ComError detected!" << LOG_END;
        written = 0;
    } catch (...) {
        // The port went while the request was written: it is answered
        // below, and the reading thread's end answers the rest.
        ZV_LOG(WRN, "Device", "sendRequest") << "Request not written!" << LOG_END;
        written = 0;
    }
    if (written > 0) {
        // Its time runs from the end of its write.
        mRequests.sent(awaited.mTicket, sTiming.mNowMs() + getAnswerTimeMs());
        return;
    }
    // Nothing went out that the device answers: the protocol answered it
    // itself (it is no longer in flight), or the daemon answers it now.
    if (mRequests.finish(awaited.mTicket) && !awaited.mIsAnswered)
        mDaemonP->answerUnsent(*this, awaited, *step.mMsg);
}

void Device::stopRequestThread() {
    mRequestThread.stop([this] { mRequests.wake(); });
}

void Device::answerOwedRequests() {
    const std::vector<AwaitedAnswer> owed = mRequests.close();
    if (!owed.empty()) {
        ZV_LOG(WRN, "Device", "answerOwedRequests")
            << "Device[" << mIdx << "] gone with " << owed.size()
            << " requests unanswered: each is answered with an error." << LOG_END;
        mDaemonP->answerForGoneDevice(mIdx, owed, WRONG_DEVICE_IDX);
    }
}

int Device::writeMsg(Message &msg) {
    if (!isReading()) {
        return 0;
    }
    return mDevProtP->writeMsg(msg);
}

bool Device::writeMsgWaitForResponse(Message &msg, int responseType, bool isWaitForMyself,
                                     int timeoutMs) {
    ZV_LOG(ICM, "Device", "writeMsgWaitForResponse") << "Invoked." << LOG_END;
    if (!isReading()) {
        return false;
    }
    return mDevProtP->writeMsgWaitForResponse(msg, responseType, isWaitForMyself, timeoutMs);
}

// ---------------------------------------------------------------------------
// The list of message types read

void Device::clearLastReadMtList() {
    mReadMutex.lock();
    mLastReadMtList.clear();
    mReadMutex.unlock();
    ZV_LOG(ICM, "Device", "clearLastReadMtList") << "mLastReadMtList cleared." << LOG_END;
}

namespace {

// The list as a look for one type finds it, for the ICM log.
std::string mtSearchText(int type, const std::vector<int> &list) {
    std::string text = "searching for " + msgTypeToStr(type) + " in list ";
    for (int entry : list) {
        text += msgTypeToStr(entry) + "  ";
    }
    return text;
}

}  // namespace

bool Device::isMtInLastReadMtList(int type) {
    mReadMutex.lock();
    ZV_LOG(ICM, "Device", "isMtInLastReadMtList") << mtSearchText(type, mLastReadMtList) << LOG_END;
    bool isFound = false;
    for (auto it = mLastReadMtList.begin(); it != mLastReadMtList.end(); ++it) {
        if (*it == type) {
            mLastReadMtList.erase(it);
            isFound = true;
            break;
        }
    }
    mReadMutex.unlock();
    return isFound;
}

[[gnu::hot]] void Device::appendToLastReadMtList(int type) {
    // One entry per type, newest last: the newest replaces an older one.
    mReadMutex.lock();
    ZV_LOG(ICM, "Device", "isMtInLastReadMtList") << mtSearchText(type, mLastReadMtList) << LOG_END;
    // The same type again, as motion comes frame after frame, leaves the
    // list as it was. Nobody then needs waking: a waiter for this type takes
    // its count before it looks and looks before it sleeps, so while the
    // entry it would take stands in the list it either finds it or has seen
    // the count move past its own when that entry was added; a waiter for
    // another type has nothing new to find.
    const bool isChanged = mLastReadMtList.empty() || mLastReadMtList.back() != type;
    if (isChanged) {
        const auto it = std::find(mLastReadMtList.begin(), mLastReadMtList.end(), type);
        if (it != mLastReadMtList.end()) {
            mLastReadMtList.erase(it);
        }
        mLastReadMtList.push_back(type);
    }
    mReadMutex.unlock();
    if (isChanged) {
        notifyMtListWaiters();
    }
}

void Device::notifyMtListWaiters() {
    {
        std::lock_guard<std::mutex> guard(mMtListSignalMutex);
        ++mMtListGen;
    }
    mMtListSignal.notify_all();
}

void Device::stopForDaemonEnd() {
    mIsDaemonEnding = true;
    if (mDevProtP != nullptr)
        mDevProtP->mIsUpdateRunning = false;
    notifyMtListWaiters();
}

bool Device::waitForMtInLastReadMtList(int type, int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        uint64_t gen = 0;
        {
            std::lock_guard<std::mutex> guard(mMtListSignalMutex);
            gen = mMtListGen;
        }
        // Looked at after the count is taken: an append after the look
        // changes the count and ends the wait below at once.
        if (isMtInLastReadMtList(type)) {
            return true;
        }
        if (!isToRead() || mIsReadOver.load() || isStartUpStopped() || mIsDaemonEnding.load()) {
            return false;
        }
        std::unique_lock<std::mutex> lock(mMtListSignalMutex);
        if (!mMtListSignal.wait_until(lock, deadline, [&] { return mMtListGen != gen; })) {
            return false;
        }
    }
}

void Device::callDaemonsHandleMsgFromDevice(Message *msg) {
    // An answer the protocol makes itself while it writes a client's request
    // (rezeroing, a setting of the ASCII protocol kept in the daemon) is
    // that request's answer, and goes to its asker alone.
    if (mRequestThread.isCurrentThread()) {
        const DeviceRequests::Match match = mRequests.answer(
            msg->mType, [](const AwaitedAnswer &) { return true; }, /*isFromDevice=*/false);
        if (match.mKind == DeviceRequests::Match::Kind::Answered) {
            mDaemonP->handleAnswerFromDevice(
                msg, this,
                match.mAwaited.mIsAnswered ? std::nullopt
                                           : std::optional<AnswerAsker>(match.mAwaited.mAsker));
            return;
        }
    }
    ZV_LOG(TRC, "Device", "callDaemonsHandleMsgFromDevice")
        << "About to call mDaemonP->handleMsgFromDevice() ..." << LOG_END;
    mDaemonP->handleMsgFromDevice(msg, this, /*isWaitForMyself=*/true);
}

// ---------------------------------------------------------------------------
// Lights, sleep, display

void Device::toggleLights(bool isWaitForMyself) {
    const ZvDevPars pars = getDevParsRecord();
    const bool anyRot = pars.mAs.mIsA || pars.mAs.mIsB || pars.mAs.mIsC;

    MsgSetLcdBlocked blocked(-1, NO_TRN_IDX, 0);
    blocked.mIsSet = 1;
    if (!writeMsgWaitForResponse(blocked, DTA_LCD_BLOCKED, isWaitForMyself)) {
        ZV_LOG(ERR, "Device", "toggleLights")
            << "Response message DTA_LCD_BLOCKED could not be read!" << LOG_END;
    }

    // Values of 100 and more switch the device off without touching the
    // brightness kept in the parameter set.
    const bool isToSwitchOn = mAreLightsOff;
    MsgSetLcd lcd(mIdx, NO_TRN_IDX, 0);
    lcd.mVal = isToSwitchOn ? pars.mBs.mBrightnessDspl : 100;
    writeMsgWaitForResponse(lcd, DTA_LCD, isWaitForMyself);
    MsgSetLeds leds(mIdx, NO_TRN_IDX, 0);
    leds.mVal1 = 0;
    leds.mVal2 = 0;
    leds.mVal3 = isToSwitchOn ? pars.mBs.mBrightnessBlue : 100;
    writeMsgWaitForResponse(leds, DTA_LEDS, isWaitForMyself);
    if (isToSwitchOn) {
        setRedLeds(!anyRot, isWaitForMyself);
        mAreLightsOff = false;
    } else {
        setRedLeds(false, isWaitForMyself);
        mAreLightsOff = true;
    }

    blocked.mIsSet = 0;
    blocked.mTimeval = currentMsgTime();
    if (!writeMsgWaitForResponse(blocked, DTA_LCD_BLOCKED, isWaitForMyself)) {
        ZV_LOG(ERR, "Device", "toggleLights")
            << "Response message DTA_LCD_BLOCKED could not be read!" << LOG_END;
    }
}

void Device::setSleepMode(bool isOn) {
    if (!mIsInitialized) {
        return;
    }
    // Only the reading thread calls this, so it reads the answers itself.
    if (isOn) {
        if (!mAreLightsOff) {
            toggleLights(true);
        }
        mIsSleeping = true;
    } else {
        if (mAreLightsOff) {
            toggleLights(true);
        }
        mIsSleeping = false;
    }
    ZV_LOG(TRC, "Device", "setSleepMode") << "mIsSleeping: " << (mIsSleeping ? 1 : 0) << LOG_END;
}

std::string Device::showDsplString(const std::string &fgAppl) {
    const std::string text = fgAppl + "/" + Util::getFileName(getSettingsPath());
    MsgSetDsplString msg(mIdx, NO_TRN_IDX, 0);
    std::memset(msg.mBuf, 0, sizeof(msg.mBuf));
    std::memcpy(msg.mBuf, text.data(), std::min(text.size(), sizeof(msg.mBuf)));
    msg.mRow = 0;
    msg.mCol = 0;
    msg.mR = 0;
    msg.mG = 0;
    msg.mB = 0;
    writeMsgWaitForResponse(msg, DTA_DSPL_STRING, false);
    return text;
}

// ---------------------------------------------------------------------------
// Forwards to the protocol

void Device::setRedLeds(bool isOn, bool isWaitForMyself) {
    const int modeLedBits = withDevPars([](DevPars &pars) { return pars.getModeLedBits(); });
    mDevProtP->setRedLeds(isOn, modeLedBits, isWaitForMyself);
    ZV_LOG(TRC, "Device", "setRedLeds") << "Red LEDs set." << LOG_END;
}

void Device::setRhMode(bool isOn, bool isWaitForMyself) {
    mDevProtP->setRhMode(isOn, isWaitForMyself);
    ZV_LOG(TRC, "Device", "setRhMode")
        << "Right hand mode in device is set to " << (isOn ? 1 : 0) << "." << LOG_END;
}

void Device::setStatusFields(int statusFields, bool isWaitForMyself) {
    mDevProtP->setStatusFields(statusFields, isWaitForMyself);
    ZV_LOG(TRC, "Device", "setStatusFields")
        << "statusFields in device are set to " << statusFields << "." << LOG_END;
}

void Device::setLang(int lang, bool isWaitForMyself) {
    mDevProtP->setLang(lang, isWaitForMyself);
    ZV_LOG(TRC, "Device", "setLang") << "lang: " << lang << LOG_END;
}

void Device::setStdZero() {
    mDevProtP->setStdZero();
}

void Device::updateDisplay(bool isWaitForMyself) {
    if (withDevPars([](DevPars &pars) { return static_cast<bool>(pars.mAs.mIsClock); })) {
        return;
    }
    mDevProtP->updateDisplay(isWaitForMyself);
}

void Device::displayDateAndTime() {
    mDevProtP->displayDateAndTime(false);
}

void Device::startStopBlinking(int period) {
    ZV_LOG(TRC, "Device", "startStopBlinking") << "period: " << period << LOG_END;
    if (period != 0) {
        mDevProtP->startBlinking(period);
    } else {
        mDevProtP->stopBlinking();
    }
}

int Device::updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent) {
    return mDevProtP->updateFirmwareOrRam(filePathNameInput, isSilent);
}

// ---------------------------------------------------------------------------
// Accessors

int Device::getFmwUpdtState() {
    return mDevProtP->mFmwMcuId;
}

int Device::getFmwUpdtTotal() {
    return mDevProtP->mFmwMcuId != 0 ? mDevProtP->mUpdtTotal.load() : 0;
}

int Device::getFmwUpdtDone() {
    return mDevProtP->mFmwMcuId != 0 ? mDevProtP->mUpdtDone.load() : 0;
}

std::string Device::retrSerialNumber() {
    if (mDevComP == nullptr)
        return "";
    // A transport that cannot read the chip leaves the text as it is.
    std::string serNo = mInfoNode.mSerialNumber;
    mDevComP->retrSerialNumber(serNo);
    return serNo;
}

void Device::setVersions(int device, int mainBoard, int dsplBoard, int ballBoard, int ramImg,
                         const std::string &text) {
    mDevice = device;
    mMainBoard = mainBoard;
    mDsplBoard = dsplBoard;
    mBallBoard = ballBoard;
    mRamImg = ramImg;
    std::lock_guard<std::mutex> lock(mInfoMutex);
    mInfoNode.mDescription = text;
}

Device::InfoTexts Device::getInfoTexts() {
    std::lock_guard<std::mutex> lock(mInfoMutex);
    return InfoTexts{mInfoNode.mSerialNumber, mInfoNode.mDescription};
}

void Device::setDefaultPars() {
    // The defaults may come from a shipped file: read into a copy.
    const std::unique_ptr<DevPars> work = copyDevPars();
    work->setDefaults(mDaemonP->getApplName(mDaemonP->getFgApplInfo()->mId));
    loadDevPars(*work);
}

int Device::getApplFuncNum() {
    return static_cast<int>(mDaemonP->getApplFuncNames()->size());
}

std::string Device::getApplFunc(int idx) {
    const std::shared_ptr<const ApplFuncNames> names = mDaemonP->getApplFuncNames();
    return idx >= 0 && static_cast<size_t>(idx) < names->size() ? (*names)[idx] : std::string();
}

std::string Device::toString() {
    if (mDevComP == nullptr || mDevProtP == nullptr) {
        return "Device not initialized.";
    }
    DevInfoNode node;
    {
        std::lock_guard<std::mutex> lock(mInfoMutex);
        node = mInfoNode;
    }
    return "              mIdx: " + std::to_string(mIdx) + "\n" +
           "         mIsPublic: " + (mIsPublic ? "1" : "0") + "\n" + "  mInfoNode:\n" +
           node.toString("    ") + "\n" +
           "          mDevComP: " + Util::toString(static_cast<const void *>(mDevComP.get())) +
           "\n" +
           "         mDevProtP: " + Util::toString(static_cast<const void *>(mDevProtP.get())) +
           "\n" + "          mReadPt*: " + Util::toString(static_cast<const void *>(&mReadThread));
}
