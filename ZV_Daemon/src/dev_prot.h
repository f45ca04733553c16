// The device wire protocols: the abstract base DevProt, the byte protocol
// DevGenProt with its full variant DevZvProt (the legacy ASCII protocol
// DevSmProt is in dev_sm_prot.h). One protocol object per Device, created and
// owned by it.
//
// Sources of the family:
//   dev_prot.cpp          base, construction, framing (readMsg, writeMsg), waits
//   dev_prot_read.cpp     the frame readers of the byte protocol
//   dev_prot_write.cpp    the frame writers of the byte protocol
//   further files         initialisation and display, updates, ASCII protocol
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "logging.h"
#include "message_types.h"
#include "mutex.h"

// The transceiver byte of a frame to the device: the requesting client, which
// the device copies back into its answer. An index the byte cannot carry (a
// byte of 128 and more would be taken for a frame id, and a cut index would
// name another client) goes out as the daemon's own 127.
inline char devTrnByte(int trnIdx) {
    return static_cast<char>(trnIdx >= 0 && trnIdx < 128 ? trnIdx : NO_TRN_IDX);
}

class Device;
class DevCom;
class Message;

// Frame ids of the byte protocol (bit 7 set). The names are what logs print.
// Scoped, since a few event codes of the message model share their names.
struct DevMsgId {
    enum : int {
        DEV_SET_DATA_RATE = 128,
        DEV_GET_DATA_RATE = 129,
        DEV_DTA_DATA_RATE = 130,
        DEV_WHEEL_RIGHT = 131,
        DEV_WHEEL_LEFT = 132,
        DEV_DTA_PSD_DATA = 133,
        DEV_GET_PSD_DATA = 134,
        DEV_DTA_PSD_LED_DATA = 135,
        DEV_GET_PSD_LED_DATA = 136,
        DEV_DTA_KEY_DATA = 139,
        DEV_END_BYTE = 141,
        DEV_SET_SENS = 142,
        DEV_GET_SENS = 143,
        DEV_DTA_SENS = 144,
        DEV_DEC_SENS = 145,
        DEV_INC_SENS = 146,
        DEV_SET_THRESH = 149,
        DEV_GET_THRESH = 150,
        DEV_DTA_THRESH = 151,
        DEV_DEC_THRESH = 152,
        DEV_INC_THRESH = 153,
        DEV_DTA_LEDS_INIT = 154,
        DEV_SET_LEDS_INIT = 155,
        DEV_SET_LEDS = 156,
        DEV_GET_LEDS = 157,
        DEV_DTA_LEDS = 158,
        DEV_DEC_LEDS = 159,
        DEV_INC_LEDS = 160,
        DEV_SET_LED = 163,
        DEV_GET_LED = 164,
        DEV_DTA_LED = 165,
        DEV_SET_DSPL_STRING = 168,
        DEV_DTA_DSPL_STRING = 169,
        DEV_WRITE_RAM_PAGE = 170,
        DEV_DTA_RAM_PAGE = 171,
        DEV_SET_LCD_COLOR = 172,
        DEV_DTA_LCD_COLOR = 173,
        DEV_SET_LCD = 176,
        DEV_GET_LCD = 177,
        DEV_DTA_LCD = 178,
        DEV_DEC_LCD = 179,
        DEV_INC_LCD = 180,
        DEV_GET_VERSION = 183,
        DEV_DTA_VERSION = 184,
        DEV_SET_RAB_BAUDRATE = 185,
        DEV_DTA_RAB_BAUDRATE = 186,
        DEV_SET_LCD_BAUDRATE = 187,
        DEV_DTA_LCD_BAUDRATE = 188,
        DEV_DTA_ERROR = 197,
        DEV_SET_LANG = 200,
        DEV_DTA_LANG = 201,
        DEV_SET_STATUS_FIELDS = 202,
        DEV_DTA_STATUS_FIELDS = 203,
        DEV_SET_DOM_FIELD = 204,
        DEV_DTA_DOM_FIELD = 205,
        DEV_SET_2D_FIELD = 206,
        DEV_DTA_2D_FIELD = 207,
        DEV_SET_WHEEL_MODE = 208,
        DEV_DTA_WHEEL_MODE = 209,
        DEV_SET_TIME_MODE = 210,
        DEV_DTA_TIME_MODE = 211,
        DEV_SET_RH_MODE = 212,
        DEV_DTA_RH_MODE = 213,
        DEV_SET_SHOW_PIC = 214,
        DEV_DTA_SHOW_PIC = 215,
        DEV_SET_RESET_DEVICE = 226,
        DEV_DTA_RESET_DEVICE = 227,
        DEV_SET_LCD_BLOCKED = 228,
        DEV_DTA_LCD_BLOCKED = 229,
        DEV_SET_BL_MODE = 232,
        DEV_DTA_BL_MODE = 233,
        DEV_SET_BL_SYNCH = 234,
        DEV_DTA_BL_SYNCH = 235,
        DEV_SET_BL_LINE = 236,
        DEV_DTA_BL_LINE = 237,
    };
};

