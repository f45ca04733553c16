// Host side of the device bus: the driver calls. A handle is a connection to
// one device's socket with a receiving thread that fills the receive queue, so
// that the queue count and read time-outs behave as the driver's do.
#include "ftd2xx.h"
#include "ftdi_bus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zvplat::ftdibus;

namespace {

struct FtDevice {
    int fd = -1;
    std::string nodePath;
    zvplat::FtdiDeviceInfo info;
    std::thread receiver;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<uint8_t> rxQueue;
    bool isGone = false;
    uint32_t readTimeoutMs = 300;
    uint32_t writeTimeoutMs = 300;
    // Acknowledged writes: sequence number -> bytes accepted.
    std::map<uint32_t, uint32_t> acks;
    uint32_t nextSeq = 1;
    // FT_SetEventNotification: the caller's event and mask, under notifyMutex.
    std::mutex notifyMutex;
    EVENT_HANDLE *event = nullptr;
    DWORD eventMask = 0;
    std::mutex writeMutex;  // one write (and its acknowledgement) at a time
    std::mutex sendMutex;   // one packet at a time on the socket

    ~FtDevice() {
        if (fd >= 0)
            ::close(fd);
    }

    // Signals the caller's event. Called without `mutex`: a waiter holds the
    // event's mutex while it asks for the queue status, which takes `mutex`.
    void notify(DWORD what) {
        std::lock_guard<std::mutex> n(notifyMutex);
        if (event == nullptr || (eventMask & what) == 0)
            return;
        pthread_mutex_lock(&event->eMutex);
        event->iVar |= int(what);
        pthread_cond_broadcast(&event->eCondVar);
        pthread_mutex_unlock(&event->eMutex);
    }

    void receive() {
        uint8_t kind;
        std::vector<uint8_t> p;
        while (recvPacket(fd, kind, p)) {
            bool isRx = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (kind == PK_D_DATA) {
                    rxQueue.insert(rxQueue.end(), p.begin(), p.end());
                    isRx = !p.empty();
                } else if (kind == PK_D_ACK) {
                    acks[getU32(p, 0)] = getU32(p, 4);
                } else if (kind == PK_D_CLOSED) {
                    isGone = true;
                    isRx = true;  // a waiting reader must see the loss
                }
                cv.notify_all();
            }
            if (isRx)
                notify(FT_EVENT_RXCHAR);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            isGone = true;
            cv.notify_all();
        }
        notify(FT_EVENT_RXCHAR);
    }

    bool sendControl(uint8_t kind, const std::vector<uint8_t> &payload) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (isGone)
                return false;
        }
        std::lock_guard<std::mutex> s(sendMutex);
        return sendPacket(fd, kind, payload);
    }
};

std::mutex gMutex;  // handle set, failures, versions, call log, node snapshot
// A call in progress keeps its device alive, so that a close from another
// thread cannot free it under a blocked read.
std::map<FtDevice *, std::shared_ptr<FtDevice>> gHandles;
std::map<std::string, FT_STATUS> gFailures;
DWORD gDriverVersion = 0x00021228;
DWORD gLibraryVersion = 0x00030216;
// Bounded, so that a long-running daemon does not grow it without end.
std::deque<std::string> gCallLog;
constexpr size_t kMaxCallLog = 4096;

void logCallLocked(std::string text) {
    gCallLog.push_back(std::move(text));
    if (gCallLog.size() > kMaxCallLog)
        gCallLog.pop_front();
}
std::vector<NodeFile> gNodeSnapshot;

FT_STATUS record(const std::string &call, FT_STATUS st) {
    std::lock_guard<std::mutex> lock(gMutex);
    logCallLocked(call + " -> " + std::to_string(st));
    return st;
}

// The status a test wants this call to fail with, or FT_OK.
FT_STATUS injected(const char *name) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gFailures.find(name);
    return it == gFailures.end() ? FT_STATUS(FT_OK) : it->second;
}

std::shared_ptr<FtDevice> lookup(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHandles.find(static_cast<FtDevice *>(h));
    return it == gHandles.end() ? nullptr : it->second;
}

std::string args(std::initializer_list<unsigned long> a) {
    std::ostringstream os;
    os << '(';
    bool first = true;
    for (unsigned long x : a) {
        if (!first)
            os << ", ";
        os << x;
        first = false;
    }
    os << ')';
    return os.str();
}

