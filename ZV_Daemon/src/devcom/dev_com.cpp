#include "dev_com.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "exceptions.h"
#include "message.h"
#include "message_classes.h"
#include "message_types.h"
#include "util.h"

#define DEVCOM_PREFIX(cls, fn) Util::makeLogPrefix(__FILE__, __LINE__, (cls), (fn))

namespace {

// Logs before any member is built, as the constructor's first line.
int logConstructing(int devIdx) {
    ZV_LOG(CRT, "DevCom", "DevCom") << "Constructing ..." << LOG_END;
    return devIdx;
}

std::string mutexName(int devIdx) {
    return "DevComReadWrite_" + std::to_string(devIdx);
}

// The node list of the driver. A driver writes every node it has, whatever
// count it is given, so the buffer is as large as the count it reported.
struct NodeList {
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
    DWORD count = 0;
};

}  // namespace

std::string devComHexText(const uint8_t *bytes, size_t n) {
    std::string s;
    s.reserve(n * 5);
    char b[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "0x%02x ", bytes[i]);
        s += b;
    }
    return s;
}

// ---- DevCom -------------------------------------------------------------

DevCom::DevCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue)
    : mDevIdx(logConstructing(devIdx)), mDevSerNum(serNo), mReadTimeout(300), mWriteTimeout(300),
      mReadWriteMutex(mutexName(devIdx).c_str()), mMaxBytesInRxQueue(maxBytesInRxQueue) {
    ZV_LOG(CRT, "DevCom", "DevCom") << "Constructed." << LOG_END;
}

DevCom::~DevCom() = default;

void DevCom::initCom(int, int, int) {}
void DevCom::open() {}
void DevCom::close() {}
int DevCom::readByte(bool &) {
    return 0;
}
int DevCom::read(uint8_t *, bool &, int, LogType) {
    return 0;
}
int DevCom::readWaiting(uint8_t *, bool &, int) {
    return 0;
}
int DevCom::write(const std::string &) {
    return 0;
}
int DevCom::purgeRx() {
    return 0;
}
bool DevCom::waitForData(int) {
    return true;
}
void DevCom::setReadTimeout(int) {}
void DevCom::setWriteTimeout(int) {}
void DevCom::handleNoProtMsg(const Message &) {}
void DevCom::readEeprom(std::string &) {}
void DevCom::retrSerialNumber(std::string &) {}

std::string DevCom::toString(const std::string &prefix) const {
    return prefix + "      mDevIdx: " + std::to_string(mDevIdx) + "\n" + prefix +
           "   mDevSerNum: " + mDevSerNum + "\n" + prefix +
           " mReadTimeout: " + std::to_string(mReadTimeout.load()) + "\n" + prefix +
           "mWriteTimeout: " + std::to_string(mWriteTimeout.load());
}

// ---- DevFtdiUsbCom ---------------------------------------------------------

std::atomic<bool> DevFtdiUsbCom::mAreAllFtdis{false};
const std::string DevFtdiUsbCom::kProductDescription = "Zelvapad";

DevFtdiUsbCom::DevFtdiUsbCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue)
    : DevCom(devIdx, serNo, maxBytesInRxQueue), mDriverVersion(0), mLibraryVersion(0),
      mHandle(nullptr) {
    ZV_LOG(CRT, "DevFtdiUsbCom", "DevFtdiUsbCom") << "Constructing ..." << LOG_END;
    pthread_mutex_init(&mRxEvent.eMutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&mRxEvent.eCondVar, &attr);
    pthread_condattr_destroy(&attr);
    mRxEvent.iVar = 0;
    // The driver version is asked on the device's own handle once it is
    // open (open): asking on any other port would open a port that may
    // belong to another program or another product.
    mLibraryVersion = retrLibraryVersion();
    ZV_LOG(CRT, "DevFtdiUsbCom", "DevFtdiUsbCom")
        << "library version: " << std::to_string(mLibraryVersion) << LOG_END;
    ZV_LOG(CRT, "DevFtdiUsbCom", "DevFtdiUsbCom")
        << "DevFtdiUsbCom of device[" << devIdx << "] constructed." << LOG_END;
}

