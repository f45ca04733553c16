// A peer of this machine is judged by its user whatever address it connects
// from (every loopback address, every address of the machine's interfaces),
// whether the daemon listens on loopback or on an address of the machine;
// only a peer on another machine (another network namespace here) gets the
// remote rules, and one that cannot be placed is judged by its user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clients_support.h"
#include "file_util.h"
#include "ini_edit.h"
#include "message_classes.h"
#include "message_factory.h"
#include "other_machine.h"
#include "trncv_com.h"
#include "zvplat/net_control.h"

namespace locality_test {
namespace {

using clients_test::bodyOf;
using clients_test::isAllZero;
using zvtest::connectFrom;
using zvtest::OtherMachine;
using zvtest::SeenMsg;
using zvtest::waitFor;
using zvtest::WireClient;

constexpr int ERR_OTHER_USER = 9;
constexpr int NOBODY = 65534;
const std::vector<std::string> LOOPBACK_SOURCES = {"127.0.0.1", "127.0.0.2", "127.3.4.5"};

std::unique_ptr<Message> saveRequest(const std::string &path) {
    std::unique_ptr<Message> msg(createMessage(SAVE_DEV_PARS));
    msg->mDevIdx = 0;
    dynamic_cast<MsgCharBuf &>(*msg).setBuf(path);
    return msg;
}

// Everything the connection gets until the daemon ends it.
std::vector<SeenMsg> allUntilClosed(WireClient &client) {
    std::vector<SeenMsg> got;
    while (std::optional<SeenMsg> msg = client.next())
        got.push_back(std::move(*msg));
    return got;
}

bool hasType(const std::vector<SeenMsg> &msgs, int type) {
    return std::any_of(msgs.begin(), msgs.end(),
                       [type](const SeenMsg &m) { return m.mType == type; });
}

// The first answer of a save: its DTA_ERROR.
const SeenMsg *saveAnswer(const std::vector<SeenMsg> &msgs) {
    auto it = std::find_if(msgs.begin(), msgs.end(),
                           [](const SeenMsg &m) { return m.mType == DTA_ERROR; });
    return it != msgs.end() ? &*it : nullptr;
}

// While set, the daemon cannot tell where any peer is.
class FailingLocality {
public:
    FailingLocality() { zvplat::setLocalityLookupFailing(true); }
    ~FailingLocality() { zvplat::setLocalityLookupFailing(false); }
};

class LocalityTest : public clients_test::ClientsTest {
protected:
    // The daemon accepting clients on addr (empty: the written default,
    // loopback), with a published device in slot 0 whose sets clients save.
    Daemon &serveOn(const std::string &addr) {
        if (!addr.empty()) {
            const std::string ini = mProfile.iniPath();
            zvtest::writeFile(ini,
                              zvtest::withIniValue(zvtest::readFile(ini), "", "ipv4Addr", addr));
        }
        Daemon &daemon = makeQuietDaemon();
        plugPublishedDevice("ZV0101", 0);
        daemon.startAcceptingClients();
        return daemon;
    }

    int traced(const std::string &source, bool isRemote) {
        return mProfile.countInLog("ipAddr: " + source + ", isRemote: " + (isRemote ? "1" : "0"));
    }

    // The daemon's own user connects from source to dest: it takes a slot,
    // gets what is pushed, and its save writes the file. The connection is
    // kept in mOwn, so that the slots stay as they are.
    void expectServed(Daemon &daemon, const std::string &source, const std::string &dest,
                      const std::string &path) {
        const int slots = takenSlots();
        const int seen = traced(source, false);
        const int sd = connectFrom(source, dest, mProfile.port());
        ASSERT_GE(sd, 0);
        mOwn.push_back(WireClient::adopt(sd));
        WireClient &own = mOwn.back();
        ASSERT_TRUE(waitFor([&] { return takenSlots() == slots + 1; }));
        EXPECT_EQ(traced(source, false), seen + 1);
        daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
        ASSERT_TRUE(own.send(*saveRequest(path)));
        std::vector<SeenMsg> got;
        ASSERT_TRUE(own.sync(&got));
        EXPECT_TRUE(hasType(got, DTA_STD_DATA)) << "the pushed event";
        const SeenMsg *answer = saveAnswer(got);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->mErrCode, 0);
        EXPECT_TRUE(std::filesystem::exists(path));
    }