FT_STATUS openNode(const NodeFile &node, FT_HANDLE *pHandle) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    auto d = std::make_shared<FtDevice>();
    d->fd = fd;
    d->nodePath = node.nodePath;
    d->info = node.info;
    FtDevice *raw = d.get();
    d->receiver = std::thread([raw] { raw->receive(); });
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gHandles[raw] = d;
    }
    *pHandle = raw;
    return FT_OK;
}

void copyText(char *dst, size_t room, const std::string &src) {
    if (!dst || room == 0)
        return;
    size_t n = std::min(room - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

namespace zvplat {

void setFtdiFailure(const std::string &function, FT_STATUS status) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures[function] = status;
}

void clearFtdiFailures() {
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures.clear();
}

void setFtdiVersions(DWORD driverVersion, DWORD libraryVersion) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDriverVersion = driverVersion;
    gLibraryVersion = libraryVersion;
}

std::vector<std::string> ftdiCallLog() {
    std::lock_guard<std::mutex> lock(gMutex);
    return std::vector<std::string>(gCallLog.begin(), gCallLog.end());
}

void clearFtdiCallLog() {
    std::lock_guard<std::mutex> lock(gMutex);
    gCallLog.clear();
}

int ftdiOpenHandleCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return int(gHandles.size());
}

}  // namespace zvplat

extern "C" {

FT_STATUS WINAPI FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs) {
    if (FT_STATUS st = injected("FT_CreateDeviceInfoList"))
        return record("FT_CreateDeviceInfoList", st);
    if (!lpdwNumDevs)
        return record("FT_CreateDeviceInfoList", FT_INVALID_PARAMETER);
    auto nodes = scanBus();
    std::lock_guard<std::mutex> lock(gMutex);
    gNodeSnapshot = nodes;
    *lpdwNumDevs = DWORD(nodes.size());
    logCallLocked("FT_CreateDeviceInfoList(" + std::to_string(nodes.size()) + ") -> 0");
    return FT_OK;
}

FT_STATUS WINAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *pDest, LPDWORD lpdwNumDevs) {
    if (FT_STATUS st = injected("FT_GetDeviceInfoList"))
        return record("FT_GetDeviceInfoList", st);
    if (!pDest || !lpdwNumDevs)
        return record("FT_GetDeviceInfoList", FT_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(gMutex);
    // The count passed in is the room of the caller's array: never write more.
    DWORD n = std::min<DWORD>(*lpdwNumDevs, DWORD(gNodeSnapshot.size()));
    for (DWORD i = 0; i < n; ++i) {
        const NodeFile &nf = gNodeSnapshot[i];
        FT_DEVICE_LIST_INFO_NODE &d = pDest[i];
        std::memset(&d, 0, sizeof d);
        d.Flags =
            (nf.isOpened ? FT_FLAGS_OPENED : 0) | (nf.info.isHighSpeed ? FT_FLAGS_HISPEED : 0);
        d.Type = nf.info.type;
        d.ID = nf.info.id;
        d.LocId = nf.info.locId;
        copyText(d.SerialNumber, sizeof d.SerialNumber, nf.info.serialNumber);
        copyText(d.Description, sizeof d.Description, nf.info.description);
        for (const auto &[h, dev] : gHandles)
            if (dev->nodePath == nf.nodePath)
                d.ftHandle = h;
    }
    *lpdwNumDevs = n;
    logCallLocked("FT_GetDeviceInfoList(" + std::to_string(n) + ") -> 0");
    return FT_OK;
}

FT_STATUS WINAPI FT_Open(int deviceNumber, FT_HANDLE *pHandle) {
    std::string call = "FT_Open(" + std::to_string(deviceNumber) + ")";
    if (FT_STATUS st = injected("FT_Open"))
        return record(call, st);
    if (!pHandle)
        return record(call, FT_INVALID_PARAMETER);
    auto nodes = scanBus();
    if (deviceNumber < 0 || size_t(deviceNumber) >= nodes.size())
        return record(call, FT_DEVICE_NOT_FOUND);
    return record(call, openNode(nodes[size_t(deviceNumber)], pHandle));
}

FT_STATUS WINAPI FT_OpenEx(PVOID pArg1, DWORD flags, FT_HANDLE *pHandle) {
    std::string call = "FT_OpenEx(";
    if (flags == FT_OPEN_BY_LOCATION)
        call += std::to_string(reinterpret_cast<uintptr_t>(pArg1));
    else if (pArg1)
        call += static_cast<const char *>(pArg1);
    call += ", " + std::to_string(flags) + ")";
    if (FT_STATUS st = injected("FT_OpenEx"))
        return record(call, st);
    if (!pHandle || (!pArg1 && flags != FT_OPEN_BY_LOCATION))
        return record(call, FT_INVALID_PARAMETER);
    for (const NodeFile &n : scanBus()) {
        bool match = false;
        if (flags == FT_OPEN_BY_SERIAL_NUMBER)
            match = n.info.serialNumber == static_cast<const char *>(pArg1);
        else if (flags == FT_OPEN_BY_DESCRIPTION)
            match = n.info.description == static_cast<const char *>(pArg1);
        else if (flags == FT_OPEN_BY_LOCATION)
            match = n.info.locId == DWORD(reinterpret_cast<uintptr_t>(pArg1));
        else
            return record(call, FT_INVALID_PARAMETER);
        if (match)
            return record(call, openNode(n, pHandle));
    }
    return record(call, FT_DEVICE_NOT_FOUND);
}

FT_STATUS WINAPI FT_Close(FT_HANDLE ftHandle) {
    if (FT_STATUS st = injected("FT_Close"))
        return record("FT_Close", st);
    std::shared_ptr<FtDevice> d;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gHandles.find(static_cast<FtDevice *>(ftHandle));
        if (it == gHandles.end()) {
            logCallLocked("FT_Close -> " + std::to_string(FT_INVALID_HANDLE));
            return FT_INVALID_HANDLE;
        }
        d = it->second;
        gHandles.erase(it);
    }
    // Ask the device to let go and wait until it has, so that the next open
    // of the same device cannot find it still taken.
    if (d->sendControl(PK_H_CLOSE, {})) {
        std::unique_lock<std::mutex> lock(d->mutex);
        d->cv.wait_for(lock, std::chrono::seconds(2), [&] { return d->isGone; });
    }
    ::shutdown(d->fd, SHUT_RDWR);
    if (d->receiver.joinable())
        d->receiver.join();
    // The descriptor itself is closed with the last reference, so that a call
    // still running on another thread cannot reach a reused descriptor.
    return record("FT_Close", FT_OK);
}

