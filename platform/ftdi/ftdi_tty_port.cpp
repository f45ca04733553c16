// The driver calls' back end over the kernel's USB serial devices: the chip's
// kernel driver ("ftdi_sio") makes each converter a ttyUSB<n> port; its ids,
// serial number and description are read from sysfs, the line is set with
// termios and ioctl, and the chip's latency timer with its sysfs attribute.
//
// Nothing here blocks longer than the calls' time-outs: ports are opened
// without waiting for a carrier, enumeration reads sysfs only, and a close
// waits a bounded time for bytes still going out.
#include "ftdi_port.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <linux/serial.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace zvplat::ftdiport {

namespace {

constexpr const char *kTtyDriver = "ftdi_sio";
constexpr const char *kLowestLatencyMs = "1";

std::string envOr(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::string sysfsRoot() {
    return envOr("ZV_FTDI_SYSFS", "/sys");
}

std::string devDir() {
    return envOr("ZV_FTDI_DEVDIR", "/dev");
}

// One line of a sysfs attribute, without its line break; empty if absent.
std::string readAttr(const fs::path &file) {
    std::ifstream f(file);
    std::string line;
    std::getline(f, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

unsigned long hexAttr(const fs::path &file) {
    return std::strtoul(readAttr(file).c_str(), nullptr, 16);
}

// The chip type from the USB device release number the chip reports.
ULONG chipType(unsigned long bcdDevice) {
    static const std::map<unsigned long, ULONG> kTypes = {
        {0x0200, FT_DEVICE_AM}, {0x0400, FT_DEVICE_BM}, {0x0500, FT_DEVICE_2232C},
        {0x0600, FT_DEVICE_232R}};
    auto it = kTypes.find(bcdDevice);
    return it == kTypes.end() ? ULONG(FT_DEVICE_UNKNOWN) : it->second;
}

// The location id from the USB bus path: the bus number, then one hex digit
// per hub port ("2.3" on bus 1 gives 0x123), as the chip's place in the tree.
DWORD locationId(const std::string &busNum, const std::string &devPath) {
    DWORD loc = DWORD(std::min(std::strtoul(busNum.c_str(), nullptr, 10), 0xFFUL));
    size_t at = 0;
    while (at < devPath.size() && loc < 0x1000000) {
        size_t dot = devPath.find('.', at);
        std::string part = devPath.substr(at, dot == std::string::npos ? dot : dot - at);
        loc = (loc << 4) | DWORD(std::min(std::strtoul(part.c_str(), nullptr, 10), 0xFUL));
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return loc;
}

// The number of a "ttyUSB<n>" name, or -1 for any other name.
long ttyNumber(const std::string &name) {
    const std::string prefix = "ttyUSB";
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return -1;
    return std::strtol(name.c_str() + prefix.size(), nullptr, 10);
}

// A port of the serial-converter driver as a node; nothing if it is another
// driver's port or its USB device cannot be read.
std::optional<Node> readPort(const fs::path &link) {
    std::error_code ec;
    const fs::path port = fs::canonical(link, ec);
    if (ec || fs::read_symlink(port / "driver", ec).filename() != kTtyDriver || ec)
        return std::nullopt;
    const fs::path usb = port.parent_path().parent_path();  // port, interface, device
    if (!fs::exists(usb / "idVendor", ec))
        return std::nullopt;
    Node n;
    n.id = ULONG(hexAttr(usb / "idVendor") << 16 | hexAttr(usb / "idProduct"));
    n.type = chipType(hexAttr(usb / "bcdDevice"));
    n.locId = locationId(readAttr(usb / "busnum"), readAttr(usb / "devpath"));
    n.serialNumber = readAttr(usb / "serial").substr(0, 15);
    n.description = readAttr(usb / "product").substr(0, 63);
    n.flags = std::strtoul(readAttr(usb / "speed").c_str(), nullptr, 10) >= 480 ? FT_FLAGS_HISPEED
                                                                                 : 0;
    n.key = link.filename().string();
    return n;
}

std::vector<Node> listTtys(const std::string &devicesDir) {
    std::vector<std::pair<long, Node>> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(devicesDir, ec)) {
        const long number = ttyNumber(e.path().filename().string());
        if (number < 0)
            continue;
        if (auto node = readPort(e.path()))
            found.emplace_back(number, *node);
    }
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Node> nodes;
    for (auto &f : found)
        nodes.push_back(std::move(f.second));
    return nodes;
}

int64_t nowMs();

// The ports as the last full look at sysfs found them, kept until the kernel
// tells of a change: a port's node appearing in or leaving the device folder
// (the kernel's device file system tells that to inotify; sysfs itself tells
// nothing), or a port's link in sysfs changing (which a tree of plain files
// standing in for sysfs does tell). A slow look now and then is the safety
// net for what no event tells (a folder that cannot be watched, an
// attribute that changed in place). Without watches every call looks.
class PortList {
public:
    std::vector<Node> list() {
        std::lock_guard<std::mutex> lock(mMutex);
        const std::string sysDir = sysfsRoot() + "/bus/usb-serial/devices";
        const std::string nodeDir = devDir();
        if (sysDir != mSysDir || nodeDir != mNodeDir) {
            closeWatch();
            mSysDir = sysDir;
            mNodeDir = nodeDir;
        }
        // Watched before the look: a change during the look is told after it.
        if (!mIsWatched)
            watch();
        // Every event waiting is taken, whether a look is due anyway or not.
        const bool isChange = mIsWatched && isChanged();
        const int64_t now = nowMs();
        if (isChange || !mIsWatched || !mHasNodes || now - mLookedAtMs >= kSlowLookMs) {
            mNodes = listTtys(mSysDir);
            mHasNodes = true;
            mLookedAtMs = now;
        }
        return mNodes;
    }

private:
    static constexpr int64_t kSlowLookMs = 2000;

    void watch() {
        if (mFd < 0)
            mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd < 0)
            return;
        constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        mIsWatched = ::inotify_add_watch(mFd, mSysDir.c_str(), kEvents) >= 0 &&
                     ::inotify_add_watch(mFd, mNodeDir.c_str(), kEvents) >= 0;
        if (!mIsWatched)
            closeWatch();  // no half watch: every call looks until both are watched
    }

    void closeWatch() {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
        mIsWatched = false;
        mHasNodes = false;
    }

    // Takes every event waiting: true when one is about a serial port or a
    // watched folder itself (gone, moved: it is watched anew).
    bool isChanged() {
        alignas(inotify_event) char buf[4096];
        bool isChange = false;
        for (;;) {
            const ssize_t n = ::read(mFd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                    isChange = true;
                    mIsLost = true;
                } else if (e->len > 0 && ttyNumber(e->name) >= 0) {
                    isChange = true;
                }
            }
        }
        if (mIsLost) {
            mIsLost = false;
            closeWatch();
            watch();
        }
        return isChange;
    }

    std::mutex mMutex;
    std::string mSysDir;
    std::string mNodeDir;
    int mFd = -1;
    bool mIsWatched = false;
    bool mIsLost = false;
    bool mHasNodes = false;
    int64_t mLookedAtMs = 0;
    std::vector<Node> mNodes;
};

// Kept to the process's end: a checking pass may still list while it exits.
std::vector<Node> listPorts() {
    static PortList *const ports = new PortList;
    return ports->list();
}

// Tells a failure of one device node once, until it changes: the checking
// pass tries a refused device again and again.
void reportOnce(const std::string &path, const std::string &what) {
    static std::mutex mutex;
    static std::map<std::string, std::string> told;
    std::lock_guard<std::mutex> lock(mutex);
    std::string &last = told[path];
    if (last == what)
        return;
    last = what;
    if (!what.empty())
        std::cerr << "Device node '" << path << "': " << what << std::endl;
}

// Opened: a later failure of the node is news again.
void forgetReport(const std::string &path) {
    reportOnce(path, "");
}

struct BaudEntry {
    ULONG rate;
    speed_t speed;
};
constexpr BaudEntry kBaudRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
    {3000000, B3000000}};

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes a read of the port may take at once: what the kernel's line
// discipline holds of a port, so that one read takes all that is waiting.
constexpr size_t kRxRoom = 4096;

// The port keeps the bytes it took from the kernel in a buffer of its own,
// filled by one read of all that is waiting: a frame read in parts (its id
// byte, then the bytes after it) and the queue count asked after each part
// are served from there without a system call. A reader waiting on the
// caller's event waits on the port's descriptor itself, so an arrival wakes
// it directly; the port's close and its loss, which other threads may find,
// wake it through one descriptor more. No thread of the port's own runs.
class TtyPort : public Port {
public:
    TtyPort(int fd, std::string key, std::string path, fs::path latencyFile)
        : mFd(fd), mKey(std::move(key)), mPath(std::move(path)),
          mLatencyFile(std::move(latencyFile)), mWakeFd(::eventfd(0, EFD_CLOEXEC)),
          mRx(kRxRoom) {}
    ~TtyPort() override {
        close();
        ::close(mFd);
        if (mWakeFd >= 0)
            ::close(mWakeFd);
    }