// The owning device closes the handle first; the destructor does not.
DevFtdiUsbCom::~DevFtdiUsbCom() {
    if (mHandle != nullptr && mIsRxEventSet) {
        FT_SetEventNotification(mHandle, 0, nullptr);
    }
    pthread_cond_destroy(&mRxEvent.eCondVar);
    pthread_mutex_destroy(&mRxEvent.eMutex);
}

uint32_t DevFtdiUsbCom::retrDriverVersion(FT_HANDLE handle) {
    DWORD version = 0;
    if (FT_GetDriverVersion(handle, &version) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "retrDriverVersion"),
                       "Error reading driver version!");
    return version;
}

uint32_t DevFtdiUsbCom::retrLibraryVersion() {
    DWORD version = 0;
    if (FT_GetLibraryVersion(&version) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "retrLibraryVersion"),
                       "Error reading driver version!");
    return version;
}

void DevFtdiUsbCom::open() {
    ZV_LOG(CRT, "DevFtdiUsbCom", "open")
        << "Opening device[" << mDevIdx << "] '" << mDevSerNum << "' ..." << LOG_END;
    dropAhead();
    FT_STATUS st =
        FT_OpenEx(const_cast<char *>(mDevSerNum.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &mHandle);
    if (st != FT_OK) {
        mHandle = nullptr;  // no usable handle after a failed open
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "open"),
                       "Error opening device! rc: " + std::to_string(st) + ".");
    }
    ZV_LOG(CRT, "DevFtdiUsbCom", "open")
        << "Device[" << mDevIdx << "] opened with handle "
        << Util::toString(static_cast<const void *>(mHandle)) << "." << LOG_END;
    try {
        mDriverVersion = retrDriverVersion(mHandle);
    } catch (const ComError &) {
        FT_Close(mHandle);
        mHandle = nullptr;  // no usable handle after a failed open
        throw;
    }
    ZV_LOG(CRT, "DevFtdiUsbCom", "open")
        << " driver version: " << std::to_string(mDriverVersion) << LOG_END;
}

void DevFtdiUsbCom::close() {
    ZV_LOG(INF, "DevFtdiUsbCom", "close")
        << "Closing device[" << mDevIdx << "] '" << mDevSerNum << "' ..." << LOG_END;
    dropAhead();
    if (FT_Close(mHandle) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "close"), "Error closing device!");
    mHandle = nullptr;
}

void DevFtdiUsbCom::initCom(int baudRate, int readTimeoutMs, int writeTimeoutMs) {
    ZV_LOG(CRT, "DevFtdiUsbCom", "initCom")
        << "Initializing FTDI communication with baudrate " << baudRate << ", readTimeout "
        << readTimeoutMs << ", writeTimeout " << writeTimeoutMs << LOG_END;
    // The reset drops what the driver holds; what was read ahead goes too.
    dropAhead();
    // The line settings before the USB parameters are only logged when they
    // fail; the device may still work with the driver's defaults.
    if (FT_ResetDevice(mHandle) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_ResetDevice() failed!" << LOG_END;
    }
    if (FT_SetBaudRate(mHandle, ULONG(baudRate)) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_SetBaudRate() failed!" << LOG_END;
    }
    if (FT_SetDataCharacteristics(mHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_SetDataCharacteristics() failed!" << LOG_END;
    }
    if (FT_SetFlowControl(mHandle, FT_FLOW_NONE, 0x78, 0x78) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_SetFlowControl() failed!" << LOG_END;
    }
    if (FT_SetRts(mHandle) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_SetRts() failed!" << LOG_END;
    }
    bool isUsbOk = FT_SetUSBParameters(mHandle, 64, 64) == FT_OK;
    if (!isUsbOk) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "initCom") << "FT_SetUSBParameters() failed!" << LOG_END;
    }
    setTimeouts(readTimeoutMs, writeTimeoutMs);
    mIsRxEventSet = FT_SetEventNotification(mHandle, FT_EVENT_RXCHAR, &mRxEvent) == FT_OK;
    if (!isUsbOk)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "initCom"),
                       "Error initializing device!");
    ZV_LOG(CRT, "DevFtdiUsbCom", "initCom") << "Communication parameter initialized." << LOG_END;
}

