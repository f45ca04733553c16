// The driver calls without a simulated bus: the kernel's USB serial ports as
// sysfs lists them, a pseudo-terminal pair standing in for each port's node.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "ftd2xx.h"
#include "syscall_fence.h"
#include "usb_serial_tree.h"
#include "wait.h"
#include "zvplat/ftdi_control.h"

namespace {

// The device's side of a pseudo-terminal pair; its host side is linked where
// the port's node belongs. Closing this side is pulling the device out.
class PtyDevice {
public:
    explicit PtyDevice(const std::string &linkPath) {
        mFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (mFd < 0 || ::grantpt(mFd) != 0 || ::unlockpt(mFd) != 0) {
            return;
        }
        char name[128];
        if (::ptsname_r(mFd, name, sizeof name) == 0) {
            mIsLinked = ::symlink(name, linkPath.c_str()) == 0;
            mHostName = name;
        }
    }
    ~PtyDevice() { pullOut(); }
    bool ok() const { return mFd >= 0 && mIsLinked; }
    void pullOut() {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }
    void send(const std::vector<uint8_t> &bytes) {
        ASSERT_EQ(::write(mFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the host wrote, as far as it came within the generous limit.
    std::vector<uint8_t> receive(size_t n) {
        std::vector<uint8_t> got;
        zvtest::waitFor([&] {
            uint8_t b[256];
            ssize_t r = ::read(mFd, b, std::min(sizeof b, n - got.size()));
            if (r > 0)
                got.insert(got.end(), b, b + r);
            return got.size() >= n;
        });
        return got;
    }
    // The line as the host set it (a pair shares one setting).
    termios line() const {
        termios t{};
        ::tcgetattr(mFd, &t);
        return t;
    }
    int fd() const { return mFd; }
    // How many descriptors of this process are open on the host side.
    int hostSideOpenCount() const {
        int n = 0;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec))
            if (std::filesystem::read_symlink(e.path(), ec).string() == mHostName)
                ++n;
        return n;
    }

private:
    int mFd = -1;
    bool mIsLinked = false;
    std::string mHostName;
};

class FtdiTtyTest : public ::testing::Test {
protected:
    ~FtdiTtyTest() override {
        if (mHandle != nullptr)
            FT_Close(mHandle);
    }

    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes() {
        DWORD n = 0;
        EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> list(n);
        if (n > 0) {
            EXPECT_EQ(FT_GetDeviceInfoList(list.data(), &n), FT_OK);
        }
        list.resize(n);
        return list;
    }

    FT_STATUS open(const std::string &serial) {
        return FT_OpenEx(const_cast<char *>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &mHandle);
    }

    zvtest::UsbSerialTree mTree{"zv_ftdi_tty"};
    FT_HANDLE mHandle = nullptr;
};

TEST_F(FtdiTtyTest, EnumerationListsTheConvertersPortsWithTheirUsbFields) {
    zvtest::UsbSerialPort second{"ZVT00002"};
    second.busNum = 3;
    second.devPath = "1.4";
    second.speed = 480;
    second.bcdDevice = 0x0400;
    mTree.addPort(7, second);
    mTree.addPort(2, {"ZVT00001"});
    zvtest::UsbSerialPort other{"OTHER"};
    other.driver = "cp210x";  // another chip's driver: not one of ours
    mTree.addPort(3, other);
    zvtest::UsbSerialPort longer{"ZVT00003-TOO-LONG-FOR-THE-NODE"};
    longer.product = "Other product";
    mTree.addPort(10, longer);

    std::vector<FT_DEVICE_LIST_INFO_NODE> list = nodes();
    ASSERT_EQ(list.size(), 3u);
    // In the order of the port numbers, not of the names.
    EXPECT_STREQ(list[0].SerialNumber, "ZVT00001");
    EXPECT_STREQ(list[0].Description, "Zelvapad");
    EXPECT_EQ(list[0].ID, 0x04036001u);
    EXPECT_EQ(list[0].Type, ULONG(FT_DEVICE_232R));
    EXPECT_EQ(list[0].LocId, 0x12u);
    EXPECT_EQ(list[0].Flags, 0u);
    EXPECT_EQ(list[0].ftHandle, nullptr);
    EXPECT_STREQ(list[1].SerialNumber, "ZVT00002");
    EXPECT_EQ(list[1].Type, ULONG(FT_DEVICE_BM));
    EXPECT_EQ(list[1].LocId, 0x314u);
    EXPECT_EQ(list[1].Flags, ULONG(FT_FLAGS_HISPEED));
    EXPECT_STREQ(list[2].SerialNumber, "ZVT00003-TOO-LO");  // 15 characters and the end
    EXPECT_STREQ(list[2].Description, "Other product");

    // Opened, the node says so and names the handle.
    PtyDevice dev(mTree.nodePath(2));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00001"), FT_OK);
    list = nodes();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Flags, ULONG(FT_FLAGS_OPENED));
    EXPECT_EQ(list[0].ftHandle, mHandle);
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 1);