    const std::string &key() const override { return mKey; }

    [[gnu::hot]] FT_STATUS read(uint8_t *buf, DWORD want, DWORD &got) override {
        got = 0;
        const int64_t timeout = mReadTimeoutMs.load();
        // The clock is read only once the read has to wait: a frame that
        // the buffer or one look at the kernel serves asks no time.
        std::optional<int64_t> deadline;
        std::unique_lock<std::mutex> rx(mRxMutex);
        while (got < want) {
            got += take(buf + got, want - got);
            if (got == want)
                break;
            const Fill fill = refill();
            if (fill == Fill::Some)
                continue;
            if (fill == Fill::Gone || mIsClosed)
                break;
            // Nothing waiting: wait for the port without the buffer's lock.
            if (!deadline)
                deadline = nowMs() + timeout;
            const int64_t left = timeout == 0 ? -1 : *deadline - nowMs();
            if (timeout != 0 && left <= 0)
                break;
            rx.unlock();
            const bool isReady = waitFor(POLLIN, int(left));
            rx.lock();
            if (!isReady)
                break;
        }
        // The queue count asked right after this read is what the buffer holds.
        mIsCountFresh = true;
        if (got == 0 && want > 0 && (mIsGone || mIsClosed))
            return FT_IO_ERROR;
        return FT_OK;
    }

