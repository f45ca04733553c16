// The configuration side of the byte protocol: initialisation of a new
// device, the baud rate, the download of the parameter set, the red LEDs,
// right-hand mode, status fields and language, the display rows and the
// clock, and the blinking of the LEDs.
#include "dev_prot_init.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>

#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "exceptions.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "translation.h"
#include "util.h"

std::function<std::string()> DsplClock::sDateStr = &Util::getDateStr;
std::function<std::string()> DsplClock::sTimeStr = &Util::getTimeStr;

void DsplClock::reset() {
    sDateStr = &Util::getDateStr;
    sTimeStr = &Util::getTimeStr;
}

namespace {

constexpr int DEFAULT_BAUD = 38400;
constexpr int RED_LED_LEFT = 17;
constexpr int RED_LED_RIGHT = 21;
constexpr int RED_LED_ON = 15;
constexpr int FLASH_BLUE = 15;
constexpr int FIRST_APPL_FUNC = 140;
constexpr int DSPL_FIRST_ROW = 1;
constexpr int DSPL_LAST_ROW = 6;
constexpr int BLINK_LED = 16;
constexpr int BLINK_STOP_POLL_MS = 50;
// A sleep of the blink thread is cut into steps of this length, so that a
// stop does not wait for a long half period.
constexpr int BLINK_SLEEP_STEP_MS = 10;
const char *const USER_FUNCTION = "User_Function_";

// Starting and stopping a blink thread, and joining it, happen one at a time:
// otherwise a start right after a stop could leave two threads, or a thread
// that no longer stops.
std::mutex gBlinkCtlMutex;

// Writes msg and waits for its answer; a missing answer is logged.
bool request(DevGenProt &prot, const Message &msg, int replyType, bool isWaitForMyself,
             const char *className, const char *function) {
    // A start-up asked to end (the device goes) sends nothing more.
    if (prot.mDeviceP->isStartUpStopped()) {
        return false;
    }
    if (prot.writeMsgWaitForResponse(msg, replyType, isWaitForMyself)) {
        return true;
    }
    ZV_LOG(ERR, className, function)
        << "Response message " << msgTypeToStr(replyType) << " could not be read!" << LOG_END;
    return false;
}

int baudRateCode(int baudRate) {
    switch (baudRate) {
        case 9600: return 0;
        case 19200: return 1;
        case 38400: return 2;
        case 57600: return 3;
        case 76800: return 4;
        case 115200: return 5;
        default: return -1;
    }
}

// The 40 bytes of a display row: filled with NUL after a shorter text; a text
// of 40 or more characters fills the field without a terminator.
MsgSetDsplString makeDsplString(int devIdx, const std::string &text, int row) {
    MsgSetDsplString msg(devIdx, NO_TRN_IDX, 0, "", row, 0, 0, 0, 0);
    std::memset(msg.mBuf, 0, sizeof(msg.mBuf));
    std::memcpy(msg.mBuf, text.data(), std::min(text.size(), sizeof(msg.mBuf)));
    return msg;
}

// The zero motion frame that the clients get before a download: whatever
// moved before, the device now rests.
void sendZeroFrame(Device &device) {
    MsgDtaStdData zero(device.mIdx, NO_TRN_IDX, 0);
    zero.mEvent = NOTHING_CHANGED;
    device.mDaemonP->sendMsgToTransceivers(&zero, true, nullptr);
}

// Flashes the blue LEDs once: the user sees which device was just found.
void flashLeds(DevGenProt &prot, const char *className) {
    const int blues[3] = {0, FLASH_BLUE, 0};
    for (int blue : blues) {
        MsgSetLeds leds(-1, NO_TRN_IDX, 0, 0, 0, blue);
        request(prot, leds, DTA_LEDS, false, className, "initDevice");
    }
}

// Sleeps ms while the blink thread is to run.
void blinkSleep(DevGenProt &prot, int ms) {
    // The period is any int32 from daemon.ini or a client: counted in 64 bits,
    // the last step cannot pass the int range.
    for (int64_t slept = 0; slept < ms && prot.mIsToBlink; slept += BLINK_SLEEP_STEP_MS) {
        Util::sleepMs(static_cast<int32_t>(std::min<int64_t>(BLINK_SLEEP_STEP_MS, ms - slept)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// DevGenProt

void DevGenProt::initDevice() {
    ZV_LOG(CRT, "DevGenProt", "initDevice") << "Initializing device ..." << LOG_END;
    if (mFmwMcuId != 0) {
        return;
    }
    // Counted before the request: an answer that comes after the wait has
    // given up still shows.
    mInitVersionsSeen = mVersionsReadCnt.load();
    MsgGetVersions versions(-1, NO_TRN_IDX, 0);
    if (!writeMsgWaitForResponse(versions, DTA_VERSIONS, false)) {
        ZV_LOG(ERR, "DevGenProt", "initDevice")
            << "Response message DTA_VERSIONS could not be read!" << LOG_END;
        noteInitIncomplete();
        return;
    }
    mDeviceP->moveLife(DevLifeEvent::VersionAnswered);
    completeInit();
}

void DevGenProt::completeInit() {
    Device &dev = *mDeviceP;
    const int blue = dev.withDevPars([](DevPars &pars) { return pars.mBs.mBrightnessBlue; });
    const int baud = dev.mDaemonP->getDevValues()->mBaud;
    flashLeds(*this, "DevGenProt");
    if (baud != DEFAULT_BAUD) {
        setBaudRate(baud);
    }
    // The flash went through the LEDs writer, which records every blue it sends.
    dev.withDevPars([&](DevPars &pars) { pars.mBs.mBrightnessBlue = blue; });
    sendDevParsToDevice(false);
    ZV_LOG(CRT, "DevGenProt", "initDevice") << "Initialized." << LOG_END;
}

void DevGenProt::noteInitIncomplete() {
    // Nothing more goes to the device for now: each further request would
    // wait out the whole time-out for nothing. The checking passes ask
    // again (retryInit).
    mIsInErrorState = true;
    mInitRetryPauseMs = INIT_RETRY_FIRST_MS;
    mInitRetryAtMs = Device::sTiming.mNowMs() + mInitRetryPauseMs;
}

bool DevGenProt::retryInit(int64_t nowMs) {
    if (!mIsInErrorState || mFmwMcuId != 0) {
        return false;
    }
    if (mVersionsReadCnt.load() != mInitVersionsSeen) {
        // The device has answered since: the initialisation goes on where
        // it stopped.
        ZV_LOG(CRT, "DevGenProt", "retryInit")
            << "Device " << mDeviceP->mInfoNode.mSerialNumber
            << " answered its version request: initializing ..." << LOG_END;
        mIsInErrorState = false;
        return true;
    }
    if (nowMs < mInitRetryAtMs) {
        return false;
    }
    ZV_LOG(TRC, "DevGenProt", "retryInit")
        << "Asking device " << mDeviceP->mInfoNode.mSerialNumber
        << " for its versions again ..." << LOG_END;
    // Written without a wait: the answer is looked for on a later pass, and
    // no other device waits for it meanwhile.
    MsgGetVersions versions(-1, NO_TRN_IDX, 0);
    try {
        writeMsgGetVersions(versions);
    } catch (const ComError &) {
        ZV_LOG(WRN, "DevGenProt", "retryInit") << "ComError detected!" << LOG_END;
    }
    mInitRetryAtMs = nowMs + mInitRetryPauseMs;
    mInitRetryPauseMs = std::min(mInitRetryPauseMs * 2, INIT_RETRY_MAX_MS);
    return false;
}

int DevGenProt::setBaudRate(int baudRate) {
    const int code = baudRateCode(baudRate);
    if (code < 0) {
        ZV_LOG(ERR, "DevGenProt", "setBaudRate")
            << "Datarate '" << baudRate << "' is not supported!" << LOG_END;
        return -1;
    }
    int result = 0;
    MsgSetLcdBaudRate lcd(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(code));
    if (!request(*this, lcd, DTA_LCD_BAUD_RATE, false, "DevGenProt", "setBaudRate")) {
        result = -2;
    }
    MsgSetRabBaudRate rab(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(code));
    if (!request(*this, rab, DTA_RAB_BAUD_RATE, false, "DevGenProt", "setBaudRate")) {
        return -3;
    }
    // The main board runs at the new rate now: the PC side follows.
    MsgSetBaudRate pcSide(-1, NO_TRN_IDX, 0, baudRate);
    mDevComP->handleNoProtMsg(pcSide);
    return result;
}

void DevGenProt::sendDevParsToDevice(bool isWaitForMyself) {
    if (mFmwMcuId != 0) {
        return;
    }
    Device &dev = *mDeviceP;
    ZvBasicSettings bs;
    ZvAdvancedSettings as;
    dev.withDevPars([&](DevPars &pars) {
        bs = pars.mBs;
        as = pars.mAs;
    });
    sendZeroFrame(dev);

    MsgSetLeds leds(-1, NO_TRN_IDX, 0, 0, 0, bs.mBrightnessBlue);
    request(*this, leds, DTA_LEDS, isWaitForMyself, "DevGenProt", "sendDevParsToDevice");
    if (dev.mMainBoard <= 140 && dev.mDsplBoard <= 140) {
        MsgSetDom dom(-1, NO_TRN_IDX, 0, static_cast<bool>(bs.mIsDom));
        request(*this, dom, DTA_DOM, isWaitForMyself, "DevGenProt", "sendDevParsToDevice");
    }
    ZV_LOG(TRC, "DevGenProt", "sendDevParsToDevice") << "send delay: " << as.mSendDelay << LOG_END;
    MsgSetSendDelay delay(-1, NO_TRN_IDX, 0, as.mSendDelay, as.mSendDelay);
    request(*this, delay, DTA_SEND_DELAY, isWaitForMyself, "DevGenProt", "sendDevParsToDevice");
}

void DevGenProt::startBlinking(int periodMs) {
    ZV_LOG(TRC, "DevGenProt", "startBlinking")
        << "period: " << periodMs << ", mIsBlinking: " << (mIsBlinking ? 1 : 0) << LOG_END;
    std::lock_guard<std::mutex> guard(gBlinkCtlMutex);
    if (mIsBlinking) {
        return;
    }
    if (periodMs < 0) {
        periodMs = mDeviceP->mDaemonP->getDevValues()->mBlinkPeriod;
    }
    mBlinkPeriodMs = periodMs;
    if (periodMs <= 0) {
        return;
    }
    // A thread of an earlier run has left its loop (a disconnection ends it
    // by itself): collect it.
    mBlinkThread.stop();
    // The flags are set before the thread exists, so that a stop that comes
    // before the thread runs is not undone by the thread.
    mIsToBlink = true;
    mIsBlinking = true;
    if (!mBlinkThread.start([this](const WorkerThread &) { blinkLeds(); })) {
        mIsToBlink = false;
        mIsBlinking = false;
        ZV_LOG(ERR, "DevGenProt", "startBlinking") << "Error creating blinking thread!" << LOG_END;
    }
}

void DevGenProt::stopBlinking() {
    ZV_LOG(DBG, "DevGenProt", "stopBlinking") << "Stopping blinking ..." << LOG_END;
    std::lock_guard<std::mutex> guard(gBlinkCtlMutex);
    mIsToBlink = false;
    while (mIsBlinking) {
        Util::sleepMs(BLINK_STOP_POLL_MS);
    }
    mBlinkThread.stop();
    ZV_LOG(DBG, "DevGenProt", "stopBlinking") << "Blinking stopped." << LOG_END;
}

void DevGenProt::blinkLeds() {
    const int blue = mLsd.mBlue.lastWritten();
    MsgSetLeds on(-1, NO_TRN_IDX, 0, BLINK_LED, BLINK_LED, blue);
    MsgSetLeds off(-1, NO_TRN_IDX, 0, BLINK_LED, BLINK_LED, 0);
    ZV_LOG(CRT, "DevGenProt", "blinkLeds")
        << "Blinking thread for device " << Util::toString(static_cast<const void *>(mDeviceP))
        << " started." << LOG_END;
    try {
        for (;;) {
            off.mTimeval = currentMsgTime();
            request(*this, off, DTA_LEDS, false, "DevGenProt", "blinkLeds");
            if (mIsToBlink) {
                blinkSleep(*this, mBlinkPeriodMs);
            }
            // A stopped run always ends with the LEDs on.
            on.mTimeval = currentMsgTime();
            request(*this, on, DTA_LEDS, false, "DevGenProt", "blinkLeds");
            if (!mIsToBlink) {
                break;
            }
            // A device that is no longer read is gone: nothing answers any more.
            if (!mDeviceP->isReading()) {
                ZV_LOG(ERR, "DevGenProt", "blinkLeds") << "Device not read any more!" << LOG_END;
                break;
            }
            blinkSleep(*this, mBlinkPeriodMs);
        }
    } catch (const DscnctError &) {
        ZV_LOG(ERR, "DevGenProt", "blinkLeds") << "DscnctError!" << LOG_END;
    } catch (...) {
        std::cout << "Unknown exception occured!" << std::endl;
    }
    mIsBlinking = false;
    ZV_LOG(CRT, "DevGenProt", "blinkLeds") << "Blinking thread ended." << LOG_END;
}

// ---------------------------------------------------------------------------
// DevZvProt

void DevZvProt::initDevice() {
    ZV_LOG(CRT, "DevZvProt", "initDevice") << "Initializing device ..." << LOG_END;
    if (mFmwMcuId != 0) {
        return;
    }
    mInitVersionsSeen = mVersionsReadCnt.load();
    MsgGetVersions versions(-1, NO_TRN_IDX, 0);
    if (!request(*this, versions, DTA_VERSIONS, false, "DevZvProt", "initDevice")) {
        noteInitIncomplete();
        return;
    }
    mDeviceP->moveLife(DevLifeEvent::VersionAnswered);
    completeInit();
}

void DevZvProt::completeInit() {
    Device &dev = *mDeviceP;
    const int blue = dev.withDevPars([](DevPars &pars) { return pars.mBs.mBrightnessBlue; });
    const int baud = dev.mDaemonP->getDevValues()->mBaud;
    MsgSetLang lang(-1, NO_TRN_IDX, 0,
                    dev.withDevPars([](DevPars &pars) { return pars.mAs.mLanguage; }));
    request(*this, lang, DTA_LANG, false, "DevZvProt", "initDevice");
    // The display stays locked until the parameter download unlocks it.
    MsgSetLcdBlocked blocked(-1, NO_TRN_IDX, 0, true);
    request(*this, blocked, DTA_LCD_BLOCKED, false, "DevZvProt", "initDevice");
    flashLeds(*this, "DevZvProt");
    if (baud != DEFAULT_BAUD) {
        setBaudRate(baud);
    }
    dev.withDevPars([&](DevPars &pars) { pars.mBs.mBrightnessBlue = blue; });
    sendDevParsToDevice(false);
    ZV_LOG(CRT, "DevZvProt", "initDevice") << "Initialized." << LOG_END;
}

void DevZvProt::sendDevParsToDevice(bool isWaitForMyself) {
    if (mFmwMcuId != 0) {
        return;
    }
    Device &dev = *mDeviceP;
    // Noted before any request: a request answered on the reading thread may
    // change the parameter set meanwhile.
    ZvBasicSettings bs;
    ZvAdvancedSettings as;
    int statusFields = 0;
    int wheelModeValue = 0;
    dev.withDevPars([&](DevPars &pars) {
        bs = pars.mBs;
        as = pars.mAs;
        statusFields = pars.getModeLedBits();
        wheelModeValue = pars.getWheelMode();
    });
    const bool isAnyRot = as.mIsA || as.mIsB || as.mIsC;
    const bool w = isWaitForMyself;
    const char *const fn = "sendDevParsToDevice";

    sendZeroFrame(dev);
    MsgSetLcdBlocked blocked(-1, NO_TRN_IDX, 0, true);
    request(*this, blocked, DTA_LCD_BLOCKED, w, "DevZvProt", fn);
    MsgSetSens sens(-1, NO_TRN_IDX, 0, bs.mTraSens, bs.mRotSens);
    request(*this, sens, DTA_SENS, w, "DevZvProt", fn);
    MsgSetNullRad nullRad(-1, NO_TRN_IDX, 0, bs.mNullRadius & 0xFF);
    request(*this, nullRad, DTA_NULL_RAD, w, "DevZvProt", fn);
    MsgSetLeds leds(-1, NO_TRN_IDX, 0, 0, 0, bs.mBrightnessBlue);
    request(*this, leds, DTA_LEDS, w, "DevZvProt", fn);
    MsgSetLcd lcd(-1, NO_TRN_IDX, 0, bs.mBrightnessDspl);
    request(*this, lcd, DTA_LCD, w, "DevZvProt", fn);
    MsgSetLcdBlocked unblocked(-1, NO_TRN_IDX, 0, false);
    request(*this, unblocked, DTA_LCD_BLOCKED, w, "DevZvProt", fn);
    if (dev.mDsplBoard <= 140 && dev.mMainBoard <= 140) {
        MsgSetDom dom(-1, NO_TRN_IDX, 0, static_cast<bool>(bs.mIsDom));
        request(*this, dom, DTA_DOM, w, "DevZvProt", fn);
    }
    MsgSetRhMode rhMode(-1, NO_TRN_IDX, 0, static_cast<bool>(as.mIsRightHandMode));
    request(*this, rhMode, DTA_RH_MODE, w, "DevZvProt", fn);
    MsgSetWheelMode wheelMode(-1, NO_TRN_IDX, 0, wheelModeValue);
    request(*this, wheelMode, DTA_WHEEL_MODE, w, "DevZvProt", fn);
    MsgSetTimeMode timeMode(-1, NO_TRN_IDX, 0, as.mIsClock ? 1 : 0);
    request(*this, timeMode, DTA_TIME_MODE, w, "DevZvProt", fn);
    MsgSetLang lang(-1, NO_TRN_IDX, 0, as.mLanguage);
    request(*this, lang, DTA_LANG, w, "DevZvProt", fn);
    setRedLeds(!isAnyRot, statusFields, w);
    updateDisplay(w);
    ZV_LOG(TRC, "DevZvProt", fn) << "send delay: " << as.mSendDelay << LOG_END;
    MsgSetSendDelay delay(-1, NO_TRN_IDX, 0, as.mSendDelay, as.mSendDelay);
    request(*this, delay, DTA_SEND_DELAY, w, "DevZvProt", fn);
}

void DevZvProt::setRedLeds(bool isOn, int statusFields, bool isWaitForMyself) {
    ZV_LOG(TRC, "DevZvProt", "setRedLeds") << "isOn: " << (isOn ? 1 : 0) << LOG_END;
    const int idx = mDeviceP->mIdx;
    const int value = isOn ? RED_LED_ON : 0;
    for (int led : {RED_LED_LEFT, RED_LED_RIGHT}) {
        MsgSetLed msg(idx, NO_TRN_IDX, 0, led, value);
        request(*this, msg, DTA_LED, isWaitForMyself, "DevZvProt", "setRedLeds");
    }
    if (mDeviceP->mDsplBoard > 140) {
        MsgSetStatusFields fields(idx, NO_TRN_IDX, 0, statusFields);
        request(*this, fields, DTA_STATUS_FIELDS, isWaitForMyself, "DevZvProt", "setRedLeds");
    } else {
        // Older displays show the rotation state in their 2D field.
        MsgSetRot rot(idx, NO_TRN_IDX, 0, isOn);
        request(*this, rot, DTA_ROT, isWaitForMyself, "DevZvProt", "setRedLeds");
    }
}

void DevZvProt::setRhMode(bool isOn, bool isWaitForMyself) {
    ZV_LOG(TRC, "DevZvProt", "setRhMode") << "isOn: " << (isOn ? 1 : 0) << LOG_END;
    MsgSetRhMode msg(mDeviceP->mIdx, NO_TRN_IDX, 0, isOn);
    request(*this, msg, DTA_RH_MODE, isWaitForMyself, "DevZvProt", "setRhMode");
}

void DevZvProt::setStatusFields(int statusFields, bool isWaitForMyself) {
    if (mDeviceP->mDsplBoard <= 140) {
        return;
    }
    ZV_LOG(TRC, "DevZvProt", "setStatusFields")
        << "isSentFromDevice: " << (isWaitForMyself ? 1 : 0) << LOG_END;
    MsgSetStatusFields msg(-1, NO_TRN_IDX, 0, statusFields);
    request(*this, msg, DTA_STATUS_FIELDS, isWaitForMyself, "DevZvProt", "setStatusFields");
}

void DevZvProt::setLang(int language, bool isWaitForMyself) {
    ZV_LOG(TRC, "DevZvProt", "setLang") << "lang: " << language << LOG_END;
    MsgSetLang msg(mDeviceP->mIdx, NO_TRN_IDX, 0, language);
    writeMsgWaitForResponse(msg, DTA_LANG, isWaitForMyself);
    // The display texts follow the new language.
    updateDisplay(isWaitForMyself);
}

void DevZvProt::updateDisplay(bool isWaitForMyself) {
    ZV_LOG(TRC, "DevZvProt", "updateDisplay") << "Updating display ..." << LOG_END;
    Device &dev = *mDeviceP;
    // The rows are made from the set of one moment.
    const ZvDevPars pars = dev.getDevParsRecord();
    if (pars.mAs.mIsClock) {
        displayDateAndTime(true);
        return;
    }
    const ZvKeyAssignment &ka = pars.mKa;
    const int16_t funcIdx[6] = {ka.m1, ka.m2, ka.m3, ka.m4, ka.m5, ka.m6};
    const int language = pars.mAs.mLanguage;
    // One list for all rows, even when another application comes meanwhile.
    const std::shared_ptr<const ApplFuncNames> applFuncs = dev.mDaemonP->getApplFuncNames();
    const int applFuncNum = static_cast<int>(applFuncs->size());
    for (int row = DSPL_FIRST_ROW; row <= DSPL_LAST_ROW; ++row) {
        const int f = funcIdx[row - 1];
        ZV_LOG(TRC, "DevZvProt", "updateDisplay") << "i: " << row - 1 << ", idx: " << f << LOG_END;
        std::string name;
        if (f >= FIRST_APPL_FUNC) {
            name = f - FIRST_APPL_FUNC < applFuncNum ? (*applFuncs)[f - FIRST_APPL_FUNC]
                                                     : std::string("unknown");
        } else if (f < 0) {
            // A stored value beyond the 16-bit range names no function.
            name = "unknown";
        } else {
            const std::string n = pars.mFuncList[f].getName();
            if (n.find(USER_FUNCTION) != std::string::npos) {
                name = translate(USER_FUNCTION, language) + " " +
                       n.substr(n.size() - std::min<size_t>(2, n.size()));
            } else {
                name = translate(n, language);
            }
            ZV_LOG(TRC, "DevZvProt", "updateDisplay")
                << "translation: " << name << " (from " << n << ")." << LOG_END;
            if (name.empty()) {
                name = n;
            }
        }
        const std::string text = std::to_string(row) + " " + name;
        ZV_LOG(INF, "DevZvProt", "updateDisplay")
            << "suppApplsMenuEntryNum: " << applFuncNum << ", funcNameP: " << name << LOG_END;
        const MsgSetDsplString msg = makeDsplString(dev.mIdx, text, row);
        request(*this, msg, DTA_DSPL_STRING, isWaitForMyself, "DevZvProt", "updateDisplay");
    }
    ZV_LOG(TRC, "DevZvProt", "updateDisplay") << "Display updated." << LOG_END;
}

void DevZvProt::displayDateAndTime(bool isForced) {
    const std::string date = DsplClock::sDateStr();
    const std::string time = DsplClock::sTimeStr();
    // Hours and minutes of "hh:mm:ss.mmm".
    const std::string hm = time.size() >= 5 ? time.substr(0, 2) + ":" + time.substr(3, 2) : time;
    if (hm == mDsplDateTime && !isForced) {
        return;
    }
    ZV_LOG(TRC, "DevZvProt", "displayDateAndTime") << "time: " << hm << LOG_END;
    const std::string rows[6] = {"", date, hm, "", "", ""};
    for (int row = DSPL_FIRST_ROW; row <= DSPL_LAST_ROW; ++row) {
        const MsgSetDsplString msg = makeDsplString(mDeviceP->mIdx, rows[row - 1], row);
        writeMsgWaitForResponse(msg, DTA_DSPL_STRING, false);
    }
    mDsplDateTime = hm;
}

// The full protocol has no blinking.
void DevZvProt::startBlinking(int) {}
void DevZvProt::stopBlinking() {}
void DevZvProt::restartBlinking() {}
