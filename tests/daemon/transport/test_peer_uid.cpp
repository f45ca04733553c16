// The user behind a local client's socket as the transport sees it: the
// endpoint knows the user before its first request is handled. The lookup
// itself is the platform's (tests/daemon/base/test_net_peer.cpp).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "message_classes.h"
#include "recording_daemon.h"
#include "client_transceiver.h"
#include "trncv_com.h"
#include "trncv_prot.h"

using namespace zvtest;

TEST(PeerUid, EndpointKnowsItsUserWhenTheFirstRequestIsHandled) {
    RecordingDaemon core;
    TcpIpCom server(&core, -1);
    server.setPollInterval(20);
    server.acceptClients(true);
    std::atomic<int> uidSeen{-2};
    core.mOnRequest = [&](Message *, Transceiver *t) { uidSeen = t->getPeerUid(); };
    TcpIpCom client;
    ASSERT_GE(client.connectToServer("127.0.0.1", server.getListenPort()), 0);
    TrncvZvProt prot(&client, -1);
    MsgGetSens req(0);
    ASSERT_EQ(req.write(prot), 28);
    std::unique_ptr<Message> reply(prot.readMsg(DTA_SENS, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(uidSeen.load(), (int)::getuid());
}

TEST(TcpIpCom, ListenQueueIsTheSystemMaximum) {
    const int backlog = TcpIpCom::listenBacklog();
    EXPECT_GE(backlog, SOMAXCONN);
    int fromSystem = 0;
    FILE *f = std::fopen("/proc/sys/net/core/somaxconn", "r");
    if (f) {
        if (std::fscanf(f, "%d", &fromSystem) == 1) {
            EXPECT_EQ(backlog, fromSystem);
        }
        std::fclose(f);
    }
}