    FT_STATUS write(const uint8_t *buf, DWORD size, DWORD &written) override {
        std::lock_guard<std::mutex> w(mWriteMutex);
        written = 0;
        const int64_t timeout = mWriteTimeoutMs.load();
        const int64_t deadline = nowMs() + timeout;
        while (written < size) {
            ssize_t n = ::write(mFd, buf + written, size - written);
            if (n > 0) {
                written += DWORD(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                markGone();
                return written > 0 ? FT_STATUS(FT_OK) : FT_STATUS(FT_IO_ERROR);
            }
            const int64_t left = timeout == 0 ? -1 : deadline - nowMs();
            if ((left <= 0 && timeout != 0) || !waitFor(POLLOUT, int(left)))
                break;  // the queue stayed full: what went out is the answer
        }
        return FT_OK;
    }

    FT_STATUS reset() override {
        if (::tcflush(mFd, TCIOFLUSH) != 0)
            return failed();
        dropBuffered();
        return FT_OK;
    }

    FT_STATUS setBaudRate(ULONG baudRate) override {
        auto it = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                               [&](const BaudEntry &e) { return e.rate == baudRate; });
        if (it == std::end(kBaudRates))
            return FT_INVALID_BAUD_RATE;
        return changeLine([&](termios &t) {
            cfsetispeed(&t, it->speed);
            cfsetospeed(&t, it->speed);
            return true;
        });
    }

    FT_STATUS setDataCharacteristics(UCHAR wordLength, UCHAR stopBits, UCHAR parity) override {
        if ((wordLength != FT_BITS_7 && wordLength != FT_BITS_8) ||
            (stopBits != FT_STOP_BITS_1 && stopBits != FT_STOP_BITS_2) || parity > FT_PARITY_SPACE)
            return FT_INVALID_PARAMETER;
        return changeLine([&](termios &t) {
            t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
            t.c_cflag |= wordLength == FT_BITS_7 ? CS7 : CS8;
            if (stopBits == FT_STOP_BITS_2)
                t.c_cflag |= CSTOPB;
            static const tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                               PARENB | CMSPAR};
            t.c_cflag |= kParity[parity];
            return true;
        });
    }

