// Device side of the bus: a listening socket and a node file per device.
#include "ftdi_bus.h"
#include "zvplat/file_lock.h"
#include "zvplat/user_folder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zvplat {

using namespace ftdibus;

struct FtdiDeviceEndpoint::Impl {
    EventHandler handler;
    mutable std::mutex mutex;  // state below except the thread's own fds
    std::mutex sendMutex;      // one packet at a time on the client socket
    FtdiDeviceInfo info;
    bool isPlugged = false;
    int listenFd = -1;
    int clientFd = -1;
    int wakePipe[2] = {-1, -1};
    int writeLimit = -1;  // not yet told to a host
    std::condition_variable limitCv;
    uint32_t limitToken = 0;      // of the last limit sent to the host
    uint32_t limitSeenToken = 0;  // of the last limit the host has in force
    std::string nodePath, socketPath;
    std::thread thread;

    void emit(FtdiHostEvent::Kind kind, std::vector<uint8_t> bytes = {}, uint32_t v = 0,
              uint32_t v2 = 0) {
        if (!handler)
            return;
        FtdiHostEvent ev;
        ev.kind = kind;
        ev.bytes = std::move(bytes);
        ev.value = v;
        ev.value2 = v2;
        handler(ev);
    }

    void rewriteNode(bool isOpened) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!isPlugged)
            return;
        // The node keeps its old state; enumeration then shows the device
        // as it was, which is all the bus can do, but the failure is told.
        const int err = writeNodeFile(nodePath, formatNode(info, isOpened, long(getpid())));
        if (err != 0)
            std::cerr << "Device node '" << nodePath << "' not rewritten: " << std::strerror(err)
                      << std::endl;
    }

    void closeClient() {
        std::lock_guard<std::mutex> s(sendMutex);
        std::lock_guard<std::mutex> lock(mutex);
        if (clientFd >= 0) {
            ::shutdown(clientFd, SHUT_RDWR);
            ::close(clientFd);
            clientFd = -1;
        }
    }

    void handlePacket(int fd, uint8_t kind, const std::vector<uint8_t> &p) {
        switch (kind) {
            case PK_H_DATA: {
                // The host queues no more than the device takes (its write
                // limit is the host's to apply), so every byte is accepted.
                uint32_t seq = getU32(p, 0);
                size_t n = p.size() >= 4 ? p.size() - 4 : 0;
                std::vector<uint8_t> ack;
                putU32(ack, seq);
                putU32(ack, uint32_t(n));
                {
                    std::lock_guard<std::mutex> s(sendMutex);
                    sendPacket(fd, PK_D_ACK, ack);
                }
                if (n > 0)
                    emit(FtdiHostEvent::Data, std::vector<uint8_t>(p.begin() + 4, p.end()));
                break;
            }
            case PK_H_LIMIT_SEEN: {
                std::lock_guard<std::mutex> lock(mutex);
                limitSeenToken = getU32(p, 0);
                limitCv.notify_all();
                break;
            }
            case PK_H_BAUD: emit(FtdiHostEvent::BaudRate, {}, getU32(p, 0)); break;
            case PK_H_DATACHAR: emit(FtdiHostEvent::DataCharacteristics, p); break;
            case PK_H_FLOW:
                emit(FtdiHostEvent::FlowControl,
                     std::vector<uint8_t>(p.begin() + std::min<size_t>(2, p.size()), p.end()),
                     getU16(p, 0));
                break;
            case PK_H_RTS: emit(FtdiHostEvent::Rts, {}, p.empty() ? 0 : p[0]); break;
            case PK_H_PURGE: emit(FtdiHostEvent::Purge, {}, getU32(p, 0)); break;
            case PK_H_RESET: emit(FtdiHostEvent::Reset); break;
            case PK_H_USBPARAMS:
                emit(FtdiHostEvent::UsbParameters, {}, getU32(p, 0), getU32(p, 4));
                break;
            case PK_H_TIMEOUTS:
                emit(FtdiHostEvent::Timeouts, {}, getU32(p, 0), getU32(p, 4));
                break;
            default: break;  // unknown packets are ignored, as a device ignores noise
        }
    }

    // Accepts the host; a write limit set while no host was there goes with it.
    void sendHello(int fd) {
        std::vector<uint8_t> hello{0};
        {
            std::lock_guard<std::mutex> lock(mutex);
            putU32(hello, writeLimit < 0 ? kNoLimit : uint32_t(writeLimit));
            writeLimit = -1;
        }
        std::lock_guard<std::mutex> s(sendMutex);
        sendPacket(fd, PK_D_HELLO, hello);
    }

    void run(int lfd, int wakeFd) {
        for (;;) {
            int cfd;
            {
                std::lock_guard<std::mutex> lock(mutex);
                cfd = clientFd;
            }
            pollfd fds[3] = {{wakeFd, POLLIN, 0}, {lfd, POLLIN, 0}, {cfd, POLLIN, 0}};
            int nfds = cfd >= 0 ? 3 : 2;
            int r = ::poll(fds, nfds_t(nfds), -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents)
                return;  // unplug
            if (fds[1].revents & POLLIN) {
                int nfd = ::accept(lfd, nullptr, nullptr);
                if (nfd >= 0) {
                    if (cfd >= 0) {
                        // Already open: refuse, as the driver refuses a second open.
                        sendPacket(nfd, PK_D_HELLO, {1});
                        ::close(nfd);
                    } else {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            clientFd = nfd;
                        }
                        // The device knows it is open before the open returns.
                        rewriteNode(true);
                        emit(FtdiHostEvent::Connected);
                        sendHello(nfd);
                    }
                }
                continue;
            }
            if (nfds == 3 && fds[2].revents) {
                uint8_t kind = 0;
                std::vector<uint8_t> payload;
                if (recvPacket(cfd, kind, payload) && kind != PK_H_CLOSE) {
                    handlePacket(cfd, kind, payload);
                } else {
                    // The device is free before the closing handle returns, so
                    // that an open right after a close finds it free.
                    rewriteNode(false);
                    emit(FtdiHostEvent::Disconnected);
                    if (kind == PK_H_CLOSE) {
                        std::lock_guard<std::mutex> s(sendMutex);
                        sendPacket(cfd, PK_D_CLOSED, {});
                    }
                    closeClient();
                }
            }
        }
    }
};

