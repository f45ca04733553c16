// The device transport against simulated devices on a private bus.
#include <memory>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dev_com.h"
#include "dev_sim.h"
#include "exceptions.h"
#include "host_link.h"
#include "log_capture.h"
#include "logging.h"
#include "message_classes.h"
#include "syscall_fence.h"
#include "usb_serial_tree.h"
#include "wait.h"

using zvsim::DevSim;
using zvsim::DevSimConfig;
using zvtest::ScopedBus;
using Bytes = std::vector<uint8_t>;

namespace {

struct LogEntry {
    std::string tag;
    std::string text;
};

// Sends the logger to a file of its own, all levels on, and reads back the
// entries written since the last mark.
class DevComLog {
public:
    DevComLog() { mark(); }
    void mark() { mOffset = std::filesystem::file_size(mCapture.path()); }
    std::vector<LogEntry> entries() const {
        std::ifstream in(mCapture.path());
        in.seekg(std::streamoff(mOffset));
        std::vector<LogEntry> out;
        for (std::string line; std::getline(in, line);) {
            // time|TAG|thread|file| line| method| text
            size_t at = 0;
            std::vector<size_t> bars;
            while (bars.size() < 6 && (at = line.find('|', at)) != std::string::npos)
                bars.push_back(at++);
            if (bars.size() < 6) {
                if (!out.empty())
                    out.back().text += "\n" + line;  // continuation of a multi-line entry
                continue;
            }
            out.push_back(
                {line.substr(bars[0] + 1, bars[1] - bars[0] - 1), line.substr(bars[5] + 2)});
        }
        return out;
    }
    bool has(const std::string &tag, const std::string &text) const {
        for (const auto &e : entries())
            if (e.tag == tag && e.text == text)
                return true;
        return false;
    }
    std::string dump() const {
        std::string s;
        for (const auto &e : entries())
            s += e.tag + " " + e.text + "\n";
        return s;
    }

private:
    zvtest::LogCapture mCapture{
        "zv_devcom_log", "devcom_log.txt", {WRN, CRT, TRC, DCM, ICM, INF, DBG}};
    uintmax_t mOffset = 0;
};

DevSimConfig simDevice(const std::string &serial) {
    DevSimConfig c;
    c.serialNumber = serial;
    return c;
}

// Waits until the driver holds n bytes from the device.
bool waitQueued(FT_HANDLE h, DWORD n) {
    return zvtest::waitFor([&] {
        DWORD q = 0;
        return FT_GetQueueStatus(h, &q) == FT_OK && q >= n;
    });
}

class DevFtdiUsbComTest : public ::testing::Test {
protected:
    ScopedBus mBus;
    DevComLog mLog;
};

// How often the transport called the driver function that the journal's
// entries start with, since the call log was last cleared.
long driverCalls(const std::string &function) {
    std::vector<std::string> calls = zvplat::ftdiCallLog();
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string &c) { return c.rfind(function, 0) == 0; });
}

// How often the transport asked the driver for its receive queue.
long queueStatusCalls() {
    return driverCalls("FT_GetQueueStatus");
}

}  // namespace