    FT_STATUS setFlowControl(USHORT flow, UCHAR xon, UCHAR xoff) override {
        if (flow != FT_FLOW_NONE && flow != FT_FLOW_RTS_CTS && flow != FT_FLOW_XON_XOFF)
            return FT_NOT_SUPPORTED;  // the kernel's line has no DTR/DSR handshake
        return changeLine([&](termios &t) {
            t.c_cflag &= ~tcflag_t(CRTSCTS);
            t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
            if (flow == FT_FLOW_RTS_CTS)
                t.c_cflag |= CRTSCTS;
            if (flow == FT_FLOW_XON_XOFF) {
                t.c_iflag |= IXON | IXOFF;
                t.c_cc[VSTART] = cc_t(xon);
                t.c_cc[VSTOP] = cc_t(xoff);
            }
            return true;
        });
    }

    FT_STATUS setRts(bool isSet) override {
        int bits = TIOCM_RTS;
        if (::ioctl(mFd, isSet ? TIOCMBIS : TIOCMBIC, &bits) == 0)
            return FT_OK;
        // A line without modem control (a pseudo-terminal standing in for
        // the device) has no RTS to set: nothing is wrong with it.
        return errno == ENOTTY || errno == EINVAL ? FT_STATUS(FT_OK) : failed();
    }

    FT_STATUS purge(ULONG mask) override {
        if ((mask & FT_PURGE_RX) && ::tcflush(mFd, TCIFLUSH) != 0)
            return failed();
        if ((mask & FT_PURGE_TX) && ::tcflush(mFd, TCOFLUSH) != 0)
            return failed();
        if (mask & FT_PURGE_RX)
            dropBuffered();
        return FT_OK;
    }

    FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs) override {
        mReadTimeoutMs = readMs;
        mWriteTimeoutMs = writeMs;
        return FT_OK;
    }

    // Right after a read, the buffer's count, when the buffer holds bytes
    // or the last look at the kernel found nothing more there (a frame read
    // to its end asks no system call that would find nothing); otherwise
    // one read takes in what waits, behind the buffered bytes. Bytes that
    // came after that look wake the next wait at once, and the next read's
    // count has them.
    [[gnu::hot]] FT_STATUS queueStatus(DWORD &rxBytes) override {
        std::lock_guard<std::mutex> rx(mRxMutex);
        const bool isFresh = std::exchange(mIsCountFresh, false);
        if (!isFresh || (buffered() == 0 && !mIsKernelDrained)) {
            refill();
            if (buffered() == 0 && (mIsGone || mIsClosed))
                return FT_IO_ERROR;
        }
        size_t n = buffered();
        if (mRxEnd == kRxRoom) {
            // The buffer is full: the kernel may hold more.
            int more = 0;
            if (::ioctl(mFd, FIONREAD, &more) == 0 && more > 0)
                n += size_t(more);
        }
        rxBytes = DWORD(std::min<size_t>(n, 0xFFFFFFFFu));
        return FT_OK;
    }

    FT_STATUS setEventNotification(DWORD mask, EVENT_HANDLE *event) override {
        mEvent.set(mask, event);
        return FT_OK;
    }

    [[gnu::hot]] int waitEvent(EVENT_HANDLE &event, clockid_t clock,
                               const timespec &deadline) override {
        if ((mEvent.maskFor(&event) & FT_EVENT_RXCHAR) == 0)
            return Port::waitEvent(event, clock, deadline);
        if (hasBuffered() || mIsGone || mIsClosed) {
            // Taken from the port already, or nothing more will come: the
            // waiter's read finds out at once.
            event.iVar |= FT_EVENT_RXCHAR;
            return 0;
        }
        timespec now{};
        ::clock_gettime(clock, &now);
        // Rounded up, so that a wait never ends before its deadline.
        const int64_t ns = (int64_t(deadline.tv_sec) - int64_t(now.tv_sec)) * 1000000000 +
                           (int64_t(deadline.tv_nsec) - int64_t(now.tv_nsec));
        if (ns <= 0)
            return ETIMEDOUT;
        const int ms = int(std::min<int64_t>((ns + 999999) / 1000000, INT_MAX));
        pthread_mutex_unlock(&event.eMutex);
        pollfd p[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, ms);
        const int err = errno;
        if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            markGone();
        pthread_mutex_lock(&event.eMutex);
        if (r < 0)
            return err == EINTR ? 0 : ETIMEDOUT;
        if (r == 0)
            return ETIMEDOUT;
        // An arrival, the port's loss or its close: a waiting reader must
        // see each of them.
        event.iVar |= FT_EVENT_RXCHAR;
        return 0;
    }

    // The kernel driver chooses its own transfer sizes; what the small sizes
    // ask for is the lowest latency, which is the chip's latency timer.
    FT_STATUS setUsbParameters(ULONG, ULONG) override {
        if (writeLatency() || lowLatencyByIoctl())
            return FT_OK;
        reportOnce(mPath, "latency timer not lowered (" + mLatencyFile.string() +
                              " not writable): motion may arrive up to 16 ms late");
        return FT_OK;
    }

    // The kernel driver gives no access to the chip's EEPROM.
    FT_STATUS eeRead(FT_PROGRAM_DATA &) override { return FT_EEPROM_READ_FAILED; }

    void close() override {
        if (mIsClosed.exchange(true))
            return;
        wakeWaiters();
        drainOutput();
    }

