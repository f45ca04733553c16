// The driver calls' back end over the device bus: a port is a connection to
// one simulated device's socket with a receiving thread that fills the receive
// queue, so that the queue count and read time-outs behave as the driver's do.
#include "ftdi_bus.h"
#include "ftdi_port.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zvplat::ftdiport {

using namespace ftdibus;

namespace {

// Bytes a write may leave unacknowledged before it waits for the device, as
// the driver's transmit buffer would fill.
constexpr uint64_t kTxQueueBytes = 64 * 1024;

class BusPort : public Port {
public:
    BusPort(int fd, const NodeFile &node, uint32_t writeLimit)
        : mFd(fd), mNodePath(node.nodePath), mInfo(node.info),
          mWriteLimit(writeLimit == kNoLimit ? -1 : int64_t(writeLimit)) {
        mReceiver = std::thread([this] { receive(); });
    }
    ~BusPort() override {
        close();
        if (mFd >= 0)
            ::close(mFd);
    }

    const std::string &key() const override { return mNodePath; }

    FT_STATUS read(uint8_t *buf, DWORD want, DWORD &got) override {
        std::unique_lock<std::mutex> lock(mMutex);
        auto ready = [&] { return mRxQueue.size() >= want || mIsGone; };
        if (mReadTimeoutMs == 0)
            mCv.wait(lock, ready);
        else
            mCv.wait_for(lock, std::chrono::milliseconds(mReadTimeoutMs), ready);
        // Bytes that arrived before an unplug are still handed out; only an
        // empty queue of a vanished device is an error.
        if (mIsGone && mRxQueue.empty() && want > 0)
            return FT_IO_ERROR;
        got = std::min<DWORD>(want, DWORD(mRxQueue.size()));
        std::copy(mRxQueue.begin(), mRxQueue.begin() + got, buf);
        mRxQueue.erase(mRxQueue.begin(), mRxQueue.begin() + got);
        return FT_OK;
    }

    FT_STATUS write(const uint8_t *src, DWORD size, DWORD &written) override {
        std::lock_guard<std::mutex> w(mWriteMutex);
        written = 0;
        DWORD n = size;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mIsGone)
                return FT_IO_ERROR;
            if (mWriteLimit >= 0) {
                n = DWORD(std::min<int64_t>(mWriteLimit, n));
                mWriteLimit = -1;
            }
            if (!waitForRoom(lock, n))
                return mIsGone ? FT_IO_ERROR : FT_OK;  // time-out: nothing queued
        }
        while (written < n) {
            DWORD chunk = std::min<DWORD>(n - written, DWORD(kMaxPayload - 4));
            std::vector<uint8_t> p;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                putU32(p, mNextSeq++);
                mSentBytes += chunk;
            }
            p.insert(p.end(), src + written, src + written + chunk);
            if (!sendControl(PK_H_DATA, p))
                return FT_IO_ERROR;
            written += chunk;
        }
        return FT_OK;
    }

    FT_STATUS reset() override { return control(PK_H_RESET, {}); }

    FT_STATUS setBaudRate(ULONG baudRate) override {
        std::vector<uint8_t> p;
        putU32(p, baudRate);
        return control(PK_H_BAUD, p);
    }

    FT_STATUS setDataCharacteristics(UCHAR wordLength, UCHAR stopBits, UCHAR parity) override {
        return control(PK_H_DATACHAR, {wordLength, stopBits, parity});
    }

    FT_STATUS setFlowControl(USHORT flow, UCHAR xon, UCHAR xoff) override {
        std::vector<uint8_t> p;
        putU16(p, flow);
        p.push_back(xon);
        p.push_back(xoff);
        return control(PK_H_FLOW, p);
    }

    FT_STATUS setRts(bool isSet) override { return control(PK_H_RTS, {uint8_t(isSet ? 1 : 0)}); }

    FT_STATUS purge(ULONG mask) override {
        std::vector<uint8_t> p;
        putU32(p, mask);
        if (FT_STATUS st = control(PK_H_PURGE, p))
            return st;
        if (mask & FT_PURGE_RX) {
            std::lock_guard<std::mutex> lock(mMutex);
            mRxQueue.clear();
        }
        return FT_OK;
    }

    FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs) override {
        std::vector<uint8_t> p;
        putU32(p, readMs);
        putU32(p, writeMs);
        if (FT_STATUS st = control(PK_H_TIMEOUTS, p))
            return st;
        std::lock_guard<std::mutex> lock(mMutex);
        mReadTimeoutMs = readMs;
        mWriteTimeoutMs = writeMs;
        return FT_OK;
    }

    FT_STATUS queueStatus(DWORD &rxBytes) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIsGone && mRxQueue.empty())
            return FT_IO_ERROR;
        rxBytes = DWORD(mRxQueue.size());
        return FT_OK;
    }

    FT_STATUS setEventNotification(DWORD mask, EVENT_HANDLE *event) override {
        mEvent.set(mask, event);
        return FT_OK;
    }

    FT_STATUS setUsbParameters(ULONG inSize, ULONG outSize) override {
        std::vector<uint8_t> p;
        putU32(p, inSize);
        putU32(p, outSize);
        return control(PK_H_USBPARAMS, p);
    }

    FT_STATUS eeRead(FT_PROGRAM_DATA &data) override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mIsGone)
                return FT_IO_ERROR;
        }
        // The EEPROM lives in the node file; reading it anew keeps a device's
        // later changes visible, as a real chip's EEPROM would be.
        auto node = readNode(mNodePath);
        fillEeprom(node ? node->info : mInfo, data);
        return FT_OK;
    }

    void close() override {
        std::lock_guard<std::mutex> c(mCloseMutex);
        if (!mReceiver.joinable())
            return;
        // Ask the device to let go and wait until it has, so that the next
        // open of the same device cannot find it still taken.
        if (sendControl(PK_H_CLOSE, {})) {
            std::unique_lock<std::mutex> lock(mMutex);
            mCv.wait_for(lock, std::chrono::seconds(2), [&] { return mIsGone; });
        }
        ::shutdown(mFd, SHUT_RDWR);
        mReceiver.join();
        // The descriptor itself is closed with the port, so that a call still
        // running on another thread cannot reach a reused descriptor.
    }