TEST_F(DevFtdiUsbComTest, InitComSetsTheLineAsTheDeviceNeedsIt) {
    struct Case {
        zvsim::Protocol protocol;
        int baud, readMs, writeMs;
    };
    for (const Case &c : {Case{zvsim::Protocol::Byte, 38400, 50, 0},
                          Case{zvsim::Protocol::Ascii, 9600, 1500, 1500}}) {
        SCOPED_TRACE(c.baud);
        DevSimConfig cfg = simDevice("ZVI1");
        cfg.protocol = c.protocol;
        DevSim dev(cfg);
        mLog.mark();
        DevFtdiUsbCom com(3, "ZVI1", 0);
        com.open();
        ASSERT_NE(com.mHandle, nullptr);
        com.initCom(c.baud, c.readMs, c.writeMs);
        EXPECT_EQ(com.mReadTimeout, c.readMs);
        EXPECT_EQ(com.mWriteTimeout, c.writeMs);
        // The device hears the line settings before the first frame: once the
        // frame is there, so are they.
        std::string query =
            c.protocol == zvsim::Protocol::Byte ? std::string("\x8f\x7f\x8d") : std::string("mQ\r");
        EXPECT_EQ(com.write(query), 3);
        ASSERT_TRUE(dev.waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
        zvsim::HostLine line = dev.hostLine();
        EXPECT_EQ(line.resets, 1);
        EXPECT_EQ(line.baudRate, uint32_t(c.baud));
        EXPECT_EQ(line.wordLength, 8);
        EXPECT_EQ(line.stopBits, 0);
        EXPECT_EQ(line.parity, 0);
        EXPECT_EQ(line.flowControl, 0);
        EXPECT_EQ(line.xon, 0x78);
        EXPECT_EQ(line.xoff, 0x78);
        EXPECT_EQ(line.rts, 1);
        EXPECT_EQ(line.usbIn, 64u);
        EXPECT_EQ(line.usbOut, 64u);
        EXPECT_EQ(line.readTimeout, uint32_t(c.readMs));
        EXPECT_EQ(line.writeTimeout, uint32_t(c.writeMs));
        // The device understood the line: it answers. Its answer is waited
        // for here; the read's own time-out is the line's, 50 ms for one.
        ASSERT_TRUE(waitQueued(com.mHandle, 1));
        Bytes buf(4);
        bool isRxQueueOk = false;
        EXPECT_GT(com.read(buf.data(), isRxQueueOk, 3, DCM), 0);
        EXPECT_TRUE(mLog.has("CRT", "Opening device[3] 'ZVI1' ..."));
        EXPECT_TRUE(mLog.has("CRT", "Initializing FTDI communication with baudrate " +
                                        std::to_string(c.baud) + ", readTimeout " +
                                        std::to_string(c.readMs) + ", writeTimeout " +
                                        std::to_string(c.writeMs)));
        EXPECT_TRUE(mLog.has("CRT", "Communication parameter initialized.")) << mLog.dump();
        com.close();
        EXPECT_EQ(com.mHandle, nullptr);
        EXPECT_TRUE(mLog.has("INF", "Closing device[3] 'ZVI1' ..."));
    }
}

TEST_F(DevFtdiUsbComTest, FailingLineSettingsAreLoggedOnlyButUsbParametersAreFatal) {
    DevSim dev(simDevice("ZVI2"));
    struct Case {
        const char *function;
        bool isFatal;
    };
    for (const Case &c :
         {Case{"FT_ResetDevice", false}, Case{"FT_SetBaudRate", false},
          Case{"FT_SetDataCharacteristics", false}, Case{"FT_SetFlowControl", false},
          Case{"FT_SetRts", false}, Case{"FT_SetUSBParameters", true}}) {
        SCOPED_TRACE(c.function);
        DevFtdiUsbCom com(0, "ZVI2", 0);
        com.open();
        zvplat::setFtdiFailure(c.function, FT_IO_ERROR);
        mLog.mark();
        if (c.isFatal)
            EXPECT_THROW(com.initCom(38400, 50, 0), ComError);
        else
            EXPECT_NO_THROW(com.initCom(38400, 50, 0));
        zvplat::clearFtdiFailures();
        // The time-outs are set in both cases.
        EXPECT_EQ(com.mReadTimeout, 50);
        EXPECT_EQ(com.mWriteTimeout, 0);
        EXPECT_TRUE(mLog.has("ERR", std::string(c.function) + "() failed!")) << mLog.dump();
        EXPECT_EQ(mLog.has("ERR", "Error initializing device!"), c.isFatal);
        EXPECT_EQ(mLog.has("CRT", "Communication parameter initialized."), !c.isFatal);
        com.close();
    }
}

TEST_F(DevFtdiUsbComTest, FailingTimeoutsThrowFtdiErrorAndKeepTheStoredValues) {
    DevSim dev(simDevice("ZVI3"));
    DevFtdiUsbCom com(0, "ZVI3", 0);
    com.open();
    zvplat::setFtdiFailure("FT_SetTimeouts", FT_IO_ERROR);
    EXPECT_THROW(com.initCom(38400, 50, 0), FtdiError);
    EXPECT_THROW(com.setReadTimeout(10), FtdiError);
    EXPECT_THROW(com.setWriteTimeout(10), FtdiError);
    EXPECT_THROW(com.setTimeouts(10, 10), FtdiError);
    EXPECT_EQ(com.mReadTimeout, 300);
    EXPECT_EQ(com.mWriteTimeout, 300);
    EXPECT_TRUE(mLog.has("ERR", "Error calling FT_SetTimeouts()!"));
    zvplat::clearFtdiFailures();
    com.setReadTimeout(20);
    com.setWriteTimeout(30);
    EXPECT_EQ(com.mReadTimeout, 20);
    EXPECT_EQ(com.mWriteTimeout, 30);
    com.close();
}

TEST_F(DevFtdiUsbComTest, ReadGivesBytesWithTheirLogAndATimeOutGivesNothing) {
    DevSim dev(simDevice("ZVR1"));
    DevFtdiUsbCom com(0, "ZVR1", 0);
    com.open();
    com.initCom(38400, 50, 0);
    uint8_t buf[16] = {};
    bool isRxQueueOk = false;
    mLog.mark();
    EXPECT_EQ(com.read(buf, isRxQueueOk, 3, DCM), 0);
    EXPECT_EQ(com.readByte(isRxQueueOk), -1);
    EXPECT_TRUE(isRxQueueOk);
    EXPECT_TRUE(mLog.entries().empty()) << mLog.dump();

    ASSERT_TRUE(dev.sendMotion({0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(dev.sendWheel(1));
    ASSERT_TRUE(waitQueued(com.mHandle, 18));
    // A lone motion id is a debug entry; two bytes starting with it are not.
    EXPECT_EQ(com.readByte(isRxQueueOk), 0x85);
    EXPECT_FALSE(isRxQueueOk);  // 17 bytes still queued, limit 0
    EXPECT_EQ(com.read(buf, isRxQueueOk, 14, DCM), 14);
    EXPECT_EQ(com.read(buf, isRxQueueOk, 2, TRC), 2);
    EXPECT_EQ(com.read(buf, isRxQueueOk, 5, DCM), 1);  // only the end byte is left
    EXPECT_TRUE(isRxQueueOk);
    auto e = mLog.entries();
    ASSERT_EQ(e.size(), 4u) << mLog.dump();
    EXPECT_EQ(e[0].tag, "DBG");
    EXPECT_EQ(e[0].text, "0x85 ");
    EXPECT_EQ(e[1].tag, "DCM");
    EXPECT_EQ(e[1].text, "0x7f 0x00 0x00 0x00 0x01 0x00 0x02 0x00 0x03 0x00 0x04 0x00 0x05 0x8d ");
    EXPECT_EQ(e[2].tag, "TRC");
    EXPECT_EQ(e[2].text, "0x83 0x7f ");
    EXPECT_EQ(e[3].text, "0x8d ");
    // Two bytes that start with the motion id keep the level asked for.
    mLog.mark();
    ASSERT_TRUE(dev.sendRaw({0x85, 0x7F}));
    ASSERT_TRUE(waitQueued(com.mHandle, 2));
    EXPECT_EQ(com.read(buf, isRxQueueOk, 2, DCM), 2);
    e = mLog.entries();
    ASSERT_EQ(e.size(), 1u) << mLog.dump();
    EXPECT_EQ(e[0].tag, "DCM");
    EXPECT_EQ(e[0].text, "0x85 0x7f ");
    com.close();
}

TEST_F(DevFtdiUsbComTest, ReceiveQueueLimitAndAFailedQueueQuery) {
    DevSim dev(simDevice("ZVR2"));
    DevFtdiUsbCom com(0, "ZVR2", 5);
    com.open();
    com.initCom(38400, 50, 0);
    ASSERT_TRUE(dev.sendRaw({1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(waitQueued(com.mHandle, 7));
    bool isRxQueueOk = false;
    EXPECT_EQ(com.readByte(isRxQueueOk), 1);
    EXPECT_FALSE(isRxQueueOk);  // 6 left, limit 5
    EXPECT_EQ(com.readByte(isRxQueueOk), 2);
    EXPECT_TRUE(isRxQueueOk);  // 5 left
    // The bytes the transport took ahead count whatever the driver says;
    // once none are left, a failing queue query counts as an empty queue,
    // even with no room at all.
    com.mMaxBytesInRxQueue = 0;
    zvplat::setFtdiFailure("FT_GetQueueStatus", FT_IO_ERROR);
    uint8_t buf[4] = {};
    EXPECT_EQ(com.read(buf, isRxQueueOk, 4, DCM), 4);
    EXPECT_EQ(buf[3], 6);
    EXPECT_FALSE(isRxQueueOk);  // 7 is left
    isRxQueueOk = false;
    EXPECT_EQ(com.readByte(isRxQueueOk), 7);
    EXPECT_TRUE(isRxQueueOk);
    zvplat::clearFtdiFailures();
    ASSERT_TRUE(dev.sendRaw({8, 9, 10, 11}));
    ASSERT_TRUE(waitQueued(com.mHandle, 4));
    EXPECT_EQ(com.readByte(isRxQueueOk), 8);
    EXPECT_FALSE(isRxQueueOk);  // 3 left
    EXPECT_EQ(com.purgeRx(), 0);
    EXPECT_EQ(com.readByte(isRxQueueOk), -1);
    com.close();
}

namespace {

// A motion frame whose third sensor word tells which one it is.
Bytes motionFrame(int k) {
    return {0x85, 0x7F, 0, uint8_t(k), 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0x8D};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes part(const Bytes &b, size_t from, size_t to) {
    return Bytes(b.begin() + long(from), b.begin() + long(std::min(to, b.size())));
}

// One step of the reading thread, or of the device.
struct ReadStep {
    enum Kind { Arrive, Wait, Read, Frames, Purge, Quiet } kind;
    Bytes bytes;  // Arrive: sent; Read: what the read gives (one byte: readByte)
    int ok = -1;  // Read: isRxQueueOk after it (-1: not looked at)
    int count = 0, first = 0;  // Frames: whole frames read as the reading thread does
};

ReadStep arrive(Bytes b) {
    return {ReadStep::Arrive, std::move(b)};
}
ReadStep wait() {
    return {ReadStep::Wait, {}};
}
ReadStep reads(Bytes b, int ok = -1) {
    return {ReadStep::Read, std::move(b), ok};
}
ReadStep frames(int count, int first) {
    return {ReadStep::Frames, {}, -1, count, first};
}
ReadStep purge() {
    return {ReadStep::Purge, {}};
}
ReadStep quiet() {
    return {ReadStep::Quiet, {}};
}

}  // namespace

// The reading thread's reads as the device sends them: frames whole, two or
// twenty in one arrival, split across arrivals, dropped by a purge, and the
// backlog limit. The transport takes in one driver read what the last queue
// count told was waiting and hands out the reads that follow from it; the
// driver's journal counts the reads and queue counts the frames cost.
TEST_F(DevFtdiUsbComTest, ReadsAheadWhatTheQueueCountToldAndHandsItOutByteForByte) {
    const Bytes f0 = motionFrame(0), f1 = motionFrame(1), f2 = motionFrame(2);
    Bytes twenty;
    for (int k = 0; k < 20; ++k)
        twenty = concat({twenty, motionFrame(k)});
    struct Case {
        const char *name;
        int maxBytesInRxQueue;
        std::vector<ReadStep> steps;
        long driverReads, queueCounts;
    };
    const Case cases[] = {
        {"one frame",
         15,
         {arrive(f0), wait(), reads({0x85}, true), reads(part(f0, 1, 15), true), quiet()},
         1,
         2},
        {"two frames in one arrival",
         15,
         {arrive(concat({f0, f1})), wait(), reads({0x85}, false), reads(part(f0, 1, 15), true),
          wait(), reads({0x85}, true), reads(part(f1, 1, 15), true), quiet()},
         1,
         2},
        {"a frame split across two arrivals",
         0,
         {arrive(part(f0, 0, 5)), wait(), reads({0x85}, false), arrive(part(f0, 5, 15)),
          reads(part(f0, 1, 15), true), quiet()},
         2,
         2},
        {"a frame and a half, then the rest",
         0,
         {arrive(concat({f0, part(f1, 0, 8)})), wait(), reads({0x85}), reads(part(f0, 1, 15), false),
          wait(), reads({0x85}, false), arrive(part(f1, 8, 15)), reads(part(f1, 1, 15), true),
          quiet()},
         2,
         2},
        {"a purge drops the bytes taken ahead",
         15,
         {arrive(concat({f0, f1})), wait(), reads({0x85}), purge(), quiet(), arrive(f2), wait(),
          reads({0x85}, true), reads(part(f2, 1, 15), true), quiet()},
         2,
         4},
        // More than the transport takes ahead at once: the driver's count
        // of the rest counts too.
        {"twenty frames in one arrival beyond the backlog limit",
         280,
         {arrive(twenty), wait(), reads({0x85}, false), reads(part(twenty, 1, 15), false),
          frames(19, 1), quiet()},
         2,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DevSim dev(simDevice("ZVA1"));
        DevFtdiUsbCom com(0, "ZVA1", c.maxBytesInRxQueue);
        com.open();
        com.initCom(38400, 50, 0);
        EXPECT_FALSE(com.waitForData(2));
        long driverReads = 0, queueCounts = 0;
        auto countCalls = [&] {
            driverReads += driverCalls("FT_Read(");
            queueCounts += driverCalls("FT_GetQueueStatus");
            zvplat::clearFtdiCallLog();
        };
        zvplat::clearFtdiCallLog();
        auto readAs = [&](const Bytes &want, int ok) {
            bool isRxQueueOk = ok != 1;
            Bytes got(want.size());
            if (want.size() == 1) {
                const int b = com.readByte(isRxQueueOk);
                got[0] = uint8_t(b);
                EXPECT_GE(b, 0);
            } else {
                EXPECT_EQ(com.read(got.data(), isRxQueueOk, int(got.size()), DCM),
                          int(got.size()));
            }
            EXPECT_EQ(got, want);
            if (ok >= 0) {
                EXPECT_EQ(isRxQueueOk, ok == 1) << got.size() << " bytes read";
            }
        };
        for (const ReadStep &step : c.steps) {
            switch (step.kind) {
                case ReadStep::Arrive:
                    // The test's own look at the queue is not the transport's.
                    countCalls();
                    ASSERT_TRUE(dev.sendRaw(step.bytes));
                    ASSERT_TRUE(waitQueued(com.mHandle, DWORD(step.bytes.size())));
                    zvplat::clearFtdiCallLog();
                    break;
                case ReadStep::Wait:
                    EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
                    break;
                case ReadStep::Read:
                    readAs(step.bytes, step.ok);
                    break;
                case ReadStep::Frames:
                    for (int k = step.first; k < step.first + step.count; ++k) {
                        SCOPED_TRACE(k);
                        EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
                        readAs({0x85}, -1);
                        readAs(part(motionFrame(k), 1, 15), -1);
                    }
                    break;
                case ReadStep::Purge:
                    EXPECT_EQ(com.purgeRx(), 0);
                    break;
                case ReadStep::Quiet:
                    EXPECT_FALSE(com.waitForData(2));
                    break;
            }
        }
        countCalls();
        EXPECT_EQ(driverReads, c.driverReads);
        EXPECT_EQ(queueCounts, c.queueCounts);
        com.close();
    }
}

// The reading thread's idle wait: while nothing arrives it asks the driver
// once, then waits on the driver's event alone; bytes that arrive and a
// device that goes away are still seen by the next wait.
TEST_F(DevFtdiUsbComTest, QuietWaitsAskTheDriverOnceAndStillSeeArrivalAndLoss) {
    DevSim dev(simDevice("ZVW1"));
    DevFtdiUsbCom com(0, "ZVW1", 0);
    com.open();
    com.initCom(38400, 50, 0);
    zvplat::clearFtdiCallLog();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(com.waitForData(2));
    EXPECT_EQ(queueStatusCalls(), 1);

    ASSERT_TRUE(dev.sendMotion({0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
    ASSERT_TRUE(waitQueued(com.mHandle, 15));
    EXPECT_EQ(com.purgeRx(), 0);

    // Quiet again, then the device goes: the wait reports it for the read.
    EXPECT_FALSE(com.waitForData(2));
    EXPECT_FALSE(com.waitForData(2));
    dev.unplug();
    EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
    uint8_t buf[4];
    bool isRxQueueOk = false;
    EXPECT_THROW(com.read(buf, isRxQueueOk, 3, DCM), DscnctError);
    com.close();
}

// The same transport over a kernel serial port (a pseudo-terminal in a fake
// sysfs tree), where the reading thread's wait waits on the port itself: it
// asks the driver once while nothing arrives, a frame read in its two parts
// comes whole with the queue empty after it, and the device's loss ends a
// wait and makes the read throw.
TEST(DevFtdiUsbComTtyTest, TheReadingThreadsWaitOnAKernelPortSeesArrivalAndLoss) {
    zvtest::UsbSerialTree tree("zv_devcom_tty");
    tree.addPort(0, {"ZVK1"});
    DevSimConfig cfg = simDevice("ZVK1");
    cfg.lineSpeed = 0;
    cfg.ptyLink = tree.nodePath(0);
    DevSim dev(cfg);
    DevFtdiUsbCom com(0, "ZVK1", 0);
    com.open();
    com.initCom(38400, 50, 0);
    ASSERT_TRUE(dev.waitOpen(10000));
    zvplat::clearFtdiCallLog();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(com.waitForData(2));
    EXPECT_EQ(queueStatusCalls(), 1);

    ASSERT_TRUE(dev.sendMotion({0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
    bool isRxQueueOk = false;
    EXPECT_EQ(com.readByte(isRxQueueOk), 0x85);
    EXPECT_FALSE(isRxQueueOk);  // 14 bytes left, limit 0
    uint8_t rest[14] = {};
    EXPECT_EQ(com.read(rest, isRxQueueOk, 14, DCM), 14);
    EXPECT_TRUE(isRxQueueOk);
    EXPECT_EQ(rest[13], 0x8D);

    EXPECT_FALSE(com.waitForData(2));
    dev.unplug();
    EXPECT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_THROW(com.read(rest, isRxQueueOk, 3, DCM), DscnctError);
    com.close();
}

// Motion on a kernel port as the reading thread takes it, frame after frame
// (the wait, the id byte, the 14 bytes after it with the queue count after
// each, the wait that follows): one read of the port for what came at once,
// the one that takes it in; the wait before a frame already taken in does
// not wait, and no read finds the port empty.
TEST(DevFtdiUsbComTtyTest, FramesThatCameAtOnceTakeTheReadingThreadOneReadOfThePort) {
    zvtest::UsbSerialTree tree("zv_devcom_tty_reads");
    tree.addPort(0, {"ZVK2"});
    DevSimConfig cfg = simDevice("ZVK2");
    cfg.lineSpeed = 0;
    cfg.ptyLink = tree.nodePath(0);
    DevSim dev(cfg);
    DevFtdiUsbCom com(0, "ZVK2", 0);
    com.open();
    com.initCom(38400, 50, 0);
    ASSERT_TRUE(dev.waitOpen(10000));
    EXPECT_FALSE(com.waitForData(2));
    if (zvtest::threadReadCalls() < 0)
        GTEST_SKIP() << "the kernel keeps no I/O account here";
    int sent = 0;
    for (int together : {1, 1, 2, 3, 1}) {
        SCOPED_TRACE(together);
        std::vector<uint8_t> bytes;
        for (int k = 0; k < together; ++k) {
            const uint8_t frame[15] = {0x85, 0x7F, 0, uint8_t(sent + k), 0, 1, 0, 2,
                                       0,    3,    0, 4,                0, 5, 0x8D};
            bytes.insert(bytes.end(), frame, frame + 15);
        }
        ASSERT_TRUE(dev.sendRaw(bytes));
        const long before = zvtest::threadReadCalls();
        for (int k = 0; k < together; ++k) {
            ASSERT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
            bool isRxQueueOk = false;
            EXPECT_EQ(com.readByte(isRxQueueOk), 0x85);
            uint8_t rest[14] = {};
            EXPECT_EQ(com.read(rest, isRxQueueOk, 14, DCM), 14);
            EXPECT_EQ(rest[2], uint8_t(sent++));
        }
        EXPECT_FALSE(com.waitForData(2));
        EXPECT_EQ(zvtest::threadReadCalls() - before, 1);
    }
    // Bytes a read left behind and a purge then dropped are not waited for.
    ASSERT_TRUE(dev.sendMotion({0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(com.waitForData(zvtest::ARRIVAL_LIMIT_MS));
    bool isRxQueueOk = false;
    EXPECT_EQ(com.readByte(isRxQueueOk), 0x85);
    EXPECT_EQ(com.purgeRx(), 0);
    EXPECT_FALSE(com.waitForData(2));
    com.close();
}

TEST_F(DevFtdiUsbComTest, UnplugMakesReadsThrowDscnctErrorAndWritesComError) {
    DevSim dev(simDevice("ZVU2"));
    DevFtdiUsbCom com(2, "ZVU2", 0);
    com.open();
    com.initCom(38400, 50, 0);
    dev.unplug();
    uint8_t buf[4];
    bool isRxQueueOk = false;
    mLog.mark();
    EXPECT_THROW(com.read(buf, isRxQueueOk, 3, DCM), DscnctError);
    EXPECT_THROW(com.readByte(isRxQueueOk), DscnctError);
    EXPECT_THROW(com.write("\x8f\x7f\x8d"), ComError);
    EXPECT_TRUE(mLog.has("WRN", "Error reading data: rc = 4!")) << mLog.dump();
    // An unplug is no fault of the daemon's: no ERR line for it.
    EXPECT_FALSE(mLog.has("ERR", "Error reading data: rc = 4!"));
    EXPECT_TRUE(mLog.has("ERR", "Error writing data!"));
    com.close();
}

TEST_F(DevFtdiUsbComTest, WriteSendsTheWholeFrameOrFails) {
    DevSim dev(simDevice("ZVW1"));
    DevFtdiUsbCom com(0, "ZVW1", 0);
    com.open();
    com.initCom(38400, 50, 0);
    mLog.mark();
    EXPECT_EQ(com.write(std::string("\x8e\x7f\x05\x8d", 4)), 4);
    EXPECT_TRUE(mLog.has("DCM", "0x8e 0x7f 0x05 0x8d "));
    // The device takes two bytes of a write: the rest goes out after them.
    dev.shortWriteNext(2);
    EXPECT_EQ(com.write(std::string("\x8e\x7f\x06\x8d", 4)), 4);
    // The device takes nothing: a failure, not a silent loss.
    dev.shortWriteNext(0);
    EXPECT_THROW(com.write(std::string("\x8e\x7f\x07\x8d", 4)), ComError);
    ASSERT_TRUE(dev.waitForFrames(2, 10000));
    auto frames = dev.received();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].hex(), "8e 7f 05 8d");
    EXPECT_EQ(frames[1].hex(), "8e 7f 06 8d");
    EXPECT_TRUE(mLog.has("ERR", "Error writing data!"));
    com.close();
}

TEST_F(DevFtdiUsbComTest, EepromGivesTheChipsSerialNumber) {
    DevSimConfig cfg = simDevice("ZVE7");
    cfg.node.eeSerialNumber = "ZVE7-CHIP";
    DevSim dev(cfg);
    DevFtdiUsbCom com(0, "ZVE7", 0);
    com.open();
    mLog.mark();
    std::string serNo = "old";
    com.retrSerialNumber(serNo);
    EXPECT_EQ(serNo, "ZVE7-CHIP");
    const char *lines[] = {
        "       Version: 2",         "      VendorId: 1027", "     ProductId: 24577",
        "  Manufacturer: Zelvane",   "ManufacturerId: ZV",   "   Description: Zelvapad",
        "  SerialNumber: ZVE7-CHIP", "      MaxPower: 90",   "   SelfPowered: 0",
        "  RemoteWakeup: 1",         "       RIsD2XX: 1",    " SerNumEnableR: 1"};
    auto e = mLog.entries();
    ASSERT_EQ(e.size(), 12u) << mLog.dump();
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(e[i].text, lines[i]);
    zvplat::setFtdiFailure("FT_EE_Read", FT_IO_ERROR);
    serNo = "kept";
    com.readEeprom(serNo);
    EXPECT_EQ(serNo, "kept");
    EXPECT_TRUE(mLog.has("ERR", "FT_EE_Read() failed!"));
    zvplat::clearFtdiFailures();
    com.close();
}

TEST_F(DevFtdiUsbComTest, VersionsOpenFailuresAndText) {
    zvplat::setFtdiVersions(0x00021228, 0x00030216);
    // A converter of another product comes first in the node list: the
    // driver version is asked on the device's own handle, never on its port.
    DevSimConfig foreign = simDevice("OTHER1");
    foreign.description = "USB Serial Converter";
    DevSim other(foreign);
    DevSim dev(simDevice("ZVV1"));
    zvplat::clearFtdiCallLog();
    mLog.mark();
    DevFtdiUsbCom com(4, "ZVV1", 0);
    EXPECT_EQ(com.mLibraryVersion, 0x00030216u);
    EXPECT_TRUE(mLog.has("CRT", "library version: 197142"));
    EXPECT_TRUE(mLog.has("CRT", "DevFtdiUsbCom of device[4] constructed."));
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 0);  // nothing opened to construct it
    com.open();
    EXPECT_EQ(com.mDriverVersion, 0x00021228u);
    EXPECT_TRUE(mLog.has("CRT", " driver version: 135720")) << mLog.dump();
    EXPECT_EQ(DevFtdiUsbCom::retrDriverVersion(com.mHandle), 0x00021228u);
    for (const std::string &call : zvplat::ftdiCallLog())
        EXPECT_EQ(call.find("FT_Open("), std::string::npos) << call;
    for (const zvplat::FtdiHostEvent &ev : other.lineEvents())
        EXPECT_NE(ev.kind, zvplat::FtdiHostEvent::Connected);
    EXPECT_EQ(
        com.toString(""),
        "        mDevIdx: 4\n     mDevSerNum: ZVV1\n   mReadTimeout: 300\n  mWriteTimeout: 300\n"
        " mDriverVersion: 135720\nmLibraryVersion: 197142\n        mHandle: " +
            Util::toString(static_cast<const void *>(com.mHandle)));
    zvplat::setFtdiFailure("FT_Close", FT_IO_ERROR);
    EXPECT_THROW(com.close(), ComError);
    EXPECT_NE(com.mHandle, nullptr);
    zvplat::clearFtdiFailures();
    com.close();
    EXPECT_EQ(com.mHandle, nullptr);

    // A failing version query fails the open and leaves nothing open.
    zvplat::setFtdiFailure("FT_GetDriverVersion", FT_IO_ERROR);
    EXPECT_THROW(com.open(), ComError);
    EXPECT_EQ(com.mHandle, nullptr);
    EXPECT_THROW(DevFtdiUsbCom::retrDriverVersion(nullptr), ComError);
    zvplat::clearFtdiFailures();
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 0);
    zvplat::setFtdiFailure("FT_GetLibraryVersion", FT_IO_ERROR);
    EXPECT_THROW(DevFtdiUsbCom(5, "ZVV1", 0), ComError);
    zvplat::clearFtdiFailures();

    DevFtdiUsbCom missing(6, "NOSUCH", 0);
    mLog.mark();
    EXPECT_THROW(missing.open(), ComError);
    EXPECT_TRUE(mLog.has("ERR", "Error opening device! rc: 2.")) << mLog.dump();
    EXPECT_EQ(missing.mHandle, nullptr);
}

TEST_F(DevFtdiUsbComTest, BaudRateMessageSwitchesTheLineOtherTypesAreRefused) {
    DevSim dev(simDevice("ZVN1"));
    DevFtdiUsbCom com(0, "ZVN1", 0);
    com.open();
    com.initCom(38400, 50, 0);
    mLog.mark();
    com.handleNoProtMsg(MsgSetBaudRate(-1, NO_TRN_IDX, 0, 9600));
    com.handleNoProtMsg(MsgGetSens(0));
    EXPECT_TRUE(mLog.has("INF", "Setting baud rate to 9600 bits per second ...")) << mLog.dump();
    EXPECT_TRUE(mLog.has("ERR", "Unsupported message type GET_SENS!")) << mLog.dump();
    com.write("\x8f\x7f\x8d");
    ASSERT_TRUE(dev.waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(dev.hostLine().baudRate, 9600u);
    com.close();
}

TEST(DevComTest, BaseAndInertTransports) {
    ScopedBus bus;
    zvplat::clearFtdiCallLog();
    DevSerCom ser(7, "dummy", 0);
    bool isRxQueueOk = false;
    uint8_t buf[4] = {9, 9, 9, 9};
    ser.initCom(38400, 50, 0);
    ser.open();
    EXPECT_EQ(ser.readByte(isRxQueueOk), 88);
    EXPECT_EQ(ser.readByte(isRxQueueOk), 88);
    EXPECT_EQ(ser.read(buf, isRxQueueOk, 4, DCM), 0);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(ser.write("abc"), 0);
    EXPECT_EQ(ser.purgeRx(), 0);
    std::string serNo = "unchanged";
    ser.readEeprom(serNo);
    ser.retrSerialNumber(serNo);
    EXPECT_EQ(serNo, "unchanged");
    ser.setReadTimeout(10);
    EXPECT_EQ(ser.mReadTimeout, 300);
    ser.close();
    EXPECT_TRUE(zvplat::ftdiCallLog().empty());
    EXPECT_EQ(
        ser.toString("> "),
        ">       mDevIdx: 7\n>    mDevSerNum: dummy\n>  mReadTimeout: 300\n> mWriteTimeout: 300");
    DevCom base(1, "x", 0);
    EXPECT_EQ(base.readByte(isRxQueueOk), 0);
    EXPECT_EQ(base.write("x"), 0);
    EXPECT_EQ(std::string(base.mReadWriteMutex.mName).rfind("DevComReadWrite_1_", 0), 0u);
}

TEST(DevFtdiUsbComNodes, CountAndSerialNumbersOfTheNodeList) {
    ScopedBus bus;
    DevSim a(simDevice("ZVL1"));
    DevSimConfig other = simDevice("OTH1");
    other.description = "Another converter";
    DevSim b(other);
    DevSim c(simDevice("ZVL2"));
    DevFtdiUsbCom::mAreAllFtdis = false;
    struct Case {
        std::vector<std::string> special;
        std::string exclusive;
        bool allFtdis;
        int count;
        std::vector<std::string> serials;
    };
    const std::vector<Case> cases = {
        {{}, "", false, 2, {"ZVL1", "OTH1", "ZVL2"}},
        {{"OTH1"}, "", false, 3, {"ZVL1", "OTH1", "ZVL2"}},
        {{}, "", true, 3, {"ZVL1", "OTH1", "ZVL2"}},
        {{}, "ZVL2", false, 1, {"ZVL2"}},
        {{}, "OTH1", false, 0, {"OTH1"}},
        {{}, "NONE", true, 0, {}},
    };
    for (const auto &k : cases) {
        DevFtdiUsbCom::mAreAllFtdis = k.allFtdis;
        EXPECT_EQ(DevFtdiUsbCom::getConnectedDevNum(k.special, k.exclusive), k.count);
        std::vector<std::string> serials;
        DevFtdiUsbCom::getConnectedSerialNoList(serials, k.exclusive);
        EXPECT_EQ(serials, k.serials);
    }
    DevFtdiUsbCom::mAreAllFtdis = false;
    zvplat::setFtdiFailure("FT_CreateDeviceInfoList", FT_IO_ERROR);
    EXPECT_THROW(DevFtdiUsbCom::getConnectedDevNum({}, ""), ComError);
    std::vector<std::string> serials;
    EXPECT_THROW(DevFtdiUsbCom::getConnectedSerialNoList(serials, ""), ComError);
}

// More nodes than the daemon's device table holds: the whole list is read into
// a buffer of the reported size, the devices of this system are counted
// wherever they stand (at most as many as the table holds), and the
// serial-number list names every node.
TEST(DevFtdiUsbComNodes, MoreNodesThanTheTableHoldsAreReadWhole) {
    ScopedBus bus;
    DevFtdiUsbCom::mAreAllFtdis = false;
    struct Case {
        const char *name;
        int foreign;  // other products' converters, listed first
        int ours;
        int count;
    };
    const Case cases[] = {
        {"ours behind sixteen others", 16, 1, 1},
        {"ours only, two too many", 0, DevFtdiUsbCom::kMaxNodes + 2, DevFtdiUsbCom::kMaxNodes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<DevSim>> sims;
        std::vector<std::string> expected;
        for (int i = 0; i < c.foreign + c.ours; ++i) {
            DevSimConfig cfg = simDevice((i < c.foreign ? "OTH" : "ZVM") + std::to_string(i));
            if (i < c.foreign)
                cfg.description = "USB Serial Converter";
            sims.push_back(std::make_unique<DevSim>(cfg));
            expected.push_back(cfg.serialNumber);
        }
        EXPECT_EQ(DevFtdiUsbCom::getConnectedDevNum({}, ""), c.count);
        std::vector<std::string> serials;
        DevFtdiUsbCom::getConnectedSerialNoList(serials, "");
        std::sort(serials.begin(), serials.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(serials, expected);
    }
}