FT_STATUS WINAPI FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                         LPDWORD lpdwBytesReturned) {
    std::string call = "FT_Read(" + std::to_string(dwBytesToRead) + ")";
    if (lpdwBytesReturned)
        *lpdwBytesReturned = 0;
    if (FT_STATUS st = injected("FT_Read"))
        return record(call, st);
    std::shared_ptr<FtDevice> d = lookup(ftHandle);
    if (!d)
        return record(call, FT_INVALID_HANDLE);
    if (!lpBuffer || !lpdwBytesReturned)
        return record(call, FT_INVALID_PARAMETER);
    std::unique_lock<std::mutex> lock(d->mutex);
    auto ready = [&] { return d->rxQueue.size() >= dwBytesToRead || d->isGone; };
    // A time-out of 0 waits without limit.
    if (d->readTimeoutMs == 0)
        d->cv.wait(lock, ready);
    else
        d->cv.wait_for(lock, std::chrono::milliseconds(d->readTimeoutMs), ready);
    // Bytes that arrived before an unplug are still handed out; only an empty
    // queue of a vanished device is an error.
    if (d->isGone && d->rxQueue.empty() && dwBytesToRead > 0) {
        lock.unlock();
        return record(call, FT_IO_ERROR);
    }
    DWORD n = std::min<DWORD>(dwBytesToRead, DWORD(d->rxQueue.size()));
    auto *out = static_cast<uint8_t *>(lpBuffer);
    std::copy(d->rxQueue.begin(), d->rxQueue.begin() + n, out);
    d->rxQueue.erase(d->rxQueue.begin(), d->rxQueue.begin() + n);
    *lpdwBytesReturned = n;
    lock.unlock();
    return record(call + " " + std::to_string(n), FT_OK);
}

