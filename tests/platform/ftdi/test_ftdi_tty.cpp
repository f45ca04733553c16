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
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "ftd2xx.h"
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
        if (::ptsname_r(mFd, name, sizeof name) == 0)
            mIsLinked = ::symlink(name, linkPath.c_str()) == 0;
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

private:
    int mFd = -1;
    bool mIsLinked = false;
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

TEST_F(FtdiTtyTest, ArrivingBytesSignalTheEventAndAWaitingReaderGetsThem) {
    mTree.addPort(1, {"ZVT00030"});
    PtyDevice dev(mTree.nodePath(1));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00030"), FT_OK);
    EVENT_HANDLE ev;
    pthread_mutex_init(&ev.eMutex, nullptr);
    pthread_cond_init(&ev.eCondVar, nullptr);
    ev.iVar = 0;
    ASSERT_EQ(FT_SetEventNotification(mHandle, FT_EVENT_RXCHAR, &ev), FT_OK);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        pthread_mutex_lock(&ev.eMutex);
        ev.iVar = 0;
        dev.send({uint8_t(0x40 + round)});
        bool isSignalled = true;
        while (ev.iVar == 0 && isSignalled) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 10;
            isSignalled = pthread_cond_timedwait(&ev.eCondVar, &ev.eMutex, &until) == 0;
        }
        EXPECT_EQ(ev.iVar & FT_EVENT_RXCHAR, FT_EVENT_RXCHAR);
        pthread_mutex_unlock(&ev.eMutex);
        uint8_t b = 0;
        DWORD got = 0;
        ASSERT_EQ(FT_Read(mHandle, &b, 1, &got), FT_OK);
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(b, 0x40 + round);
    }
    ASSERT_EQ(FT_SetEventNotification(mHandle, 0, nullptr), FT_OK);
    ASSERT_EQ(FT_Close(mHandle), FT_OK);
    mHandle = nullptr;
    pthread_cond_destroy(&ev.eCondVar);
    pthread_mutex_destroy(&ev.eMutex);
}

// The daemon's reading thread asks the queue only after a signal (or when it
// has just read): every arrival must therefore be signalled, also one that
// comes while the reader takes the bytes the driver was about to signal.
TEST_F(FtdiTtyTest, EveryArrivalIsSignalledToAReaderThatAsksOnlyAfterASignal) {
    mTree.addPort(1, {"ZVT00031"});
    PtyDevice dev(mTree.nodePath(1));
    ASSERT_TRUE(dev.ok());
    ASSERT_EQ(open("ZVT00031"), FT_OK);
    EVENT_HANDLE ev;
    pthread_mutex_init(&ev.eMutex, nullptr);
    pthread_cond_init(&ev.eCondVar, nullptr);
    ev.iVar = 0;
    ASSERT_EQ(FT_SetEventNotification(mHandle, FT_EVENT_RXCHAR, &ev), FT_OK);
    // Frames of 15 bytes, taken a byte at a time as a framed reader takes
    // them: each read lets the driver look again while bytes are left.
    constexpr int kFrameLen = 15;
    constexpr int kFrames = 3000;
    constexpr int kBytes = kFrameLen * kFrames;
    std::atomic<bool> isToStop{false};
    std::atomic<bool> isDeviceDone{false};
    std::thread device([&] {
        for (int i = 0; i < kFrames && !isToStop; ++i) {
            dev.send(std::vector<uint8_t>(kFrameLen, uint8_t(i & 0x7f)));
            std::this_thread::sleep_for(std::chrono::microseconds(300 + 100 * (i % 7)));
        }
        isDeviceDone = true;
    });
    int got = 0;
    int unsignalled = 0;  // waits that ended without a signal while bytes waited
    bool isCallFailed = false;
    std::vector<uint8_t> buf(kBytes);
    pthread_mutex_lock(&ev.eMutex);
    while (got < kBytes && unsignalled == 0 && !isCallFailed) {
        DWORD queued = 0;
        isCallFailed = FT_GetQueueStatus(mHandle, &queued) != FT_OK;
        if (isCallFailed)
            break;
        if (queued > 0) {
            pthread_mutex_unlock(&ev.eMutex);
            DWORD n = 0;
            isCallFailed = FT_Read(mHandle, buf.data(), 1, &n) != FT_OK;
            got += int(n);
            pthread_mutex_lock(&ev.eMutex);
            continue;
        }
        ev.iVar = 0;
        bool isSignalled = true;
        while (ev.iVar == 0 && isSignalled) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 10;
            isSignalled = pthread_cond_timedwait(&ev.eCondVar, &ev.eMutex, &until) == 0;
        }
        if (ev.iVar == 0 && FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued > 0)
            ++unsignalled;
    }
    pthread_mutex_unlock(&ev.eMutex);
    // After a missed arrival the device may be waiting for room on the line.
    isToStop = true;
    while (!isDeviceDone) {
        DWORD queued = 0;
        DWORD n = 0;
        if (FT_GetQueueStatus(mHandle, &queued) == FT_OK && queued > 0)
            FT_Read(mHandle, buf.data(), std::min<DWORD>(queued, kBytes), &n);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device.join();
    EXPECT_FALSE(isCallFailed);
    EXPECT_EQ(unsignalled, 0);
    EXPECT_EQ(got, kBytes);
    ASSERT_EQ(FT_SetEventNotification(mHandle, 0, nullptr), FT_OK);
    ASSERT_EQ(FT_Close(mHandle), FT_OK);
    mHandle = nullptr;
    pthread_cond_destroy(&ev.eCondVar);
    pthread_mutex_destroy(&ev.eMutex);
}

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