// The name of a frame id; "DEV_MSG_TYPE_UNKNOWN" for every other value.
std::string devMsgIdToStr(int id);

// The device language code of a language setting (0 default, 1 English,
// 2 German): 1 German, 0 English.
int getDevLangCode(int language);

// Update modes of mFmwMcuId (0 none; negated after a failed firmware update).
constexpr int FMW_MCU_MAIN = 1;
constexpr int FMW_MCU_DSPL = 2;
constexpr int FMW_MCU_SENSOR = 4;
constexpr int FMW_MCU_RAM = 8;
constexpr int FMW_MCU_PICTURE = 16;

// The number of unknown frame ids after which a device is marked for removal.
constexpr int MAX_UNKNOWN_MSG_IDS = 100;
// Depth of the moving-average history per sensor.
constexpr int SENSOR_HISTORY_LEN = 15;
// Marker in the first zero offset: the next motion frame becomes the new zero.
constexpr int16_t PSD_OFFSET_MARKER = 0x7FFF;

class DevProt {
public:
    DevProt(Device *device, DevCom *com);
    virtual ~DevProt();
    DevProt(const DevProt &) = delete;
    DevProt &operator=(const DevProt &) = delete;

    // --- virtual operations, in slot order ---
    virtual void initDevice() = 0;
    virtual void updateDisplay(bool isWaitForMyself) { (void)isWaitForMyself; }
    virtual void displayDateAndTime(bool isForced) { (void)isForced; }
    virtual void sendDevParsToDevice(bool isWaitForMyself) = 0;
    // One frame from the device: a new message the caller owns, or null.
    // Throws DscnctError when the device is gone.
    virtual Message *readMsg(bool &isRxQueueOk) = 0;
    // Bytes written; 0 nothing written; -1 nothing needed and nothing to await.
    virtual int writeMsg(const Message &msg) = 0;
    virtual void setRedLeds(bool isOn, int statusFields, bool isWaitForMyself) {
        (void)isOn, (void)statusFields, (void)isWaitForMyself;
    }
    virtual void setRhMode(bool isOn, bool isWaitForMyself) { (void)isOn, (void)isWaitForMyself; }
    virtual void setStatusFields(int statusFields, bool isWaitForMyself) {
        (void)statusFields, (void)isWaitForMyself;
    }
    virtual void setLang(int language, bool isWaitForMyself) {
        (void)language, (void)isWaitForMyself;
    }
    virtual void setStdZero() = 0;
    virtual int updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent) {
        (void)filePathNameInput, (void)isSilent;
        return 0;
    }
    virtual void startBlinking(int periodMs) { (void)periodMs; }
    virtual void stopBlinking() {}
    virtual void restartBlinking() {}
    virtual bool isBlinking() { return false; }

    // Writes msg and waits until the device has sent a message of type
    // responseType. isWaitForMyself: the caller is the device's reading thread,
    // which then reads the answer itself. timeoutMs < 0 takes the daemon's
    // deviceTimeOut (an update passes its own).
    bool writeMsgWaitForResponse(const Message &msg, int responseType, bool isWaitForMyself,
                                 int timeoutMs = -1);
    // The two waiting strategies; called only by the form above.
    bool writeMsgWaitForResponseForMyself(const Message &msg, int responseType, int timeoutMs);
    bool writeMsgWaitForResponse(const Message &msg, int responseType, int timeoutMs);

    // Stops a running update and waits (at most about two seconds) for its end.
    void waitForUpdateEnd();

    // Whether a wait for an answer to msg must fail at once: the device is in
    // error state, or the protocol has no writer for the type.
    virtual bool isWriteRefused(const Message &msg);

    // The time-out of a wait in ms: timeoutMs, or the daemon's deviceTimeOut.
    int getWaitTimeout(int timeoutMs) const;

    Device *mDeviceP;
    DevCom *mDevComP;
    // Written by the reading thread ('m' lines) and changed bit by bit by
    // client threads.
    std::atomic<uint8_t> mStdMode;
    int32_t mRecCnt;
    std::atomic<int32_t> mUnknwMsgIdCnt;
    std::atomic<bool> mIsUpdateRunning;
    std::atomic<int32_t> mFmwMcuId;
    // Set while an update works inside this protocol: the device waits for it
    // to leave before it deletes the protocol.
    std::atomic<bool> mIsUpdateActive{false};
    std::atomic<int32_t> mUpdtTotal;
    std::atomic<int32_t> mUpdtDone;
    int16_t mSensorHistory[6][SENSOR_HISTORY_LEN];
    Mutex mWriteMutex;
    // The thread that holds mWriteMutex; nested waits of that thread do not lock again.
    std::atomic<std::thread::id> mWriteOwner;
    std::atomic<bool> mIsInErrorState;
};

