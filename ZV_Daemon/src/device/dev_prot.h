// The device wire protocols: the abstract base DevProt, the byte protocol
// DevGenProt with its full variant DevZvProt (the legacy ASCII protocol
// DevSmProt is in dev_sm_prot.h). One protocol object per Device, created and
// owned by it.
//
// Sources of the family:
//   dev_frame_table.h     the frame ids: names, lengths, readers and writers
//   dev_prot.cpp          base, construction, framing (readMsg, writeMsg), waits
//   dev_prot_read.cpp     the frame readers of the byte protocol
//   dev_prot_write.cpp    the frame writers of the byte protocol
//   further files         initialisation and display, updates, ASCII protocol
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dev_frame_table.h"
#include "logging.h"
#include "message_types.h"
#include "mutex.h"
#include "worker_thread.h"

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

// Two or three small values (each below 1024) of an answer as one number,
// so that what an answer repeats is compared as one value.
constexpr int answerEchoOfTwo(int a, int b) {
    return (a & 0x3FF) | ((b & 0x3FF) << 10);
}
constexpr int answerEchoOfThree(int a, int b, int c) {
    return answerEchoOfTwo(a, b) | ((c & 0x3FF) << 20);
}

// Frame ids of the byte protocol (bit 7 set), from the frame table.
// Scoped, since a few event codes of the message model share their names.
struct DevMsgId {
    enum : int {
#define ZV_DEV_FRAME_ENUM(id, NAME, Name, Len, Reader, ReadBy) NAME = id,
        ZV_DEV_FRAME_TABLE(ZV_DEV_FRAME_ENUM, ZV_DEV_FRAME_SKIP)
#undef ZV_DEV_FRAME_ENUM
        // The frame of a message type answered on the daemon side.
        DEV_NO_FRAME = -1,
    };
};

// The byte protocols as bits: DevGenProt and DevZvProt. The ReadBy and WriteBy
// columns of the frame table become masks of them.
constexpr int DEV_PROT_GEN = 1;
constexpr int DEV_PROT_ZV = 2;
constexpr int DEV_SERVED_NONE = 0;
constexpr int DEV_SERVED_BYTE = DEV_PROT_GEN | DEV_PROT_ZV;
constexpr int DEV_SERVED_FULL = DEV_PROT_ZV;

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

// The judgement of a line that sends nothing but noise (unknown frame ids,
// the bytes skipped after them, the bytes of frames dropped for their
// content). The noise since the last good frame is kept as moments: a moment
// starts with a noise byte and takes the noise of the NOISE_MOMENT_MS after
// it. A device is marked for removal when the last NOISE_WINDOW_MS hold more
// than MAX_UNKNOWN_MSG_IDS noise bytes in at least NOISE_MIN_MOMENTS moments,
// the first of them NOISE_SPELL_MS or more ago. So noise that pauses now and
// then (bursts every few seconds, garbled motion between rests) is found out
// within about NOISE_WINDOW_MS, while a resting device that catches a stray
// byte and, later, one burst stays: two moments. A good frame ends it all.
constexpr int MAX_UNKNOWN_MSG_IDS = 100;
constexpr int64_t NOISE_SPELL_MS = 10000;
constexpr int64_t NOISE_WINDOW_MS = 20000;
constexpr int64_t NOISE_MOMENT_MS = 1000;
constexpr int NOISE_MIN_MOMENTS = 3;

class NoiseJudge {
public:
    // bytes of noise at nowMs (a clock that never goes back; one that does
    // starts the judgement anew); true when the device is to be removed.
    bool note(int bytes, int64_t nowMs);
    // A good frame: nothing of the noise before it counts.
    void clear() { mMoments.clear(); }

private:
    struct Moment {
        int64_t mStartMs;
        int64_t mBytes;
    };
    // Oldest first; none older than NOISE_WINDOW_MS, so at most one a
    // NOISE_MOMENT_MS of the window.
    std::deque<Moment> mMoments;
};

