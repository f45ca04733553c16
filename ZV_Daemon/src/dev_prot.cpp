// The device protocol base and the framing of the byte protocol: the frame-id
// table, readMsg and writeMsg of the byte protocols, the two writers that the
// framing owns (send delay and zero point), and the waits for an answer.
#include "dev_prot.h"

#include <cstring>

#include "dev_com.h"
#include "device.h"
#include "exceptions.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "util.h"

namespace {

// Pairs one frame id with the text that stands for it in the log. devMsgIdToStr is the one that
// searches these pairs; the dispatch in readMsg uses the ids directly, so a wrong or absent name
// changes log text but not how a frame is handled.
struct DevMsgIdName {
    int mId;
    const char *mName;
};

// Searched from the top, so if two entries ever held the same id, the upper one would supply the
// name. A new frame id needs a row here as well as its case in readMsg, or the log shows it as
// DEV_MSG_TYPE_UNKNOWN.
const DevMsgIdName DEV_MSG_ID_NAMES[] = {
    {DevMsgId::DEV_SET_DATA_RATE, "DEV_SET_DATA_RATE"},
    {DevMsgId::DEV_GET_DATA_RATE, "DEV_GET_DATA_RATE"},
    {DevMsgId::DEV_DTA_DATA_RATE, "DEV_DTA_DATA_RATE"},
    {DevMsgId::DEV_WHEEL_RIGHT, "DEV_WHEEL_RIGHT"},
    {DevMsgId::DEV_WHEEL_LEFT, "DEV_WHEEL_LEFT"},
    {DevMsgId::DEV_DTA_PSD_DATA, "DEV_DTA_PSD_DATA"},
    {DevMsgId::DEV_GET_PSD_DATA, "DEV_GET_PSD_DATA"},
    {DevMsgId::DEV_DTA_PSD_LED_DATA, "DEV_DTA_PSD_LED_DATA"},
    {DevMsgId::DEV_GET_PSD_LED_DATA, "DEV_GET_PSD_LED_DATA"},
    {DevMsgId::DEV_DTA_KEY_DATA, "DEV_DTA_KEY_DATA"},
    {DevMsgId::DEV_END_BYTE, "DEV_END_BYTE"},
    {DevMsgId::DEV_SET_SENS, "DEV_SET_SENS"},
    {DevMsgId::DEV_GET_SENS, "DEV_GET_SENS"},
    {DevMsgId::DEV_DTA_SENS, "DEV_DTA_SENS"},
    {DevMsgId::DEV_DEC_SENS, "DEV_DEC_SENS"},
    {DevMsgId::DEV_INC_SENS, "DEV_INC_SENS"},
    {DevMsgId::DEV_SET_THRESH, "DEV_SET_THRESH "},
    {DevMsgId::DEV_GET_THRESH, "DEV_GET_THRESH"},
    {DevMsgId::DEV_DTA_THRESH, "DEV_DTA_THRESH"},
    {DevMsgId::DEV_DEC_THRESH, "DEV_DEC_THRESH"},
    {DevMsgId::DEV_INC_THRESH, "DEV_INC_THRESH"},
    {DevMsgId::DEV_DTA_LEDS_INIT, "DEV_DTA_LEDS_INIT"},
    {DevMsgId::DEV_SET_LEDS_INIT, "DEV_SET_LEDS_INIT"},
    {DevMsgId::DEV_SET_LEDS, "DEV_SET_LEDS"},
    {DevMsgId::DEV_GET_LEDS, "DEV_GET_LEDS"},
    {DevMsgId::DEV_DTA_LEDS, "DEV_DTA_LEDS"},
    {DevMsgId::DEV_DEC_LEDS, "DEV_DEC_LEDS"},
    {DevMsgId::DEV_INC_LEDS, "DEV_INC_LEDS"},
    {DevMsgId::DEV_SET_LED, "DEV_SET_LED"},
    {DevMsgId::DEV_GET_LED, "DEV_GET_LED"},
    {DevMsgId::DEV_DTA_LED, "DEV_DTA_LED"},
    {DevMsgId::DEV_SET_DSPL_STRING, "DEV_SET_DSPL_STRING"},
    {DevMsgId::DEV_DTA_DSPL_STRING, "DEV_DTA_DSPL_STRING"},
    {DevMsgId::DEV_WRITE_RAM_PAGE, "DEV_WRITE_RAM_PAGE"},
    {DevMsgId::DEV_DTA_RAM_PAGE, "DEV_DTA_RAM_PAGE"},
    {DevMsgId::DEV_SET_LCD_COLOR, "DEV_SET_LCD_COLOR"},
    {DevMsgId::DEV_DTA_LCD_COLOR, "DEV_DTA_LCD_COLOR"},
    {DevMsgId::DEV_SET_LCD, "DEV_SET_LCD"},
    {DevMsgId::DEV_GET_LCD, "DEV_GET_LCD"},
    {DevMsgId::DEV_DTA_LCD, "DEV_DTA_LCD"},
    {DevMsgId::DEV_DEC_LCD, "DEV_DEC_LCD"},
    {DevMsgId::DEV_INC_LCD, "DEV_INC_LCD"},
    {DevMsgId::DEV_GET_VERSION, "DEV_GET_VERSION"},
    {DevMsgId::DEV_DTA_VERSION, "DEV_DTA_VERSION"},
    {DevMsgId::DEV_SET_RAB_BAUDRATE, "DEV_SET_RAB_BAUDRATE"},
    {DevMsgId::DEV_DTA_RAB_BAUDRATE, "DEV_DTA_RAB_BAUDRATE"},
    {DevMsgId::DEV_SET_LCD_BAUDRATE, "DEV_SET_LCD_BAUDRATE"},
    {DevMsgId::DEV_DTA_LCD_BAUDRATE, "DEV_DTA_LCD_BAUDRATE"},
    {DevMsgId::DEV_DTA_ERROR, "DEV_DTA_ERROR"},
    {DevMsgId::DEV_SET_LANG, "DEV_SET_LANG"},
    {DevMsgId::DEV_DTA_LANG, "DEV_DTA_LANG"},
    {DevMsgId::DEV_SET_STATUS_FIELDS, "DEV_SET_STATUS_FIELDS"},
    {DevMsgId::DEV_DTA_STATUS_FIELDS, "DEV_DTA_STATUS_FIELDS"},
    {DevMsgId::DEV_SET_DOM_FIELD, "DEV_SET_DOM_FIELD"},
    {DevMsgId::DEV_DTA_DOM_FIELD, "DEV_DTA_DOM_FIELD"},
    {DevMsgId::DEV_SET_2D_FIELD, "DEV_SET_2D_FIELD"},
    {DevMsgId::DEV_DTA_2D_FIELD, "DEV_DTA_2D_FIELD"},
    {DevMsgId::DEV_SET_WHEEL_MODE, "DEV_SET_WHEEL_MODE"},
    {DevMsgId::DEV_DTA_WHEEL_MODE, "DEV_DTA_WHEEL_MODE"},
    {DevMsgId::DEV_SET_TIME_MODE, "DEV_SET_TIME_MODE"},
    {DevMsgId::DEV_DTA_TIME_MODE, "DEV_DTA_TIME_MODE"},
    {DevMsgId::DEV_SET_RH_MODE, "DEV_SET_RH_MODE"},
    {DevMsgId::DEV_DTA_RH_MODE, "DEV_DTA_RH_MODE"},
    {DevMsgId::DEV_SET_SHOW_PIC, "DEV_SET_SHOW_PIC"},
    {DevMsgId::DEV_DTA_SHOW_PIC, "DEV_DTA_SHOW_PIC"},
    {DevMsgId::DEV_SET_RESET_DEVICE, "DEV_SET_RESET_DEVICE"},
    {DevMsgId::DEV_DTA_RESET_DEVICE, "DEV_DTA_RESET_DEVICE"},
    {DevMsgId::DEV_SET_LCD_BLOCKED, "DEV_SET_LCD_BLOCKED"},
    {DevMsgId::DEV_DTA_LCD_BLOCKED, "DEV_DTA_LCD_BLOCKED"},
    {DevMsgId::DEV_SET_BL_MODE, "DEV_SET_BL_MODE"},
    {DevMsgId::DEV_DTA_BL_MODE, "DEV_DTA_BL_MODE"},
    {DevMsgId::DEV_SET_BL_SYNCH, "DEV_SET_BL_SYNCH"},
    {DevMsgId::DEV_DTA_BL_SYNCH, "DEV_DTA_BL_SYNCH"},
    {DevMsgId::DEV_SET_BL_LINE, "DEV_SET_BL_LINE"},
    {DevMsgId::DEV_DTA_BL_LINE, "DEV_DTA_BL_LINE"},
};

// Releases the write lock of the waits when the outermost wait of its holder
// ends, also when a handler called during the wait throws.
class WaitNesting {
public:
    // Takes the write lock once per thread, however deeply waits nest. A handler that runs during
    // a wait can start another wait on the same thread; locking again there could block the thread
    // on itself, so the inner object just raises the count. Two nested waits take mRecCnt from 0
    // to 1 to 2, and back to 0 as they end.
    explicit WaitNesting(DevProt &prot) : mProt(prot) {
        const std::thread::id self = std::this_thread::get_id();
        // The owner can be compared before the lock is held because a thread stores no id but its
        // own: if the value equals self, this thread already holds the lock, and a change made by
        // another thread meanwhile cannot make it equal.
        if (mProt.mWriteOwner.load() != self) {
            mProt.mWriteMutex.lock();
            mProt.mWriteOwner = self;
        }
        // Changed while the lock is held, here and in the destructor, so the count needs no
        // protection of its own.
        ++mProt.mRecCnt;
    }
    ~WaitNesting() {
        --mProt.mRecCnt;
        // An inner wait leaves the list of read message types alone, because the outer wait still
        // has to look there for its own answer. It is emptied when the last level ends, so the
        // next holder does not start with leftovers.
        if (mProt.mRecCnt == 0) {
            mProt.mDeviceP->clearLastReadMtList();
            // The owner must be cleared before the unlock. In the other order the next thread
            // could take the lock and store its id, which this line would then wipe out, and its
            // nested wait would try to lock a second time.
            mProt.mWriteOwner = std::thread::id();
            mProt.mWriteMutex.unlock();
        }
    }
    WaitNesting(const WaitNesting &) = delete;
    WaitNesting &operator=(const WaitNesting &) = delete;

private:
    DevProt &mProt;
};

}  // namespace