void DevFtdiUsbCom::setTimeouts(int readMs, int writeMs) {
    if (FT_SetTimeouts(mHandle, ULONG(readMs), ULONG(writeMs)) != FT_OK)
        throw FtdiError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "setTimeouts"),
                        "Error calling FT_SetTimeouts()!");
    mReadTimeout = readMs;
    mWriteTimeout = writeMs;
}

void DevFtdiUsbCom::setReadTimeout(int ms) {
    if (FT_SetTimeouts(mHandle, ULONG(ms), ULONG(mWriteTimeout.load())) != FT_OK)
        throw FtdiError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "setReadTimeout"),
                        "Error calling FT_SetTimeouts()!");
    mReadTimeout = ms;
}

void DevFtdiUsbCom::setWriteTimeout(int ms) {
    if (FT_SetTimeouts(mHandle, ULONG(mReadTimeout.load()), ULONG(ms)) != FT_OK)
        throw FtdiError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "setWriteTimeout"),
                        "Error calling FT_SetTimeouts()!");
    mWriteTimeout = ms;
}

int DevFtdiUsbCom::takeAhead(uint8_t *buf, int len) {
    const int n = std::min(len, aheadCount());
    if (n > 0) {
        std::memcpy(buf, mAhead + mAheadBegin, size_t(n));
        mAheadBegin += n;
    }
    if (mAheadBegin == mAheadEnd)
        mAheadBegin = mAheadEnd = 0;
    return n;
}

void DevFtdiUsbCom::dropAhead() {
    mAheadBegin = mAheadEnd = 0;
    mDriverLeft = 0;
}

[[gnu::hot]] FT_STATUS DevFtdiUsbCom::readDriver(uint8_t *buf, int len, int &got) {
    DWORD n = 0;
    FT_STATUS st = FT_OK;
    // Never more than the count told of beyond what is asked for: a driver
    // read waits until it has all it asked for (or its time-out), and what
    // the count told of is there already.
    const DWORD fill = std::min<DWORD>(mDriverLeft, DWORD(kAheadRoom));
    if (fill > DWORD(len) && aheadCount() == 0) {
        st = FT_Read(mHandle, mAhead, fill, &n);
        mAheadBegin = 0;
        mAheadEnd = st == FT_OK ? int(n) : 0;
        got = takeAhead(buf, len);
    } else {
        st = FT_Read(mHandle, buf, DWORD(len), &n);
        got = st == FT_OK ? int(n) : 0;
    }
    mDriverLeft = mDriverLeft > n ? mDriverLeft - n : 0;
    return st;
}

[[gnu::hot]] DWORD DevFtdiUsbCom::countAfterRead(FT_STATUS readStatus) {
    if (aheadCount() > 0) {
        // Bytes wait ahead: the next wait returns at once for them and the
        // read after takes them, so the driver is asked again only once
        // they are gone.
        return DWORD(aheadCount()) + mDriverLeft;
    }
    DWORD queued = 0;  // stays 0 when the status call fails
    if (mIsRxEventSet) {
        // Asked under the event's mutex, as the wait asks, and the answer
        // serves the next wait: bytes known to wait need no wait, and a queue
        // found empty need not be asked about again, since every arrival
        // after this answer marks the event.
        pthread_mutex_lock(&mRxEvent.eMutex);
        if (FT_GetQueueStatus(mHandle, &queued) == FT_OK && readStatus == FT_OK) {
            mQuietWaits = queued > 0 ? BYTES_WAITING : 0;
            if (queued == 0)
                mRxEvent.iVar = 0;
        }
        pthread_mutex_unlock(&mRxEvent.eMutex);
    } else {
        FT_GetQueueStatus(mHandle, &queued);
    }
    mDriverLeft = readStatus == FT_OK ? queued : 0;
    return queued;
}

