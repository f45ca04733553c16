// The device object: construction with the choice of transport and protocol,
// the reading thread, stopping the threads, the list of message types read,
// lights, sleep mode, the display string and the forwards to the protocol.
#include "device.h"

#include <cstring>
#include <iostream>

#include "dev_com.h"
#include "dev_prot.h"
#include "dev_sm_prot.h"
#include "exceptions.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

// Ties one physical device to a transport, a protocol object and three threads that run for the
// object's lifetime. The constructor opens the transport, picks the protocol, starts the threads
// and then initialises the device. The reading thread pulls messages from the protocol and handles
// them, while writers on other threads go through the protocol and wait for answers that thread
// reads. Atomic-style run flags plus joinable marks control each thread's end, and the list of
// read message types is shared under mReadMutex. Destruction runs in a fixed order: blinking,
// lights, threads, transport, then the objects.
DeviceTiming Device::sTiming;

// Decides whether a name may become one component of a settings path. Both device serial numbers
// and foreground application names pass through here, so loosening it widens what can reach the
// file system.
bool isSettingsPathName(const std::string &name) {
    return Util::isSafeName(name, MAX_SETTINGS_PATH_NAME_LEN,
                            Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON);
}

namespace {

// Pause of the reading thread after a read that found the line idle, so that
// a writer waiting for the transport gets it (ms).
constexpr int IDLE_RELEASE_MS = 1;

// The serial number comes from the device itself; an unsafe one keeps the
// device usable under a harmless folder name.
std::string toSerialNumberDir(const std::string &serNo) {
    if (isSettingsPathName(serNo)) {
        return serNo;
    }
    std::string dir;
    // The loop variable is unsigned so that bytes from 0x80 up are kept; as a signed char they
    // would be negative and fall under the 0x20 test. Example: "AB/1:2" fails the name check and
    // becomes "AB_1_2". The cut to the maximum length comes first, and each byte is replaced by
    // one byte, so the result never exceeds it.
    for (unsigned char c : serNo.substr(0, MAX_SETTINGS_PATH_NAME_LEN)) {
        dir += (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '.') ? '_' : c;
    }
    // An empty serial number would otherwise give an empty folder component, which would put the
    // files straight into the parent folder.
    return dir.empty() ? "_" : dir;
}

std::string makeDevicesDirPath(DaemonDevIface *daemon) {
    const Settings &settings = daemon->getSettings();
    return Util::joinPath(Util::joinPath(Util::getUserProfileDir(), settings.mSettingsDirName),
                          settings.mDevicesDirName);
}

// The parameter set of the foreground application; a name that cannot be a
// file name falls back to the folder's common set.
std::string makeCfgFileName(const std::string &fgAppl) {
    // The check applies to the bare name, before the suffix is added, so the file name can be four
    // characters longer than the limit. An accepted "edit" gives "edit.cfg"; a rejected name gives
    // an empty string.
    return isSettingsPathName(fgAppl) ? fgAppl + ".cfg" : std::string();
}

// Adds the device index so that each device's locks can be told apart, for example "DeviceRead_"
// with index 2 gives "DeviceRead_2".
std::string mutexName(const char *prefix, int idx) {
    return std::string(prefix) + std::to_string(idx);
}

}  // namespace

// ---------------------------------------------------------------------------
// DevInfoNode

DevInfoNode &DevInfoNode::operator=(const FT_DEVICE_LIST_INFO_NODE &node) {
    // Copies the driver's record into owned strings, so the node stays valid after the driver's
    // list is gone.
    mFlags = node.Flags;
    mNodeType = node.Type;
    mId = node.ID;
    mLocId = node.LocId;
    // The driver's text fields are fixed-size arrays. Bounding the length by the array size keeps
    // the copy inside the field even when the text fills it and leaves no terminator.
    mSerialNumber.assign(node.SerialNumber, strnlen(node.SerialNumber, sizeof(node.SerialNumber)));
    mDescription.assign(node.Description, strnlen(node.Description, sizeof(node.Description)));
    mFtHandle = node.ftHandle;
    return *this;
}