// Returns a placeholder for an id without a row, so callers can log any byte they read without
// checking it first.
std::string devMsgIdToStr(int id) {
    for (const DevMsgIdName &entry : DEV_MSG_ID_NAMES) {
        if (entry.mId == id) {
            return entry.mName;
        }
    }
    return "DEV_MSG_TYPE_UNKNOWN";
}

// ---------------------------------------------------------------------------
// DevProt

DevProt::DevProt(Device *device, DevCom *com)
    : mDeviceP(device), mDevComP(com), mStdMode(0), mRecCnt(0), mUnknwMsgIdCnt(0),
      mIsUpdateRunning(false), mFmwMcuId(0), mUpdtTotal(0), mUpdtDone(0), mSensorHistory{},
      mWriteMutex(("DevProtWrite_" + std::to_string(device->mIdx)).c_str()),
      mWriteOwner(std::thread::id()), mIsInErrorState(false) {
    ZV_LOG(CRT, "DevProt", "DevProt") << "Constructing ..." << LOG_END;
    ZV_LOG(CRT, "DevProt", "DevProt") << "Constructed." << LOG_END;
}

DevProt::~DevProt() = default;

// A negative time means "use the device timeout from the settings". Zero is kept as zero, which
// gives a wait no polling pass at all: the request is still written, but the wait then reports
// failure unless the write was suppressed.
int DevProt::getWaitTimeout(int timeoutMs) const {
    return timeoutMs >= 0 ? timeoutMs : mDeviceP->mDaemonP->getSettings().mDeviceTimeOut;
}