// Pauses between the version requests to a device whose initialisation did
// not complete: the first, doubled after each request up to the last.
constexpr int64_t INIT_RETRY_FIRST_MS = 1000;
constexpr int64_t INIT_RETRY_MAX_MS = 32000;
// Depth of the moving-average history per sensor.
constexpr int SENSOR_HISTORY_LEN = 15;
// Marker in the first zero offset: the next motion frame becomes the new zero.
constexpr int16_t PSD_OFFSET_MARKER = 0x7FFF;

struct DevFrame;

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

    // Whether a write that sent written bytes was held back (isHeldBack): its
    // wait for an answer ends at once, unanswered.
    bool isHeldBackUnsent(const Message &msg, int written) const;

    // Stops a running update and waits (at most about two seconds) for its end.
    void waitForUpdateEnd();

    // Whether a wait for an answer to msg must fail at once: the device is in
    // error state, or the protocol has no writer for the type.
    virtual bool isWriteRefused(const Message &msg);

    // The time-out of a wait in ms: timeoutMs, or the daemon's deviceTimeOut.
    int getWaitTimeout(int timeoutMs) const;

    // Bytes taken from the transport and given back to the next read.
    virtual bool hasHeldBytes() const { return false; }
    // While a frame read after a loss of step waits to be confirmed: how
    // long the line must stay quiet yet before it is taken alone (0: the
    // next read takes it); -1 when none waits.
    virtual int heldFrameWaitMs() const { return -1; }
    // An initialisation that did not complete: whether it waits, and one
    // step of trying again (checking thread, nowMs of Device::sTiming),
    // which never waits: true when the device has answered since, and the
    // rest of the initialisation (completeInit) is due.
    virtual bool isInitPending() const { return false; }
    virtual bool retryInit(int64_t nowMs) {
        (void)nowMs;
        return false;
    }
    // The steps of initDevice after the version answer.
    virtual void completeInit() {}
    // Whether the device's answer of answerType carries the request's
    // transceiver byte, so that it tells whose request it answers.
    virtual bool isRequesterInAnswer(int answerType) const {
        (void)answerType;
        return false;
    }
    // Whether a message to the device is held back now, so that nothing
    // would answer it: an initialisation that waits for its version answer,
    // an update that runs.
    virtual bool isHeldBack(const Message &msg) const {
        (void)msg;
        return false;
    }
    // Whether writeMsg has something to do for a message of the type: a
    // frame or line to the device, or an answer of the protocol's own. A
    // request of any other type reaches nothing that could answer it.
    virtual bool isSendableType(int type) const = 0;
    // What the device's answer to request repeats of it, in the form
    // answerEchoOf (device.h) reads from the answer: the value a setter
    // sets as this protocol puts it on the line; NO_ECHO for a request
    // whose answer repeats nothing of it (a getter).
    static constexpr int NO_ECHO = INT32_MIN;
    virtual int answerEcho(const Message &request) const {
        (void)request;
        return NO_ECHO;
    }
    // Whether no answer of the protocol names the request it answers (the
    // ASCII lines): an answer that no request in flight takes is nobody's.
    [[gnu::hot]] virtual bool areAnswersUnnamed() const { return false; }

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

// Thrown by the frame read when a byte inside the frame has bit 7 set: the
// frame is dropped without a message. Only readMsg catches it.
struct DevFrameDropped {
    const char *mReaderName;
    int mPos;       // position after the id byte
    uint8_t mByte;  // the byte found there
    int mLost = 0;  // bytes after the id byte not given back to be read again
};

// Thrown by the frame read when the frame is short or its last byte is not
// the end byte. Carries no text: on a noisy line it comes for many frames,
// and readMsg tells only some of them. Only readMsg catches it.
struct DevFrameBroken {
    const char *mReaderName;
    int mRead;      // bytes read after the id byte
    int mCount;     // bytes the frame has after its id byte
    int mLost = 0;  // bytes after the id byte not given back to be read again
};