private:
    // Waits, holding `lock`, until `n` more bytes fit the transmit queue or
    // the write time-out passes. True when they fit.
    // A write larger than the whole queue goes out once the queue is empty.
    bool waitForRoom(std::unique_lock<std::mutex> &lock, DWORD n) {
        auto fits = [&] {
            const uint64_t queued = mSentBytes - mAckedBytes;
            return queued == 0 || queued + n <= kTxQueueBytes;
        };
        auto isDone = [&] { return mIsGone || fits(); };
        if (mWriteTimeoutMs == 0)
            mCv.wait(lock, isDone);
        else
            mCv.wait_for(lock, std::chrono::milliseconds(mWriteTimeoutMs), isDone);
        return !mIsGone && fits();
    }

    static void fillEeprom(const FtdiDeviceInfo &i, FT_PROGRAM_DATA &d) {
        d.VendorId = i.vendorId;
        d.ProductId = i.productId;
        copyText(d.Manufacturer, 32, i.manufacturer);
        copyText(d.ManufacturerId, 16, i.manufacturerId);
        copyText(d.Description, 64, i.eeDescription.empty() ? i.description : i.eeDescription);
        copyText(d.SerialNumber, 16, i.eeSerialNumber.empty() ? i.serialNumber : i.eeSerialNumber);
        d.MaxPower = i.maxPower;
        d.PnP = 1;
        d.SelfPowered = i.selfPowered;
        d.RemoteWakeup = i.remoteWakeup;
        if (d.Version < 2)
            return;
        d.UseExtOsc = 0;
        d.HighDriveIOs = 0;
        d.EndPointSize = 64;
        d.PullDownEnableR = 0;
        d.SerNumEnableR = i.serNumEnableR;
        d.InvertTXD = d.InvertRXD = d.InvertRTS = d.InvertCTS = 0;
        d.InvertDTR = d.InvertDSR = d.InvertDCD = d.InvertRI = 0;
        d.Cbus0 = d.Cbus1 = d.Cbus2 = d.Cbus3 = d.Cbus4 = 0;
        d.RIsD2XX = i.rIsD2xx;
    }

    FT_STATUS control(uint8_t kind, const std::vector<uint8_t> &payload) {
        return sendControl(kind, payload) ? FT_STATUS(FT_OK) : FT_STATUS(FT_IO_ERROR);
    }

    bool sendControl(uint8_t kind, const std::vector<uint8_t> &payload) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mIsGone)
                return false;
        }
        std::lock_guard<std::mutex> s(mSendMutex);
        return sendPacket(mFd, kind, payload);
    }

    // Returns true when a reader may be waiting for what came.
    bool take(uint8_t kind, const std::vector<uint8_t> &p) {
        std::lock_guard<std::mutex> lock(mMutex);
        bool isRx = false;
        if (kind == PK_D_DATA) {
            mRxQueue.insert(mRxQueue.end(), p.begin(), p.end());
            isRx = !p.empty();
        } else if (kind == PK_D_ACK) {
            mAckedBytes += getU32(p, 4);
        } else if (kind == PK_D_CLOSED) {
            mIsGone = true;
            isRx = true;  // a waiting reader must see the loss
        }
        mCv.notify_all();
        return isRx;
    }

    void receive() {
        uint8_t kind;
        std::vector<uint8_t> p;
        while (recvPacket(mFd, kind, p)) {
            if (kind == PK_D_WRITE_LIMIT) {
                takeWriteLimit(p);
                continue;
            }
            if (take(kind, p))
                mEvent.signal(FT_EVENT_RXCHAR);
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mIsGone = true;
            mCv.notify_all();
        }
        mEvent.signal(FT_EVENT_RXCHAR);
    }

    // The limit is in force before the device hears that it was seen, so a
    // write the device's owner makes after limitNextWrite returns obeys it.
    void takeWriteLimit(const std::vector<uint8_t> &p) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const uint32_t limit = getU32(p, 4);
            mWriteLimit = limit == kNoLimit ? -1 : int64_t(limit);
        }
        std::vector<uint8_t> seen;
        putU32(seen, getU32(p, 0));
        sendControl(PK_H_LIMIT_SEEN, seen);
    }

    int mFd;
    std::string mNodePath;
    FtdiDeviceInfo mInfo;
    std::thread mReceiver;
    std::mutex mMutex;  // the state below
    std::condition_variable mCv;
    std::deque<uint8_t> mRxQueue;
    bool mIsGone = false;
    uint32_t mReadTimeoutMs = 300;
    uint32_t mWriteTimeoutMs = 300;
    int64_t mWriteLimit;
    uint32_t mNextSeq = 1;
    uint64_t mSentBytes = 0;
    uint64_t mAckedBytes = 0;
    EventSink mEvent;
    std::mutex mWriteMutex;  // one write at a time, its chunks in order
    std::mutex mSendMutex;   // one packet at a time on the socket
    std::mutex mCloseMutex;
};