// The base refuses by state alone, whatever the message type. DevGenProt adds a check of the type.
bool DevProt::isWriteRefused(const Message &msg) {
    (void)msg;
    return mIsInErrorState;
}

// Entry point for a request that needs an answer. It takes the write lock, drops out if the
// request would be refused, discards an older record of the awaited type, and then picks one of
// two waits: one that reads the device itself, or one that watches what the reading thread has
// recorded. True means that the answer came or that the writer reported none is needed.
bool DevProt::writeMsgWaitForResponse(const Message &msg, int responseType, bool isWaitForMyself,
                                      int timeoutMs) {
    // An answer on the reading thread can only be read by that thread.
    if (!isWaitForMyself && mDeviceP->isReadingThread()) {
        isWaitForMyself = true;
    }
    // Stays in scope until the function returns, so writing and waiting form one unit and no other
    // thread's request with a wait gets in between. The early returns below release the lock
    // through it too.
    WaitNesting nesting(*this);
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse") << "mRecCnt: " << mRecCnt << LOG_END;
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
        << "Invoked with message type " << msgTypeToStr(msg.mType) << ", waiting for "
        << msgTypeToStr(responseType) << " ..." << LOG_END;

    // Checked before writing because writeMsg returns -1 in the error state, and both waits take
    // -1 as success. Without this check a dead device would look as if it had answered.
    if (isWriteRefused(msg)) {
        // Nothing reaches the device, so nothing can answer.
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponse")
            << msgTypeToStr(msg.mType) << " refused, " << msgTypeToStr(responseType)
            << " will not come!" << LOG_END;
        return false;
    }
    // An answer of this type read before the request is written answers something else.
    mDeviceP->isMtInLastReadMtList(responseType);

    if (isWaitForMyself) {
        return writeMsgWaitForResponseForMyself(msg, responseType, timeoutMs);
    }
    return writeMsgWaitForResponse(msg, responseType, timeoutMs);
}

// Waits while another thread does the reading. That thread records the types it has read, and this
// loop looks for the awaited one. It must therefore not run on the reading thread, which would be
// asleep here instead of reading; the caller redirects that case.
bool DevProt::writeMsgWaitForResponse(const Message &msg, int responseType, int timeoutMs) {
    const int timeout = getWaitTimeout(timeoutMs);
    // The timeout becomes a whole number of passes and the remainder is dropped: 1000 ms with a
    // poll interval of 30 ms gives 33 passes. The interval must not be zero.
    const int n = timeout / Device::sTiming.mAnswerPollMs;
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
        << "Invoked with message type " << msgTypeToStr(msg.mType) << ", waiting for "
        << msgTypeToStr(responseType) << " ..." << LOG_END;
    try {
        const int r = writeMsg(msg);
        // The writer sent nothing that calls for an answer, for example because the value is
        // already set and it delivered the reply itself. Waiting would just run into the timeout.
        if (r == -1) {
            ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
                << msgTypeToStr(msg.mType) << " suppressed." << LOG_END;
            return true;
        }
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponse") << "ComError detected!" << LOG_END;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
            << "Wait for the response " << msgTypeToStr(responseType) << " " << i << LOG_END;
        // Once reading has been switched off no answer can be recorded any more, so the wait fails
        // at once instead of using up its time.
        if (!mDeviceP->mIsToRead) {
            break;
        }
        if (mDeviceP->isMtInLastReadMtList(responseType)) {
            return true;
        }
        Util::sleepMs(Device::sTiming.mAnswerPollMs);
    }
    ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponse")
        << msgTypeToStr(responseType) << " could not be read!" << LOG_END;
    return false;
}