FT_STATUS WINAPI FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                          LPDWORD lpdwBytesWritten) {
    std::string call = "FT_Write(" + std::to_string(dwBytesToWrite) + ")";
    if (lpdwBytesWritten)
        *lpdwBytesWritten = 0;
    if (FT_STATUS st = injected("FT_Write"))
        return record(call, st);
    std::shared_ptr<FtDevice> d = lookup(ftHandle);
    if (!d)
        return record(call, FT_INVALID_HANDLE);
    if ((!lpBuffer && dwBytesToWrite) || !lpdwBytesWritten)
        return record(call, FT_INVALID_PARAMETER);
    std::lock_guard<std::mutex> w(d->writeMutex);
    const auto *src = static_cast<const uint8_t *>(lpBuffer);
    DWORD total = 0;
    while (total < dwBytesToWrite) {
        DWORD chunk = std::min<DWORD>(dwBytesToWrite - total, DWORD(kMaxPayload - 4));
        uint32_t seq;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->isGone)
                return record(call, FT_IO_ERROR);
            seq = d->nextSeq++;
        }
        std::vector<uint8_t> p;
        putU32(p, seq);
        p.insert(p.end(), src + total, src + total + chunk);
        if (!d->sendControl(PK_H_DATA, p))
            return record(call, FT_IO_ERROR);
        std::unique_lock<std::mutex> lock(d->mutex);
        auto acked = [&] { return d->acks.count(seq) || d->isGone; };
        if (d->writeTimeoutMs == 0)
            d->cv.wait(lock, acked);
        else
            d->cv.wait_for(lock, std::chrono::milliseconds(d->writeTimeoutMs), acked);
        auto it = d->acks.find(seq);
        if (it == d->acks.end()) {
            if (d->isGone)
                return record(call, FT_IO_ERROR);
            break;  // write time-out: report what went out
        }
        DWORD accepted = it->second;
        d->acks.erase(it);
        total += accepted;
        if (accepted < chunk)
            break;
    }
    *lpdwBytesWritten = total;
    return record(call + " " + std::to_string(total), FT_OK);
}

#define FT_CONTROL_CALL(NAME, ARGS, KIND, PAYLOAD)                                                 \
    std::string call = std::string(NAME) + ARGS;                                                   \
    if (FT_STATUS st = injected(NAME))                                                             \
        return record(call, st);                                                                   \
    std::shared_ptr<FtDevice> d = lookup(ftHandle);                                                \
    if (!d)                                                                                        \
        return record(call, FT_INVALID_HANDLE);                                                    \
    if (!d->sendControl(KIND, PAYLOAD))                                                            \
        return record(call, FT_IO_ERROR);

