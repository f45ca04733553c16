// The test server as later client tests use it: started as its own process on
// a free port, it answers the version request and pushes numbered motion.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "trncv_iface.h"
#include "message_classes.h"
#include "trncv_com.h"
#include "loopback.h"
#include "server_process.h"
#include "wait.h"
#include "trncv_prot.h"

using namespace zvtest;

extern char **environ;

namespace {

// The test server started with these arguments.
struct TestServer : zvtest::ServerProcess {
    explicit TestServer(std::vector<std::string> args)
        : zvtest::ServerProcess(ZV_TESTSERVER_EXE, std::move(args)) {}
};

}  // namespace

TEST(TestServer, AnswersVersionAndPushesNumberedMotion) {
    TestServer srv({"--port", "0", "--interval-ms", "2", "--dev", "3", "--version", "9.9.9"});
    ASSERT_GT(srv.mPort, 0);

    TcpIpCom com;
    ASSERT_GE(com.connectToServer("127.0.0.1", srv.mPort), 0);
    TrncvZvProt prot(&com, -1);

    MsgGetDmnVrsn req;
    ASSERT_EQ(req.write(prot), 28);
    std::unique_ptr<Message> reply(prot.readMsg(DTA_DMN_VRSN, -1, 2000));
    ASSERT_TRUE(reply);
    auto *v = dynamic_cast<MsgDtaDmnVrsn *>(reply.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getVrsn(), "9.9.9");
    EXPECT_NE(v->getPath().find("zv_testserver"), std::string::npos);
    EXPECT_EQ(reply->mDevIdx, -1);
    EXPECT_EQ(reply->mTrnIdx, NO_TRN_IDX);

    // Pushes follow one another by number, for the named device, to us.
    int last = -1;
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<Message> m(prot.readMsg(DTA_STD_DATA, 3, 2000));
        ASSERT_TRUE(m);
        auto *d = static_cast<MsgDtaStdData *>(m.get());
        EXPECT_EQ(d->mY, -d->mX);
        EXPECT_EQ(d->mZ, 3);
        EXPECT_EQ(d->mC, 6);
        EXPECT_EQ(d->mEvent, -1);
        EXPECT_EQ(m->mTrnIdx, 0) << "the first client has index 0";
        if (last >= 0) {
            EXPECT_EQ(d->mX, last + 1);
        }
        last = d->mX;
    }
    EXPECT_EQ(srv.stop(), 0);
}

TEST(TestServer, AnswersOtherRequestsOnlyWhenAsked) {
    for (bool isAnswerAll : {false, true}) {
        SCOPED_TRACE(isAnswerAll ? "--answer-all" : "default");
        std::vector<std::string> args{"--port", "0", "--interval-ms", "0"};
        if (isAnswerAll)
            args.insert(args.end(), {"--answer-all", "--err-code", "4"});
        TestServer srv(args);
        ASSERT_GT(srv.mPort, 0);
        TcpIpCom com;
        ASSERT_GE(com.connectToServer("127.0.0.1", srv.mPort), 0);
        TrncvZvProt prot(&com, -1);
        MsgGetSens req(2);
        ASSERT_EQ(req.write(prot), 28);
        std::unique_ptr<Message> reply(prot.readMsg(DTA_SENS, 2, isAnswerAll ? 2000 : 300));
        if (!isAnswerAll) {
            EXPECT_EQ(reply, nullptr);
        } else {
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->mErrCode, 4);
            EXPECT_EQ(reply->mDevIdx, 2);
            EXPECT_EQ(reply->mTrnIdx, 0);
        }
        EXPECT_EQ(srv.stop(), 0);
    }
}

namespace {

// A raw client that asks for the version: true when the reply came, false
// when the server closed the connection without one.
bool askVersion(int sd) {
    const std::string image = rawHead(GET_DMN_VRSN, 0);
    if (::send(sd, image.data(), image.size(), MSG_NOSIGNAL) != (ssize_t)image.size())
        return false;
    char head[28];
    if (::recv(sd, head, sizeof head, MSG_WAITALL) != (ssize_t)sizeof head)
        return false;
    int32_t bodyLen = 0;
    std::memcpy(&bodyLen, head + 4, 4);
    std::vector<char> body((size_t)bodyLen);
    return bodyLen == 0 || ::recv(sd, body.data(), body.size(), MSG_WAITALL) == bodyLen;
}

int connectTo(int port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(c);
        return -1;
    }
    return c;
}

}  // namespace

TEST(TestServer, ClientsBeyondTheSlotsAreClosedAtOnceAndAFreedSlotIsReused) {
    TestServer srv({"--port", "0", "--interval-ms", "0"});
    ASSERT_GT(srv.mPort, 0);
    std::vector<int> held;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        held.push_back(connectTo(srv.mPort));
        ASSERT_GE(held.back(), 0);
        ASSERT_TRUE(askVersion(held.back())) << "client " << i << " is served";
    }
    const int extra = connectTo(srv.mPort);
    ASSERT_GE(extra, 0);
    char b;
    EXPECT_EQ(::recv(extra, &b, 1, 0), 0) << "the server closes a client beyond the slots";
    ::close(extra);

    // A client that leaves frees its slot for the next one, without a wait
    // for a checking pass.
    ::close(held.front());
    held.erase(held.begin());
    bool isServed = false;
    // The server needs a moment to see the client gone; until then a new
    // client is still turned away.
    for (int attempt = 0; attempt < 1500 && !isServed; ++attempt) {
        const int next = connectTo(srv.mPort);
        isServed = next >= 0 && askVersion(next);
        if (isServed)
            held.push_back(next);
        else if (next >= 0)
            ::close(next);
        if (!isServed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(isServed);
    for (int sd : held)
        ::close(sd);
    EXPECT_EQ(srv.stop(), 0);
}
