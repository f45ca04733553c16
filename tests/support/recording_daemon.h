// Stand-ins for the daemon core as the transport sees it (DaemonIface).
//   OwnerBase:       listens on a free loopback port unless a test sets
//                    mPort / mAddr; takes no clients.
//   RecordingDaemon: keeps a client list like the daemon's, records every
//                    request handed to it, answers GET_SENS with DTA_SENS
//                    (values 100 + device index and 200), and removes ended
//                    clients when a test runs the checking pass.
//   ListeningDaemon: a RecordingDaemon behind a TCP/IP server that accepts
//                    clients on a free loopback port.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "client_slots.h"
#include "trncv_iface.h"
#include "seen_msgs.h"
#include "trncv_com.h"

namespace zvtest {

class OwnerBase : public DaemonIface {
public:
    int getListenPort() const override { return mPort; }
    std::string getListenAddr() const override { return mAddr; }
    bool isLegacyCom1() const override { return mIsLegacyCom1; }
    int addFullMsgTransceiver(int, bool) override { return 0; }
    void handleMsgFromFullMsgTransceiver(Message *, Transceiver *) override {}

    int mPort = 0;
    std::string mAddr = "127.0.0.1";
    bool mIsLegacyCom1 = true;
};

class RecordingDaemon : public OwnerBase {
public:
    ~RecordingDaemon() override;

    int addFullMsgTransceiver(int sd, bool isRemote) override;
    // Records the request (client index: the endpoint's; flag: the
    // endpoint's lock was held), runs mOnRequest, answers GET_SENS.
    void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) override;

    Transceiver *at(size_t i) { return mClients.at(i); }
    int removeEnded() { return mClients.removeEnded(); }
    // Pushes to every client, as the routing of device data does.
    void pushToAll(Message &msg) { mClients.pushToAll(msg); }
    std::vector<SeenMsg> handled() const { return mHandled.all(); }

    // Set before the first client connects.
    std::function<void(Message *, Transceiver *)> mOnRequest;
    std::atomic<int> mAdded{0};
    SeenMsgs mHandled;
    // Last: its endpoints' threads use everything above until they stop.
    ClientSlots mClients;
};

struct ListeningDaemon {
    RecordingDaemon core;
    TcpIpCom server{&core, -1};  // stops before the core goes
    ListeningDaemon() {
        server.setPollInterval(20);
        server.acceptClients(true);
    }
    int port() const { return server.getListenPort(); }
};

}  // namespace zvtest
