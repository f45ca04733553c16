// The real zv_daemon with real zv_devsim processes on the bus of a private
// profile: a plugged device is created and published, the tray icon shows
// the device image, a client receives the cap's motion; the simulator ended,
// the slot empties and the icon switches back. A device that sends garbage
// is removed and created again. A client that stores sensitivities and a null
// radius at the int32 limits gets saturated motion and the daemon serves on.
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "dev_sim.h"
#include "loopback.h"
#include "message_classes.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "usb_serial_tree.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"

namespace {

constexpr int DTA_STD_DATA_TYPE = 45;
constexpr int SENSOR_CENTRE = 8192;
// A push of two sensors that gives values well beyond the default null zone.
constexpr int PUSH = 1000;
constexpr int GET_LEDS_TYPE = 108;
constexpr int DTA_LEDS_TYPE = 109;
constexpr const char *DEVICE_ICON = "zv_daemon.1.ico 16x16";
constexpr const char *NO_DEVICE_ICON = "zv_daemon.2.ico 16x16";

class ProgramDevicesTest : public ::testing::Test {
protected:
    ProgramDevicesTest() { zvplat::resetDesktop(); }
    ~ProgramDevicesTest() override {
        mSims.clear();
        mDaemon.reset();
        zvplat::resetDesktop();
    }

    void startService() {
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
    }

    // A simulated device as a program of its own, running the script lines;
    // on the bus, or on a pseudo-terminal linked at ptyLink.
    zvtest::ProgramProcess &startSim(const std::string &serNo,
                                     const std::vector<std::string> &script,
                                     const std::string &ptyLink = "") {
        std::string path = mOut.path() + "/" + serNo + ".script";
        std::ofstream out(path);
        for (const std::string &line : script)
            out << line << '\n';
        out.close();
        std::vector<std::string> args{"--serial", serNo, "--line-speed", "0", "--script", path};
        if (!ptyLink.empty()) {
            args.push_back("--pty");
            args.push_back(ptyLink);
        }
        mSims.push_back(std::make_unique<zvtest::ProgramProcess>(ZV_DEVSIM_EXE, args, mOut.path()));
        return *mSims.back();
    }

    std::string daemonIcon() {
        for (const zvplat::TrayIconState &icon : zvplat::trayIcons())
            if (icon.pid == mDaemon->mPid)
                return icon.icon;
        return "";
    }

    bool waitForIcon(const std::string &image) {
        return zvtest::waitFor([&] { return daemonIcon() == image; }, std::chrono::seconds(20));
    }