// The prefix is repeated on each line so that the block can be nested in a larger dump. The last
// line has no newline; the caller adds it.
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
    : mDaemonP(daemon), mMacroHandler(daemon->createMacroHandler(this)), mIdx(devIdx),
      mInfoNode(node), mDevicesDirPath(makeDevicesDirPath(daemon)),
      mDevPars(Util::getDir(daemon->getProgPath()), mDevicesDirPath,
               toSerialNumberDir(node.mSerialNumber), makeCfgFileName(daemon->getFgAppl()), devIdx),
      mDpPtStopMutex(mutexName("DeviceDpPtStop_", devIdx).c_str()),
      mReadMutex(mutexName("DeviceRead_", devIdx).c_str()),
      mChngApplMutex(mutexName("DeviceChngAppl_", devIdx).c_str()),
      mLastStdData(-1, NO_TRN_IDX, 0) {
    Settings &settings = mDaemonP->getSettings();
    mLastActivityTime = Util::getTimeMs();
    const int maxBytes = settings.mMaxBytesInRxQueue;
    const std::string &serNo = mInfoNode.mSerialNumber;
    // Membership in one of these three lists outranks the other choices below: a listed serial
    // number that starts with 'G' still gets DevSmProt and the slower line settings.
    const bool isSpecial = Util::contains(settings.mThinnerPlateSerNos, serNo) ||
                           Util::contains(settings.mRadioModuleSerNos, serNo) ||
                           Util::contains(settings.mQ40ModuleSerNos, serNo);
    // The serial number is tested for emptiness before its first character is looked at. Daemon
    // mode 2 selects this protocol for each device that is not in the special lists, whatever its
    // serial number.
    const bool isGen = (!serNo.empty() && serNo[0] == 'G') || mDaemonP->getMode() == 2;

    ZV_LOG(CRT, "Device", "Device")
        << "Constructing ... mInfoNode.mDescription: " << mInfoNode.mDescription
        << ", isGen: " << (isGen ? 1 : 0) << LOG_END;

    if (mInfoNode.mId != 0) {
        mDevComP = new DevFtdiUsbCom(mIdx, serNo, maxBytes);
    } else {
        mDevComP = new DevSerCom(mIdx, "dummy", maxBytes);
    }
    try {
        // The order matters: the transport is opened before its baud rate and time-outs are set,
        // and both are done before a protocol object or a thread can use it.
        mDevComP->open();
        if (isSpecial) {
            mDevComP->initCom(9600, 1500, 1500);
        } else {
            mDevComP->initCom(38400, 50, 0);
        }
    } catch (const ComError &) {
        // The device is not created: its transport must not stay open or leak.
        try {
            mDevComP->close();
        } catch (const ComError &) {
        }
        // A constructor that throws never gets its destructor run, so the transport must be
        // released here. The protocol and the threads do not exist yet, which is why nothing else
        // needs undoing.
        delete mDevComP;
        mDevComP = nullptr;
        throw;
    }
    // The protocol must exist before the threads start, because the reading thread copies the
    // mDevProtP and mDevComP pointers once at its beginning and does not look at the members
    // again.
    if (isSpecial) {
        mDevProtP = new DevSmProt(this, mDevComP);
        mIsGen = false;
    } else {
        mDevProtP = isGen ? static_cast<DevProt *>(new DevGenProt(this, mDevComP))
                          : static_cast<DevProt *>(new DevZvProt(this, mDevComP));
        mIsGen = true;
    }

    // Run flags are raised before each thread starts, so that a stop that comes
    // before the thread's first instruction is not overwritten by it.
    mIsGstrDetecting = true;
    if (pthread_create(&mGstrDetectPt, nullptr, &Device::detectGestures, this) == 0) {
        mIsGstrPtJoinable = true;
    } else {
        mIsGstrDetecting = false;
        ZV_LOG(ERR, "Device", "Device") << "Error creating gesture detecting thread!" << LOG_END;
    }
    // The reading thread counts as running from here on, so that a stop right
    // after construction waits for it.
    mIsReading = true;
    mIsToRead = true;
    if (pthread_create(&mReadPt, nullptr, &Device::readMessages, this) == 0) {
        mIsReadPtJoinable = true;
    } else {
        // Without a thread nobody would ever clear mIsReading, and stopReadingThread would wait
        // for it forever. With it false, writeMsg and writeMsgWaitForResponse also turn calls away
        // at once.
        mIsReading = false;
        mIsToRead = false;
        ZV_LOG(ERR, "Device", "Device") << "Error creating reading thread!" << LOG_END;
    }
    mIsDpDetecting = true;
    if (pthread_create(&mDpDetectPt, nullptr, &Device::detectDoublePress, this) == 0) {
        mIsDpPtJoinable = true;
    } else {
        mIsDpDetecting = false;
        ZV_LOG(ERR, "Device", "Device")
            << "Error creating doublepress detecting thread!" << LOG_END;
    }

    Util::sleepMs(sTiming.mInitDelayMs);
    mDevProtP->initDevice();
    // Set only after initDevice has returned. Until then setSleepMode does nothing, so the reading
    // thread, already running, cannot toggle the lights in the middle of the initialisation.
    mIsInitialized = true;
    ZV_LOG(CRT, "Device", "Device") << "Constructed." << LOG_END;
}