    // Another user connects from source to dest: no slot, nothing pushed,
    // its save refused with error 9 and an all-zero body and not carried
    // out, and then the connection ends.
    void expectRefused(Daemon &daemon, const std::string &source, const std::string &dest,
                       const std::string &path) {
        const int slots = takenSlots();
        const int seen = traced(source, false);
        const std::string refusal = "refused: its socket belongs to user " + std::to_string(NOBODY);
        const int refused = mProfile.countInLog(refusal);
        const int sd = connectFrom(source, dest, mProfile.port(), NOBODY);
        ASSERT_GE(sd, 0);
        WireClient other = WireClient::adopt(sd);
        // The request goes with the connection: a refused peer's request is
        // read only for a short while, which must not race this test's look
        // at the log.
        ASSERT_TRUE(other.send(*saveRequest(path)));
        ASSERT_TRUE(waitFor([&] { return mProfile.countInLog(refusal) == refused + 1; }));
        EXPECT_EQ(traced(source, false), seen + 1);
        daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
        MsgDtaStdData motion(0, NO_TRN_IDX, 0);
        daemon.sendMsgToTransceivers(&motion, true, nullptr);
        const std::vector<SeenMsg> got = allUntilClosed(other);
        ASSERT_EQ(got.size(), 1u) << "only the refusal, nothing pushed";
        EXPECT_EQ(got[0].mType, DTA_ERROR);
        EXPECT_EQ(got[0].mErrCode, ERR_OTHER_USER);
        EXPECT_TRUE(isAllZero(bodyOf(got[0])));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(takenSlots(), slots);
    }

    std::vector<WireClient> mOwn;
};

// Where the daemon listens and where its peers come from.
struct Placing {
    const char *mName;
    bool mIsListeningOnMachine;  // else on loopback (the default)
    bool mIsFromMachine;         // the machine's addresses, else loopback ones
};

void PrintTo(const Placing &p, std::ostream *os) {
    *os << p.mName;
}

class JudgedByUserTest : public LocalityTest, public ::testing::WithParamInterface<Placing> {};

TEST_P(JudgedByUserTest, OwnerIsServedFromEachAddressAndAnotherUserFromNone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to make a socket of another user";
    const Placing &p = GetParam();
    std::vector<std::string> machine = zvtest::machineAddresses();
    std::unique_ptr<OtherMachine> link;
    if ((p.mIsListeningOnMachine || p.mIsFromMachine) && machine.empty()) {
        // A sealed namespace has loopback only: the near end of a link is
        // an address of this machine like any other.
        link = std::make_unique<OtherMachine>();
        if (!link->isReady())
            GTEST_SKIP() << "this machine has no address but loopback, and none could be added: "
                         << link->whyNot();
        machine.push_back(link->hereAddress());
    }
    const std::string listen = p.mIsListeningOnMachine ? machine[0] : "127.0.0.1";
    Daemon &daemon = serveOn(p.mIsListeningOnMachine ? listen : "");
    const std::vector<std::string> &sources = p.mIsFromMachine ? machine : LOOPBACK_SOURCES;
    const std::string devices = mProfile.settingsDir() + "/Devices/";
    for (const std::string &source : sources) {
        std::string tag = source;
        std::replace(tag.begin(), tag.end(), '.', '_');
        {
            SCOPED_TRACE("own user from " + source + " to " + listen);
            expectServed(daemon, source, listen, devices + "own_" + tag + ".cfg");
        }
        {
            SCOPED_TRACE("user " + std::to_string(NOBODY) + " from " + source + " to " + listen);
            expectRefused(daemon, source, listen, devices + "other_" + tag + ".cfg");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, JudgedByUserTest,
    ::testing::Values(Placing{"OnLoopbackFromLoopback", false, false},
                      Placing{"OnLoopbackFromTheMachinesAddresses", false, true},
                      Placing{"OnTheMachinesAddressFromLoopback", true, false},
                      Placing{"OnTheMachinesAddressFromItsAddresses", true, true}),
    [](const ::testing::TestParamInfo<Placing> &info) { return std::string(info.param.mName); });

// A peer in another network namespace is on another machine: with the daemon
// on a non-loopback address it is served by the remote rules (motion, and
// parameter sets saved only in the device and application folders).
TEST_F(LocalityTest, PeerOnAnotherMachineKeepsTheRemoteRules) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    Daemon &daemon = serveOn(other.hereAddress());
    const std::string ini = zvtest::readFile(mProfile.iniPath());
    const int sd = other.connectFromThere(other.hereAddress(), mProfile.port());
    ASSERT_GE(sd, 0);
    WireClient remote = WireClient::adopt(sd);
    ASSERT_TRUE(waitFor([&] { return takenSlots() == 1; }));
    EXPECT_EQ(traced(other.thereAddress(), true), 1);

    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    std::vector<SeenMsg> got;
    ASSERT_TRUE(remote.sync(&got));
    EXPECT_TRUE(hasType(got, DTA_STD_DATA)) << "motion";

    ASSERT_TRUE(remote.send(*saveRequest(mProfile.iniPath())));
    ASSERT_TRUE(remote.sync(&got));
    const SeenMsg *answer = saveAnswer(got);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->mErrCode, ERR_OTHER_USER);
    EXPECT_EQ(zvtest::readFile(mProfile.iniPath()), ini);

    const std::string set = mProfile.settingsDir() + "/Devices/remote.cfg";
    ASSERT_TRUE(remote.send(*saveRequest(set)));
    ASSERT_TRUE(remote.sync(&got));
    answer = saveAnswer(got);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->mErrCode, 0);
    EXPECT_TRUE(std::filesystem::exists(set));
    EXPECT_EQ(takenSlots(), 1);
}

