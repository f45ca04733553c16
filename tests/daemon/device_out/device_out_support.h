// Helpers of the tests of what the daemon sends to a device: a recording
// double of the daemon core (messages handed over, with head and body
// values), and a fixture with a private profile folder and a private device
// bus on which simulated devices are plugged.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dev_com.h"
#include "dev_prot.h"
#include "dev_prot_init.h"
#include "device_enum.h"
#include "device_fixture.h"
#include "message_classes.h"

namespace devout {

using devsupport::waitUntil;

struct SeenMsg {
    int type = -1;
    int devIdx = -99;
    int trnIdx = -99;
    int errCode = -99;
    int32_t val1 = 0;  // mVal, mVal1, mBitmask or mIsSet
    int32_t val2 = 0;
    int32_t val3 = 0;
    int16_t axes[6] = {1, 1, 1, 1, 1, 1};
    int32_t event = 0;
};

inline SeenMsg seenOf(const Message &msg) {
    SeenMsg seen;
    seen.type = msg.mType;
    seen.devIdx = msg.mDevIdx;
    seen.trnIdx = msg.mTrnIdx;
    seen.errCode = msg.mErrCode;
    if (auto *s = dynamic_cast<const MsgDtaStdData *>(&msg)) {
        const int16_t a[6] = {s->mX, s->mY, s->mZ, s->mA, s->mB, s->mC};
        std::copy(a, a + 6, seen.axes);
        seen.val1 = s->mTraLmh;
        seen.val2 = s->mRotLmh;
        seen.event = s->mEvent;
    } else if (auto *i = dynamic_cast<const MsgInt *>(&msg)) {
        seen.val1 = i->mVal;
    } else if (auto *t = dynamic_cast<const MsgTwoInts *>(&msg)) {
        seen.val1 = t->mVal1;
        seen.val2 = t->mVal2;
    } else if (auto *th = dynamic_cast<const MsgThreeInts *>(&msg)) {
        seen.val1 = th->mVal1;
        seen.val2 = th->mVal2;
        seen.val3 = th->mVal3;
    } else if (auto *b = dynamic_cast<const MsgBitmask *>(&msg)) {
        seen.val1 = b->mBitmask;
    } else if (auto *bo = dynamic_cast<const MsgBool *>(&msg)) {
        seen.val1 = bo->mIsSet ? 1 : 0;
    }
    return seen;
}

class DaemonDouble : public devsupport::DaemonDoubleBase {
public:
    using DaemonDoubleBase::DaemonDoubleBase;

    void handleMsgFromDevice(Message *msg, Device *, bool) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.push_back(seenOf(*msg));
    }
    void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mBroadcast.push_back(seenOf(*msg));
        mIsBroadcastToAll = isSendToAll && excluded == nullptr;
    }

    std::vector<SeenMsg> seen() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSeen;
    }
    std::vector<SeenMsg> seenOfType(int type) {
        std::vector<SeenMsg> out;
        for (const SeenMsg &m : seen()) {
            if (m.type == type)
                out.push_back(m);
        }
        return out;
    }
    std::vector<SeenMsg> broadcast() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mBroadcast;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.clear();
        mBroadcast.clear();
    }

    bool mIsBroadcastToAll = false;

private:
    std::mutex mMutex;
    std::vector<SeenMsg> mSeen;
    std::vector<SeenMsg> mBroadcast;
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