FT_STATUS WINAPI FT_ResetDevice(FT_HANDLE ftHandle) {
    FT_CONTROL_CALL("FT_ResetDevice", "()", PK_H_RESET, {})
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE ftHandle, ULONG baudRate) {
    std::vector<uint8_t> p;
    putU32(p, baudRate);
    if (baudRate == 0)
        return record("FT_SetBaudRate(0)", FT_INVALID_BAUD_RATE);
    FT_CONTROL_CALL("FT_SetBaudRate", args({baudRate}), PK_H_BAUD, p)
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR wordLength, UCHAR stopBits,
                                           UCHAR parity) {
    std::vector<uint8_t> p{wordLength, stopBits, parity};
    FT_CONTROL_CALL("FT_SetDataCharacteristics", args({wordLength, stopBits, parity}),
                    PK_H_DATACHAR, p)
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetFlowControl(FT_HANDLE ftHandle, USHORT flowControl, UCHAR xonChar,
                                   UCHAR xoffChar) {
    std::vector<uint8_t> p;
    putU16(p, flowControl);
    p.push_back(xonChar);
    p.push_back(xoffChar);
    FT_CONTROL_CALL("FT_SetFlowControl", args({flowControl, xonChar, xoffChar}), PK_H_FLOW, p)
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetRts(FT_HANDLE ftHandle) {
    FT_CONTROL_CALL("FT_SetRts", "()", PK_H_RTS, {1})
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_ClrRts(FT_HANDLE ftHandle) {
    FT_CONTROL_CALL("FT_ClrRts", "()", PK_H_RTS, {0})
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_Purge(FT_HANDLE ftHandle, ULONG mask) {
    std::vector<uint8_t> p;
    putU32(p, mask);
    FT_CONTROL_CALL("FT_Purge", args({mask}), PK_H_PURGE, p)
    if (mask & FT_PURGE_RX) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->rxQueue.clear();
    }
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE ftHandle, ULONG readTimeout, ULONG writeTimeout) {
    std::vector<uint8_t> p;
    putU32(p, readTimeout);
    putU32(p, writeTimeout);
    FT_CONTROL_CALL("FT_SetTimeouts", args({readTimeout, writeTimeout}), PK_H_TIMEOUTS, p)
    std::lock_guard<std::mutex> lock(d->mutex);
    d->readTimeoutMs = readTimeout;
    d->writeTimeoutMs = writeTimeout;
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD *dwRxBytes) {
    if (FT_STATUS st = injected("FT_GetQueueStatus"))
        return record("FT_GetQueueStatus", st);
    std::shared_ptr<FtDevice> d = lookup(ftHandle);
    if (!d)
        return record("FT_GetQueueStatus", FT_INVALID_HANDLE);
    if (!dwRxBytes)
        return record("FT_GetQueueStatus", FT_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->isGone && d->rxQueue.empty())
        return record("FT_GetQueueStatus", FT_IO_ERROR);
    *dwRxBytes = DWORD(d->rxQueue.size());
    return record("FT_GetQueueStatus(" + std::to_string(*dwRxBytes) + ")", FT_OK);
}

FT_STATUS WINAPI FT_SetEventNotification(FT_HANDLE ftHandle, DWORD Mask, PVOID Param) {
    const std::string call = "FT_SetEventNotification" + args({Mask});
    if (FT_STATUS st = injected("FT_SetEventNotification"))
        return record(call, st);
    std::shared_ptr<FtDevice> d = lookup(ftHandle);
    if (!d)
        return record(call, FT_INVALID_HANDLE);
    if (Mask != 0 && Param == nullptr)
        return record(call, FT_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> n(d->notifyMutex);
        d->event = Mask != 0 ? static_cast<EVENT_HANDLE *>(Param) : nullptr;
        d->eventMask = Mask;
    }
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG inTransferSize,
                                     ULONG outTransferSize) {
    std::vector<uint8_t> p;
    putU32(p, inTransferSize);
    putU32(p, outTransferSize);
    FT_CONTROL_CALL("FT_SetUSBParameters", args({inTransferSize, outTransferSize}), PK_H_USBPARAMS,
                    p)
    return record(call, FT_OK);
}

FT_STATUS WINAPI FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData) {
    if (FT_STATUS st = injected("FT_EE_Read"))
        return record("FT_EE_Read", st);
    std::shared_ptr<FtDevice> d = lookup(ftHandle);
    if (!d)
        return record("FT_EE_Read", FT_INVALID_HANDLE);
    if (!pData || pData->Signature1 != 0x00000000 || pData->Signature2 != 0xFFFFFFFF)
        return record("FT_EE_Read", FT_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->isGone)
            return record("FT_EE_Read", FT_IO_ERROR);
    }
    // The EEPROM lives in the node file; reading it anew keeps a device's later
    // changes visible, as a real chip's EEPROM would be.
    auto node = readNode(d->nodePath);
    const zvplat::FtdiDeviceInfo &i = node ? node->info : d->info;
    DWORD version = pData->Version;
    pData->VendorId = i.vendorId;
    pData->ProductId = i.productId;
    copyText(pData->Manufacturer, 32, i.manufacturer);
    copyText(pData->ManufacturerId, 16, i.manufacturerId);
    copyText(pData->Description, 64, i.eeDescription.empty() ? i.description : i.eeDescription);
    copyText(pData->SerialNumber, 16, i.eeSerialNumber.empty() ? i.serialNumber : i.eeSerialNumber);
    pData->MaxPower = i.maxPower;
    pData->PnP = 1;
    pData->SelfPowered = i.selfPowered;
    pData->RemoteWakeup = i.remoteWakeup;
    if (version >= 2) {
        pData->UseExtOsc = 0;
        pData->HighDriveIOs = 0;
        pData->EndPointSize = 64;
        pData->PullDownEnableR = 0;
        pData->SerNumEnableR = i.serNumEnableR;
        pData->InvertTXD = pData->InvertRXD = pData->InvertRTS = pData->InvertCTS = 0;
        pData->InvertDTR = pData->InvertDSR = pData->InvertDCD = pData->InvertRI = 0;
        pData->Cbus0 = pData->Cbus1 = pData->Cbus2 = pData->Cbus3 = pData->Cbus4 = 0;
        pData->RIsD2XX = i.rIsD2xx;
    }
    return record("FT_EE_Read", FT_OK);
}

FT_STATUS WINAPI FT_GetDriverVersion(FT_HANDLE ftHandle, LPDWORD lpdwVersion) {
    if (FT_STATUS st = injected("FT_GetDriverVersion"))
        return record("FT_GetDriverVersion", st);
    if (!lookup(ftHandle))
        return record("FT_GetDriverVersion", FT_INVALID_HANDLE);
    if (!lpdwVersion)
        return record("FT_GetDriverVersion", FT_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        *lpdwVersion = gDriverVersion;
    }
    return record("FT_GetDriverVersion", FT_OK);
}

FT_STATUS WINAPI FT_GetLibraryVersion(LPDWORD lpdwVersion) {
    if (FT_STATUS st = injected("FT_GetLibraryVersion"))
        return record("FT_GetLibraryVersion", st);
    if (!lpdwVersion)
        return record("FT_GetLibraryVersion", FT_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        *lpdwVersion = gLibraryVersion;
    }
    return record("FT_GetLibraryVersion", FT_OK);
}

}  // extern "C"