FtdiDeviceEndpoint::FtdiDeviceEndpoint(EventHandler handler) : mImpl(std::make_unique<Impl>()) {
    mImpl->handler = std::move(handler);
}

FtdiDeviceEndpoint::~FtdiDeviceEndpoint() {
    unplug();
}

namespace {
// The next free location id of the bus, chosen under the bus lock so that
// two processes plugging at once do not collide.
DWORD allocateLocId(const std::string &busDir) {
    DWORD maxLoc = 0x100;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(busDir, ec)) {
        if (e.path().extension() != ".dev")
            continue;
        auto n = readNode(e.path().string());
        if (n && n->info.locId > maxLoc)
            maxLoc = n->info.locId;
    }
    return maxLoc + 1;
}
}  // namespace

void FtdiDeviceEndpoint::plug(const FtdiDeviceInfo &infoIn) {
    Impl &m = *mImpl;
    if (isPlugged())
        return;
    if (infoIn.serialNumber.size() > 15 || infoIn.description.size() > 63 ||
        infoIn.manufacturer.size() > 31 || infoIn.manufacturerId.size() > 15 ||
        infoIn.eeSerialNumber.size() > 15 || infoIn.eeDescription.size() > 63)
        throw std::runtime_error("device text too long for its node or EEPROM field");
    for (const std::string *s :
         {&infoIn.serialNumber, &infoIn.description, &infoIn.manufacturer, &infoIn.manufacturerId,
          &infoIn.eeSerialNumber, &infoIn.eeDescription})
        for (char c : *s)
            if (c == '\n' || c == '\r' || c == '\0')
                throw std::runtime_error("line break in a device text");

    std::string bus = ftdiBusDir();
    if (bus.empty())
        throw std::runtime_error("the device bus folder is not usable");
    std::optional<FileLock> busLock(std::in_place, bus + "/.lock");
    if (!busLock->isLocked())
        throw std::runtime_error("cannot open the bus lock in " + privateFolderName(bus));
    FtdiDeviceInfo info = infoIn;
    if (info.locId == 0)
        info.locId = m.info.locId != 0 ? m.info.locId : allocateLocId(bus);
    std::string nodePath = bus + "/" + nodeFileName(info.locId);
    std::string sockPath = bus + "/" + socketFileName(info.locId);
    auto unlockBus = [&] { busLock.reset(); };
    if (auto other = readNode(nodePath)) {
        if (!(other->pid > 0 && kill(pid_t(other->pid), 0) != 0 && errno == ESRCH)) {
            if (!info.isLocIdWish) {
                unlockBus();
                throw std::runtime_error("location id already in use on the bus");
            }
            // Still under the bus lock: the next free id stays free.
            info.locId = allocateLocId(bus);
            nodePath = bus + "/" + nodeFileName(info.locId);
            sockPath = bus + "/" + socketFileName(info.locId);
        }
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sockPath.size() >= sizeof addr.sun_path) {
        unlockBus();
        throw std::runtime_error("bus folder path too long for a socket: " +
                                 privateFolderName(bus));
    }
    std::strcpy(addr.sun_path, sockPath.c_str());
    ::unlink(sockPath.c_str());
    int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(lfd, 4) != 0) {
        if (lfd >= 0)
            ::close(lfd);
        unlockBus();
        throw std::runtime_error("cannot listen on " + sockPath);
    }
    if (::pipe2(m.wakePipe, O_CLOEXEC) != 0) {
        ::close(lfd);
        ::unlink(sockPath.c_str());
        unlockBus();
        throw std::runtime_error("cannot create the wake pipe");
    }
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.info = info;
        m.listenFd = lfd;
        m.nodePath = nodePath;
        m.socketPath = sockPath;
        m.isPlugged = true;
        m.writeLimit = -1;
    }
    // The socket listens before the node appears, so that an enumeration never
    // lists a device that cannot be opened yet.
    const int err = writeNodeFile(nodePath, formatNode(info, false, long(getpid())));
    unlockBus();
    m.thread = std::thread([&m, lfd, wfd = m.wakePipe[0]] { m.run(lfd, wfd); });
    if (err != 0) {
        unplug();
        throw std::runtime_error("cannot write the node file " + nodePath + ": " +
                                 std::strerror(err));
    }
}