// Fail closed: when the kernel cannot tell where a peer is, the peer is
// judged as a local one; one on another machine has no user here and is
// refused, while the daemon's own user is still served.
TEST_F(LocalityTest, PeerThatCannotBePlacedIsJudgedByItsUser) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    Daemon &daemon = serveOn(other.hereAddress());
    FailingLocality failing;
    const int sd = other.connectFromThere(other.hereAddress(), mProfile.port());
    ASSERT_GE(sd, 0);
    WireClient unplaced = WireClient::adopt(sd);
    ASSERT_TRUE(waitFor([&] {
        return mProfile.countInLog("refused: the user of its socket could not be determined!") == 1;
    }));
    EXPECT_EQ(traced(other.thereAddress(), false), 1);
    const std::string set = mProfile.settingsDir() + "/Devices/unplaced.cfg";
    ASSERT_TRUE(unplaced.send(*saveRequest(set)));
    const std::vector<SeenMsg> got = allUntilClosed(unplaced);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mErrCode, ERR_OTHER_USER);
    EXPECT_FALSE(std::filesystem::exists(set));
    EXPECT_EQ(takenSlots(), 0);

    expectServed(daemon, other.hereAddress(), other.hereAddress(),
                 mProfile.settingsDir() + "/Devices/own.cfg");
}

// Peers on another machine that take every slot they can get: more of them
// than there are slots leave this machine's clients their slots, and those
// are served.
TEST_F(LocalityTest, PeersOnAnotherMachineLeaveSlotsForThisMachinesClients) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    serveOn(other.hereAddress());
    constexpr int PEERS = MAX_CLIENT_SLOTS + 20;
    std::vector<WireClient> remote;
    for (int i = 0; i < PEERS; ++i) {
        const int sd = other.connectFromThere(other.hereAddress(), mProfile.port());
        ASSERT_GE(sd, 0);
        remote.push_back(WireClient::adopt(sd));
    }
    ASSERT_TRUE(waitFor([&] { return traced(other.thereAddress(), true) == PEERS; }));
    const int remoteSlots = takenSlots();
    EXPECT_GT(remoteSlots, 0);
    EXPECT_LE(remoteSlots, MAX_CLIENT_SLOTS / 2) << "half the slots at least are kept";
    // The peers beyond are closed at once, as when every slot is taken.
    EXPECT_EQ(mProfile.countInLog("No free client slot: connection from " + other.thereAddress()),
              PEERS - remoteSlots);
    int answered = 0;
    int closed = 0;
    for (WireClient &peer : remote) {
        if (peer.sync())
            ++answered;
        else if (peer.waitForClose())
            ++closed;
    }
    EXPECT_EQ(answered, remoteSlots);
    EXPECT_EQ(closed, PEERS - remoteSlots);

    // This machine's clients take the other slots, all of them served.
    std::vector<WireClient> local;
    const int locals = std::max(1, MAX_CLIENT_SLOTS - remoteSlots);
    for (int i = 0; i < locals; ++i) {
        SCOPED_TRACE("local client " + std::to_string(i));
        const int sd = connectFrom(other.hereAddress(), other.hereAddress(), mProfile.port());
        ASSERT_GE(sd, 0);
        local.push_back(WireClient::adopt(sd));
        ASSERT_TRUE(local.back().sync());
    }
    EXPECT_EQ(takenSlots(), MAX_CLIENT_SLOTS);
    EXPECT_EQ(traced(other.hereAddress(), false), locals);
}