// One setting of the device as the daemon knows it. What the daemon answers
// from memory is what the device confirmed: a value written is unknown until
// the device's answer repeats it, so that a set whose answer did not come
// (its time passed, the frame was dropped) goes to the device again. -1:
// unknown. Read and written by the writers and by the reading thread.
class DevSetting {
public:
    DevSetting() = default;
    DevSetting(const DevSetting &) = delete;
    DevSetting &operator=(const DevSetting &) = delete;

    // The value the device confirmed, -1 when unknown.
    operator int32_t() const { return knownOf(mState.load()); }
    // Whether value is the one the device confirmed.
    bool isKnown(int32_t value) const { return value >= 0 && value == knownOf(mState.load()); }
    // value went out whole: unknown until the device repeats it.
    void written(int32_t value) { mState = stateOf(value, -1); }
    // The device reports value (its answer to a set or a get): known when
    // it is the one written last; any other leaves the setting unknown (a
    // late or repeated answer of an earlier set is not the device's state).
    // The value written and the one known change as one, so that a write
    // between the reading thread's look and its record leaves it unknown.
    void reported(int32_t value) {
        uint64_t state = mState.load();
        for (;;) {
            const int32_t last = writtenOf(state);
            const int32_t known = value >= 0 && value == last ? value : -1;
            if (mState.compare_exchange_weak(state, stateOf(last, known)))
                return;
        }
    }
    // The value written last, -1 before one.
    int32_t lastWritten() const { return writtenOf(mState.load()); }
    // A setting the daemon keeps itself (the device has none): known at once.
    void kept(int32_t value) { mState = stateOf(value, value); }
    void reset() { mState = stateOf(-1, -1); }

private:
    static uint64_t stateOf(int32_t written, int32_t known) {
        return static_cast<uint64_t>(static_cast<uint32_t>(written)) << 32 |
               static_cast<uint32_t>(known);
    }
    static int32_t writtenOf(uint64_t state) {
        return static_cast<int32_t>(static_cast<uint32_t>(state >> 32));
    }
    static int32_t knownOf(uint64_t state) {
        return static_cast<int32_t>(static_cast<uint32_t>(state));
    }

    // The value written last and the value the device confirmed.
    std::atomic<uint64_t> mState{stateOf(-1, -1)};
};

// The settings of the device as the daemon knows them (DevSetting).
struct DevLastSent {
    DevSetting mSendDelay;
    DevSetting mSens;
    DevSetting mNullRad;
    DevSetting mRed;
    DevSetting mGreen;
    DevSetting mBlue;
    DevSetting mLcd;
    DevSetting mLang;
    DevSetting mStatusFields;
    DevSetting mWheelMode;
    DevSetting mTimeMode;
    DevSetting mRot;
    DevSetting mDom;
    DevSetting mRhMode;
    DevSetting mLed[33];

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
    [[gnu::hot]] bool hasHeldBytes() const override { return mHeldPos < mHeldLen; }
    int heldFrameWaitMs() const override;
    // The error state of a byte-protocol device is an initialisation that
    // waits for its version answer.
    bool isInitPending() const override { return mIsInErrorState.load(); }
    bool retryInit(int64_t nowMs) override;
    bool isHeldBack(const Message &msg) const override;
    // Every answer but the version frame, whose reader names client 0.
    [[gnu::hot]] bool isRequesterInAnswer(int answerType) const override {
        return answerType != DTA_VERSIONS;
    }
    // A type with a write row that this protocol's WriteBy serves.
    bool isSendableType(int type) const override;
    int answerEcho(const Message &request) const override;
    Message *readMsg(bool &isRxQueueOk) override;
    // A setting's value that the device reports in msg, read from it.
    void noteReported(const Message &msg);
    int writeMsg(const Message &msg) override;
    void setStdZero() override;
    int updateFirmwareOrRam(const std::string &filePathNameInput, bool isSilent) override;
    void startBlinking(int periodMs) override;
    void stopBlinking() override;
    void restartBlinking() override;
    bool isBlinking() override;
    bool isWriteRefused(const Message &msg) override;

    // The byte protocol this object speaks, one of the DEV_PROT_ bits: the
    // frame table's ReadBy and WriteBy columns say which ids and types it serves.
    [[gnu::hot]] virtual int getProtBit() const { return DEV_PROT_GEN; }