// The last value of each setting sent to the device; -1 = unknown.
struct DevLastSent {
    int32_t mSendDelay = -1;
    int32_t mSens = -1;
    int32_t mNullRad = -1;
    int32_t mRed = -1;
    int32_t mGreen = -1;
    int32_t mBlue = -1;
    int32_t mLcd = -1;
    int32_t mLang = -1;
    int32_t mStatusFields = -1;
    int32_t mWheelMode = -1;
    int32_t mTimeMode = -1;
    int32_t mRot = -1;
    int32_t mDom = -1;
    int32_t mRhMode = -1;
    int32_t mLed[33];

    DevLastSent() { reset(); }
    void reset();
};

class DevGenProt : public DevProt {
public:
    // The boot loader's verdict on the last line ('0' accepted), -1 before one.
    std::atomic<int> mLastBlLineResult{-1};
    DevGenProt(Device *device, DevCom *com);
    ~DevGenProt() override;

    // --- virtual operations of DevProt ---
    void initDevice() override;
    void sendDevParsToDevice(bool isWaitForMyself) override;
    Message *readMsg(bool &isRxQueueOk) override;
    int writeMsg(const Message &msg) override;
    void setStdZero() override;
    int updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent) override;
    void startBlinking(int periodMs) override;
    void stopBlinking() override;
    void restartBlinking() override;
    bool isBlinking() override;
    bool isWriteRefused(const Message &msg) override;

    // --- the 22 frame readers that only the full protocol serves ---
    // Here each consumes its frame's bytes and gives no message, so that the
    // payload is never taken for frame ids.
    virtual Message *readKeyData(bool &isRxQueueOk);
    virtual Message *decSens(bool &isRxQueueOk);
    virtual Message *incSens(bool &isRxQueueOk);
    virtual Message *readDecThresh(bool &isRxQueueOk);
    virtual Message *readIncThresh(bool &isRxQueueOk);
    virtual Message *readDecLeds(bool &isRxQueueOk);
    virtual Message *readIncLeds(bool &isRxQueueOk);
    virtual Message *readDsplString(bool &isRxQueueOk);
    virtual Message *readRamPage(bool &isRxQueueOk);
    virtual Message *readDtaLcdColor(bool &isRxQueueOk);
    virtual Message *readLcd(bool &isRxQueueOk);
    virtual Message *readDecLcd(bool &isRxQueueOk);
    virtual Message *readIncLcd(bool &isRxQueueOk);
    virtual Message *readLcdBaudRate(bool &isRxQueueOk);
    virtual Message *readLang(bool &isRxQueueOk);
    virtual Message *readStatusFields(bool &isRxQueueOk);
    virtual Message *readDom(bool &isRxQueueOk);
    virtual Message *readRot(bool &isRxQueueOk);
    virtual Message *readWheelMode(bool &isRxQueueOk);
    virtual Message *readTimeMode(bool &isRxQueueOk);
    virtual Message *readRhMode(bool &isRxQueueOk);
    virtual Message *readDtaLcdBlocked(bool &isRxQueueOk);

    // --- the 17 virtual frame writers ---
    virtual int writeMsgSetSens(const Message &msg);
    virtual int writeMsgSetNullRad(const Message &msg);
    virtual int writeMsgSetRot(const Message &msg);
    virtual int writeMsgSetDom(const Message &msg);
    virtual int writeMsgGetSens(const Message &msg);
    virtual int writeMsgGetNullRad(const Message &msg);
    virtual int writeMsgSetRhMode(const Message &msg);
    virtual int writeMsgSetLcd(const Message &msg);
    virtual int writeMsgGetLcd(const Message &msg);
    virtual int writeMsgSetLcdColor(const Message &msg);
    virtual int writeMsgSetLcdBlocked(const Message &msg);
    virtual int writeMsgSetDsplString(const Message &msg);
    virtual int writeMsgSetLang(const Message &msg);
    virtual int writeMsgSetWheelMode(const Message &msg);
    virtual int writeMsgSetTimeMode(const Message &msg);
    virtual int writeMsgSetStatusFields(const Message &msg);
    virtual int writeMsgWriteRamPage(const Message &msg);

    virtual int updateRam(const std::string &path, int startPage, bool isSilent);
    virtual int updateBitmap(const std::string &path, bool isSilent);

    // --- the frame readers both byte protocols use ---
    Message *readSendDelay(bool &isRxQueueOk);
    Message *readWheelRight(bool &isRxQueueOk);
    Message *readWheelLeft(bool &isRxQueueOk);
    Message *readPsdData(bool &isRxQueueOk);
    Message *readPsdLedData(bool &isRxQueueOk);
    Message *readSens(bool &isRxQueueOk);
    Message *readThresh(bool &isRxQueueOk);
    Message *readLedsInit(bool &isRxQueueOk);
    Message *readLeds(bool &isRxQueueOk);
    Message *readLed(bool &isRxQueueOk);
    Message *readVersions(bool &isRxQueueOk);
    Message *readRabBaudRate(bool &isRxQueueOk);
    Message *readError(bool &isRxQueueOk);
    Message *readDtaResetDevice(bool &isRxQueueOk);
    Message *readBlMode(bool &isRxQueueOk);
    Message *readBlSynch(bool &isRxQueueOk);
    Message *readBlLine(bool &isRxQueueOk);

    // The common frame read after the id byte: count bytes (transceiver byte,
    // data, end byte) in one transport read; throws ParseError when short or
    // when the last byte is not the end byte. Returns count.
    int readPayload(uint8_t *buf, bool &isRxQueueOk, int count, const char *origin,
                    LogType logType);
    // Reads and drops the rest of a frame whose id this protocol does not serve.
    void skipPayload(bool &isRxQueueOk, int count, const char *origin);
    // The six 14-bit sensor words of a motion frame (12 data bytes) become the zero.
    void setZeroOffsets(const uint8_t *sensorBytes);
    // Zero offsets, moving average and mixing of the six sensors into the axes.
    void computeAxes(const uint8_t *sensorBytes, int16_t axes[6]);
    // The byte count after the id of every frame id read by the byte protocol;
    // 0 for ids that are not read.
    static int getPayloadLen(int id);

    // --- the frame writers both byte protocols use ---
    int writeMsgSetSendDelay(const Message &msg);
    int writeMsgSetStdZero();
    int writeMsgWheel(int frameId);
    int writeMsgGetSendDelay(const Message &msg);
    int writeMsgGetStdData(const Message &msg);
    int writeMsgGetRawData(const Message &msg);
    int writeMsgGetLeds(const Message &msg);
    int writeMsgGetLed(const Message &msg);
    int writeMsgGetLedsEx(const Message &msg);
    int writeMsgGetVersions(const Message &msg);
    int writeMsgResetDevice(const Message &msg);
    int writeMsgSetBitmask(const Message &msg, int frameId);
    int writeMsgSetLed(const Message &msg);
    int writeMsgSetLeds(const Message &msg);
    int writeMsgSetLedsEx(const Message &msg);
    int writeMsgSetBlLine(const Message &msg);
    void setSens(int sens);

    // Whether writeMsg has a writer for the message type.
    static bool isWritableType(int type);

    // --- initialisation, baud rate, blinking, firmware update ---
    int setBaudRate(int baudRate);
    static void *blinkLeds(void *devGenProt);
    int updateFirmware(const std::string &filePathNameInput, bool isSilent);

    DevLastSent mLsd;
    std::vector<std::string> mDsplStrings;
    // Written by other threads (setStdZero), read by the reading thread.
    std::atomic<int16_t> mPsdOffsets[6];
    std::string mDsplDateTime;
    int32_t mBlinkPeriodMs;
    std::atomic<bool> mIsToBlink;
    std::atomic<bool> mIsBlinking;
    pthread_t mBlinkPt;
    bool mIsBlinkPtJoinable;
};