// Ends the connection with a reset rather than a close.
void resetConnection(int sd) {
    const linger abort{1, 0};
    ::setsockopt(sd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(sd);
}

// A peer of another machine that resets its connection before it is taken
// from the listener's queue has no peer address on the socket any more: it
// is placed by the address that accept() gave, and stays a remote peer.
TEST_F(LocalityTest, PeerOfAnotherMachineThatResetsBeforeItIsPlacedStaysRemote) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, other.hereAddress().c_str(), &at.sin_addr), 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t atLen = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &atLen), 0);
    resetConnection(other.connectFromThere(other.hereAddress(), ntohs(at.sin_port)));
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    const int sd = ::accept4(listener, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC);
    ASSERT_GE(sd, 0);
    sockaddr_in asked{};
    socklen_t askedLen = sizeof asked;
    ASSERT_NE(::getpeername(sd, reinterpret_cast<sockaddr *>(&asked), &askedLen), 0)
        << "the reset connection still has a peer";
    EXPECT_FALSE(zvplat::isPeerOnThisMachine(sd, reinterpret_cast<sockaddr *>(&peer), peerLen));
    EXPECT_TRUE(TcpIpCom::isPeerRemote(sd, peer));
    ::close(sd);
    ::close(listener);

    // The daemon's accept thread: however soon such peers reset, none is
    // taken for one of this machine whose user could not be found.
    serveOn(other.hereAddress());
    constexpr int RESETS = 20;
    for (int i = 0; i < RESETS; ++i)
        resetConnection(other.connectFromThere(other.hereAddress(), mProfile.port()));
    ASSERT_TRUE(waitFor([&] { return traced(other.thereAddress(), true) == RESETS; }))
        << traced(other.thereAddress(), false) << " taken for local peers";
    EXPECT_EQ(mProfile.countInLog("could not be determined"), 0);
}

// The daemon's end of the client's connection in slot idx.
int daemonSocketAt(Transceiver *client) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(client);
    return full != nullptr && full->mTrncvComP != nullptr ? full->mTrncvComP->getSd() : -1;
}

int socketOption(int sd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    return ::getsockopt(sd, level, name, &value, &len) == 0 ? value : -1;
}