// Waits by reading the device on the calling thread. Each pass sleeps, then reads at most one
// message: the awaited type ends the wait, and another type goes through the normal handling so
// that key presses or sensor data arriving in between are not lost. That handling can itself start
// a wait, which is why the write lock allows nesting.
bool DevProt::writeMsgWaitForResponseForMyself(const Message &msg, int responseType,
                                               int timeoutMs) {
    const int timeout = getWaitTimeout(timeoutMs);
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponseForMyself")
        << "Invoked with message type " << msgTypeToStr(msg.mType) << ", waiting for "
        << msgTypeToStr(responseType) << " ..." << LOG_END;
    ZV_LOG(TRC, "DevProt", "writeMsgWaitForResponseForMyself") << "mRecCnt: " << mRecCnt << LOG_END;

    bool result = false;
    int r = 0;
    try {
        r = writeMsg(msg);
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponseForMyself")
            << "ComError detected!" << LOG_END;
        return false;
    }
    if (r == -1) {
        ZV_LOG(TRC, "DevProt", "writeMsgWaitForResponseForMyself")
            << msgTypeToStr(msg.mType) << " suppressed." << LOG_END;
        return true;
    }
    const int n = timeout / Device::sTiming.mAnswerPollMs;
    // Needed for the loop below, which compares the pass number with n after raising it. With n at
    // 0 the number would already be 1 at the first comparison and would go past the limit without
    // meeting it.
    if (n < 1) {
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponseForMyself")
            << msgTypeToStr(responseType) << " could not be read!" << LOG_END;
        return false;
    }
    if (!mDeviceP->mIsToRead) {
        return false;
    }
    // A pass is counted whether it read nothing or read some other message, so steady traffic
    // cannot prolong the wait without end. With n at 20, at most 20 messages are read before it
    // gives up.
    for (int i = 0;;) {
        // Marks the last two passes in the log, a sign that the timeout is close: with n at 20
        // these are passes 18 and 19.
        if (i >= n - 2) {
            ZV_LOG(DCM, "DevProt", "writeMsgWaitForResponseForMyself")
                << "Wait for the response " << msgTypeToStr(responseType) << " " << i
                << "<<<<<<<<<<<<<<<" << LOG_END;
        }
        Util::sleepMs(Device::sTiming.mAnswerPollMs);
        // Reset in each pass, so that a read ended by an exception counts as "no message" and a
        // pointer deleted in the previous pass is not used again.
        Message *m = nullptr;
        // Filled in because readMsg asks for it; this wait does not evaluate it.
        bool isRxQueueOk = true;
        try {
            m = readMsg(isRxQueueOk);
        } catch (const DscnctError &) {
            ZV_LOG(WRN, "DevProt", "writeMsgWaitForResponseForMyself")
                << "DscnctError detected!" << LOG_END;
        }
        if (m != nullptr) {
            // Just the arrival matters here: the awaited message is deleted without being passed
            // to handleMsg. A caller that needs its content handled as well cannot count on this
            // loop for it.
            if (m->mType == responseType) {
                ZV_LOG(DCM, "DevProt", "writeMsgWaitForResponseForMyself")
                    << "Message " << msgTypeToStr(responseType) << " read." << LOG_END;
                delete m;
                result = true;
                break;
            }
            ZV_LOG(DCM, "DevProt", "writeMsgWaitForResponseForMyself")
                << "Device message '" << msgTypeToStr(m->mType) << "' received while waiting for '"
                << msgTypeToStr(responseType) << "." << LOG_END;
            // A fresh local value, so messages handled during the wait do not touch the time that
            // another caller keeps for its own forwarding.
            int32_t lastFwdTime = Util::getTimeMs();
            try {
                // The message still belongs to this loop after the call. It is therefore deleted
                // on both ways out, and an exception is passed on after the delete; the write lock
                // is then released by the WaitNesting object of the caller.
                mDeviceP->handleMsg(m, &lastFwdTime, mDeviceP);
            } catch (...) {
                delete m;
                throw;
            }
            delete m;
            // A wait nested in that handling may have read our answer for us.
            if (mDeviceP->isMtInLastReadMtList(responseType)) {
                result = true;
                break;
            }
        }
        ++i;
        if (i == n) {
            ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponseForMyself")
                << msgTypeToStr(responseType) << " could not be read!" << LOG_END;
            result = false;
            break;
        }
        // Looked at after each pass, since the handling above may take long and reading may have
        // been switched off in the meantime.
        if (!mDeviceP->mIsToRead) {
            result = false;
            break;
        }
    }
    ZV_LOG(TRC, "DevProt", "writeMsgWaitForResponseForMyself") << "mRecCnt: " << mRecCnt << LOG_END;
    return result;
}

