// The fixture of the request-handler tests: a service Daemon in a private
// profile whose checking steps the test calls itself, simulated devices on
// the profile's bus, and loopback clients that send requests as the wire
// carries them and read the answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_com.h"
#include "dev_sim.h"
#include "device.h"
#include "device_enum.h"
#include "device_support.h"
#include "message_classes.h"
#include "message_factory.h"
#include "daemon_devices_fixture.h"
#include "service_daemon.h"
#include "client_transceiver.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/ftdi_control.h"

namespace handlers_test {

using zvtest::SeenMsg;
using zvtest::waitFor;
using zvtest::WireClient;

class HandlersTest : public devices_test::DaemonDevicesTest {
protected:
    HandlersTest() : DaemonDevicesTest("zv_daemon_handlers") {}
    ~HandlersTest() override {
        mClients.clear();
        DevFtdiUsbCom::mAreAllFtdis = false;
    }

    // The daemon serving clients, with one simulated device per serial
    // number, each created, published and initialised, and one client.
    Daemon &start(const std::vector<std::string> &serNos = {"ZV810001"}) {
        Daemon &daemon = makeServer();
        for (const std::string &serNo : serNos)
            plug(serNo);
        if (!serNos.empty())
            zvtest::checkDevicesStarted(daemon);
        for (size_t i = 0; i < serNos.size(); ++i) {
            Device *device = daemon.getDevice(static_cast<int>(i)).get();
            EXPECT_NE(device, nullptr);
            if (device != nullptr) {
                EXPECT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
            }
        }
        addClient();
        return daemon;
    }

    WireClient &addClient() {
        mClients.push_back(std::make_unique<WireClient>(mProfile.port()));
        EXPECT_TRUE(mClients.back()->sync());
        return *mClients.back();
    }
    WireClient &client(size_t k = 0) { return *mClients.at(k); }

    // The daemon's end of client k (the slot of its index).
    Transceiver *trncvOf(int idx) {
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        return idx < static_cast<int>(mDaemon->mTrncvPList.size()) ? mDaemon->mTrncvPList[idx]
                                                                   : nullptr;
    }

    Device &device(int idx = 0) { return *mDaemon->mDevPList[static_cast<size_t>(idx)]; }

    // A request of that type for device devIdx with an all-zero body.
    static std::unique_ptr<Message> request(int type, int devIdx = 0) {
        std::unique_ptr<Message> msg(createMessage(type));
        msg->mDevIdx = devIdx;
        return msg;
    }
    static std::unique_ptr<Message> requestInt(int type, int32_t value, int devIdx = 0) {
        std::unique_ptr<Message> msg = request(type, devIdx);
        if (auto *number = dynamic_cast<MsgInt *>(msg.get()))
            number->mVal = value;
        if (auto *flag = dynamic_cast<MsgBool *>(msg.get()))
            flag->mIsSet = value != 0;
        return msg;
    }
    static std::unique_ptr<Message> requestText(int type, const std::string &text, int devIdx = 0) {
        std::unique_ptr<Message> msg = request(type, devIdx);
        static_cast<MsgCharBuf *>(msg.get())->setBuf(text);
        return msg;
    }

    // Sends the request and waits for the first message of replyType; the
    // device messages and events on the way are passed over.
    std::optional<SeenMsg> ask(const Message &req, int replyType, size_t k = 0) {
        if (!client(k).send(req))
            return std::nullopt;
        return nextOfType(replyType, k);
    }
    std::optional<SeenMsg> nextOfType(int type, size_t k = 0) {
        for (int i = 0; i < 2000; ++i) {
            std::optional<SeenMsg> msg = client(k).next();
            if (!msg || msg->mType == type)
                return msg;
        }
        return std::nullopt;
    }
    template <class T> std::unique_ptr<T> askAs(const Message &req, int replyType, size_t k = 0) {
        std::optional<SeenMsg> seen = ask(req, replyType, k);
        return seen ? seen->as<T>() : nullptr;
    }

    std::vector<std::unique_ptr<WireClient>> mClients;
};

}  // namespace handlers_test