// A peer on another machine is probed by the kernel when it has been quiet,
// and one that does not answer is found dead within a few minutes, whatever
// the machine's defaults (two hours); a peer that has data unacknowledged for
// as long is given up too. This machine's clients keep the system's ways.
TEST_F(LocalityTest, RemotePeersAreProbedByTheKernelWithinMinutesAndLocalOnesAreLeftAlone) {
    makeServer();
    int remoteIdx = -1;
    int localIdx = -1;
    WireClient remote = connectDirect(true, &remoteIdx);
    WireClient local = connectDirect(false, &localIdx);
    const int remoteSd = daemonSocketAt(slot(static_cast<size_t>(remoteIdx)));
    const int localSd = daemonSocketAt(slot(static_cast<size_t>(localIdx)));
    ASSERT_GE(remoteSd, 0);
    ASSERT_GE(localSd, 0);

    EXPECT_EQ(socketOption(remoteSd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = socketOption(remoteSd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = socketOption(remoteSd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = socketOption(remoteSd, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    EXPECT_GT(interval, 0);
    EXPECT_GT(probes, 0);
    EXPECT_LE(idle + interval * probes, 300) << "a dead peer is found within five minutes";
    const int unacked = socketOption(remoteSd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(unacked, 0);
    EXPECT_LE(unacked, 300000);

    EXPECT_EQ(socketOption(localSd, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(socketOption(localSd, IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
}

// The other machine drops off the network while its peers hold every remote
// slot: the kernel's probes find them gone and their slots come back for the
// next peer of that machine, when it is back.
TEST_F(LocalityTest, PeersOfAMachineThatDropsOffGiveTheirSlotsBack) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    serveOn(other.hereAddress());
    const int remoteSlots = MAX_CLIENT_SLOTS / 2;
    std::vector<WireClient> remote;
    for (int i = 0; i <= remoteSlots; ++i) {
        const int sd = other.connectFromThere(other.hereAddress(), mProfile.port());
        ASSERT_GE(sd, 0);
        remote.push_back(WireClient::adopt(sd));
    }
    ASSERT_TRUE(waitFor([&] { return traced(other.thereAddress(), true) == remoteSlots + 1; }));
    ASSERT_EQ(takenSlots(), remoteSlots);
    ASSERT_TRUE(remote.back().waitForClose()) << "the peer beyond the remote slots";

    // The kernel's own probing and its limit for what is not answered, on a
    // shorter cadence than the daemon sets, so that the test waits seconds
    // rather than minutes for the kernel's verdict.
    for (size_t i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        const int sd = daemonSocketAt(slot(i));
        if (sd < 0)
            continue;
        ASSERT_EQ(socketOption(sd, SOL_SOCKET, SO_KEEPALIVE), 1) << "slot " << i;
        const int one = 1;
        ASSERT_EQ(::setsockopt(sd, IPPROTO_TCP, TCP_KEEPINTVL, &one, sizeof one), 0);
        ASSERT_EQ(::setsockopt(sd, IPPROTO_TCP, TCP_KEEPCNT, &one, sizeof one), 0);
        ASSERT_EQ(::setsockopt(sd, IPPROTO_TCP, TCP_KEEPIDLE, &one, sizeof one), 0);
        const unsigned unacked = 1000;
        ASSERT_EQ(::setsockopt(sd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked), 0);
    }
    ASSERT_TRUE(other.setAnswering(false)) << other.whyNot();
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 0; }, std::chrono::seconds(60)))
        << takenSlots() << " slots still taken";

    ASSERT_TRUE(other.setAnswering(true)) << other.whyNot();
    const int sd = other.connectFromThere(other.hereAddress(), mProfile.port());
    ASSERT_GE(sd, 0);
    WireClient back = WireClient::adopt(sd);
    EXPECT_TRUE(back.sync()) << "a peer of that machine is served again";
    EXPECT_EQ(takenSlots(), 1);
}

// Reads the transport's clock moved on by gClockShiftMs.
std::atomic<int64_t> gClockShiftMs{0};
int64_t shiftedClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() +
           gClockShiftMs.load();
}

// A peer on another machine that sends nothing for the idle time is closed,
// and its slot comes back; a client of this machine may stay idle for good.
TEST_F(LocalityTest, RemotePeerSilentForTheIdleTimeIsClosedAndALocalOneIsNot) {
    makeServer();
    WireClient remote = connectDirect(true);
    WireClient local = connectDirect(false);
    ASSERT_TRUE(remote.sync());
    ASSERT_TRUE(local.sync());
    ASSERT_EQ(takenSlots(), 2);
    TrncvCom::setClock(shiftedClock);
    gClockShiftMs = FullMsgTransceiver::REMOTE_IDLE_MS + 1000;
    EXPECT_TRUE(remote.waitForClose(10000));
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 1; }));
    EXPECT_TRUE(local.sync()) << "the local client is still served";
    TrncvCom::setClock(nullptr);
    gClockShiftMs = 0;
    EXPECT_EQ(mProfile.countInLog("has sent nothing for 30 minutes: connection closed."), 1);
}

}  // namespace
}  // namespace locality_test
