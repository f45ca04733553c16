/*
 * Gives a simulated device two ways to meet its host. BusLink forwards each call to an
 * FtdiDeviceEndpoint; PtyLink drives the device side of a pseudo-terminal itself. Its plug starts
 * a thread that polls that side and turns what it sees into Connected, Data and Disconnected
 * events for the handler, and its unplug wakes the thread through a pipe and joins it. The thread
 * and the callers of send share the descriptor and the connected flag under mMutex, which is not
 * held while the handler runs.
 */
#include "dev_link.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zvsim {

namespace {

class BusLink : public DevLink {
public:
    explicit BusLink(zvplat::FtdiDeviceEndpoint::EventHandler handler)
        : mEndpoint(std::move(handler)) {}
    void plug(const zvplat::FtdiDeviceInfo &info) override { mEndpoint.plug(info); }
    void unplug() override { mEndpoint.unplug(); }
    bool send(const std::vector<uint8_t> &bytes) override { return mEndpoint.send(bytes); }
    void limitNextWrite(int maxBytes) override { mEndpoint.limitNextWrite(maxBytes); }
    DWORD locId() const override { return mEndpoint.info().locId; }

private:
    zvplat::FtdiDeviceEndpoint mEndpoint;
};

// The device side of a pseudo-terminal pair. Whether a host has the other
// side open shows as the hang-up state of this side: set while nobody has it
// open (once somebody had), clear while somebody does.
class PtyLink : public DevLink {
public:
    PtyLink(zvplat::FtdiDeviceEndpoint::EventHandler handler, std::string linkPath)
        : mHandler(std::move(handler)), mLinkPath(std::move(linkPath)) {}
    ~PtyLink() override { unplug(); }

    void plug(const zvplat::FtdiDeviceInfo &) override {
        // A link already plugged stays as it is: assigning to mThread while it still runs would
        // end the program.
        if (mFd >= 0)
            return;
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0 ||
            ::ptsname_r(fd, name, sizeof name) != 0) {
            // mFd is not set yet, so unplug would not close this descriptor.
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot create a pseudo-terminal");
        }
        // Opened and closed once, so that this side shows the hang-up state
        // until the host opens it; raw, so that no byte is changed or echoed.
        const int host = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (host >= 0 && ::tcgetattr(host, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(host, TCSANOW, &t);
        }
        if (host >= 0)
            ::close(host);
        ::unlink(mLinkPath.c_str());
        if (::symlink(name, mLinkPath.c_str()) != 0 || ::pipe2(mWake, O_CLOEXEC) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot link the pseudo-terminal at " + mLinkPath);
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFd = fd;
        }
        // Started last, because run() uses mFd and mWake from its first lines on.
        mThread = std::thread([this] { run(); });
    }

    void unplug() override {
        // A joinable thread marks the link as plugged, so a second call, such as the destructor's
        // after an explicit unplug, does nothing.
        if (!mThread.joinable())
            return;
        ::unlink(mLinkPath.c_str());
        char c = 1;
        while (::write(mWake[1], &c, 1) < 0 && errno == EINTR) {
        }
        // Joined without mMutex, which the thread may need in setConnected, and before any
        // descriptor is closed, as the thread still polls them.
        mThread.join();
        bool wasConnected;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ::close(mFd);
            mFd = -1;
            wasConnected = mIsConnected;
            mIsConnected = false;
        }
        ::close(mWake[0]);
        ::close(mWake[1]);
        if (wasConnected)
            emit(zvplat::FtdiHostEvent::Disconnected);
    }

    bool send(const std::vector<uint8_t> &bytes) override {
        // Held for the whole write, so that unplug cannot close the descriptor halfway and the
        // bytes of two senders do not mix.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFd < 0 || !mIsConnected)
            return false;
        size_t at = 0;
        while (at < bytes.size()) {
            // One write may take just a part: if 4 of 10 bytes go, the next round offers the
            // remaining 6.
            ssize_t n = ::write(mFd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }

    void limitNextWrite(int) override {}
    DWORD locId() const override { return 0; }

private:
    void emit(zvplat::FtdiHostEvent::Kind kind, std::vector<uint8_t> bytes = {}) {
        if (!mHandler)
            return;
        zvplat::FtdiHostEvent ev;
        ev.kind = kind;
        ev.bytes = std::move(bytes);
        mHandler(ev);
    }

    void setConnected(bool isConnected) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mIsConnected == isConnected)
                return;
            mIsConnected = isConnected;
        }
        // Emitted after the lock is released, because the handler may answer through send, which
        // takes mMutex again.
        emit(isConnected ? zvplat::FtdiHostEvent::Connected : zvplat::FtdiHostEvent::Disconnected);
    }

    // While no host is there the hang-up state stays set, so this side is
    // looked at every few milliseconds instead of waited on.
    void run() {
        // Read without the lock: plug set it before the thread started, and unplug changes it
        // after the join.
        const int fd = mFd;
        bool isConnected = false;
        for (;;) {
            pollfd p[2] = {{mWake[0], POLLIN, 0}, {fd, POLLIN, 0}};
            // With a host, both descriptors are waited on without limit. Without one, just the
            // pipe is, for 5 ms, since the standing hang-up state would make poll return at once
            // and the loop spin.
            int r = isConnected ? ::poll(p, 2, -1) : ::poll(p, 1, 5);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || p[0].revents != 0)
                return;
            if (!isConnected) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 0) >= 0 && !(q.revents & POLLHUP)) {
                    isConnected = true;
                    setConnected(true);
                }
                continue;
            }
            // Input is read before the hang-up is looked at, so bytes the host wrote just before
            // closing still arrive ahead of Disconnected.
            if (p[1].revents & POLLIN) {
                uint8_t buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    emit(zvplat::FtdiHostEvent::Data, std::vector<uint8_t>(buf, buf + n));
                    continue;
                }
            }
            if (p[1].revents & (POLLHUP | POLLERR)) {
                isConnected = false;
                setConnected(false);
            }
        }
    }

    zvplat::FtdiDeviceEndpoint::EventHandler mHandler;
    const std::string mLinkPath;
    std::mutex mMutex;  // mFd and mIsConnected against send
    int mFd = -1;
    bool mIsConnected = false;
    // Read end for run(), write end for unplug(); a byte in it ends the thread.
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

}  // namespace

std::unique_ptr<DevLink> makeBusLink(zvplat::FtdiDeviceEndpoint::EventHandler handler) {
    return std::make_unique<BusLink>(std::move(handler));
}

std::unique_ptr<DevLink> makePtyLink(zvplat::FtdiDeviceEndpoint::EventHandler handler,
                                     const std::string &linkPath) {
    return std::make_unique<PtyLink>(std::move(handler), linkPath);
}

}  // namespace zvsim
