// The fixture of the client tests: a service Daemon in a private profile whose
// checking thread the test drives (one pass = checkTransceivers), accepting
// loopback clients on the profile's port, with simulated devices on the
// profile's bus made into published devices of the daemon.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_sim.h"
#include "device.h"
#include "device_support.h"
#include "loopback.h"
#include "service_daemon.h"
#include "client_transceiver.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/ftdi_control.h"

namespace clients_test {

using zvtest::SeenMsg;
using zvtest::waitFor;
using zvtest::WireClient;

class ClientsTest : public zvtest::ServiceDaemonTest {
protected:
    ClientsTest() : ServiceDaemonTest("zv_clients_test") {
        zvplat::setFtdiBusDir(mProfile.busDir());
        devsupport::useQuickDeviceTiming();
    }
    ~ClientsTest() override {
        // Clients and devices go with the daemon, before the simulators.
        mDaemon.reset();
        mSims.clear();
        zvplat::setFtdiBusDir("");
    }

    // A quiet daemon that accepts clients.
    Daemon &makeServer() {
        Daemon &daemon = makeQuietDaemon();
        daemon.startAcceptingClients();
        return daemon;
    }

    // The client in slot idx, read under the list's lock (null: empty).
    Transceiver *slot(size_t idx) {
        Daemon &d = *mDaemon;
        d.mRemTrnscvMutex.lock();
        Transceiver *t = idx < d.mTrncvPList.size() ? d.mTrncvPList[idx] : nullptr;
        d.mRemTrnscvMutex.unlock();
        return t;
    }
    int takenSlots() {
        Daemon &d = *mDaemon;
        d.mRemTrnscvMutex.lock();
        int n = 0;
        for (Transceiver *t : d.mTrncvPList)
            n += t != nullptr ? 1 : 0;
        d.mRemTrnscvMutex.unlock();
        return n;
    }

    // A client connected and known to the daemon in slot idx.
    WireClient connectAt(size_t idx) {
        WireClient client(mProfile.port());
        EXPECT_TRUE(client.isConnected());
        EXPECT_TRUE(waitFor([&] { return slot(idx) != nullptr; })) << "no client in slot " << idx;
        return client;
    }

    // A client whose endpoint the daemon makes as if the accept thread had
    // seen it come from another computer when isRemote is set.
    WireClient connectDirect(bool isRemote, int *idx = nullptr) {
        auto [mine, theirs] = zvtest::tcpPair();
        int at = mDaemon->addFullMsgTransceiver(theirs, isRemote);
        EXPECT_GE(at, 0);
        if (idx != nullptr)
            *idx = at;
        return WireClient::adopt(mine);
    }

    // A simulated device and the daemon's published device over it in slot
    // idx. Before any client connects: the device list is read unlocked.
    zvsim::DevSim &plugPublishedDevice(const std::string &serNo, int idx) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        Daemon &d = *mDaemon;
        if (static_cast<int>(d.mDevPList.size()) <= idx)
            d.mDevPList.resize(static_cast<size_t>(idx) + 1, nullptr);
        Device *device = devsupport::makeStartedDevice(&d, idx, devsupport::nodeFor(serNo)).release();
        device->mIsPublic = true;
        d.mDevPList[static_cast<size_t>(idx)] = device;
        EXPECT_TRUE(mSims.back()->waitOpen(zvtest::ARRIVAL_LIMIT_MS));
        // Until its start-up exchange is over, the device's answers may still
        // be on their way to the clients.
        EXPECT_TRUE(waitFor([device] { return device->mIsInitialized.load(); }));
        return *mSims.back();
    }

    std::vector<std::unique_ptr<zvsim::DevSim>> mSims;
};

// The body of a received message as bytes.
inline std::vector<unsigned char> bodyOf(const SeenMsg &msg) {
    std::vector<char> body = msg.body();
    return std::vector<unsigned char>(body.begin(), body.end());
}

inline bool isAllZero(const std::vector<unsigned char> &bytes) {
    for (unsigned char b : bytes)
        if (b != 0)
            return false;
    return true;
}

}  // namespace clients_test
