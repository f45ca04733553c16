// The fixture of the device tests of the daemon: a service Daemon in a private
// profile whose checking steps the test calls itself, simulated devices on the
// profile's bus, and a loopback client that sees what the daemon routes. The
// request-handler, macro-player and function tests build on it too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_sim.h"
#include "device.h"
#include "device_enum.h"
#include "device_support.h"
#include "message_classes.h"
#include "recording_macro_player.h"
#include "service_daemon.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/ftdi_control.h"

namespace devices_test {

using zvtest::waitFor;

class DaemonDevicesTest : public zvtest::ServiceDaemonTest {
protected:
    explicit DaemonDevicesTest(const std::string &prefix = "zv_daemon_devices")
        : ServiceDaemonTest(prefix) {
        zvplat::setFtdiBusDir(mProfile.busDir());
        devsupport::useQuickDeviceTiming();
        DevEnum::sNodeDelayMs = 0;
    }
    ~DaemonDevicesTest() override {
        mDaemon.reset();
        mSims.clear();
        zvplat::setFtdiBusDir("");
    }

    Daemon &makeServer() {
        Daemon &daemon = makeQuietDaemon();
        daemon.mRemoveAllPauseMs = 0;
        daemon.startAcceptingClients();
        return daemon;
    }

    zvsim::DevSim &plug(const std::string &serNo) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    std::string serNoAt(int idx) {
        Device *device = mDaemon->mDevPList[static_cast<size_t>(idx)];
        return device != nullptr ? device->mInfoNode.mSerialNumber : "";
    }

    // The device in slot idx, made by a device pass, published, with a
    // recording player instead of the daemon's.
    Device &deviceWithPlayer(int idx, zvtest::RecordingMacroPlayer *&player) {
        Device *device = mDaemon->mDevPList[static_cast<size_t>(idx)];
        EXPECT_NE(device, nullptr);
        auto recording = std::make_unique<zvtest::RecordingMacroPlayer>();
        player = recording.get();
        device->mMacroHandler = std::move(recording);
        return *device;
    }

    // The events routed to client since the last call, device motion left
    // out.
    static std::vector<int> eventsSince(zvtest::WireClient &client) {
        std::vector<zvtest::SeenMsg> seen;
        EXPECT_TRUE(client.sync(&seen));
        std::vector<int> events;
        for (const zvtest::SeenMsg &msg : seen) {
            auto record = msg.as<MsgDtaStdData>();
            if (record && record->mEvent != NOTHING_CHANGED)
                events.push_back(record->mEvent);
        }
        return events;
    }

    // Motion of the device reaches a client of the daemon on that port. The
    // first frame of a device becomes its zero, so frames go out until one
    // arrives that moves.
    static bool isMotionServed(int port, zvsim::DevSim &sim, int devIdx) {
        zvtest::WireClient client(port);
        if (!client.sync())
            return false;
        for (int i = 0; i < 100; ++i) {
            sim.sendMotion({12000, 8192, 8192, 8192, 8192, 8192});
            std::optional<zvtest::SeenMsg> msg = client.next(200);
            if (msg && msg->mType == DTA_STD_DATA && msg->mDevIdx == devIdx &&
                msg->body() != std::vector<char>(msg->body().size(), 0))
                return true;
        }
        return false;
    }

    std::vector<std::unique_ptr<zvsim::DevSim>> mSims;
};

}  // namespace devices_test
