// The user behind a local client's socket as the transport sees it: the
// endpoint knows the user before its first request is handled. The lookup
// itself is the platform's (tests/daemon/base/test_net_peer.cpp).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "log_capture.h"
#include "loopback.h"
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

// A client connects and checks whose socket listens on the server's port
// before it sends anything: to a listener of its own user it talks, from one
// of another user it closes having sent nothing, and fails as when no daemon
// is there (-2).
TEST(ServerOwner, TheClientTalksOnlyToAListenerOfItsOwnUser) {
    const struct {
        const char *mName;
        bool mIsOtherUser;
    } cases[] = {{"own user", false}, {"another user", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mName);
        if (c.mIsOtherUser && ::geteuid() != 0)
            GTEST_SKIP() << "needs the right to act as another user";
        const uid_t uid = c.mIsOtherUser ? 65534 : ::getuid();
        UserListener listener(uid);
        ASSERT_GT(listener.port(), 0);
        LogCapture log("server_owner", "log.txt");
        {
            TcpIpCom client;
            const int sd = client.connectToServer("127.0.0.1", listener.port());
            if (c.mIsOtherUser) {
                EXPECT_EQ(sd, -2);
            } else {
                ASSERT_GE(sd, 0);
                TrncvZvProt prot(&client, -1);
                MsgGetSens req(0);
                EXPECT_EQ(req.write(prot), 28);
            }
        }
        const UserListener::Heard heard = listener.heard();
        EXPECT_EQ(heard.mConnections, 1);
        EXPECT_EQ(heard.mBytes, c.mIsOtherUser ? 0 : 28);
        const std::string text = log.stop();
        const std::string line = "the daemon's port 127.0.0.1:" + std::to_string(listener.port()) +
                                 " belongs to user 65534";
        EXPECT_EQ(text.find(line) != std::string::npos, c.mIsOtherUser) << text;
    }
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