[[gnu::hot]] int DevFtdiUsbCom::read(uint8_t *buf, bool &isRxQueueOk, int len, LogType logType) {
    const int want = std::max(len, 0);
    int n = takeAhead(buf, want);
    FT_STATUS st = FT_OK;
    if (n < want) {
        int got = 0;
        st = readDriver(buf + n, want - n, got);
        if (st != FT_OK) {
            dropAhead();
            // The bytes handed out ahead came before the failure, as a
            // driver read of them all would have given them: the next read
            // finds it.
            if (n > 0)
                st = FT_OK;
        }
        n += got;
    }
    const DWORD queued = countAfterRead(st);
    isRxQueueOk = uint32_t(mMaxBytesInRxQueue) >= uint32_t(queued);
    if (st != FT_OK) {
        std::string text = "Error reading data: rc = " + std::to_string(st) + "!";
        ZV_LOG(WRN, "DevFtdiUsbCom", "read") << text << LOG_END;
        Util::sleepMs(100);
        throw DscnctError(WRN, DEVCOM_PREFIX("DevFtdiUsbCom", "read"), text);
    }
    if (n == 0)
        return 0;
    // A lone motion-frame id comes many times a second: keep it out of the
    // communication log unless debugging.
    LogType type = (n == 1 && buf[0] == 0x85) ? DBG : logType;
    ZV_LOG(type, "DevFtdiUsbCom", "read") << devComHexText(buf, size_t(n)) << LOG_END;
    return n;
}

int DevFtdiUsbCom::readWaiting(uint8_t *buf, bool &isRxQueueOk, int len) {
    if (len <= 0)
        return 0;
    const int ahead = aheadCount();
    int n = len;
    if (ahead < len) {
        DWORD queued = 0;
        if (FT_GetQueueStatus(mHandle, &queued) != FT_OK)
            queued = 0;
        mDriverLeft = queued;
        if (ahead == 0 && queued == 0)
            return 0;
        n = int(std::min<DWORD>(DWORD(ahead) + queued, DWORD(len)));
    }
    return read(buf, isRxQueueOk, n, DCM);
}

[[gnu::hot]] int DevFtdiUsbCom::readByte(bool &isRxQueueOk) {
    uint8_t b = 0;
    int n = read(&b, isRxQueueOk, 1, DCM);
    return n == 1 ? int(b) : -1;
}

int DevFtdiUsbCom::write(const std::string &bytes) {
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    const DWORD size = DWORD(bytes.size());
    ZV_LOG(DCM, "DevFtdiUsbCom", "write") << devComHexText(data, size) << LOG_END;
    DWORD total = 0;
    FT_STATUS st = FT_OK;
    mReadWriteMutex.lock();
    // A frame that went out only in part would leave the device waiting for
    // the rest: send the rest as long as the driver takes some of it.
    while (total < size) {
        DWORD written = 0;
        st = FT_Write(mHandle, const_cast<uint8_t *>(data + total), size - total, &written);
        if (st != FT_OK || written == 0)
            break;
        total += written;
    }
    mReadWriteMutex.unlock();
    if (st != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "write"), "Error writing data!");
    if (total < size) {
        ZV_LOG(WRN, "DevFtdiUsbCom", "write")
            << "Only " << int(total) << " of " << int(size) << " bytes written!" << LOG_END;
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "write"), "Error writing data!");
    }
    return int(total);
}