FT_STATUS connectNode(const NodeFile &node, int &fd, uint32_t &writeLimit) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FT_INSUFFICIENT_RESOURCES;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (node.socketPath.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return FT_DEVICE_NOT_FOUND;
    }
    std::strcpy(addr.sun_path, node.socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return FT_DEVICE_NOT_FOUND;
    }
    uint8_t kind = 0;
    std::vector<uint8_t> p;
    if (!recvPacket(fd, kind, p) || kind != PK_D_HELLO || p.empty() || p[0] != 0) {
        ::close(fd);
        return FT_DEVICE_NOT_OPENED;  // already open elsewhere, or going away
    }
    writeLimit = p.size() >= 5 ? getU32(p, 1) : kNoLimit;
    return FT_OK;
}

Node toNode(const NodeFile &nf) {
    Node n;
    n.flags = (nf.isOpened ? FT_FLAGS_OPENED : 0) | (nf.info.isHighSpeed ? FT_FLAGS_HISPEED : 0);
    n.type = nf.info.type;
    n.id = nf.info.id;
    n.locId = nf.info.locId;
    n.serialNumber = nf.info.serialNumber;
    n.description = nf.info.description;
    n.key = nf.nodePath;
    return n;
}

std::vector<Node> listBus() {
    std::vector<Node> nodes;
    for (const NodeFile &nf : scanBus())
        nodes.push_back(toNode(nf));
    return nodes;
}

FT_STATUS openBusNode(const Node &node, std::shared_ptr<Port> &port) {
    auto nf = readNode(node.key);
    if (!nf)
        return FT_DEVICE_NOT_FOUND;
    int fd = -1;
    uint32_t writeLimit = kNoLimit;
    if (FT_STATUS st = connectNode(*nf, fd, writeLimit))
        return st;
    port = std::make_shared<BusPort>(fd, *nf, writeLimit);
    return FT_OK;
}

}  // namespace

const Backend &busBackend() {
    static const Backend kBus{listBus, openBusNode};
    return kBus;
}

void copyText(char *dst, size_t room, const std::string &src) {
    if (!dst || room == 0)
        return;
    size_t n = std::min(room - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace zvplat::ftdiport