    // --- the writers that both protocols serve, each in its own way ---
    // DevGenProt answers these on the daemon side, DevZvProt sends frames.
    virtual int writeMsgSetSens(const Message &msg);
    virtual int writeMsgSetNullRad(const Message &msg);
    virtual int writeMsgSetRot(const Message &msg);
    virtual int writeMsgSetDom(const Message &msg);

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
    // when the last byte is not the end byte, DevFrameDropped when a byte
    // before the end byte has bit 7 set. Returns count.
    int readPayload(uint8_t *buf, bool &isRxQueueOk, int count, const char *origin,
                    LogType logType);
    // Counts and logs a frame dropped for a byte with bit 7 set inside it.
    void noteDroppedFrame(const DevFrameDropped &drop);
    // Counts and logs a short frame or one with a wrong end byte.
    void noteBrokenFrame(const DevFrameBroken &broken);
    // Counts and logs an unknown id; a line of nothing but noise marks the device
    // for removal.
    void noteUnknownId(int id);
    // The stream is out of step (a broken or dropped frame, an unknown id):
    // the bytes up to the next id byte are skipped, a frame held is dropped,
    // and the next whole frame is held until the stream shows it in step.
    void loseStep();
    // Reads the rest of the frame of id (a frame this protocol reads) and
    // holds it, not acted on, until the next frame or a quiet line confirms it.
    void holdFrame(int id, const DevFrame &frame, bool &isRxQueueOk);
    // With a frame held: whether readMsg goes on. The next byte starts a
    // whole frame: both go back to be read and acted on in step. It starts
    // none: the held frame is dropped and the byte goes back to be read as
    // after any loss of step. No byte, and the line has been quiet for the
    // held frame's quiet time: the frame goes back alone (an answer after
    // which the device says nothing). False while neither has happened.
    bool settleHeldFrame(bool &isRxQueueOk);
    // How long the line must stay quiet after a held frame of len bytes
    // before it is taken alone.
    static int heldFrameQuietMs(int len);
    // The next byte: a byte given back first, else the transport's.
    int takeByte(bool &isRxQueueOk);
    // count bytes into buf, the given back ones first; the number taken.
    int takeBytes(uint8_t *buf, bool &isRxQueueOk, int count, LogType logType);
    // After a broken frame of n bytes read: the bytes from the first one
    // that can start a frame on are given back to the next read, so that a
    // byte lost inside one frame costs that frame only. Returns the number
    // of bytes not given back.
    int giveBackFrameStart(const uint8_t *buf, int n);
    // The n bytes go back before the ones still held, to be read next.
    void giveBack(const uint8_t *buf, int n);
    // While resynchronising: skips bytes up to the next id byte, taking what
    // the transport has waiting in blocks. The id byte, or -1 when none came
    // (or enough was skipped for one call).
    int skipToIdByte(bool &isRxQueueOk);
    int skipToIdByte(bool &isRxQueueOk, int &skipped);
    // Bytes of noise (unknown ids, bytes skipped to the next id byte, bytes
    // of dropped frames), judged by mNoiseJudge: a line of nothing but noise
    // marks the device for removal.
    void noteNoise(int bytes);
    // Reads and drops the rest of a frame whose id this protocol does not serve.
    void skipPayload(bool &isRxQueueOk, int count, const char *origin);
    // The six 14-bit sensor words of a motion frame (12 data bytes) become the zero.
    void setZeroOffsets(const uint8_t *sensorBytes);
    // Zero offsets, moving average and mixing of the six sensors into the axes.
    void computeAxes(const uint8_t *sensorBytes, int16_t axes[6]);
    // The byte count after the id of every frame id read by the byte protocol;
    // 0 for ids that are not read (the frame table's Len column).
    static int getPayloadLen(int id);