int DevFtdiUsbCom::purgeRx() {
    dropAhead();
    const int st = int(FT_Purge(mHandle, FT_PURGE_RX));
    if (mIsRxEventSet) {
        // What the last read's count told is gone: the next wait asks.
        pthread_mutex_lock(&mRxEvent.eMutex);
        mQuietWaits = -1;
        pthread_mutex_unlock(&mRxEvent.eMutex);
    }
    return st;
}

namespace {
// Idle waits between two questions to the driver: one a second at the
// reading thread's 50 ms read time-out.
constexpr int QUIET_WAITS_PER_ASK = 20;
}  // namespace

[[gnu::hot]] bool DevFtdiUsbCom::waitForData(int timeoutMs) {
    if (!mIsRxEventSet || aheadCount() > 0) {
        return true;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long ns = deadline.tv_nsec + long(std::max(timeoutMs, 0) % 1000) * 1000000L;
    deadline.tv_sec += std::max(timeoutMs, 0) / 1000 + ns / 1000000000L;
    deadline.tv_nsec = ns % 1000000000L;
    bool isReady = false;
    pthread_mutex_lock(&mRxEvent.eMutex);
    if (mQuietWaits == BYTES_WAITING) {
        // The last read left bytes in the queue: they are for the next read.
        mQuietWaits = -1;
        pthread_mutex_unlock(&mRxEvent.eMutex);
        return true;
    }
    // Every arrival (and a loss of the device) ends the event's wait and
    // marks the event, under its mutex: while no arrival was marked since the
    // queue was last found empty, the queue is still empty and the idle pass
    // waits without asking the driver. It still asks now and then, for a
    // driver that lost the device without a word.
    bool isToAsk = mQuietWaits < 0 || mRxEvent.iVar != 0 || mQuietWaits >= QUIET_WAITS_PER_ASK;
    for (;;) {
        if (isToAsk) {
            // Asked under the event's mutex: bytes that arrive after the
            // answer end the wait that follows.
            DWORD queued = 0;
            const bool isAnswered = FT_GetQueueStatus(mHandle, &queued) == FT_OK;
            mDriverLeft = isAnswered ? queued : 0;
            if (!isAnswered || queued > 0) {
                isReady = true;  // a failing status is for the read to report
                break;
            }
            mQuietWaits = 0;
            mRxEvent.iVar = 0;
        }
        isToAsk = true;
        if (zvplat::waitFtdiEvent(mHandle, &mRxEvent, CLOCK_MONOTONIC, &deadline) != 0 &&
            mRxEvent.iVar == 0) {
            ++mQuietWaits;
            break;  // time-out
        }
    }
    if (isReady)
        mQuietWaits = -1;
    pthread_mutex_unlock(&mRxEvent.eMutex);
    return isReady;
}

void DevFtdiUsbCom::handleNoProtMsg(const Message &msg) {
    if (msg.mType == 162) {  // SET_BAUD_RATE
        handleSetBaudRate(msg);
        return;
    }
    ZV_LOG(ERR, "DevFtdiUsbCom", "handleNoProtMsg")
        << "Unsupported message type " << msgTypeToStr(msg.mType) << "!" << LOG_END;
}

void DevFtdiUsbCom::handleSetBaudRate(const Message &msg) {
    const auto *m = dynamic_cast<const MsgInt *>(&msg);
    if (!m) {  // a SET_BAUD_RATE of a foreign class carries no rate we could trust
        ZV_LOG(ERR, "DevFtdiUsbCom", "handleSetBaudRate")
            << "Unsupported message type " << msgTypeToStr(msg.mType) << "!" << LOG_END;
        return;
    }
    ZV_LOG(INF, "DevFtdiUsbCom", "handleSetBaudRate")
        << "Setting baud rate to " << int(m->mVal) << " bits per second ..." << LOG_END;
    FT_SetBaudRate(mHandle, ULONG(m->mVal));
}

std::string DevFtdiUsbCom::toString(const std::string &prefix) const {
    return prefix + DevCom::toString("  ") + "\n" + prefix +
           " mDriverVersion: " + std::to_string(mDriverVersion) + "\n" + prefix +
           "mLibraryVersion: " + std::to_string(mLibraryVersion) + "\n" + prefix +
           "        mHandle: " + Util::toString(static_cast<const void *>(mHandle));
}

void DevFtdiUsbCom::readEeprom(std::string &serNo) {
    char manufacturer[32] = {};
    char manufacturerId[16] = {};
    char description[64] = {};
    char serialNumber[16] = {};
    FT_PROGRAM_DATA data;
    std::memset(&data, 0, sizeof data);
    data.Signature1 = 0x00000000;
    data.Signature2 = 0xFFFFFFFF;
    data.Version = 2;
    data.Manufacturer = manufacturer;
    data.ManufacturerId = manufacturerId;
    data.Description = description;
    data.SerialNumber = serialNumber;
    if (FT_EE_Read(mHandle, &data) != FT_OK) {
        ZV_LOG(ERR, "DevFtdiUsbCom", "readEeprom") << "FT_EE_Read() failed!" << LOG_END;
        return;
    }
    // Terminate the texts even if the driver filled a buffer completely.
    manufacturer[sizeof manufacturer - 1] = '\0';
    manufacturerId[sizeof manufacturerId - 1] = '\0';
    description[sizeof description - 1] = '\0';
    serialNumber[sizeof serialNumber - 1] = '\0';
    const struct {
        const char *label;
        std::string value;
    } fields[] = {
        {"       Version: ", std::to_string(data.Version)},
        {"      VendorId: ", std::to_string(data.VendorId)},
        {"     ProductId: ", std::to_string(data.ProductId)},
        {"  Manufacturer: ", manufacturer},
        {"ManufacturerId: ", manufacturerId},
        {"   Description: ", description},
        {"  SerialNumber: ", serialNumber},
        {"      MaxPower: ", std::to_string(data.MaxPower)},
        {"   SelfPowered: ", std::to_string(data.SelfPowered)},
        {"  RemoteWakeup: ", std::to_string(data.RemoteWakeup)},
        {"       RIsD2XX: ", std::to_string(int(data.RIsD2XX))},
        {" SerNumEnableR: ", std::to_string(int(data.SerNumEnableR))},
    };
    for (const auto &f : fields)
        ZV_LOG(CRT, "DevFtdiUsbCom", "readEeprom") << f.label << f.value << LOG_END;
    serNo = serialNumber;
}

void DevFtdiUsbCom::retrSerialNumber(std::string &serNo) {
    readEeprom(serNo);
}

bool DevFtdiUsbCom::isNodeAcceptable(const std::string &serNo, const std::string &description,
                                     const std::vector<std::string> &specialSerNos,
                                     const std::string &exclusiveSerNo) {
    if (!exclusiveSerNo.empty() && exclusiveSerNo != serNo)
        return false;
    return description == kProductDescription ||
           std::find(specialSerNos.begin(), specialSerNos.end(), serNo) != specialSerNos.end() ||
           mAreAllFtdis;
}

namespace {

// Reads the nodes the driver reported into a buffer of that size.
void readNodeList(NodeList &list, DWORD reported, const char *fn, const char *getErr) {
    list.count = reported;
    if (list.count == 0)
        return;
    list.nodes.assign(reported, FT_DEVICE_LIST_INFO_NODE{});
    if (FT_GetDeviceInfoList(list.nodes.data(), &list.count) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", fn), getErr);
    list.count = std::min<DWORD>(list.count, reported);
}

std::string nodeText(const char *field, size_t room) {
    return std::string(field, strnlen(field, room));
}

}  // namespace

void DevFtdiUsbCom::tellPortsLeftOut(DWORD listed) {
    // Told once while the ports stay too many, not on every checking pass.
    static std::atomic<bool> isTold{false};
    if (listed <= DWORD(kMaxNodes)) {
        isTold = false;
        return;
    }
    if (isTold.exchange(true))
        return;
    ZV_LOG(WRN, "DevFtdiUsbCom", "getConnectedDevNum")
        << int(listed) << " USB serial ports connected: only the devices of this system among "
        << "them are served, " << kMaxNodes << " at most; the ports beyond are left out."
        << LOG_END;
}

int DevFtdiUsbCom::getConnectedDevNum(const std::vector<std::string> &specialSerNos,
                                      const std::string &exclusiveSerNo) {
    ZV_LOG(DBG, "DevFtdiUsbCom", "getConnectedDevNum") << "Invoked." << LOG_END;
    DWORD n = 0;
    if (FT_CreateDeviceInfoList(&n) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "getConnectedDevNum"),
                       "Error creating DeviceInfoList!");
    NodeList list;
    readNodeList(list, n, "getConnectedDevNum", "Error getting DeviceInfoList!");
    if (list.count > 0) {
        ZV_LOG(DBG, "DevFtdiUsbCom", "getConnectedDevNum")
            << "rc=0, devNum=" << int(n) << ", ID=" << std::to_string(list.nodes[0].ID)
            << ", serNo=" << nodeText(list.nodes[0].SerialNumber, 16)
            << ", mAreAllFtdis: " << (mAreAllFtdis ? 1 : 0) << LOG_END;
    } else {
        ZV_LOG(DBG, "DevFtdiUsbCom", "getConnectedDevNum")
            << "rc=0, devNum=" << int(n) << ", mAreAllFtdis: " << (mAreAllFtdis ? 1 : 0) << LOG_END;
    }
    tellPortsLeftOut(list.count);
    // Every node is looked at, wherever this system's devices are among
    // other ports; the daemon's device table has room for 16 of them.
    int count = 0;
    for (DWORD i = 0; i < list.count; ++i)
        if (isNodeAcceptable(nodeText(list.nodes[i].SerialNumber, 16),
                             nodeText(list.nodes[i].Description, 64), specialSerNos,
                             exclusiveSerNo))
            ++count;
    count = std::min(count, kMaxNodes);
    ZV_LOG(DBG, "DevFtdiUsbCom", "getConnectedDevNum") << "zvNum: " << count << LOG_END;
    return count;
}

void DevFtdiUsbCom::getConnectedSerialNoList(std::vector<std::string> &serNos,
                                             const std::string &exclusiveSerNo) {
    DWORD n = 0;
    if (FT_CreateDeviceInfoList(&n) != FT_OK)
        throw ComError(ERR, DEVCOM_PREFIX("DevFtdiUsbCom", "getConnectedSerialNoList"),
                       "Error calling FT_CreateDeviceInfoList()!");
    NodeList list;
    readNodeList(list, n, "getConnectedSerialNoList", "Error calling FT_GetDeviceInfoList()!");
    for (DWORD i = 0; i < list.count; ++i) {
        std::string s = nodeText(list.nodes[i].SerialNumber, 16);
        if (exclusiveSerNo.empty() || exclusiveSerNo == s)
            serNos.push_back(s);
        ZV_LOG(DBG, "DevFtdiUsbCom", "getConnectedSerialNoList") << "serNo: " << s << LOG_END;
    }
}

// ---- DevSerCom --------------------------------------------------------------

DevSerCom::DevSerCom(int devIdx, const std::string &serNo, int maxBytesInRxQueue)
    : DevCom(devIdx, serNo, maxBytesInRxQueue) {}

void DevSerCom::initCom(int, int, int) {}
void DevSerCom::open() {}
void DevSerCom::close() {}
int DevSerCom::readByte(bool &) {
    return 88;
}
int DevSerCom::read(uint8_t *, bool &, int, LogType) {
    return 0;
}
int DevSerCom::write(const std::string &) {
    return 0;
}
void DevSerCom::setReadTimeout(int) {}
void DevSerCom::setWriteTimeout(int) {}
void DevSerCom::handleNoProtMsg(const Message &) {}