Device::~Device() {
    ZV_LOG(CRT, "Device", "~Device") << "Destructing ..." << LOG_END;
    // toggleLights flips the state it finds. Clearing the flag first makes sure that the call
    // below takes the switch-off branch, even if the device was asleep with its lights off.
    mAreLightsOff = false;
    ZV_LOG(CRT, "Device", "~Device") << "mIsReading: " << (mIsReading ? 1 : 0) << LOG_END;
    // The blink thread writes through the transport: it ends before the
    // transport is closed.
    if (mDevProtP != nullptr) {
        mDevProtP->stopBlinking();
    }
    // Done while the reading thread still runs, since that thread has to pick up the answers. The
    // argument is false because the destructor runs on another thread and only waits for them.
    if (mIsReading) {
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
    // A firmware or RAM update works through the protocol and the transport, so its end is awaited
    // before either is closed or deleted.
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
    // The protocol was given the transport's pointer, so it goes first; the transport must outlive
    // it.
    delete mDevProtP;
    mDevProtP = nullptr;
    delete mDevComP;
    mDevComP = nullptr;
    ZV_LOG(CRT, "Device", "~Device") << "Destructed." << LOG_END;
}

// ---------------------------------------------------------------------------
// The reading thread

void *Device::readMessages(void *arg) {
    auto *dev = static_cast<Device *>(arg);
    DevProt *prot = dev->mDevProtP;
    DevCom *com = dev->mDevComP;
    int32_t lastFwdTime = Util::getTimeMs();
    const Settings &settings = dev->mDaemonP->getSettings();
    const int maxBytes = settings.mMaxBytesInRxQueue;
    // Minutes to milliseconds: 10 gives 600000. A setting of 0 or less turns sleeping off through
    // the test in the loop. The product fits 32 bits up to 35791 minutes.
    const int32_t sleepMs = settings.mTimeBeforeSleeping * 60000;

    dev->mReadThreadId = std::this_thread::get_id();
    dev->mIsToRead = true;
    dev->mIsReading = true;
    Util::raisePriority();
    // Makes the first pass of the loop take mDpPtStopMutex, as after a finished double-press
    // cycle.
    dev->mIsDpCycleDone = true;
    ZV_LOG(CRT, "Device", "readMessages")
        << "Reading thread of device[" << dev->mIdx << "] started." << LOG_END;

    // Tells an ordinary end of the loop from one by exception. Only the ordinary end releases
    // mDpPtStopMutex below.
    bool isStopped = false;
    Message *msg = nullptr;
    bool isComLocked = false;
    try {
        while (dev->mIsToRead) {
            bool isRxQueueOk = true;
            com->mReadWriteMutex.lock();
            isComLocked = true;
            msg = prot->readMsg(isRxQueueOk);
            // With a limit of 0 or less no frames are dropped. Otherwise the transport lock stays
            // held through the whole catch-up, and the message that arrives with isRxQueueOk true
            // is the one kept for handling.
            if (maxBytes > 0) {
                // The driver holds a backlog: drop frames until it has caught up.
                while (!isRxQueueOk) {
                    delete msg;
                    // Cleared before the next read because readMsg may throw, and the catch blocks
                    // delete msg; a stale pointer would be deleted twice.
                    msg = nullptr;
                    msg = prot->readMsg(isRxQueueOk);
                }
            }
            // Cleared before the unlock so that a later exception, from handling the message for
            // instance, does not make a catch block unlock a lock this thread no longer holds.
            isComLocked = false;
            com->mReadWriteMutex.unlock();
            // A writer blocked on the lock is only woken by the release; the
            // semaphore does not hand the lock over, so this thread would take
            // it back at once and a writer could starve for as long as the
            // line stays idle. After an idle read the thread pauses long
            // enough for a woken writer to take the lock.
            Util::sleepMs(msg == nullptr ? IDLE_RELEASE_MS : 0);

            if (msg != nullptr) {
                // handleMsg only borrows the message; this loop owns it and deletes it afterwards.
                // The result says whether the message counts as activity, and only such a message
                // ends sleep mode.
                const bool isActive = dev->handleMsg(msg, &lastFwdTime, dev);
                delete msg;
                msg = nullptr;
                if (dev->mIsSleeping && isActive) {
                    dev->setSleepMode(false);
                }
            }
            // The flag is cleared after the lock is taken, so the lock is requested once per
            // finished double-press cycle and not on each pass of the loop.
            if (dev->mIsDpCycleDone) {
                ZV_LOG(DBG, "Device", "readMessages")
                    << "About to lock mDpPtStopMutex ..." << LOG_END;
                dev->mDpPtStopMutex.lock();
                ZV_LOG(DBG, "Device", "readMessages") << "mDpPtStopMutex locked." << LOG_END;
                dev->mIsDpCycleDone = false;
            }
            // Checked on each pass, including idle ones, so a silent device still falls asleep.
            // The mIsSleeping test keeps the lights from being toggled again while the idle time
            // goes on growing.
            if (sleepMs > 0 && Util::getTimeMs() - dev->mLastActivityTime > sleepMs &&
                !dev->mIsSleeping) {
                dev->setSleepMode(true);
            }
        }
        isStopped = true;
    } catch (const DscnctError &) {
        if (isComLocked) {
            com->mReadWriteMutex.unlock();
        }
        ZV_LOG(ERR, "Device", "readMessages") << "DscnctError!" << LOG_END;
        delete msg;
    } catch (...) {
        if (isComLocked) {
            com->mReadWriteMutex.unlock();
        }
        std::cout << "Unknown exception occured!" << std::endl;
        delete msg;
    }
    if (isStopped) {
        // Lets a double-press thread that waits for the hand-over lock go on once no further
        // messages will come.
        dev->mDpPtStopMutex.unlock();
    }
    ZV_LOG(CRT, "Device", "readMessages")
        << "Reading thread of device[" << dev->mIdx << "] ended." << LOG_END;
    // The last access to the device: stopReadingThread polls this flag, so anything touching the
    // object belongs above it.
    dev->mIsReading = false;
    return nullptr;
}

bool Device::isReadingThread() const {
    // The flag is tested as well as the id, because the stored id outlives the thread and the
    // system may give the same id to a later one.
    return mIsReading && mReadThreadId.load() == std::this_thread::get_id();
}

// Must not be called on the reading thread itself: it waits for a flag that only that thread's
// exit clears. A second call finds the joinable mark cleared and returns without joining again, as
// joining a thread twice is undefined.
void Device::stopReadingThread() {
    mIsToRead = false;
    while (mIsReading) {
        Util::sleepMs(sTiming.mStopPollMs);
    }
    if (!mIsReadPtJoinable) {
        return;
    }
    ZV_LOG(CRT, "Device", "stopReadingThread") << "Joining reading thread ..." << LOG_END;
    void *retP = nullptr;
    const int rc = pthread_join(mReadPt, &retP);
    mIsReadPtJoinable = false;
    ZV_LOG(CRT, "Device", "stopReadingThread")
        << "pthread_join() returned with rc = " << rc << ", readPtRetP = " << Util::toString(retP)
        << LOG_END;
}

// The flag alone does not prove that the thread is finished, since it may not have been raised yet
// or may be cleared shortly before the exit. The join settles both cases.
void Device::stopGstrDetectingThread() {
    mIsGstrDetecting = false;
    while (mIsGstrPtAlive) {
        Util::sleepMs(sTiming.mStopPollMs);
    }
    if (!mIsGstrPtJoinable) {
        return;
    }
    ZV_LOG(CRT, "Device", "stopGstrDetectingThread")
        << "Joining gesture detecting thread ..." << LOG_END;
    void *retP = nullptr;
    const int rc = pthread_join(mGstrDetectPt, &retP);
    mIsGstrPtJoinable = false;
    ZV_LOG(CRT, "Device", "stopGstrDetectingThread")
        << "pthread_join() returned with rc = " << rc
        << ", gstrDetectPtRetP = " << Util::toString(retP) << LOG_END;
}

void Device::stopDpDetectingThread() {
    mIsDpDetecting = false;
    if (!mIsDpPtJoinable) {
        return;
    }
    // The double-press thread may be waiting for the hand-over lock.
    mDpPtStopMutex.unlock();
    while (mIsDpPtAlive) {
        Util::sleepMs(sTiming.mStopPollMs);
    }
    ZV_LOG(CRT, "Device", "stopDpDetectingThread")
        << "Joining doublepress detecting thread ..." << LOG_END;
    void *retP = nullptr;
    const int rc = pthread_join(mDpDetectPt, &retP);
    mIsDpPtJoinable = false;
    ZV_LOG(CRT, "Device", "stopDpDetectingThread")
        << "pthread_join() returned with rc = " << rc
        << ", dpDetectPtRetP = " << Util::toString(retP) << LOG_END;
}

// ---------------------------------------------------------------------------
// Messages to the device

int Device::writeMsg(Message &msg) {
    // Without a running reading thread nothing is sent and 0 is returned, so callers see a stopped
    // device as nothing written, not as an exception.
    if (!mIsReading) {
        return 0;
    }
    return mDevProtP->writeMsg(msg);
}

// isWaitForMyself is true when the caller is the reading thread: nobody else would then read the
// answer, so the call must read it itself. Any other thread passes false and waits. False is also
// returned at once when the reading thread is not running.
bool Device::writeMsgWaitForResponse(Message &msg, int responseType, bool isWaitForMyself,
                                     int timeoutMs) {
    ZV_LOG(ICM, "Device", "writeMsgWaitForResponse") << "Invoked." << LOG_END;
    if (!mIsReading) {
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

// Despite its name this is a take, not a look: a found entry is removed, so the same question
// asked twice gives true and then false unless the type has been read again in between.
bool Device::isMtInLastReadMtList(int type) {
    mReadMutex.lock();
    ZV_LOG(ICM, "Device", "isMtInLastReadMtList") << [&] {
        std::string text = "searching for " + msgTypeToStr(type) + " in list ";
        for (int entry : mLastReadMtList) {
            text += msgTypeToStr(entry) + "  ";
        }
        return text;
    }() << LOG_END;
    bool isFound = false;
    for (auto it = mLastReadMtList.begin(); it != mLastReadMtList.end(); ++it) {
        if (*it == type) {
            mLastReadMtList.erase(it);
            isFound = true;
            // erase invalidates the iterator, so the loop must end here.
            break;
        }
    }
    mReadMutex.unlock();
    return isFound;
}

void Device::appendToLastReadMtList(int type) {
    // One entry per type: the newest replaces an older one.
    isMtInLastReadMtList(type);
    // Locked only now because the lookup above takes and releases the same mutex itself. Example:
    // appending A to the list A, B, C leaves B, C, A.
    mReadMutex.lock();
    mLastReadMtList.push_back(type);
    mReadMutex.unlock();
}

void Device::callDaemonsHandleMsgFromDevice(Message *msg) {
    ZV_LOG(TRC, "Device", "callDaemonsHandleMsgFromDevice")
        << "About to call mDaemonP->handleMsgFromDevice() ..." << LOG_END;
    mDaemonP->handleMsgFromDevice(msg, this, true);
}

// ---------------------------------------------------------------------------
// Lights, sleep, display

void Device::toggleLights(bool isWaitForMyself) {
    // The red LEDs are switched back on only when none of these three parameters is set.
    const bool anyRot = mDevPars.mAs.mIsA || mDevPars.mAs.mIsB || mDevPars.mAs.mIsC;

    // The display is blocked for the duration of the change and released at the end. A missing
    // answer is logged and the sequence goes on, so the release is still sent.
    MsgSetLcdBlocked blocked(-1, NO_TRN_IDX, 0);
    blocked.mIsSet = 1;
    if (!writeMsgWaitForResponse(blocked, DTA_LCD_BLOCKED, isWaitForMyself)) {
        ZV_LOG(ERR, "Device", "toggleLights")
            << "Response message DTA_LCD_BLOCKED could not be read!" << LOG_END;
    }

    // Values of 100 and more switch the device off without touching the
    // brightness kept in the parameter set.
    const bool isToSwitchOn = mAreLightsOff;
    // With a stored brightness of 40 the device gets 40 when switching on and 100 when switching
    // off. The stored value is only read, so the next switch-on restores it.
    MsgSetLcd lcd(mIdx, NO_TRN_IDX, 0);
    lcd.mVal = isToSwitchOn ? mDevPars.mBs.mBrightnessDspl : 100;
    writeMsgWaitForResponse(lcd, DTA_LCD, isWaitForMyself);
    MsgSetLeds leds(mIdx, NO_TRN_IDX, 0);
    leds.mVal1 = 0;
    leds.mVal2 = 0;
    leds.mVal3 = isToSwitchOn ? mDevPars.mBs.mBrightnessBlue : 100;
    writeMsgWaitForResponse(leds, DTA_LEDS, isWaitForMyself);
    if (isToSwitchOn) {
        setRedLeds(!anyRot, isWaitForMyself);
        mAreLightsOff = false;
    } else {
        setRedLeds(false, isWaitForMyself);
        mAreLightsOff = true;
    }

    // The same message object is sent again, now as the release, and carries the current time with
    // it.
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
        // toggleLights flips, so the state is checked first: a device whose lights are already off
        // would otherwise be lit by going to sleep. The same holds the other way round on waking.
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
    const std::string text = fgAppl + "/" + Util::getFileName(mDevPars.mSettingsPath);
    MsgSetDsplString msg(mIdx, NO_TRN_IDX, 0);
    std::memset(msg.mBuf, 0, sizeof(msg.mBuf));
    // A text longer than the buffer is cut to its size and then has no terminating zero; a shorter
    // one is followed by zeros from the memset. The returned text is the full one, not the cut
    // one.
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
    mDevProtP->setRedLeds(isOn, mDevPars.getModeLedBits(), isWaitForMyself);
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
    // While the clock parameter is set, the display is left alone and nothing is sent.
    if (mDevPars.mAs.mIsClock) {
        return;
    }
    mDevProtP->updateDisplay(isWaitForMyself);
}

void Device::displayDateAndTime() {
    mDevProtP->displayDateAndTime(false);
}

// A period of 0 means stop; any other value is handed on as the blinking period.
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
    // The counters have meaning only while mFmwMcuId is non-zero. Outside an update 0 is reported,
    // whatever they still hold.
    return mDevProtP->mFmwMcuId != 0 ? mDevProtP->mUpdtTotal.load() : 0;
}

int Device::getFmwUpdtDone() {
    return mDevProtP->mFmwMcuId != 0 ? mDevProtP->mUpdtDone.load() : 0;
}

void Device::retrSerialNumber() {
    if (mDevComP == nullptr) {
        mInfoNode.mSerialNumber.clear();
        return;
    }
    // Overwrites the serial number in the node only. The settings folder was derived from the
    // earlier value at construction and does not follow.
    mDevComP->retrSerialNumber(mInfoNode.mSerialNumber);
}

void Device::setVersions(int device, int mainBoard, int dsplBoard, int ballBoard, int ramImg,
                         const std::string &text) {
    mDevice = device;
    mMainBoard = mainBoard;
    mDsplBoard = dsplBoard;
    mBallBoard = ballBoard;
    mRamImg = ramImg;
    // The version text replaces the description that came from the driver's node list, so toString
    // shows it from then on.
    mInfoNode.mDescription = text;
}

void Device::setDefaultPars() {
    mDevPars.setDefaults(mDaemonP->getApplName(mDaemonP->getFgApplId()));
}

int Device::getApplFuncNum() {
    return mDaemonP->getApplFuncNum();
}

std::string Device::getApplFunc(int idx) {
    return mDaemonP->getApplFuncName(idx);
}

std::string Device::toString() {
    // Both objects are needed for a full dump; a device lacking either gives this fixed text
    // instead.
    if (mDevComP == nullptr || mDevProtP == nullptr) {
        return "Device not initialized.";
    }
    return "              mIdx: " + std::to_string(mIdx) + "\n" +
           "         mIsPublic: " + (mIsPublic ? "1" : "0") + "\n" + "  mInfoNode:\n" +
           mInfoNode.toString("    ") + "\n" +
           "          mDevComP: " + Util::toString(static_cast<const void *>(mDevComP)) + "\n" +
           "         mDevProtP: " + Util::toString(static_cast<const void *>(mDevProtP)) + "\n" +
           "          mReadPt*: " + Util::toString(static_cast<const void *>(&mReadPt));
}