    // --- the frame writers both byte protocols use ---
    // Each takes the message that writeMsg dispatches; writers that serve
    // several types take the frame id from the type's row of the frame table.
    int writeMsgSetSendDelay(const Message &msg);
    int writeMsgSetStdZero(const Message &msg);
    int writeMsgWheel(const Message &msg);
    int writeMsgGetSendDelay(const Message &msg);
    int writeMsgGetStdData(const Message &msg);
    int writeMsgGetRawData(const Message &msg);
    int writeMsgGetLeds(const Message &msg);
    int writeMsgGetLed(const Message &msg);
    int writeMsgGetLedsEx(const Message &msg);
    int writeMsgGetVersions(const Message &msg);
    int writeMsgResetDevice(const Message &msg);
    int writeMsgSetBitmask(const Message &msg);
    int writeMsgSetLed(const Message &msg);
    int writeMsgSetLeds(const Message &msg);
    int writeMsgSetLedsEx(const Message &msg);
    int writeMsgSetBlLine(const Message &msg);
    void setSens(int sens);

    // Whether writeMsg has a writer for the message type (a write row).
    static bool isWritableType(int type);

    // --- initialisation, baud rate, blinking, firmware update ---
    void completeInit() override;
    // The version answer did not come: the writes are refused from now on
    // until the device answers a later request (retryInit).
    void noteInitIncomplete();
    int setBaudRate(int baudRate);
    // The body of the blink thread.
    void blinkLeds();
    int updateFirmware(const std::string &filePathNameInput, bool isSilent);

    // Frames dropped for a byte with bit 7 set inside them, since construction.
    std::atomic<int32_t> mDroppedFrameCnt{0};
    // After a dropped frame the bytes up to the next id byte are the rest of
    // it (or noise): skipped, not taken for ids. Reading thread only.
    bool mIsResyncing = false;
    // Short frames and frames with a wrong end byte, since construction.
    std::atomic<int32_t> mBrokenFrameCnt{0};
    // The noise since the last good frame. Reading thread only.
    NoiseJudge mNoiseJudge;
    // Bytes given back to the next read, [mHeldPos, mHeldLen) of mHeld.
    // Reading thread only.
    uint8_t mHeld[160] = {};
    int mHeldPos = 0;
    int mHeldLen = 0;
    // The wire has no checksum: noise forms whole frames now and then. So
    // after a loss of step a frame is acted on only once the stream shows
    // it in step again (settleHeldFrame); until then it is held here, id
    // first, with the time it was read whole. Reading thread only.
    bool mIsOutOfStep = false;
    uint8_t mHeldFrame[48] = {};
    int mHeldFrameLen = 0;
    int64_t mHeldFrameAtMs = 0;

    // DTA_VERSIONS frames read, counted by the reading thread: the retry of
    // an initialisation sees a late answer by it.
    std::atomic<int32_t> mVersionsReadCnt{0};
    // The retry's state; the checking thread's, once the start-up worker
    // that ran initDevice has ended.
    int32_t mInitVersionsSeen = 0;
    int64_t mInitRetryAtMs = 0;
    int64_t mInitRetryPauseMs = INIT_RETRY_FIRST_MS;

    DevLastSent mLsd;
    // The display's rows as the device confirmed them (DSPL_ROW_UNKNOWN: a
    // row written whose answer has not repeated it), and the row written
    // last with the length its answer repeats.
    std::vector<std::string> mDsplStrings;
    std::vector<std::pair<std::string, int>> mDsplWritten =
        std::vector<std::pair<std::string, int>>(7, {std::string(), -1});
    // No text of a row: its bytes are all below 128.
    static inline const std::string DSPL_ROW_UNKNOWN = std::string(1, '\x80');
    // Written by other threads (setStdZero), read by the reading thread.
    std::atomic<int16_t> mPsdOffsets[6];
    std::string mDsplDateTime;
    int32_t mBlinkPeriodMs;
    std::atomic<bool> mIsToBlink;
    std::atomic<bool> mIsBlinking;
    WorkerThread mBlinkThread{"DevGenProtBlink"};
};

class DevZvProt : public DevGenProt {
public:
    DevZvProt(Device *device, DevCom *com);
    ~DevZvProt() override;

    void initDevice() override;
    void completeInit() override;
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