    // Whether the client gets a sample of device 0 with the cap off its rest
    // within 200 messages.
    static bool receivesMotion(zvtest::WireClient &client) {
        for (int i = 0; i < 200; ++i) {
            std::optional<zvtest::SeenMsg> msg = client.next(200);
            if (msg && msg->mType == DTA_STD_DATA_TYPE && msg->mDevIdx == 0 &&
                msg->body() != std::vector<char>(msg->body().size(), 0))
                return true;
        }
        return false;
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_program_devices"};
    zvtest::TempDir mOut{"zv_program_devices_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> mSims;
};

TEST_F(ProgramDevicesTest, APluggedDeviceIsServedAndTheIconFollowsItsPresence) {
    startService();
    EXPECT_EQ(daemonIcon(), NO_DEVICE_ICON);

    // The cap at rest, then pushed and let go by turns.
    std::vector<std::string> script{"wait-open 30000", "motion 8192 8192 8192 8192 8192 8192",
                                    "sleep 500"};
    for (int i = 0; i < 1000; ++i) {
        script.push_back(i % 2 ? "motion 8192 8192 8192 8192 8192 8192"
                               : "motion 12000 8192 8192 8192 8192 8192");
        script.push_back("sleep 20");
    }
    zvtest::ProgramProcess &sim = startSim("ZV800001", script);

    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    EXPECT_TRUE(waitForIcon(DEVICE_ICON)) << daemonIcon();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    EXPECT_TRUE(receivesMotion(client));

    // Ended, the simulator leaves the bus.
    ::kill(sim.mPid, SIGTERM);
    EXPECT_EQ(sim.waitForExit(), 0) << sim.stderrText();
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 0, mPublishedDevNum: 0")) << mProfile.logText();
    EXPECT_TRUE(waitForIcon(NO_DEVICE_ICON)) << daemonIcon();
    EXPECT_TRUE(mDaemon->isRunning());
}

// No bus configured: the daemon drives the kernel's USB serial ports, here a
// fake sysfs tree and a pseudo-terminal in place of /dev/ttyUSB0.
TEST_F(ProgramDevicesTest, WithoutABusTheDaemonServesAKernelSerialPort) {
    zvtest::UsbSerialTree tree("zv_program_tty");
    tree.addPort(0, {"ZV800003"});
    std::vector<std::string> script{"wait-open 30000", "sleep 300"};
    for (int i = 0; i < 1000; ++i) {
        script.push_back(i % 2 ? "motion 8192 8192 8192 8192 8192 8192"
                               : "motion 12000 8192 8192 8192 8192 8192");
        script.push_back("sleep 20");
    }
    zvtest::ProgramProcess &sim = startSim("ZV800003", script, tree.nodePath(0));
    ASSERT_TRUE(zvtest::waitFor([&] { return std::filesystem::exists(tree.nodePath(0)); }))
        << sim.stderrText();
    startService();

    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    EXPECT_TRUE(mProfile.waitForLog("Device[0] opened with handle")) << mProfile.logText();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    EXPECT_TRUE(receivesMotion(client));

    // Pulled out: the port hangs up and leaves sysfs; the device goes.
    ::kill(sim.mPid, SIGTERM);
    EXPECT_EQ(sim.waitForExit(), 0) << sim.stderrText();
    tree.removePort(0);
    EXPECT_TRUE(mProfile.waitForLog("mDevNum: 0, mPublishedDevNum: 0")) << mProfile.logText();
    EXPECT_TRUE(mDaemon->isRunning());
    mDaemon.reset();  // before the tree's variables go
}

// One client asks the device for its LEDs again and again while another
// receives a stream of motion: every request is answered and every frame of
// the stream arrives.
TEST_F(ProgramDevicesTest, DeviceRequestsDuringMotionAreAnsweredAndNoFrameIsLost) {
    startService();
    zvsim::DevSimConfig cfg;
    cfg.serialNumber = "ZV800004";
    cfg.lineSpeed = 0;
    zvsim::DevSim dev(cfg);
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    zvtest::WireClient watcher(mProfile.port());
    zvtest::WireClient asker(mProfile.port());
    ASSERT_TRUE(watcher.sync());
    ASSERT_TRUE(asker.sync());

    // Consecutive frames differ, and none is at rest.
    const int kFrames = 2000;
    std::atomic<bool> isMoving{true};
    std::thread mover([&] {
        for (int i = 0; i < kFrames; ++i) {
            dev.sendMotion({i % 2 ? 12000 : 13000, 8192, 8192, 8192, 8192, 8192});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        isMoving = false;
    });
    int asked = 0;
    int answered = 0;
    while (isMoving) {
        ASSERT_TRUE(asker.sendRaw(zvtest::rawHead(GET_LEDS_TYPE, 0, 0)));
        ++asked;
        std::optional<zvtest::SeenMsg> reply;
        do {
            reply = asker.next(10000);
        } while (reply && reply->mType != DTA_LEDS_TYPE);
        ASSERT_TRUE(reply) << "request " << asked << " not answered";
        EXPECT_EQ(reply->mDevIdx, 0);
        EXPECT_EQ(reply->mErrCode, 0);
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mover.join();
    EXPECT_GT(asked, 1);
    EXPECT_EQ(answered, asked);

    int moved = 0;
    while (std::optional<zvtest::SeenMsg> msg = watcher.next(moved < kFrames ? 5000 : 500)) {
        if (msg->mType == DTA_STD_DATA_TYPE && msg->mDevIdx == 0 &&
            msg->body() != std::vector<char>(msg->body().size(), 0))
            ++moved;
    }
    EXPECT_EQ(moved, kFrames);
    EXPECT_GE(dev.received().size(), size_t(asked));
}

// A device that sends nothing but noise for longer than a spell (here data
// bytes, a burst every 250 ms for 15 s) is removed and found again.
TEST_F(ProgramDevicesTest, ADeviceSendingNothingButNoiseIsRemovedAndCreatedAgain) {
    startService();

    startSim("ZV800002", {"wait-open 30000", "sleep 1500",
                          "repeat 60 250 raw 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
                          "sleep 600000"});

    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    EXPECT_TRUE(mProfile.waitForLog("Device removed.")) << mProfile.logText();
    EXPECT_TRUE(
        zvtest::waitFor([&] { return mProfile.countInLog("mDevNum: 1, mPublishedDevNum: 1") >= 2; },
                        std::chrono::seconds(30)))
        << mProfile.logText();
    EXPECT_TRUE(mDaemon->isRunning());
}

using Axes = std::array<int, 6>;

// The next message of a type for device 0; none when it does not come.
template <class T>
std::unique_ptr<T> nextOfType(zvtest::WireClient &client, int type) {
    for (int i = 0; i < 500; ++i) {
        std::optional<zvtest::SeenMsg> msg = client.next(5000);
        if (!msg)
            return nullptr;
        if (msg->mType == type && msg->mDevIdx == 0)
            return msg->as<T>();
    }
    return nullptr;
}

// Sensors x and a pushed by delta from the centre.
void writeMotion(zvtest::PeerProcess &sim, int delta) {
    const std::string moved = std::to_string(SENSOR_CENTRE + delta);
    const std::string centre = std::to_string(SENSOR_CENTRE);
    sim.writeLine("motion " + moved + " " + centre + " " + centre + " " + moved + " " + centre +
                  " " + centre);
}

// The axes of the frame the client gets for a push (the device mixes its
// sensors into the six axes); none when no frame comes.
std::optional<Axes> push(zvtest::PeerProcess &sim, zvtest::WireClient &client, int delta) {
    // What is still on its way (an earlier frame) is read first.
    if (!client.sync())
        return std::nullopt;
    writeMotion(sim, delta);
    auto frame = nextOfType<MsgDtaStdData>(client, DTA_STD_DATA_TYPE);
    if (!frame)
        return std::nullopt;
    return Axes{frame->mX, frame->mY, frame->mZ, frame->mA, frame->mB, frame->mC};
}

template <class Request, class Reply>
std::unique_ptr<Reply> ask(zvtest::WireClient &client, const Request &request) {
    if (!client.send(request))
        return nullptr;
    return nextOfType<Reply>(client, Reply::TYPE);
}

TEST_F(ProgramDevicesTest, SettingsAtTheInt32LimitsGiveSaturatedMotionAndTheDaemonServesOn) {
    startService();
    zvtest::PeerProcess sim(ZV_DEVSIM_EXE,
                            {"--serial", "ZV800003", "--line-speed", "0", "--script", "-"});
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());

    // The device takes its first frame as the rest position: the cap at rest,
    // forwarded as one zero frame.
    writeMotion(sim, 0);
    ASSERT_TRUE(nextOfType<MsgDtaStdData>(client, DTA_STD_DATA_TYPE));
    // With the stored settings a push gives values well inside the int16 range.
    const std::optional<Axes> normal = push(sim, client, PUSH);
    ASSERT_TRUE(normal);
    ASSERT_NE(*normal, Axes{});
    for (int v : *normal)
        ASSERT_LT(std::abs(v), 32767);
    auto stored = ask<MsgGetBsDevPars, MsgDtaBsDevPars>(client, MsgGetBsDevPars(0));
    ASSERT_TRUE(stored);
    const ZvBasicSettings original = stored->mBs;
    auto xSens = ask<MsgGetXTraSens, MsgDtaXTraSens>(client, MsgGetXTraSens(0));
    auto aSens = ask<MsgGetXRotSens, MsgDtaXRotSens>(client, MsgGetXRotSens(0));
    ASSERT_TRUE(xSens && aSens);

    // Translation at the top of the int32 range, rotation at its bottom.
    ZvBasicSettings extreme = original;
    extreme.mTraSens = std::numeric_limits<int32_t>::max();
    extreme.mRotSens = std::numeric_limits<int32_t>::min();
    extreme.mNullRadius = 0;
    ASSERT_TRUE((ask<MsgSetBsDevPars, MsgDtaBsDevPars>(client, MsgSetBsDevPars(0, NO_TRN_IDX, 0,
                                                                                    extreme))));
    ASSERT_TRUE((ask<MsgSetXTraSens, MsgDtaXTraSens>(
        client, MsgSetXTraSens(0, NO_TRN_IDX, 0, std::numeric_limits<int32_t>::max()))));
    ASSERT_TRUE((ask<MsgSetXRotSens, MsgDtaXRotSens>(
        client, MsgSetXRotSens(0, NO_TRN_IDX, 0, std::numeric_limits<int32_t>::min()))));
    // Every sum of translation sensitivities is at or beyond the int32 maximum,
    // every sum of rotation ones at or below its minimum (which turns the sign).
    const std::optional<Axes> saturated = push(sim, client, PUSH);
    ASSERT_TRUE(saturated) << mDaemon->stderrText();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const int v = (*normal)[i];
        const bool isUp = (v > 0) == (i < 3);
        EXPECT_EQ((*saturated)[i], v == 0 ? 0 : (isUp ? 32767 : -32768));
    }

    // A null radius whose zone holds every sensor value: the frame comes at rest.
    extreme.mNullRadius = 0x20000000;
    ASSERT_TRUE((ask<MsgSetBsDevPars, MsgDtaBsDevPars>(client, MsgSetBsDevPars(0, NO_TRN_IDX, 0,
                                                                                    extreme))));
    const std::optional<Axes> atRest = push(sim, client, 3 * PUSH);
    ASSERT_TRUE(atRest) << mDaemon->stderrText();
    EXPECT_EQ(*atRest, Axes{});

    // The stored settings back: the same push gives the same values as before.
    ASSERT_TRUE((ask<MsgSetBsDevPars, MsgDtaBsDevPars>(client, MsgSetBsDevPars(0, NO_TRN_IDX, 0,
                                                                                    original))));
    ASSERT_TRUE((ask<MsgSetXTraSens, MsgDtaXTraSens>(client, MsgSetXTraSens(0, NO_TRN_IDX, 0, xSens->mVal))));
    ASSERT_TRUE((ask<MsgSetXRotSens, MsgDtaXRotSens>(client, MsgSetXRotSens(0, NO_TRN_IDX, 0, aSens->mVal))));
    const std::optional<Axes> again = push(sim, client, PUSH);
    ASSERT_TRUE(again) << mDaemon->stderrText();
    EXPECT_EQ(*again, *normal);
    EXPECT_TRUE(client.sync());
    EXPECT_TRUE(mDaemon->isRunning());
}

}  // namespace