void FtdiDeviceEndpoint::unplug() {
    Impl &m = *mImpl;
    bool wasConnected;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.isPlugged)
            return;
        m.isPlugged = false;
        std::error_code ec;
        fs::remove(m.nodePath, ec);
    }
    char c = 1;
    while (::write(m.wakePipe[1], &c, 1) < 0 && errno == EINTR) {
    }
    if (m.thread.joinable())
        m.thread.join();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        wasConnected = m.clientFd >= 0;
    }
    m.closeClient();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        ::close(m.listenFd);
        m.listenFd = -1;
        ::unlink(m.socketPath.c_str());
        ::close(m.wakePipe[0]);
        ::close(m.wakePipe[1]);
        m.wakePipe[0] = m.wakePipe[1] = -1;
    }
    if (wasConnected && m.handler) {
        FtdiHostEvent ev;
        ev.kind = FtdiHostEvent::Disconnected;
        m.handler(ev);
    }
}

bool FtdiDeviceEndpoint::isPlugged() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->isPlugged;
}

bool FtdiDeviceEndpoint::isHostConnected() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->clientFd >= 0;
}

const FtdiDeviceInfo &FtdiDeviceEndpoint::info() const {
    return mImpl->info;
}

bool FtdiDeviceEndpoint::send(const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> s(mImpl->sendMutex);
    int fd;
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        fd = mImpl->clientFd;
    }
    if (fd < 0)
        return false;
    for (size_t at = 0; at < bytes.size() || (bytes.empty() && at == 0); at += kMaxPayload) {
        size_t n = std::min(kMaxPayload, bytes.size() - at);
        if (!sendPacket(
                fd, PK_D_DATA,
                std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n))))
            return false;
        if (bytes.empty())
            break;
    }
    return true;
}

void FtdiDeviceEndpoint::limitNextWrite(int maxBytes) {
    Impl &m = *mImpl;
    std::unique_lock<std::mutex> s(m.sendMutex);
    std::unique_lock<std::mutex> lock(m.mutex);
    if (m.clientFd < 0) {
        m.writeLimit = maxBytes;
        return;
    }
    // The host applies the limit to its next write: tell it, and wait until
    // it has the limit in force, so that a write made after this returns obeys
    // it. Not from the endpoint's own thread, which reads the host's answer.
    const uint32_t token = ++m.limitToken;
    std::vector<uint8_t> p;
    putU32(p, token);
    putU32(p, maxBytes < 0 ? kNoLimit : uint32_t(maxBytes));
    const int fd = m.clientFd;
    lock.unlock();
    const bool isSent = sendPacket(fd, PK_D_WRITE_LIMIT, p);
    s.unlock();
    if (!isSent || std::this_thread::get_id() == m.thread.get_id())
        return;
    lock.lock();
    m.limitCv.wait_for(lock, std::chrono::seconds(2), [&] {
        return int32_t(m.limitSeenToken - token) >= 0 || m.clientFd != fd;
    });
}

}  // namespace zvplat