    [[gnu::hot]] int getProtBit() const override { return DEV_PROT_ZV; }

    int writeMsgSetSens(const Message &msg) override;
    int writeMsgSetNullRad(const Message &msg) override;
    int writeMsgSetRot(const Message &msg) override;
    int writeMsgSetDom(const Message &msg) override;

    // --- the 22 frame readers only the full protocol serves (ReadBy FULL) ---
    Message *readKeyData(bool &isRxQueueOk);
    Message *decSens(bool &isRxQueueOk);
    Message *incSens(bool &isRxQueueOk);
    Message *readDecThresh(bool &isRxQueueOk);
    Message *readIncThresh(bool &isRxQueueOk);
    Message *readDecLeds(bool &isRxQueueOk);
    Message *readIncLeds(bool &isRxQueueOk);
    Message *readDsplString(bool &isRxQueueOk);
    Message *readRamPage(bool &isRxQueueOk);
    Message *readDtaLcdColor(bool &isRxQueueOk);
    Message *readLcd(bool &isRxQueueOk);
    Message *readDecLcd(bool &isRxQueueOk);
    Message *readIncLcd(bool &isRxQueueOk);
    Message *readLcdBaudRate(bool &isRxQueueOk);
    Message *readLang(bool &isRxQueueOk);
    Message *readStatusFields(bool &isRxQueueOk);
    Message *readDom(bool &isRxQueueOk);
    Message *readRot(bool &isRxQueueOk);
    Message *readWheelMode(bool &isRxQueueOk);
    Message *readTimeMode(bool &isRxQueueOk);
    Message *readRhMode(bool &isRxQueueOk);
    Message *readDtaLcdBlocked(bool &isRxQueueOk);

    // --- the 13 frame writers only the full protocol serves (WriteBy FULL) ---
    int writeMsgGetSens(const Message &msg);
    int writeMsgGetNullRad(const Message &msg);
    int writeMsgSetRhMode(const Message &msg);
    int writeMsgSetLcd(const Message &msg);
    int writeMsgGetLcd(const Message &msg);
    int writeMsgSetLcdColor(const Message &msg);
    int writeMsgSetLcdBlocked(const Message &msg);
    int writeMsgSetDsplString(const Message &msg);
    int writeMsgSetLang(const Message &msg);
    int writeMsgSetWheelMode(const Message &msg);
    int writeMsgSetTimeMode(const Message &msg);
    int writeMsgSetStatusFields(const Message &msg);
    int writeMsgWriteRamPage(const Message &msg);

    int updateRam(const std::string &path, int startPage, bool isSilent) override;
    int updateBitmap(const std::string &path, bool isSilent) override;
};

// A frame id as the frame table describes it: what readMsg does with it.
using DevFrameReader = Message *(DevGenProt::*)(bool &isRxQueueOk);
struct DevFrame {
    int mId;
    const char *mName;
    // Bytes read after the id; 0 when the id is never read.
    int mPayloadLen;
    // Null when the id is never read. A reader of DevZvProt (ReadBy FULL) is
    // called only on a DevZvProt.
    DevFrameReader mReader;
    const char *mReaderName;
    // The DEV_PROT_ bits of the protocols that read the id.
    int mReadBy;
};

// A message type that writeMsg hands to a writer.
using DevFrameWriter = int (DevGenProt::*)(const Message &msg);
struct DevFrameWrite {
    int mType;
    // The frame the writer sends; DevMsgId::DEV_NO_FRAME when it sends none.
    int mFrameId;
    // A writer of DevZvProt (WriteBy FULL) is called only on a DevZvProt.
    DevFrameWriter mWriter;
    // The DEV_PROT_ bits of the protocols that write the type.
    int mWriteBy;
    // The type goes out while an update runs.
    bool mIsUpdateType;
};

// The row of a frame id; null for an id without a name (any int).
const DevFrame *findDevFrame(int id);
// The write row of a message type; null for a type without writer (any int).
const DevFrameWrite *findDevFrameWrite(int type);
// Every frame row, in id order.
std::span<const DevFrame> getDevFrames();
