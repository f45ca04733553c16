// Helpers of the tests of what the daemon sends to a device: the daemon
// double, which also records what goes to the clients, and a fixture with a private profile folder and a private device
// bus on which simulated devices are plugged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dev_com.h"
#include "dev_prot.h"
#include "dev_prot_init.h"
#include "device_enum.h"
#include "device_fixture.h"
#include "message_classes.h"
#include "client_transceiver.h"

namespace devout {

using zvtest::waitFor;

// Besides what the devices hand over (mSeen), what goes to the clients:
// mBroadcast, with the client left out (-1: none) and the flag isSendToAll.
class DaemonDouble : public devsupport::DaemonDoubleBase {
public:
    using DaemonDoubleBase::DaemonDoubleBase;

    void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) override {
        mBroadcast.add(*msg, excluded != nullptr ? excluded->mIdx : -1, isSendToAll);
    }

    // Forgets both records.
    void clear() {
        mSeen.clear();
        mBroadcast.clear();
    }

    zvtest::SeenMsgs mBroadcast;
};

// The frames a simulated device received, as hex texts.
inline std::vector<std::string> framesOf(const zvsim::DevSim &sim) {
    std::vector<std::string> out;
    for (const zvsim::ReceivedFrame &f : sim.received())
        out.push_back(f.hex());
    return out;
}

// Frame ids in order.
inline std::vector<int> idsOf(const zvsim::DevSim &sim) {
    std::vector<int> out;
    for (const zvsim::ReceivedFrame &f : sim.received())
        out.push_back(f.id());
    return out;
}

class DeviceOutFixture : public devsupport::DeviceBusTest<DaemonDouble> {
protected:
    DeviceOutFixture() : DeviceBusTest("zv_devout_test") {}

    void SetUp() override {
        DeviceBusTest::SetUp();
        mSettings->mBaud = 38400;
        mSettings->mBlinkPeriod = 20;
        DevEnum::sNodeDelayMs = 0;
        DevFtdiUsbCom::mAreAllFtdis = false;
    }

    void TearDown() override {
        for (Device *dev : mEnumerated)
            delete dev;
        mEnumerated.clear();
        DeviceBusTest::TearDown();
        DsplClock::reset();
        DevFtdiUsbCom::mAreAllFtdis = false;
        zvplat::clearFtdiFailures();
    }

    using DeviceBusTest::plugSim;
    zvsim::DevSim &plugSim(const std::string &serNo, int mainBoard, int dsplBoard = 150,
                           const std::string &description = "Zelvapad", uint32_t id = 0x04036001) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.description = description;
        cfg.mainBoard = mainBoard;
        cfg.dsplBoard = dsplBoard;
        cfg.node.id = id;
        return plugSim(cfg);
    }

    static DevGenProt &prot(Device &dev) { return *static_cast<DevGenProt *>(dev.mDevProtP.get()); }

    std::vector<Device *> mEnumerated;  // devices the enumeration created
};

}  // namespace devout
