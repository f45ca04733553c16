// The device protocol base and the framing of the byte protocol: the rows of
// the frame table (dev_frame_table.h) with their look-ups, readMsg and
// writeMsg of the byte protocols, the two writers that the
// framing owns (send delay and zero point), and the waits for an answer.
#include "dev_prot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "dev_com.h"
#include "device.h"
#include "exceptions.h"
#include "log_limit.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "util.h"

namespace {

// The reader and writer columns of the frame table as member pointers: ReadBy
// and WriteBy name the class whose member it is. A member of DevZvProt is
// called only on a DevZvProt (the protocol's bit is in the row's mask).
#define ZV_DEV_READER_NONE(Reader) nullptr
#define ZV_DEV_READER_BYTE(Reader) &DevGenProt::Reader
#define ZV_DEV_READER_FULL(Reader) static_cast<DevFrameReader>(&DevZvProt::Reader)
#define ZV_DEV_WRITER_BYTE(Writer) &DevGenProt::Writer
#define ZV_DEV_WRITER_FULL(Writer) static_cast<DevFrameWriter>(&DevZvProt::Writer)

constexpr DevFrame DEV_FRAMES[] = {
#define ZV_DEV_FRAME_ROW(id, NAME, Name, Len, Reader, ReadBy)                                      \
    {id, Name, Len, ZV_DEV_READER_##ReadBy(Reader), #Reader, DEV_SERVED_##ReadBy},
    ZV_DEV_FRAME_TABLE(ZV_DEV_FRAME_ROW, ZV_DEV_FRAME_SKIP)
#undef ZV_DEV_FRAME_ROW
};

// The Gate column: whether the type goes out while an update runs.
constexpr bool DEV_GATE_UPDATE = true;
constexpr bool DEV_GATE_GATED = false;

constexpr DevFrameWrite DEV_FRAME_WRITES[] = {
#define ZV_DEV_WRITE_ROW(NAME, Type, Writer, WriteBy, Gate)                                        \
    {Type, DevMsgId::NAME, ZV_DEV_WRITER_##WriteBy(Writer), DEV_SERVED_##WriteBy, DEV_GATE_##Gate},
    ZV_DEV_FRAME_TABLE(ZV_DEV_FRAME_SKIP, ZV_DEV_WRITE_ROW)
#undef ZV_DEV_WRITE_ROW
};

#undef ZV_DEV_READER_NONE
#undef ZV_DEV_READER_BYTE
#undef ZV_DEV_READER_FULL
#undef ZV_DEV_WRITER_BYTE
#undef ZV_DEV_WRITER_FULL

constexpr int NO_ROW = -1;

// Row of each byte value, so that every frame id is found in one step.
constexpr std::array<int8_t, 256> FRAME_ROWS = [] {
    std::array<int8_t, 256> rows{};
    rows.fill(NO_ROW);
    for (size_t i = 0; i < std::size(DEV_FRAMES); ++i) {
        rows[DEV_FRAMES[i].mId] = static_cast<int8_t>(i);
    }
    return rows;
}();

// Write row of each message type.
constexpr std::array<int8_t, MSG_TYPE_MAX + 1> WRITE_ROWS = [] {
    std::array<int8_t, MSG_TYPE_MAX + 1> rows{};
    rows.fill(NO_ROW);
    for (size_t i = 0; i < std::size(DEV_FRAME_WRITES); ++i) {
        rows[DEV_FRAME_WRITES[i].mType] = static_cast<int8_t>(i);
    }
    return rows;
}();

// What the framing relies on: ids with bit 7 set, in ascending order without
// repeats; every id that is read has at least the transceiver and end bytes
// to read; every type has one writer.
constexpr bool isFrameTableSound() {
    int lastId = 127;
    for (const DevFrame &frame : DEV_FRAMES) {
        if (frame.mId <= lastId || frame.mId > 255) {
            return false;
        }
        lastId = frame.mId;
        // (The reader is null exactly for ReadBy NONE, by the row's expansion.)
        const bool isRead = frame.mReadBy != DEV_SERVED_NONE;
        if (isRead != (frame.mPayloadLen >= 2)) {
            return false;
        }
    }
    for (size_t i = 0; i < std::size(DEV_FRAME_WRITES); ++i) {
        const DevFrameWrite &write = DEV_FRAME_WRITES[i];
        if (write.mType < 0 || write.mType > MSG_TYPE_MAX ||
            WRITE_ROWS[write.mType] != static_cast<int8_t>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(isFrameTableSound(), "the frame table breaks a rule of the framing");
static_assert(std::size(DEV_FRAMES) < 128 && std::size(DEV_FRAME_WRITES) < 128);

// Releases the write lock of the waits when the outermost wait of its holder
// ends, also when a handler called during the wait throws.
class WaitNesting {
public:
    explicit WaitNesting(DevProt &prot) : mProt(prot) {
        const std::thread::id self = std::this_thread::get_id();
        if (mProt.mWriteOwner.load() != self) {
            mProt.mWriteMutex.lock();
            mProt.mWriteOwner = self;
        }
        ++mProt.mRecCnt;
    }
    ~WaitNesting() {
        --mProt.mRecCnt;
        if (mProt.mRecCnt == 0) {
            mProt.mDeviceP->clearLastReadMtList();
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

const DevFrame *findDevFrame(int id) {
    if (id < 0 || id > 255 || FRAME_ROWS[id] == NO_ROW) {
        return nullptr;
    }
    return &DEV_FRAMES[FRAME_ROWS[id]];
}

const DevFrameWrite *findDevFrameWrite(int type) {
    if (type < 0 || type > MSG_TYPE_MAX || WRITE_ROWS[type] == NO_ROW) {
        return nullptr;
    }
    return &DEV_FRAME_WRITES[WRITE_ROWS[type]];
}

std::span<const DevFrame> getDevFrames() {
    return DEV_FRAMES;
}

std::string devMsgIdToStr(int id) {
    const DevFrame *frame = findDevFrame(id);
    return frame != nullptr ? frame->mName : "DEV_MSG_TYPE_UNKNOWN";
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

int DevProt::getWaitTimeout(int timeoutMs) const {
    return timeoutMs >= 0
               ? timeoutMs
               : effectiveDeviceTimeOut(mDeviceP->mDaemonP->getDevValues()->mDeviceTimeOut);
}

bool DevProt::isWriteRefused(const Message &msg) {
    (void)msg;
    return mIsInErrorState;
}

bool DevProt::writeMsgWaitForResponse(const Message &msg, int responseType, bool isWaitForMyself,
                                      int timeoutMs) {
    // The flag names the reading thread, but the thread decides: an answer on
    // the reading thread can only be read by that thread, and while that thread
    // runs any other thread must leave the reading to it (reading as well, it
    // would lose the answer to the reading thread and wait out its time-out; a
    // key handled after the double-press window, for example, comes from the
    // double-press thread with the reading thread's flag).
    if (mDeviceP->isReadingThread()) {
        isWaitForMyself = true;
    } else if (isWaitForMyself && mDeviceP->isReading()) {
        isWaitForMyself = false;
    }
    WaitNesting nesting(*this);
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse") << "mRecCnt: " << mRecCnt << LOG_END;
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
        << "Invoked with message type " << msgTypeToStr(msg.mType) << ", waiting for "
        << msgTypeToStr(responseType) << " ..." << LOG_END;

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

bool DevProt::writeMsgWaitForResponse(const Message &msg, int responseType, int timeoutMs) {
    const int timeout = getWaitTimeout(timeoutMs);
    ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
        << "Invoked with message type " << msgTypeToStr(msg.mType) << ", waiting for "
        << msgTypeToStr(responseType) << " ..." << LOG_END;
    try {
        const int r = writeMsg(msg);
        if (r == -1) {
            ZV_LOG(ICM, "DevProt", "writeMsgWaitForResponse")
                << msgTypeToStr(msg.mType) << " suppressed." << LOG_END;
            return true;
        }
        if (isHeldBackUnsent(msg, r)) {
            return false;
        }
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponse") << "ComError detected!" << LOG_END;
        return false;
    }
    // Woken by the reading thread as soon as it has read the answer.
    if (timeout >= Device::sTiming.mAnswerPollMs &&
        mDeviceP->waitForMtInLastReadMtList(responseType, timeout)) {
        return true;
    }
    ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponse")
        << msgTypeToStr(responseType) << " could not be read!" << LOG_END;
    return false;
}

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
    if (isHeldBackUnsent(msg, r)) {
        return false;
    }
    const int n = timeout / Device::sTiming.mAnswerPollMs;
    if (n < 1) {
        ZV_LOG(ERR, "DevProt", "writeMsgWaitForResponseForMyself")
            << msgTypeToStr(responseType) << " could not be read!" << LOG_END;
        return false;
    }
    if (!mDeviceP->isToRead()) {
        return false;
    }
    for (int i = 0;;) {
        if (i >= n - 2) {
            ZV_LOG(DCM, "DevProt", "writeMsgWaitForResponseForMyself")
                << "Wait for the response " << msgTypeToStr(responseType) << " " << i
                << "<<<<<<<<<<<<<<<" << LOG_END;
        }
        Util::sleepMs(Device::sTiming.mAnswerPollMs);
        Message *m = nullptr;
        bool isRxQueueOk = true;
        try {
            m = readMsg(isRxQueueOk);
        } catch (const DscnctError &) {
            ZV_LOG(WRN, "DevProt", "writeMsgWaitForResponseForMyself")
                << "DscnctError detected!" << LOG_END;
        }
        if (m != nullptr) {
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
            int32_t lastFwdTime = Util::getTimeMs();
            try {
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
        if (!mDeviceP->isToRead()) {
            result = false;
            break;
        }
    }
    ZV_LOG(TRC, "DevProt", "writeMsgWaitForResponseForMyself") << "mRecCnt: " << mRecCnt << LOG_END;
    return result;
}

bool DevProt::isHeldBackUnsent(const Message &msg, int written) const {
    // Held back (an update runs): nothing went out, so no answer can come
    // and none is waited for.
    return written == 0 && isHeldBack(msg);
}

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
    for (DevSetting *setting :
         {&mSendDelay, &mSens, &mNullRad, &mRed, &mGreen, &mBlue, &mLcd, &mLang, &mStatusFields,
          &mWheelMode, &mTimeMode, &mRot, &mDom, &mRhMode}) {
        setting->reset();
    }
    for (DevSetting &led : mLed) {
        led.reset();
    }
}

DevGenProt::DevGenProt(Device *device, DevCom *com)
    : DevProt(device, com), mBlinkPeriodMs(0), mIsToBlink(false), mIsBlinking(false) {
    ZV_LOG(CRT, "DevGenProt", "DevGenProt") << "Constructing ..." << LOG_END;
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
    for (int i = 1; i < 6; ++i) {
        mPsdOffsets[i] = 0;
    }
    mLsd.reset();
    ZV_LOG(CRT, "DevGenProt", "DevGenProt") << "Constructed." << LOG_END;
}

DevGenProt::~DevGenProt() {
    // A blinking thread must not outlive the protocol it works on.
    mIsToBlink = false;
    mBlinkThread.stop();
}

DevZvProt::DevZvProt(Device *device, DevCom *com) : DevGenProt(device, com) {
    ZV_LOG(CRT, "DevZvProt", "DevZvProt") << "Constructing ..." << LOG_END;
    mLsd.reset();
    mDsplStrings.assign(7, std::string());
    ZV_LOG(CRT, "DevZvProt", "DevZvProt") << "Constructed." << LOG_END;
}

DevZvProt::~DevZvProt() = default;

// ---------------------------------------------------------------------------
// DevGenProt: reading

namespace {

// Bytes skipped at most in one call while looking for the next id byte, so
// that a line of noise never keeps the transport's lock for long.
constexpr int MAX_RESYNC_BYTES = 64;
// Bytes taken from the transport at once while skipping.
constexpr int RESYNC_BLOCK = 32;

// A byte that can start a frame: bit 7 set, and not the end byte.
bool isIdByte(int b) {
    return b >= 0x80 && b != DevMsgId::DEV_END_BYTE;
}

}  // namespace

int DevGenProt::takeByte(bool &isRxQueueOk) {
    if (mHeldPos < mHeldLen) {
        return mHeld[mHeldPos++];
    }
    return mDevComP->readByte(isRxQueueOk);
}

[[gnu::hot]] int DevGenProt::takeBytes(uint8_t *buf, bool &isRxQueueOk, int count,
                                       LogType logType) {
    int n = 0;
    while (n < count && mHeldPos < mHeldLen) {
        buf[n++] = mHeld[mHeldPos++];
    }
    if (n < count) {
        n += std::max(0, mDevComP->read(buf + n, isRxQueueOk, count - n, logType));
    }
    return n;
}

int DevGenProt::giveBackFrameStart(const uint8_t *buf, int n) {
    // The next frame starts after an end byte that came early, or at an id
    // that this protocol reads; other bytes with bit 7 set are noise.
    int from = 0;
    for (; from < n; ++from) {
        if (buf[from] == DevMsgId::DEV_END_BYTE) {
            ++from;
            break;
        }
        const DevFrame *frame = findDevFrame(buf[from]);
        if (frame != nullptr && (frame->mReadBy & getProtBit()) != 0) {
            break;
        }
    }
    if (from < n) {
        giveBack(buf + from, n - from);
    }
    return std::min(from, n);
}

void DevGenProt::giveBack(const uint8_t *buf, int n) {
    // Before the bytes still held, which came after these.
    uint8_t rest[sizeof(mHeld)];
    const int restLen = mHeldLen - mHeldPos;
    std::memcpy(rest, mHeld + mHeldPos, static_cast<size_t>(restLen));
    const int len = std::min(n, static_cast<int>(sizeof(mHeld)) - restLen);
    std::memcpy(mHeld, buf, static_cast<size_t>(len));
    std::memcpy(mHeld + len, rest, static_cast<size_t>(restLen));
    mHeldPos = 0;
    mHeldLen = len + restLen;
}

int DevGenProt::skipToIdByte(bool &isRxQueueOk) {
    int skipped = 0;
    const int b = skipToIdByte(isRxQueueOk, skipped);
    if (skipped > 0) {
        noteNoise(skipped);
    }
    return b;
}

int DevGenProt::skipToIdByte(bool &isRxQueueOk, int &skipped) {
    while (skipped < MAX_RESYNC_BYTES) {
        if (mHeldPos < mHeldLen) {
            const int b = mHeld[mHeldPos++];
            if (isIdByte(b)) {
                return b;
            }
            ++skipped;
            continue;
        }
        // What the transport has waiting, in one read; a byte at a time
        // (with the read time-out) only when it has nothing waiting.
        uint8_t block[RESYNC_BLOCK];
        const int n = mDevComP->readWaiting(block, isRxQueueOk, RESYNC_BLOCK);
        if (n <= 0) {
            const int b = mDevComP->readByte(isRxQueueOk);
            if (b < 0 || isIdByte(b)) {
                return b;
            }
            ++skipped;
            continue;
        }
        int i = 0;
        while (i < n && !isIdByte(block[i])) {
            ++i;
        }
        skipped += i;
        if (i < n) {
            std::memcpy(mHeld, block + i + 1, static_cast<size_t>(n - i - 1));
            mHeldPos = 0;
            mHeldLen = n - i - 1;
            return block[i];
        }
    }
    return -1;
}

void DevGenProt::noteDroppedFrame(const DevFrameDropped &drop) {
    const int32_t n = ++mDroppedFrameCnt;
    loseStep();
    // Its id byte and what of it is not read again: noise, however valid
    // each byte looked.
    noteNoise(1 + drop.mLost);
    // Every drop at the level of the byte dump; a noisy line tells the
    // warnings only now and then, however long it stays noisy.
    ZV_LOG(limitedType(WRN, n), "DevGenProt", "readMsg")
        << "Frame dropped by " << drop.mReaderName << ": byte 0x"
        << Util::intToBaseStr(drop.mByte, 16) << " at position " << drop.mPos + 1
        << " has bit 7 set! mDroppedFrameCnt: " << n << LOG_END;
}

void DevGenProt::noteBrokenFrame(const DevFrameBroken &broken) {
    const int32_t n = ++mBrokenFrameCnt;
    loseStep();
    noteNoise(1 + broken.mLost);
    if (broken.mRead < broken.mCount) {
        ZV_LOG(limitedType(ERR, n), "DevGenProt", broken.mReaderName)
            << "Parse error: " << broken.mRead << " of " << broken.mCount
            << " Bytes read! mBrokenFrameCnt: " << n << LOG_END;
    } else {
        ZV_LOG(limitedType(ERR, n), "DevGenProt", broken.mReaderName)
            << "Parse error reading end byte! mBrokenFrameCnt: " << n << LOG_END;
    }
    ZV_LOG(limitedType(WRN, n), "DevGenProt", "readMsg") << "ParseError occured!" << LOG_END;
}

void DevGenProt::noteUnknownId(int id) {
    const int32_t n = ++mUnknwMsgIdCnt;
    // What follows an unknown id up to the next id byte is no frame.
    loseStep();
    ZV_LOG(limitedType(ERR, n), "DevGenProt", "readMsg")
        << "Unknown message identifier '0x" << Util::intToBaseStr(id, 16)
        << "' read! mUnknwMsgIdCnt: " << n << LOG_END;
    noteNoise(1);
}

bool NoiseJudge::note(int bytes, int64_t nowMs) {
    if (!mMoments.empty() && nowMs < mMoments.back().mStartMs) {
        mMoments.clear();
    }
    while (!mMoments.empty() && nowMs - mMoments.front().mStartMs >= NOISE_WINDOW_MS) {
        mMoments.pop_front();
    }
    if (mMoments.empty() || nowMs - mMoments.back().mStartMs >= NOISE_MOMENT_MS) {
        mMoments.push_back(Moment{nowMs, 0});
    }
    mMoments.back().mBytes += bytes;
    int64_t total = 0;
    for (const Moment &moment : mMoments) {
        total += moment.mBytes;
    }
    return total > MAX_UNKNOWN_MSG_IDS && static_cast<int>(mMoments.size()) >= NOISE_MIN_MOMENTS &&
           nowMs - mMoments.front().mStartMs >= NOISE_SPELL_MS;
}

void DevGenProt::noteNoise(int bytes) {
    if (bytes <= 0) {
        return;
    }
    // A device that has sent nothing but noise for a while is opened anew;
    // noise between good frames never removes it.
    if (mNoiseJudge.note(bytes, Device::sTiming.mNowMs())) {
        mDeviceP->mDaemonP->setPendingRemovalDevIdx(mDeviceP->mIdx);
    }
}

void DevGenProt::loseStep() {
    mIsResyncing = true;
    mIsOutOfStep = true;
    // A frame held for its confirmation was formed by noise.
    const int heldLen = mHeldFrameLen;
    mHeldFrameLen = 0;
    noteNoise(heldLen);
}

int DevGenProt::heldFrameQuietMs(int len) {
    // Longer than the gaps that a steady stream shows after the converter
    // and its driver have cut it into packets, plus the frame's own time on
    // the wire at the slowest line rate: a device that goes on sending is
    // heard again before it ends.
    constexpr int PACKET_GAP_MS = 50;
    constexpr int SLOWEST_BAUD = 9600;
    return PACKET_GAP_MS + (len * 10 * 1000 + SLOWEST_BAUD - 1) / SLOWEST_BAUD;
}

[[gnu::hot]] int DevGenProt::heldFrameWaitMs() const {
    if (mHeldFrameLen == 0) {
        return -1;
    }
    const int64_t quietMs = Device::sTiming.mNowMs() - mHeldFrameAtMs;
    return static_cast<int>(
        std::clamp<int64_t>(heldFrameQuietMs(mHeldFrameLen) - quietMs, 0, INT32_MAX));
}

void DevGenProt::holdFrame(int id, const DevFrame &frame, bool &isRxQueueOk) {
    mHeldFrame[0] = static_cast<uint8_t>(id);
    readPayload(mHeldFrame + 1, isRxQueueOk, frame.mPayloadLen, frame.mReaderName, DCM);
    mHeldFrameLen = 1 + frame.mPayloadLen;
    mHeldFrameAtMs = Device::sTiming.mNowMs();
}

bool DevGenProt::settleHeldFrame(bool &isRxQueueOk) {
    int b = -1;
    if (mHeldPos < mHeldLen) {
        b = mHeld[mHeldPos++];
    } else {
        // Without waiting: the caller has waited, or polls.
        uint8_t waiting = 0;
        if (mDevComP->readWaiting(&waiting, isRxQueueOk, 1) == 1) {
            b = waiting;
        }
    }
    if (b < 0) {
        if (heldFrameWaitMs() > 0) {
            return false;
        }
        // A lone frame on a quiet line, such as an answer: in step.
        giveBack(mHeldFrame, mHeldFrameLen);
        mHeldFrameLen = 0;
        mIsOutOfStep = false;
        return true;
    }
    const DevFrame *frame = isIdByte(b) ? findDevFrame(b) : nullptr;
    if (frame == nullptr || frame->mReader == nullptr) {
        // No frame starts right after the held one: it was noise.
        noteNoise(mHeldFrameLen);
        mHeldFrameLen = 0;
        const uint8_t first = static_cast<uint8_t>(b);
        giveBack(&first, 1);
        return true;
    }
    uint8_t next[sizeof(mHeldFrame)];
    next[0] = static_cast<uint8_t>(b);
    // A broken frame throws: readMsg's handlers drop the held one.
    readPayload(next + 1, isRxQueueOk, frame->mPayloadLen, frame->mReaderName, DCM);
    // Two whole frames in a row: in step again, and both are read as ever.
    giveBack(next, 1 + frame->mPayloadLen);
    giveBack(mHeldFrame, mHeldFrameLen);
    mHeldFrameLen = 0;
    mIsOutOfStep = false;
    return true;
}

[[gnu::hot]] Message *DevGenProt::readMsg(bool &isRxQueueOk) {
    try {
        if (mHeldFrameLen > 0 && !settleHeldFrame(isRxQueueOk)) {
            return nullptr;
        }
        int b = 0;
        if (mIsResyncing) {
            // After a broken frame or an unknown id: its rest, or noise, up
            // to the next id byte.
            b = skipToIdByte(isRxQueueOk);
        } else {
            b = takeByte(isRxQueueOk);
        }
        if (b < 0) {
            return nullptr;
        }
        mIsResyncing = false;
        if (b == DevMsgId::DEV_DTA_PSD_DATA) {
            ZV_LOG(DBG, "DevGenProt", "readMsg")
                << "Message identifier read: '" << devMsgIdToStr(b) << "' ("
                << Util::intToBaseStr(b, 16) << ")" << LOG_END;
        } else {
            ZV_LOG(DCM, "DevGenProt", "readMsg")
                << "Message identifier read: '" << devMsgIdToStr(b) << "' ("
                << Util::intToBaseStr(b, 16) << ")" << LOG_END;
        }
        const DevFrame *frame = findDevFrame(b);
        if (frame != nullptr && frame->mReader != nullptr) {
            if (mIsOutOfStep) {
                // Whole, but maybe formed by noise: not acted on yet.
                holdFrame(b, *frame, isRxQueueOk);
                return nullptr;
            }
            Message *msg = nullptr;
            if ((frame->mReadBy & getProtBit()) == 0) {
                // A frame of the full protocol: read whole and dropped, so
                // that its data bytes are never taken for frame ids.
                skipPayload(isRxQueueOk, frame->mPayloadLen, frame->mReaderName);
            } else {
                msg = (this->*frame->mReader)(isRxQueueOk);
                if (msg != nullptr) {
                    noteReported(*msg);
                }
            }
            // A frame read in step: the noise before it, if any, is over.
            mNoiseJudge.clear();
            return msg;
        }
        noteUnknownId(b);
        return nullptr;
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevGenProt", "readMsg") << "ComError occured!" << LOG_END;
        return nullptr;
    } catch (const ParseError &) {
        ZV_LOG(WRN, "DevGenProt", "readMsg") << "ParseError occured!" << LOG_END;
        loseStep();
        return nullptr;
    } catch (const DevFrameBroken &broken) {
        noteBrokenFrame(broken);
        return nullptr;
    } catch (const DevFrameDropped &drop) {
        noteDroppedFrame(drop);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// DevGenProt: writing

bool DevGenProt::isWritableType(int type) {
    return findDevFrameWrite(type) != nullptr;
}

bool DevGenProt::isSendableType(int type) const {
    const DevFrameWrite *write = findDevFrameWrite(type);
    return write != nullptr && (write->mWriteBy & getProtBit()) != 0;
}

bool DevGenProt::isWriteRefused(const Message &msg) {
    return mIsInErrorState || !isWritableType(msg.mType);
}

bool DevGenProt::isHeldBack(const Message &msg) const {
    if (mIsInErrorState) {
        return true;
    }
    const DevFrameWrite *write = findDevFrameWrite(msg.mType);
    return mFmwMcuId != 0 && (write == nullptr || !write->mIsUpdateType);
}

int DevGenProt::writeMsg(const Message &msg) {
    if (mIsInErrorState) {
        ZV_LOG(ERR, "DevGenProt", "writeMsg")
            << "Device " << mDeviceP->mInfoNode.mSerialNumber
            << " is in error state! Message not transmitted." << LOG_END;
        return -1;
    }
    const int type = msg.mType;
    const DevFrameWrite *write = findDevFrameWrite(type);
    if (mFmwMcuId != 0 && (write == nullptr || !write->mIsUpdateType)) {
        ZV_LOG(WRN, "DevGenProt", "writeMsg")
            << "Message '" << msgTypeToStr(type)
            << "' suppressed because firmware update in progress" << LOG_END;
        return 0;
    }
    ZV_LOG(DCM, "DevGenProt", "writeMsg")
        << "Sending message to device[" << mDevComP->mDevIdx << "]:\n"
        << msg.toString("") << LOG_END;
    if (write == nullptr) {
        ZV_LOG(ERR, "DevGenProt", "writeMsg")
            << "Unsupported message type " << msgTypeToStr(type) << "!" << LOG_END;
        return 0;
    }
    if ((write->mWriteBy & getProtBit()) == 0) {
        // A function of the full protocol: nothing to send and nothing to await.
        return -1;
    }
    return (this->*write->mWriter)(msg);
}

int DevGenProt::writeMsgSetSendDelay(const Message &msg) {
    const auto &req = static_cast<const MsgTwoInts &>(msg);
    if (mLsd.mSendDelay.isKnown(req.mVal1)) {
        MsgDtaSendDelay reply(req.mDevIdx, req.mTrnIdx, 0, req.mVal1, req.mVal2);
        int32_t lastFwdTime = 0;
        mDeviceP->handleMsg(&reply, &lastFwdTime, mDeviceP);
        return -1;
    }
    uint8_t high = 127;
    uint8_t low = 127;
    // Above 400 ms the device stops sending: both groups at their maximum.
    if (req.mVal1 <= 400) {
        high = static_cast<uint8_t>((req.mVal1 >> 7) & 0x7F);
        low = static_cast<uint8_t>(req.mVal1 & 0x7F);
    }
    const std::string frame{static_cast<char>(DevMsgId::DEV_SET_DATA_RATE), devTrnByte(req.mTrnIdx),
                            static_cast<char>(high), static_cast<char>(low),
                            static_cast<char>(DevMsgId::DEV_END_BYTE)};
    mLsd.mSendDelay.written(req.mVal1);
    const int written = mDevComP->write(frame);
    mDeviceP->withDevPars([&](DevPars &pars) { pars.mAs.mSendDelay = req.mVal1; });
    return written;
}

int DevGenProt::writeMsgSetStdZero(const Message &) {
    MsgDtaStdZero msg(mDeviceP->mIdx, NO_TRN_IDX, 0);
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
    mDeviceP->callDaemonsHandleMsgFromDevice(&msg);
    return 0;
}

void DevGenProt::setStdZero() {
    mPsdOffsets[0] = PSD_OFFSET_MARKER;
}

bool DevGenProt::isBlinking() {
    return mIsBlinking;
}

void DevGenProt::restartBlinking() {
    startBlinking(mBlinkPeriodMs);
}

int DevGenProt::updateRam(const std::string &, int, bool) {
    return 0;
}
int DevGenProt::updateBitmap(const std::string &, bool) {
    return 0;
}