    // Gone from sysfs, gone from the list.
    mTree.removePort(7);
    EXPECT_EQ(nodes().size(), 2u);
}

TEST_F(FtdiTtyTest, TheLineIsSetAsTheCallsAsk) {
    mTree.addPort(0, {"ZVT00010"});
    PtyDevice dev(mTree.nodePath(0));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00010"), FT_OK);

    EXPECT_EQ(FT_ResetDevice(mHandle), FT_OK);
    EXPECT_EQ(FT_SetBaudRate(mHandle, 38400), FT_OK);
    EXPECT_EQ(FT_SetDataCharacteristics(mHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
              FT_OK);
    EXPECT_EQ(FT_SetFlowControl(mHandle, FT_FLOW_NONE, 0x78, 0x78), FT_OK);
    EXPECT_EQ(FT_SetRts(mHandle), FT_OK);  // a pseudo-terminal has no RTS line to fail
    EXPECT_EQ(FT_SetUSBParameters(mHandle, 64, 64), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(mHandle, 50, 0), FT_OK);
    termios t = dev.line();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    // Raw: no echo, no line editing, no byte changed.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(0));
    EXPECT_EQ(t.c_oflag & OPOST, tcflag_t(0));
    // The lowest latency the chip has, instead of the kernel's 16 ms.
    EXPECT_EQ(zvtest::readFile(mTree.latencyFile(0)), "1");

    // (A pseudo-terminal keeps no word length, stop bits or parity of its
    // own, so only the daemon's 8N1 is read back here.)
    EXPECT_EQ(FT_SetFlowControl(mHandle, FT_FLOW_XON_XOFF, 0x11, 0x13), FT_OK);
    t = dev.line();
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    EXPECT_EQ(FT_SetBaudRate(mHandle, 9600), FT_OK);
    t = dev.line();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    // What a serial line cannot do is refused, and the line stays as it was.
    EXPECT_EQ(FT_SetBaudRate(mHandle, 12345), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(FT_SetDataCharacteristics(mHandle, 5, FT_STOP_BITS_1, FT_PARITY_NONE),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetFlowControl(mHandle, FT_FLOW_DTR_DSR, 0, 0), FT_NOT_SUPPORTED);
    t = dev.line();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    // The kernel's driver keeps the EEPROM to itself.
    FT_PROGRAM_DATA ee{};
    ee.Signature2 = 0xFFFFFFFF;
    EXPECT_EQ(FT_EE_Read(mHandle, &ee), FT_EEPROM_READ_FAILED);
}

TEST_F(FtdiTtyTest, ReadsWaitAtMostTheirTimeOutAndQueueAndPurgeSeeTheBytes) {
    mTree.addPort(1, {"ZVT00020"});
    PtyDevice dev(mTree.nodePath(1));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00020"), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(mHandle, 30, 0), FT_OK);
    uint8_t buf[8] = {};
    DWORD got = 99;
    // Nothing came: the time-out passes with nothing read, and no failure.
    EXPECT_EQ(FT_Read(mHandle, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 0u);

    dev.send({0x85, 0x01, 0x02});
    DWORD queued = 0;
    EXPECT_TRUE(zvtest::waitFor([&] {
        return FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued == 3;
    }));
    // Fewer bytes than asked for: what is there, after the time-out.
    EXPECT_EQ(FT_Read(mHandle, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{0x85, 0x01, 0x02}));

    dev.send({1, 2, 3, 4, 5});
    EXPECT_TRUE(zvtest::waitFor([&] {
        return FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued == 5;
    }));
    EXPECT_EQ(FT_Purge(mHandle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(FT_GetQueueStatus(mHandle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);

    // Writes reach the device whole.
    const std::vector<uint8_t> frame{0x8F, 0x7F, 0x8D};
    DWORD written = 0;
    EXPECT_EQ(FT_Write(mHandle, const_cast<uint8_t *>(frame.data()), 3, &written), FT_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(dev.receive(3), frame);
}

// The caller's event of FT_SetEventNotification, made as the daemon's
// transport makes it (its condition on the monotonic clock).
class RxEvent {
public:
    RxEvent() {
        pthread_mutex_init(&mEvent.eMutex, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&mEvent.eCondVar, &attr);
        pthread_condattr_destroy(&attr);
        mEvent.iVar = 0;
    }
    ~RxEvent() {
        pthread_cond_destroy(&mEvent.eCondVar);
        pthread_mutex_destroy(&mEvent.eMutex);
    }
    EVENT_HANDLE *get() { return &mEvent; }

    // Waits as the daemon's reading thread does: asks the queue under the
    // event's mutex and waits for the event only while nothing is queued.
    // True when bytes are queued or the queue call failed (the read that
    // follows reports it); false when nothing came within ms.
    bool waitForBytes(FT_HANDLE handle, int ms) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += long(ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        pthread_mutex_lock(&mEvent.eMutex);
        bool isReady = false;
        for (;;) {
            DWORD queued = 0;
            if (FT_GetQueueStatus(handle, &queued) != FT_OK || queued > 0) {
                isReady = true;
                break;
            }
            mEvent.iVar = 0;
            ++mWaits;
            if (zvplat::waitFtdiEvent(handle, &mEvent, CLOCK_MONOTONIC, &deadline) != 0 &&
                mEvent.iVar == 0)
                break;
        }
        pthread_mutex_unlock(&mEvent.eMutex);
        return isReady;
    }
    int waits() const { return mWaits; }

private:
    EVENT_HANDLE mEvent;
    std::atomic<int> mWaits{0};  // watched by the test's thread
};

// Motion frames numbered in their second and third byte.
std::vector<uint8_t> numberedFrames(int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> frame(15, 0x40);
        frame[0] = 0x85;
        frame[1] = uint8_t(i >> 7);
        frame[2] = uint8_t(i & 0x7f);
        frame[14] = 0x8D;
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// The stream cut into the writes of the device: whole frames, a lone id
// byte, a frame split within its body; the cuts repeat every four frames, so
// three writes of each five begin a frame.
std::vector<std::vector<uint8_t>> bursts(const std::vector<uint8_t> &stream) {
    static const size_t kCuts[] = {15, 16, 45, 52, 60};
    std::vector<std::vector<uint8_t>> out;
    for (size_t base = 0; base < stream.size(); base += 60) {
        size_t from = base;
        for (size_t cut : kCuts) {
            const size_t to = std::min(stream.size(), base + cut);
            if (to > from)
                out.emplace_back(stream.begin() + long(from), stream.begin() + long(to));
            from = to;
        }
    }
    return out;
}

// The threads there before the test opens a port, with their wake-ups so far.
// ThreadSanitizer's runtime starts a thread of its own when the process makes
// its first thread and wakes it every so often: with one thread made and ended
// first, that one is among the threads already there.
std::map<pid_t, long> threadsAtStart() {
    std::thread([] {}).join();
    return zvtest::threadWakeUps();
}

// Wake-ups between `before` and `after` of the threads that the test did not
// start and that were not there at its start (a sanitizer's own thread is):
// threads of the driver's.
long driverWakeUps(const std::map<pid_t, long> &atStart, const std::map<pid_t, long> &before,
                   const std::map<pid_t, long> &after, pid_t testThread) {
    long sum = 0;
    for (const auto &[tid, count] : after) {
        if (tid == testThread || atStart.count(tid) != 0)
            continue;
        auto it = before.find(tid);
        sum += count - (it == before.end() ? 0 : it->second);
    }
    return sum;
}

enum class Pace { AfterTheReaderSlept, Free };

class FtdiTtyStreamTest : public FtdiTtyTest, public ::testing::WithParamInterface<Pace> {};

// The reader reads every frame as the daemon's reading thread does: it waits
// for the event, then takes the id byte and the 14 bytes after it, asking the
// queue after each. An arrival wakes the reader itself, once: a write that
// begins a frame ends one wait for the event, a write with the rest of a
// frame ends the read waiting for it, and no other thread wakes for either.
// Written only while the reader sleeps, each write is an arrival of its own;
// written freely, writes that come together may arrive as one.
TEST_P(FtdiTtyStreamTest, EveryFrameArrivesInOrderWithOneWakeUpOfTheReaderPerArrival) {
    const std::map<pid_t, long> atStart = threadsAtStart();
    mTree.addPort(1, {"ZVT00031"});
    PtyDevice dev(mTree.nodePath(1));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00031"), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(mHandle, 5000, 0), FT_OK);
    RxEvent ev;
    ASSERT_EQ(FT_SetEventNotification(mHandle, FT_EVENT_RXCHAR, ev.get()), FT_OK);
    constexpr int kFrames = 600;
    const std::vector<std::vector<uint8_t>> writes = bursts(numberedFrames(kFrames));

    std::atomic<pid_t> readerTid{0};
    // Where the reader stands before each call that may wait: the offset of
    // the frame whose start it waits for, or that offset + 1 while it reads
    // the frame's body.
    std::atomic<size_t> readerMark{~size_t(0)};
    std::vector<int> seen;
    bool isCallFailed = false;
    long driverThreadWakeUps = -1;
    std::thread reader([&] {
        const std::map<pid_t, long> before = zvtest::threadWakeUps();
        readerTid = zvtest::threadId();
        while (int(seen.size()) < kFrames && !isCallFailed) {
            const size_t frameStart = seen.size() * 15;
            readerMark = frameStart;
            if (!ev.waitForBytes(mHandle, 10000))
                break;  // stalled: the count below shows it
            uint8_t id = 0;
            uint8_t rest[14] = {};
            DWORD got = 0;
            DWORD queued = 0;
            isCallFailed = FT_Read(mHandle, &id, 1, &got) != FT_OK || got != 1 || id != 0x85 ||
                           FT_GetQueueStatus(mHandle, &queued) != FT_OK;
            readerMark = frameStart + 1;
            isCallFailed = isCallFailed || FT_Read(mHandle, rest, 14, &got) != FT_OK ||
                           got != 14 || rest[13] != 0x8D ||
                           FT_GetQueueStatus(mHandle, &queued) != FT_OK;
            if (!isCallFailed)
                seen.push_back(rest[0] << 7 | rest[1]);
        }
        // (The kernel may wake a sleeping poll without a cause and put it back
        // to sleep; such wake-ups never reach the reader, so its own count of
        // context switches is not the measure. A thread of the driver's is.)
        driverThreadWakeUps =
            driverWakeUps(atStart, before, zvtest::threadWakeUps(), zvtest::threadId());
    });
    while (readerTid == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t offset = 0;
    int startsWritten = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (GetParam() == Pace::AfterTheReaderSlept) {
            // Until the reader took all bytes so far and sleeps where it waits
            // for this write's: for the event when the write begins a frame
            // (its wait for this frame begun: asleep before it, on a page
            // fault say, is not yet waiting), in the read of the frame's body
            // otherwise.
            const bool isStart = offset % 15 == 0;
            const size_t mark = isStart ? offset : offset / 15 * 15 + 1;
            zvtest::waitFor([&] {
                return readerMark == mark && (!isStart || ev.waits() > startsWritten) &&
                       zvtest::isThreadAsleep(readerTid);
            });
            startsWritten += isStart ? 1 : 0;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100 + 150 * (i % 5)));
        }
        dev.send(writes[i]);
        offset += writes[i].size();
    }
    reader.join();
    EXPECT_FALSE(isCallFailed);
    std::vector<int> expected(kFrames);
    for (int i = 0; i < kFrames; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(seen, expected);
    size_t frameStarts = 0;
    offset = 0;
    for (const auto &w : writes) {
        frameStarts += offset % 15 == 0 ? 1 : 0;
        offset += w.size();
    }
    ASSERT_EQ(frameStarts, writes.size() / 5 * 3);
    if (GetParam() == Pace::AfterTheReaderSlept)
        EXPECT_EQ(size_t(ev.waits()), frameStarts);
    else
        EXPECT_LE(size_t(ev.waits()), frameStarts);
    EXPECT_GE(ev.waits(), 1);
    EXPECT_EQ(driverThreadWakeUps, 0);
    ASSERT_EQ(FT_SetEventNotification(mHandle, 0, nullptr), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Pacing, FtdiTtyStreamTest,
                         ::testing::Values(Pace::AfterTheReaderSlept, Pace::Free),
                         [](const ::testing::TestParamInfo<Pace> &info) {
                             return info.param == Pace::Free ? std::string("Free")
                                                             : std::string("AfterTheReaderSlept");
                         });

// The device protocol reads a frame in two parts, asking the queue after
// each: once one read of the port took the frame in, the parts and the
// counts come from the port's buffer, the count after the last part too
// (the read that took the frames in found nothing more). The child process
// that reads them stops at its first system call.
TEST_F(FtdiTtyTest, AFrameReadInPartsIsServedFromTheBufferWithoutASystemCall) {
    mTree.addPort(2, {"ZVT00032"});
    PtyDevice dev(mTree.nodePath(2));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00032"), FT_OK);
    const std::vector<uint8_t> two = numberedFrames(2);
    dev.send(two);
    DWORD queued = 0;
    ASSERT_TRUE(zvtest::waitFor([&] {
        return FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued == 30;
    }));
    // What the fenced child reports: 0 when every part and count was right.
    const zvtest::FencedRun run = zvtest::runWithoutSystemCalls([&] {
        std::vector<uint8_t> got;
        for (int frame = 0; frame < 2; ++frame) {
            uint8_t buf[14];
            DWORD n = 0;
            DWORD left = 0;
            if (FT_Read(mHandle, buf, 1, &n) != FT_OK || n != 1)
                return 10 + frame;
            got.push_back(buf[0]);
            if (FT_GetQueueStatus(mHandle, &left) != FT_OK || left != DWORD(29 - 15 * frame))
                return 20 + frame;
            if (FT_Read(mHandle, buf, 14, &n) != FT_OK || n != 14)
                return 30 + frame;
            got.insert(got.end(), buf, buf + 14);
            // After the first frame the next one is in the buffer; after
            // the last, the look that took both found the port empty.
            if (FT_GetQueueStatus(mHandle, &left) != FT_OK || left != DWORD(15 - 15 * frame))
                return 40 + frame;
        }
        return got == two ? 0 : 50;
    });
    ASSERT_TRUE(run.isFenced) << "the system refused the child its system-call filter";
    EXPECT_EQ(run.firstCall, -1) << "system call " << run.firstCall;
    EXPECT_EQ(run.exitCode, 0);

    // The same parts here, where system calls are allowed: the bytes are
    // those the device sent, and afterwards the port is asked again.
    uint8_t id = 0;
    DWORD n = 0;
    EXPECT_EQ(FT_Read(mHandle, &id, 1, &n), FT_OK);
    EXPECT_EQ(id, 0x85);
    dev.send({0x01, 0x02});
    EXPECT_TRUE(zvtest::waitFor([&] {
        return FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued == 31;
    }));
}

// The ports are looked up in sysfs once; lists after it take the kernel's
// word that nothing changed, and a port that comes or goes (its link in
// sysfs, its node in the device folder) is in the very next list. What no
// event tells (an attribute changed in place) a slow look finds later.
TEST_F(FtdiTtyTest, TheListLooksAtSysfsAgainWhenAPortComesOrGoes) {
    mTree.addPort(0, {"ZVT00040"});
    mTree.addPort(1, {"ZVT00041"});
    ASSERT_EQ(nodes().size(), 2u);
    if (zvtest::threadReadCalls() < 0)
        GTEST_SKIP() << "the kernel keeps no I/O account here";
    // Each port has seven attributes to read; a list that reads more than
    // one thing looked again. The slow look may fall into these once.
    int looks = 0;
    for (int i = 0; i < 10; ++i) {
        const long before = zvtest::threadReadCalls();
        ASSERT_EQ(nodes().size(), 2u);
        looks += zvtest::threadReadCalls() - before > 1 ? 1 : 0;
    }
    EXPECT_LE(looks, 1);

    mTree.addPort(2, {"ZVT00042"});
    EXPECT_EQ(nodes().size(), 3u);
    mTree.removePort(0);
    std::vector<FT_DEVICE_LIST_INFO_NODE> list = nodes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].SerialNumber, "ZVT00041");

    // The real sysfs tells nothing: the node the kernel makes in the device
    // folder is what shows a new port there.
    const std::string product =
        (std::filesystem::path(mTree.latencyFile(1)).parent_path().parent_path().parent_path() /
         "product")
            .string();
    zvtest::writeFile(product, "Renamed\n");
    PtyDevice dev(mTree.nodePath(1));
    ASSERT_TRUE(dev.ok());
    list = nodes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].Description, "Renamed");

    // Changed in place with no event: found by the slow look.
    zvtest::writeFile(product, "Renamed again\n");
    EXPECT_TRUE(zvtest::waitFor([&] {
        list = nodes();
        return list.size() == 2u && std::string(list[0].Description) == "Renamed again";
    }));
}

enum class Loss { PulledOut, ClosedByAnotherThread };

class FtdiTtyLossTest : public FtdiTtyTest, public ::testing::WithParamInterface<Loss> {};

// A reader asleep on the event while the port goes is woken once, and the
// calls it makes next report the loss.
TEST_P(FtdiTtyLossTest, TheLossOfThePortWakesAWaitingReader) {
    const std::map<pid_t, long> atStart = threadsAtStart();
    mTree.addPort(3, {"ZVT00033"});
    PtyDevice dev(mTree.nodePath(3));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00033"), FT_OK);
    RxEvent ev;
    ASSERT_EQ(FT_SetEventNotification(mHandle, FT_EVENT_RXCHAR, ev.get()), FT_OK);
    std::atomic<pid_t> readerTid{0};
    bool isWoken = false;
    long driverThreadWakeUps = -1;
    FT_STATUS readStatus = FT_OK;
    const FT_HANDLE handle = mHandle;
    std::thread reader([&] {
        const std::map<pid_t, long> before = zvtest::threadWakeUps();
        readerTid = zvtest::threadId();
        isWoken = ev.waitForBytes(handle, 60000);
        driverThreadWakeUps =
            driverWakeUps(atStart, before, zvtest::threadWakeUps(), zvtest::threadId());
        uint8_t b = 0;
        DWORD got = 0;
        readStatus = FT_Read(handle, &b, 1, &got);
    });
    ASSERT_TRUE(zvtest::waitFor([&] {
        return readerTid != 0 && ev.waits() > 0 && zvtest::isThreadAsleep(readerTid);
    }));
    if (GetParam() == Loss::PulledOut) {
        dev.pullOut();
    } else {
        ASSERT_EQ(FT_Close(mHandle), FT_OK);
        mHandle = nullptr;
    }
    reader.join();
    // One wait, ended by the loss itself; no thread of the driver's between.
    EXPECT_TRUE(isWoken);
    EXPECT_EQ(ev.waits(), 1);
    EXPECT_EQ(driverThreadWakeUps, 0);
    EXPECT_EQ(readStatus, GetParam() == Loss::PulledOut ? FT_STATUS(FT_IO_ERROR)
                                                       : FT_STATUS(FT_INVALID_HANDLE));
    if (mHandle != nullptr) {
        EXPECT_EQ(FT_SetEventNotification(mHandle, 0, nullptr), FT_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, FtdiTtyLossTest,
                         ::testing::Values(Loss::PulledOut, Loss::ClosedByAnotherThread),
                         [](const ::testing::TestParamInfo<Loss> &info) {
                             return info.param == Loss::PulledOut
                                        ? std::string("PulledOut")
                                        : std::string("ClosedByAnotherThread");
                         });

TEST_F(FtdiTtyTest, APulledOutDeviceFailsReadsWritesAndTheQueue) {
    mTree.addPort(4, {"ZVT00040"});
    PtyDevice dev(mTree.nodePath(4));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00040"), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(mHandle, 0, 0), FT_OK);  // reads wait without limit
    dev.send({0x01});
    DWORD queued = 0;
    ASSERT_TRUE(zvtest::waitFor([&] {
        return FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued == 1;
    }));
    dev.pullOut();
    uint8_t buf[4];
    DWORD got = 0;
    // A read waiting without limit still ends; a byte that came before is
    // handed out or dropped with the port, never made up.
    FT_STATUS st = FT_Read(mHandle, buf, 4, &got);
    if (st == FT_OK) {
        EXPECT_LE(got, 1u);
        st = FT_Read(mHandle, buf, 4, &got);
    }
    EXPECT_EQ(st, FT_IO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FT_GetQueueStatus(mHandle, &queued), FT_IO_ERROR);
    DWORD written = 0;
    uint8_t frame[3] = {0x8F, 0x7F, 0x8D};
    EXPECT_EQ(FT_Write(mHandle, frame, 3, &written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(FT_Close(mHandle), FT_OK);
    mHandle = nullptr;
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 0);
}

// Threads that called on a handle again and again keep nothing of it: a
// close frees the port and its descriptor at once, and a handle closed (or
// opened anew, maybe at the same address) is never served from what a
// thread found before.
TEST_F(FtdiTtyTest, AClosedHandleIsGoneForEveryThreadThatUsedIt) {
    mTree.addPort(4, {"ZVT00041"});
    PtyDevice dev(mTree.nodePath(4));
    ASSERT_TRUE(dev.ok());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(open("ZVT00041"), FT_OK);
        EXPECT_EQ(dev.hostSideOpenCount(), 1);
        const FT_HANDLE handle = mHandle;
        DWORD queued = 0;
        std::thread other([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
        });
        other.join();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
        if (round == 1) {
            // Closed by another thread than the one that used it.
            std::thread closer([&] { EXPECT_EQ(FT_Close(handle), FT_OK); });
            closer.join();
        } else {
            ASSERT_EQ(FT_Close(handle), FT_OK);
        }
        mHandle = nullptr;
        EXPECT_EQ(dev.hostSideOpenCount(), 0);
        EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_INVALID_HANDLE);
        uint8_t b = 0;
        DWORD got = 0;
        EXPECT_EQ(FT_Read(handle, &b, 1, &got), FT_INVALID_HANDLE);
        std::thread late([&] {
            DWORD n = 0;
            EXPECT_EQ(FT_GetQueueStatus(handle, &n), FT_INVALID_HANDLE);
        });
        late.join();
    }
    // Opened again: the new handle reads what the device sends.
    ASSERT_EQ(open("ZVT00041"), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(mHandle, 2000, 0), FT_OK);
    dev.send({0x5A});
    uint8_t b = 0;
    DWORD got = 0;
    EXPECT_EQ(FT_Read(mHandle, &b, 1, &got), FT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(FtdiTtyTest, ABusyOrMissingNodeIsRefusedAndNamedWithItsPath) {
    mTree.addPort(5, {"ZVT00050"});
    mTree.addPort(6, {"ZVT00060"});  // listed, but its node is missing
    PtyDevice dev(mTree.nodePath(5));
    ASSERT_TRUE(dev.ok());
    // Another program holds the port.
    const int other = ::open(mTree.nodePath(5).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open("ZVT00050"), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(open("ZVT00050"), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(open("ZVT00060"), FT_DEVICE_NOT_FOUND);
    std::string told = ::testing::internal::GetCapturedStderr();
    mHandle = nullptr;
    const std::string busy = "Device node '" + mTree.nodePath(5) + "': busy";
    EXPECT_NE(told.find(busy), std::string::npos) << told;
    // Told once, not on every try of the checking pass.
    EXPECT_EQ(told.find(busy), told.rfind(busy)) << told;
    EXPECT_NE(told.find("Device node '" + mTree.nodePath(6) + "': not opened: "),
              std::string::npos)
        << told;

    // Let go, the port opens; and while we hold it, nobody else gets it.
    ::close(other);
    ASSERT_EQ(open("ZVT00050"), FT_OK);
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char *>("ZVT00050"), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 1);
}

}  // namespace

namespace {

// Runs body in a child process without the rights of root (when the test
// runs as root), so that the node's permissions count; its standard error is
// kept in errFile. Returns the child's exit code.
template <class Body>
int runUnprivileged(const std::string &errFile, Body &&body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FtdiTtyTest, ANodeThePermissionsRefuseIsNamedWithItsPathAndTheRemedy) {
    mTree.addPort(8, {"ZVT00080"});
    PtyDevice dev(mTree.nodePath(8));
    ASSERT_TRUE(dev.ok());
    // The tree is readable by everybody; the node by nobody but its owner.
    std::filesystem::permissions(std::filesystem::path(mTree.devDir()).parent_path(),
                                 std::filesystem::perms::owner_all |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec);
    ASSERT_EQ(::chmod(mTree.nodePath(8).c_str(), 0600), 0);
    const std::string errFile = mTree.devDir() + "/../stderr.txt";
    const int status = runUnprivileged(errFile, [] {
        FT_HANDLE h = nullptr;
        return int(FT_OpenEx(const_cast<char *>("ZVT00080"), FT_OPEN_BY_SERIAL_NUMBER, &h));
    });
    EXPECT_EQ(status, int(FT_DEVICE_NOT_OPENED));
    const std::string told = zvtest::readFile(errFile);
    EXPECT_NE(told.find("Device node '" + mTree.nodePath(8) + "': not opened: Permission denied"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("dialout"), std::string::npos) << told;
}

}  // namespace