// Asks a running update to stop and blocks until it has done so. The flag is cleared first, as the
// update would otherwise have no reason to leave its loops. There is no upper time limit.
void DevProt::waitForUpdateEnd() {
    mIsUpdateRunning = false;
    // Every loop of an update stops at its next step once the flag is clear;
    // the protocol is not deleted before the update has left it, however long
    // its current wait lasts.
    while (mIsUpdateActive) {
        Util::sleepMs(10);
    }
    Util::sleepMs(100);
}

// ---------------------------------------------------------------------------
// DevGenProt and DevZvProt: construction

void DevLastSent::reset() {
    mSendDelay = mSens = mNullRad = mRed = mGreen = mBlue = mLcd = mLang = mStatusFields =
        mWheelMode = mTimeMode = mRot = mDom = mRhMode = -1;
    for (int32_t &led : mLed) {
        led = -1;
    }
}

DevGenProt::DevGenProt(Device *device, DevCom *com)
    : DevProt(device, com), mBlinkPeriodMs(0), mIsToBlink(false), mIsBlinking(false), mBlinkPt{},
      mIsBlinkPtJoinable(false) {
    ZV_LOG(CRT, "DevGenProt", "DevGenProt") << "Constructing ..." << LOG_END;
    // The first slot holds a marker instead of an offset and the other five start at zero.
    // setStdZero and writeMsgSetStdZero put the same marker back later without touching the other
    // five.
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
    for (int i = 1; i < 6; ++i) {
        mPsdOffsets[i] = 0;
    }
    // Has to run before the first write, because the writers compare a request with these values
    // to decide whether it can be skipped.
    mLsd.reset();
    ZV_LOG(CRT, "DevGenProt", "DevGenProt") << "Constructed." << LOG_END;
}

DevGenProt::~DevGenProt() {
    // A blinking thread must not outlive the protocol it works on.
    mIsToBlink = false;
    // Joining a thread that was not started, or joining one twice, is undefined, so the join
    // depends on this flag. The stop request above must come first, or the join could wait for a
    // thread that goes on blinking.
    if (mIsBlinkPtJoinable) {
        pthread_join(mBlinkPt, nullptr);
        mIsBlinkPtJoinable = false;
    }
}

DevZvProt::DevZvProt(Device *device, DevCom *com) : DevGenProt(device, com) {
    ZV_LOG(CRT, "DevZvProt", "DevZvProt") << "Constructing ..." << LOG_END;
    mLsd.reset();
    // Creates seven empty strings up front, so the indexes 0 to 6 can be used without growing the
    // vector.
    mDsplStrings.assign(7, std::string());
    ZV_LOG(CRT, "DevZvProt", "DevZvProt") << "Constructed." << LOG_END;
}

DevZvProt::~DevZvProt() = default;

// ---------------------------------------------------------------------------
// DevGenProt: reading