class DevZvProt : public DevGenProt {
public:
    DevZvProt(Device *device, DevCom *com);
    ~DevZvProt() override;

    void initDevice() override;
    void updateDisplay(bool isWaitForMyself) override;
    void displayDateAndTime(bool isForced) override;
    void sendDevParsToDevice(bool isWaitForMyself) override;
    void setRedLeds(bool isOn, int statusFields, bool isWaitForMyself) override;
    void setRhMode(bool isOn, bool isWaitForMyself) override;
    void setStatusFields(int statusFields, bool isWaitForMyself) override;
    void setLang(int language, bool isWaitForMyself) override;
    void startBlinking(int periodMs) override;
    void stopBlinking() override;
    void restartBlinking() override;

    Message *readKeyData(bool &isRxQueueOk) override;
    Message *decSens(bool &isRxQueueOk) override;
    Message *incSens(bool &isRxQueueOk) override;
    Message *readDecThresh(bool &isRxQueueOk) override;
    Message *readIncThresh(bool &isRxQueueOk) override;
    Message *readDecLeds(bool &isRxQueueOk) override;
    Message *readIncLeds(bool &isRxQueueOk) override;
    Message *readDsplString(bool &isRxQueueOk) override;
    Message *readRamPage(bool &isRxQueueOk) override;
    Message *readDtaLcdColor(bool &isRxQueueOk) override;
    Message *readLcd(bool &isRxQueueOk) override;
    Message *readDecLcd(bool &isRxQueueOk) override;
    Message *readIncLcd(bool &isRxQueueOk) override;
    Message *readLcdBaudRate(bool &isRxQueueOk) override;
    Message *readLang(bool &isRxQueueOk) override;
    Message *readStatusFields(bool &isRxQueueOk) override;
    Message *readDom(bool &isRxQueueOk) override;
    Message *readRot(bool &isRxQueueOk) override;
    Message *readWheelMode(bool &isRxQueueOk) override;
    Message *readTimeMode(bool &isRxQueueOk) override;
    Message *readRhMode(bool &isRxQueueOk) override;
    Message *readDtaLcdBlocked(bool &isRxQueueOk) override;

    int writeMsgSetSens(const Message &msg) override;
    int writeMsgSetNullRad(const Message &msg) override;
    int writeMsgSetRot(const Message &msg) override;
    int writeMsgSetDom(const Message &msg) override;
    int writeMsgGetSens(const Message &msg) override;
    int writeMsgGetNullRad(const Message &msg) override;
    int writeMsgSetRhMode(const Message &msg) override;
    int writeMsgSetLcd(const Message &msg) override;
    int writeMsgGetLcd(const Message &msg) override;
    int writeMsgSetLcdColor(const Message &msg) override;
    int writeMsgSetLcdBlocked(const Message &msg) override;
    int writeMsgSetDsplString(const Message &msg) override;
    int writeMsgSetLang(const Message &msg) override;
    int writeMsgSetWheelMode(const Message &msg) override;
    int writeMsgSetTimeMode(const Message &msg) override;
    int writeMsgSetStatusFields(const Message &msg) override;
    int writeMsgWriteRamPage(const Message &msg) override;

    int updateRam(const std::string &path, int startPage, bool isSilent) override;
    int updateBitmap(const std::string &path, bool isSilent) override;
};