private:
    enum class Fill { Some, None, Gone };

    size_t buffered() const { return mRxEnd - mRxBegin; }
    bool hasBuffered() {
        std::lock_guard<std::mutex> rx(mRxMutex);
        return buffered() > 0;
    }

    // Hands out buffered bytes; mRxMutex held.
    DWORD take(uint8_t *dst, DWORD want) {
        const size_t n = std::min<size_t>(want, buffered());
        if (n > 0) {
            std::memcpy(dst, mRx.data() + mRxBegin, n);
            mRxBegin += n;
        }
        if (mRxBegin == mRxEnd)
            mRxBegin = mRxEnd = 0;
        return DWORD(n);
    }

    // One read of all that waits in the kernel, behind the buffered bytes;
    // mRxMutex held. The read never waits: the port is non-blocking.
    Fill refill() {
        if (mRxBegin > 0) {
            std::memmove(mRx.data(), mRx.data() + mRxBegin, buffered());
            mRxEnd -= mRxBegin;
            mRxBegin = 0;
        }
        mIsKernelDrained = false;
        if (mRxEnd == kRxRoom)
            return Fill::None;
        for (;;) {
            const size_t room = kRxRoom - mRxEnd;
            const ssize_t n = ::read(mFd, mRx.data() + mRxEnd, room);
            if (n > 0) {
                mRxEnd += size_t(n);
                // Less than there was room for: the kernel held no more.
                mIsKernelDrained = size_t(n) < room;
                return Fill::Some;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                mIsKernelDrained = true;
                return Fill::None;
            }
            markGone();  // end of file or an error: the port hung up
            return Fill::Gone;
        }
    }

    void dropBuffered() {
        std::lock_guard<std::mutex> rx(mRxMutex);
        mRxBegin = mRxEnd = 0;
        mIsCountFresh = false;
        mIsKernelDrained = false;
    }

    // Gone for good: every wait on the port ends from now on.
    void markGone() {
        if (!mIsGone.exchange(true))
            wakeWaiters();
    }
    FT_STATUS failed() {
        if (errno == EIO || errno == ENODEV || errno == ENXIO)
            markGone();
        return FT_IO_ERROR;
    }

    // The descriptor stays readable: the port's loss and close are for good.
    void wakeWaiters() {
        uint64_t one = 1;
        if (mWakeFd >= 0 && ::write(mWakeFd, &one, sizeof one) < 0) {
            // a full counter is readable already
        }
    }

    // Waits for `events` on the port, its loss or its close; -1 ms waits
    // without limit. False on time-out, loss or close.
    bool waitFor(short events, int ms) {
        pollfd p[2] = {{mFd, events, 0}, {mWakeFd, POLLIN, 0}};
        for (;;) {
            int r = ::poll(p, 2, ms);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && p[1].revents == 0;
        }
    }

    template <class Change>
    FT_STATUS changeLine(Change &&change) {
        termios t{};
        if (::tcgetattr(mFd, &t) != 0)
            return failed();
        change(t);
        return ::tcsetattr(mFd, TCSANOW, &t) == 0 ? FT_STATUS(FT_OK) : failed();
    }

    // Set already (a udev rule does it as the port appears), or set now.
    bool writeLatency() {
        if (readAttr(mLatencyFile) == kLowestLatencyMs)
            return true;
        std::ofstream f(mLatencyFile);
        return f && (f << kLowestLatencyMs << std::flush);
    }

    // The same request through the port itself, which the driver grants to
    // whoever may open the port.
    bool lowLatencyByIoctl() {
        serial_struct s{};
        if (::ioctl(mFd, TIOCGSERIAL, &s) != 0)
            return false;
        s.flags |= ASYNC_LOW_LATENCY;
        return ::ioctl(mFd, TIOCSSERIAL, &s) == 0;
    }

    // Bytes still going out get a short while; a close never waits on a
    // device that stopped taking them.
    void drainOutput() {
        for (int i = 0; i < 20 && !mIsGone; ++i) {
            int queued = 0;
            if (::ioctl(mFd, TIOCOUTQ, &queued) != 0 || queued == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::tcflush(mFd, TCOFLUSH);
    }

    const int mFd;
    const std::string mKey;
    const std::string mPath;
    const fs::path mLatencyFile;
    const int mWakeFd;  // readable once the port is closed or gone
    std::atomic<uint32_t> mReadTimeoutMs{300};
    std::atomic<uint32_t> mWriteTimeoutMs{300};
    std::atomic<bool> mIsGone{false};
    std::atomic<bool> mIsClosed{false};
    // The bytes taken from the port and not yet handed out, [mRxBegin,
    // mRxEnd) of mRx. Held across the buffer's non-blocking reads only, never
    // while waiting, so a reader meets it taken only by another caller's
    // read, count or purge.
    std::mutex mRxMutex;
    std::vector<uint8_t> mRx;
    size_t mRxBegin = 0;
    size_t mRxEnd = 0;
    // The last call on the buffer was a read: the count is the buffer's.
    bool mIsCountFresh = false;
    // The last read of the kernel's queue took all it held.
    bool mIsKernelDrained = false;
    EventSink mEvent;
    std::mutex mWriteMutex;  // one write at a time
};

// The open's failure as the driver's status, told with the node's path.
FT_STATUS openFailure(const std::string &path, int err) {
    std::string what = std::string("not opened: ") + std::strerror(err);
    if (err == EACCES || err == EPERM)
        what += " (the user needs the node's group, e.g. dialout, or a udev rule)";
    if (err == EBUSY || err == EWOULDBLOCK)
        what = "busy: held by another program";
    reportOnce(path, what);
    return err == ENOENT || err == ENODEV || err == ENXIO ? FT_DEVICE_NOT_FOUND
                                                          : FT_DEVICE_NOT_OPENED;
}

// Raw bytes, no echo, no line editing. With at least one byte to wait for,
// a non-blocking read of an empty port fails with EAGAIN and only a hung-up
// port reads as its end (with 0 a read of an empty port would read as one).
bool makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

FT_STATUS openTty(const Node &node, std::shared_ptr<Port> &port) {
    const std::string path = devDir() + "/" + node.key;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openFailure(path, errno);
    // Another program's lock on the port, or its exclusive mode (which
    // refused the open above), means the device is taken; ours keeps others
    // out in turn.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return openFailure(path, err);
    }
    if (!makeRaw(fd)) {
        const int err = errno;
        ::close(fd);
        return openFailure(path, err);
    }
    ::ioctl(fd, TIOCEXCL);
    forgetReport(path);
    const fs::path latency = fs::path(sysfsRoot()) / "bus/usb-serial/devices" / node.key /
                             "latency_timer";
    port = std::make_shared<TtyPort>(fd, node.key, path, latency);
    return FT_OK;
}

}  // namespace

const Backend &ttyBackend() {
    static const Backend kTty{listPorts, openTty};
    return kTty;
}

}  // namespace zvplat::ftdiport