Message *DevGenProt::readMsg(bool &isRxQueueOk) {
    try {
        const int b = mDevComP->readByte(isRxQueueOk);
        // A negative value means that there was no byte. It is a normal result when polling, so it
        // is neither logged nor counted as an error.
        if (b < 0) {
            return nullptr;
        }
        // Sensor data has a log level of its own, so it can be filtered apart from the other
        // frames.
        if (b == DevMsgId::DEV_DTA_PSD_DATA) {
            ZV_LOG(DBG, "DevGenProt", "readMsg")
                << "Message identifier read: '" << devMsgIdToStr(b) << "' ("
                << Util::intToBaseStr(b, 16) << ")" << LOG_END;
        } else {
            ZV_LOG(DCM, "DevGenProt", "readMsg")
                << "Message identifier read: '" << devMsgIdToStr(b) << "' ("
                << Util::intToBaseStr(b, 16) << ")" << LOG_END;
        }
        switch (b) {
            case DevMsgId::DEV_DTA_DATA_RATE: return readSendDelay(isRxQueueOk);
            case DevMsgId::DEV_WHEEL_RIGHT: return readWheelRight(isRxQueueOk);
            case DevMsgId::DEV_WHEEL_LEFT: return readWheelLeft(isRxQueueOk);
            case DevMsgId::DEV_DTA_PSD_DATA: return readPsdData(isRxQueueOk);
            case DevMsgId::DEV_DTA_PSD_LED_DATA: return readPsdLedData(isRxQueueOk);
            case DevMsgId::DEV_DTA_KEY_DATA: return readKeyData(isRxQueueOk);
            case DevMsgId::DEV_DTA_SENS: return readSens(isRxQueueOk);
            case DevMsgId::DEV_DEC_SENS: return decSens(isRxQueueOk);
            case DevMsgId::DEV_INC_SENS: return incSens(isRxQueueOk);
            case DevMsgId::DEV_DTA_THRESH: return readThresh(isRxQueueOk);
            case DevMsgId::DEV_DEC_THRESH: return readDecThresh(isRxQueueOk);
            case DevMsgId::DEV_INC_THRESH: return readIncThresh(isRxQueueOk);
            case DevMsgId::DEV_DTA_LEDS_INIT: return readLedsInit(isRxQueueOk);
            case DevMsgId::DEV_DTA_LEDS: return readLeds(isRxQueueOk);
            case DevMsgId::DEV_DEC_LEDS: return readDecLeds(isRxQueueOk);
            case DevMsgId::DEV_INC_LEDS: return readIncLeds(isRxQueueOk);
            case DevMsgId::DEV_DTA_LED: return readLed(isRxQueueOk);
            case DevMsgId::DEV_DTA_DSPL_STRING: return readDsplString(isRxQueueOk);
            case DevMsgId::DEV_DTA_RAM_PAGE: return readRamPage(isRxQueueOk);
            case DevMsgId::DEV_DTA_LCD_COLOR: return readDtaLcdColor(isRxQueueOk);
            case DevMsgId::DEV_DTA_LCD: return readLcd(isRxQueueOk);
            case DevMsgId::DEV_DEC_LCD: return readDecLcd(isRxQueueOk);
            case DevMsgId::DEV_INC_LCD: return readIncLcd(isRxQueueOk);
            case DevMsgId::DEV_DTA_VERSION: return readVersions(isRxQueueOk);
            case DevMsgId::DEV_DTA_RAB_BAUDRATE: return readRabBaudRate(isRxQueueOk);
            case DevMsgId::DEV_DTA_LCD_BAUDRATE: return readLcdBaudRate(isRxQueueOk);
            case DevMsgId::DEV_DTA_ERROR: return readError(isRxQueueOk);
            case DevMsgId::DEV_DTA_LANG: return readLang(isRxQueueOk);
            case DevMsgId::DEV_DTA_STATUS_FIELDS: return readStatusFields(isRxQueueOk);
            case DevMsgId::DEV_DTA_DOM_FIELD: return readDom(isRxQueueOk);
            case DevMsgId::DEV_DTA_2D_FIELD: return readRot(isRxQueueOk);
            case DevMsgId::DEV_DTA_WHEEL_MODE: return readWheelMode(isRxQueueOk);
            case DevMsgId::DEV_DTA_TIME_MODE: return readTimeMode(isRxQueueOk);
            case DevMsgId::DEV_DTA_RH_MODE: return readRhMode(isRxQueueOk);
            case DevMsgId::DEV_DTA_RESET_DEVICE: return readDtaResetDevice(isRxQueueOk);
            case DevMsgId::DEV_DTA_LCD_BLOCKED: return readDtaLcdBlocked(isRxQueueOk);
            case DevMsgId::DEV_DTA_BL_MODE: return readBlMode(isRxQueueOk);
            case DevMsgId::DEV_DTA_BL_SYNCH: return readBlSynch(isRxQueueOk);
            case DevMsgId::DEV_DTA_BL_LINE: return readBlLine(isRxQueueOk);
            default: break;
        }
        // Just the id byte has been taken at this point. If the stream is out of step, the next
        // call treats the following byte as an id, and so reading moves on byte by byte until a
        // known id turns up. Each miss on the way adds to this count.
        ++mUnknwMsgIdCnt;
        ZV_LOG(ERR, "DevGenProt", "readMsg")
            << "Unknown message identifier '0x" << Util::intToBaseStr(b, 16)
            << "' read! mUnknwMsgIdCnt: " << mUnknwMsgIdCnt.load() << LOG_END;
        // The limit itself is still tolerated: with a limit of 10, the eleventh unknown id is the
        // first to have the device put down for removal. The reading thread just leaves the index
        // with the daemon and does not remove the device it is working on.
        if (mUnknwMsgIdCnt > MAX_UNKNOWN_MSG_IDS) {
            mDeviceP->mDaemonP->setPendingRemovalDevIdx(mDeviceP->mIdx);
        }
        return nullptr;
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevGenProt", "readMsg") << "ComError occured!" << LOG_END;
        return nullptr;
    } catch (const ParseError &) {
        ZV_LOG(WRN, "DevGenProt", "readMsg") << "ParseError occured!" << LOG_END;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// DevGenProt: writing

bool DevGenProt::isWritableType(int type) {
    switch (type) {
        case WHEEL_RIGHT:
        case WHEEL_LEFT:
        case SET_SENS:
        case GET_SENS:
        case SET_NULL_RAD:
        case GET_NULL_RAD:
        case SET_SEND_DELAY:
        case GET_SEND_DELAY:
        case SET_STD_ZERO:
        case GET_STD_DATA:
        case GET_RAW_DATA:
        case SET_ROT:
        case SET_DOM:
        case SET_RH_MODE:
        case SET_LED:
        case GET_LED:
        case SET_LEDS:
        case GET_LEDS:
        case SET_LEDS_EX:
        case GET_LEDS_EX:
        case SET_LCD:
        case GET_LCD:
        case SET_LCD_COLOR:
        case SET_LCD_BLOCKED:
        case GET_VERSIONS:
        case SET_DSPL_STRING:
        case RESET_DEVICE:
        case SET_LANG:
        case SET_WHEEL_MODE:
        case SET_TIME_MODE:
        case SET_RAB_BAUD_RATE:
        case SET_LCD_BAUD_RATE:
        case SET_BL_MODE:
        case SET_BL_SYNCH:
        case SET_BL_LINE:
        case SET_STATUS_FIELDS:
        case WRITE_RAM_PAGE: return true;
        default: return false;
    }
}

// Adds the type check to that of the base, so that a request for a type this protocol cannot write
// fails at once and does not wait for an answer that cannot come.
bool DevGenProt::isWriteRefused(const Message &msg) {
    return mIsInErrorState || !isWritableType(msg.mType);
}

// Sends a message through the writer for its type. The result tells a waiting caller what to
// expect: -1 means that no answer has to be awaited, while with other values the waits go on to
// look for one. Each writer casts the message to the class belonging to its type, so mType and the
// real class must agree.
int DevGenProt::writeMsg(const Message &msg) {
    if (mIsInErrorState) {
        ZV_LOG(ERR, "DevGenProt", "writeMsg")
            << "Device " << mDeviceP->mInfoNode.mSerialNumber
            << " is in error state! Message not transmitted." << LOG_END;
        return -1;
    }
    const int type = msg.mType;
    // A nonzero mFmwMcuId marks a firmware update. While it lasts, just the reset, the three BL
    // messages and the RAM page writes get through; other requests are dropped here so that their
    // bytes do not mix with the update.
    if (mFmwMcuId != 0 && type != RESET_DEVICE && type != SET_BL_MODE && type != SET_BL_SYNCH &&
        type != SET_BL_LINE && type != WRITE_RAM_PAGE) {
        ZV_LOG(WRN, "DevGenProt", "writeMsg")
            << "Message '" << msgTypeToStr(type)
            << "' suppressed because firmware update in progress" << LOG_END;
        return 0;
    }
    ZV_LOG(DCM, "DevGenProt", "writeMsg")
        << "Sending message to device[" << mDevComP->mDevIdx << "]:\n"
        << msg.toString("") << LOG_END;
    switch (type) {
        case WHEEL_RIGHT: return writeMsgWheel(DevMsgId::DEV_WHEEL_RIGHT);
        case WHEEL_LEFT: return writeMsgWheel(DevMsgId::DEV_WHEEL_LEFT);
        case SET_SENS: return writeMsgSetSens(msg);
        case GET_SENS: return writeMsgGetSens(msg);
        case SET_NULL_RAD: return writeMsgSetNullRad(msg);
        case GET_NULL_RAD: return writeMsgGetNullRad(msg);
        case SET_SEND_DELAY: return writeMsgSetSendDelay(msg);
        case GET_SEND_DELAY: return writeMsgGetSendDelay(msg);
        // Sends no bytes: the zero point is kept in this object and the daemon is told directly.
        case SET_STD_ZERO: writeMsgSetStdZero(); return 0;
        case GET_STD_DATA: return writeMsgGetStdData(msg);
        case GET_RAW_DATA: return writeMsgGetRawData(msg);
        case SET_ROT: return writeMsgSetRot(msg);
        case SET_DOM: return writeMsgSetDom(msg);
        case SET_RH_MODE: return writeMsgSetRhMode(msg);
        case SET_LED: return writeMsgSetLed(msg);
        case GET_LED: return writeMsgGetLed(msg);
        case SET_LEDS: return writeMsgSetLeds(msg);
        case GET_LEDS: return writeMsgGetLeds(msg);
        case SET_LEDS_EX: return writeMsgSetLedsEx(msg);
        case GET_LEDS_EX: return writeMsgGetLedsEx(msg);
        case SET_LCD: return writeMsgSetLcd(msg);
        case GET_LCD: return writeMsgGetLcd(msg);
        case SET_LCD_COLOR: return writeMsgSetLcdColor(msg);
        case SET_LCD_BLOCKED: return writeMsgSetLcdBlocked(msg);
        case GET_VERSIONS: return writeMsgGetVersions(msg);
        case SET_DSPL_STRING: return writeMsgSetDsplString(msg);
        case RESET_DEVICE: return writeMsgResetDevice(msg);
        case SET_LANG: return writeMsgSetLang(msg);
        case SET_WHEEL_MODE: return writeMsgSetWheelMode(msg);
        case SET_TIME_MODE: return writeMsgSetTimeMode(msg);
        // The baud rate, mode and synch requests share one writer and differ just in the frame id
        // given to it.
        case SET_RAB_BAUD_RATE: return writeMsgSetBitmask(msg, DevMsgId::DEV_SET_RAB_BAUDRATE);
        case SET_LCD_BAUD_RATE: return writeMsgSetBitmask(msg, DevMsgId::DEV_SET_LCD_BAUDRATE);
        case SET_BL_MODE: return writeMsgSetBitmask(msg, DevMsgId::DEV_SET_BL_MODE);
        case SET_BL_SYNCH: return writeMsgSetBitmask(msg, DevMsgId::DEV_SET_BL_SYNCH);
        case SET_BL_LINE: return writeMsgSetBlLine(msg);
        case SET_STATUS_FIELDS: return writeMsgSetStatusFields(msg);
        case WRITE_RAM_PAGE: return writeMsgWriteRamPage(msg);
        default:
            ZV_LOG(ERR, "DevGenProt", "writeMsg")
                << "Unsupported message type " << msgTypeToStr(type) << "!" << LOG_END;
            return 0;
    }
}

// Sets the send delay, or skips the write if that delay was the last one sent. The message must be
// a MsgTwoInts.
int DevGenProt::writeMsgSetSendDelay(const Message &msg) {
    const auto &req = static_cast<const MsgTwoInts &>(msg);
    if (req.mVal1 == mLsd.mSendDelay) {
        // A repeated value still needs a reply for whoever asked. It is built here with the
        // caller's device and transaction index and takes the same way as a message read from the
        // device. The -1 afterwards keeps a waiting caller from expecting a frame.
        MsgDtaSendDelay reply(req.mDevIdx, req.mTrnIdx, 0, req.mVal1, req.mVal2);
        int32_t lastFwdTime = 0;
        mDeviceP->handleMsg(&reply, &lastFwdTime, mDeviceP);
        return -1;
    }
    uint8_t high = 127;
    uint8_t low = 127;
    // Above 400 ms the device stops sending: both groups at their maximum.
    if (req.mVal1 <= 400) {
        // The delay is split into two groups of seven bits, which keeps the top bit of both bytes
        // clear. For 300 the high group is 300 >> 7 = 2 and the low group is 300 & 127 = 44, and 2
        // * 128 + 44 gives 300 again. The limit of 400 becomes 3 and 16.
        high = static_cast<uint8_t>((req.mVal1 >> 7) & 0x7F);
        low = static_cast<uint8_t>(req.mVal1 & 0x7F);
    }
    // Built from a list of characters, so the string keeps its length of five even if a group is
    // zero, as the high group is for each delay below 128. Building it from a C string would cut
    // it off there.
    const std::string frame{static_cast<char>(DevMsgId::DEV_SET_DATA_RATE), devTrnByte(req.mTrnIdx),
                            static_cast<char>(high), static_cast<char>(low),
                            static_cast<char>(DevMsgId::DEV_END_BYTE)};
    // Writing comes before remembering. If the write throws, the old value stays in mLsd and a
    // second attempt is sent instead of being taken for a repeat.
    const int written = mDevComP->write(frame);
    mDeviceP->mDevPars.mAs.mSendDelay = req.mVal1;
    // Keeps the requested number, not the one encoded in the frame. Requests for 500 and then 600
    // therefore count as different and are both sent, although their delay bytes are equal.
    mLsd.mSendDelay = req.mVal1;
    return written;
}

// Sets the marker before telling the daemon, so that code called from there already finds the new
// state. The message lives on the stack and is gone once this function returns.
int DevGenProt::writeMsgSetStdZero() {
    MsgDtaStdZero msg(mDeviceP->mIdx, NO_TRN_IDX, 0);
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
    mDeviceP->callDaemonsHandleMsgFromDevice(&msg);
    return 0;
}

// Sets the marker without a message to the daemon, unlike writeMsgSetStdZero.
void DevGenProt::setStdZero() {
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
}

bool DevGenProt::isBlinking() {
    return mIsBlinking;
}

void DevGenProt::restartBlinking() {
    // Uses the period that is still stored from before, so the caller need not know it.
    startBlinking(mBlinkPeriodMs);
}

// The writers that only the full protocol serves: nothing to do here.
int DevGenProt::writeMsgGetSens(const Message &) {
    // The types of these empty writers count as writable, so a wait for their answer is not
    // refused. It gets -1, takes the request as suppressed and returns true at once instead of
    // running into the timeout.
    return -1;
}
int DevGenProt::writeMsgGetNullRad(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetRhMode(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetLcd(const Message &) {
    return -1;
}
int DevGenProt::writeMsgGetLcd(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetLcdColor(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetLcdBlocked(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetDsplString(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetLang(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetWheelMode(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetTimeMode(const Message &) {
    return -1;
}
int DevGenProt::writeMsgSetStatusFields(const Message &) {
    return -1;
}
int DevGenProt::writeMsgWriteRamPage(const Message &) {
    return -1;
}

int DevGenProt::updateRam(const std::string &, int, bool) {
    // Both update functions ignore their arguments here and return 0 without contacting the
    // device.
    return 0;
}
int DevGenProt::updateBitmap(const std::string &, bool) {
    return 0;
}
