// Peers that repeat what the daemon logs, as often as they like: each kind of
// line is written at its level for the first of a flood and then with its
// count at each power of two, the rest at the level of the byte dump, so
// that the log's earlier entries survive any flood.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "clients_support.h"
#include "log_capture.h"
#include "log_limit.h"
#include "logging.h"
#include "message_types.h"
#include "zvplat/net_control.h"

namespace clients_test {
namespace {

constexpr int KNOCKS = 100;
constexpr uid_t STRANGER = 1234;

class PeerFloodTest;

struct FloodCase {
    const char *name;
    // The text every line of the kind holds.
    const char *line;
    // Knocks once; false when this kind of peer cannot be made here.
    std::function<bool(PeerFloodTest &)> knock;
};

void PrintTo(const FloodCase &c, std::ostream *out) {
    *out << c.name;
}

// A message head as the wire carries it: five little-endian 32-bit fields
// and an 8-byte time stamp.
std::string headBytes(int32_t type, int32_t bodyLen) {
    std::string bytes(28, '\0');
    const int32_t fields[] = {type, bodyLen, -1, 127, 0};
    for (int f = 0; f < 5; ++f)
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(f * 4 + b)] =
                static_cast<char>((static_cast<uint32_t>(fields[f]) >> (8 * b)) & 0xFF);
    return bytes;
}

// Lines of text holding `line`: all of them, and those written at ERR or WRN.
struct Lines {
    int all = 0;
    std::vector<std::string> atLevel;
};

Lines linesOf(const std::string &text, const std::string &line) {
    Lines lines;
    std::istringstream in(text);
    std::string entry;
    while (std::getline(in, entry)) {
        if (entry.find(line) == std::string::npos)
            continue;
        ++lines.all;
        if (entry.find("|ERR|") != std::string::npos || entry.find("|WRN|") != std::string::npos)
            lines.atLevel.push_back(entry);
    }
    return lines;
}

// The count a line carries (" (n times from <peer>)"); 1 for a line
// without one.
long countOf(const std::string &entry) {
    const size_t at = entry.rfind(" (");
    const size_t times = entry.rfind(" times from ");
    if (at == std::string::npos || times == std::string::npos || times < at)
        return 1;
    return std::stol(entry.substr(at + 2, times - at - 2));
}

class PeerFloodTest : public ClientsTest, public ::testing::WithParamInterface<FloodCase> {
public:
    int port() const { return mProfile.port(); }
    Daemon &daemon() { return *mDaemon; }
    // Connections kept open until the end, so that each is judged while its
    // peer is still there.
    std::vector<WireClient> mKept;
};

const FloodCase kFloodCases[] = {
    {"OtherUsersPeer", "refused: its socket belongs to user 1234!",
     [](PeerFloodTest &t) {
         const int sd = zvtest::connectAsUid(t.port(), STRANGER);
         if (sd < 0)
             return false;
         t.mKept.push_back(WireClient::adopt(sd));
         return true;
     }},
    {"PeerOfAnUnknownUser", "refused: the user of its socket could not be determined!",
     [](PeerFloodTest &t) {
         zvplat::setPeerLookupFailing(true);
         t.mKept.emplace_back(t.port());
         return t.mKept.back().isConnected();
     }},
    {"RemotePeerInAFullHouse", "No free client slot: connection from",
     [](PeerFloodTest &t) {
         Daemon &d = t.daemon();
         // The remote slots filled first, then every knock finds them taken.
         for (;;) {
             auto [mine, theirs] = zvtest::tcpPair();
             t.mKept.push_back(WireClient::adopt(mine));
             if (d.addFullMsgTransceiver(theirs, true) == DaemonIface::NO_FREE_SLOT) {
                 ::close(theirs);
                 return true;
             }
         }
     }},
    {"MalformedHead", "Invalid body length",
     [](PeerFloodTest &t) {
         WireClient client(t.port());
         return client.sendRaw(headBytes(GET_DMN_VRSN, 0x7FFFFFFF)) && client.waitForClose();
     }},
};

TEST_P(PeerFloodTest, LinesAreWrittenAtEachPowerOfTwoWithTheirCountAndEarlierEntriesStay) {
    const FloodCase &c = GetParam();
    makeServer();
    zvtest::LogCapture log("zv_peer_floods", "flood_log.txt", {WRN, DCM});
    ZV_LOG(ERR, "PeerFloodTest", "start") << "Entry before the flood." << LOG_END;
    for (int i = 0; i < KNOCKS; ++i) {
        if (!c.knock(*this)) {
            zvplat::setPeerLookupFailing(false);
            GTEST_SKIP() << "this kind of peer cannot be made here";
        }
    }
    // Every knock is in the log, at one level or the other.
    EXPECT_TRUE(waitFor([&] { return linesOf(log.text(), c.line).all >= KNOCKS; }))
        << linesOf(log.text(), c.line).all;
    zvplat::setPeerLookupFailing(false);
    mKept.clear();
    const std::string text = log.stop();

    const Lines lines = linesOf(text, c.line);
    EXPECT_EQ(lines.all, KNOCKS);
    // 1, 2, 4, ... 64 of 100: the first, then each power of two with its count.
    ASSERT_EQ(lines.atLevel.size(), 7u) << text;
    long expected = 1;
    for (const std::string &entry : lines.atLevel) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(countOf(entry), expected);
        if (expected > 1) {
            EXPECT_NE(entry.find(" (" + std::to_string(expected) + " times from "),
                      std::string::npos);
        }
        expected *= 2;
    }
    EXPECT_NE(text.find("Entry before the flood."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerFloodTest, ::testing::ValuesIn(kFloodCases),
                         [](const ::testing::TestParamInfo<FloodCase> &info) {
                             return std::string(info.param.name);
                         });

// A kind that has been quiet for a spell starts its count again, so that
// its first line after a quiet time is written whatever came long before.
TEST(LogLimit, CountStartsAgainAfterAQuietSpellAndOnlyPowersOfTwoKeepTheirLevel) {
    LogLimit limit;
    std::vector<int64_t> counts;
    for (int64_t at : {0, 10, 20, 30, 40})
        counts.push_back(limit.note(at));
    counts.push_back(limit.note(40 + LogLimit::SPELL_QUIET_MS - 1));
    counts.push_back(limit.note(40 + 2 * LogLimit::SPELL_QUIET_MS));
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 1}));
    std::vector<LogType> types;
    for (int64_t n = 1; n <= 9; ++n)
        types.push_back(limitedType(ERR, n));
    EXPECT_EQ(types, (std::vector<LogType>{ERR, ERR, DCM, ERR, DCM, DCM, DCM, ERR, DCM}));
    EXPECT_EQ(countText(1), "");
    EXPECT_EQ(countText(8), " (8 times)");
}


// Peers that the limiter keeps apart, on a clock the test sets: after a
// flood or a trickle of one peer, another peer's first line is written at
// its level and names that peer; a count names the peer whose count it is;
// a local and a remote peer never share a count; a peer's spell ends after a
// quiet minute of that peer.
struct PeerEvent {
    LogPeer mPeer;
    int64_t mAtMs;
};

struct PeerLimitCase {
    const char *mName;
    std::vector<PeerEvent> mEvents;
    // The last event's count, and the text after a line that does not name
    // its peer.
    int64_t mCount;
    std::string mPeerText;
};

std::vector<PeerEvent> flood(const LogPeer &peer, int times, int64_t fromMs = 0,
                             int64_t stepMs = 1) {
    std::vector<PeerEvent> events;
    for (int i = 0; i < times; ++i)
        events.push_back({peer, fromMs + i * stepMs});
    return events;
}

std::vector<PeerEvent> operator+(std::vector<PeerEvent> a, const std::vector<PeerEvent> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PeerLogLimit, OnePeersFloodHidesNoOtherPeerAndACountNamesItsPeer) {
    const LogPeer flooder = LogPeer::local(1234);
    const LogPeer other = LogPeer::local(1235);
    const LogPeer remote = LogPeer::remote(0x0A000005);  // 10.0.0.5
    const LogPeer owner = LogPeer::local(1000);
    constexpr int64_t SECOND = 1000;
    const PeerLimitCase cases[] = {
        {"other user after a flood", flood(flooder, 1000) + flood(other, 1, 1000), 1,
         " (from user 1235)"},
        {"a trickle keeps its own spell only",
         flood(flooder, 5, 0, 50 * SECOND) + flood(other, 1, 201 * SECOND), 1,
         " (from user 1235)"},
        {"the trickler's own spell goes on",
         flood(flooder, 5, 0, 50 * SECOND) + flood(other, 1, 201 * SECOND) +
             flood(flooder, 1, 202 * SECOND),
         6, " (6 times from user 1234)"},
        {"a count line after another peer's first", flood(flooder, 1023) + flood(other, 1, 1023),
         1, " (from user 1235)"},
        {"the count is its owner's", flood(flooder, 1023) + flood(other, 1, 1023) +
                                         flood(flooder, 1, 1024),
         1024, " (1024 times from user 1234)"},
        {"remote then local", flood(remote, 1000) + flood(owner, 1, 1000), 1,
         " (from user 1000)"},
        {"a remote count names its address", flood(owner, 1) + flood(remote, 4, 1), 4,
         " (4 times from 10.0.0.5)"},
        {"uid and address of the same number are two peers",
         flood(LogPeer::remote(1000), 3) + flood(owner, 1, 3), 1, " (from user 1000)"},
        {"a quiet minute of the peer ends its spell",
         flood(flooder, 2) + flood(other, 1, 30 * SECOND) +
             flood(flooder, 1, 1 + PeerLogLimit::SPELL_QUIET_MS),
         1, " (from user 1234)"},
        {"an unknown user is a peer of its own", flood(flooder, 8) + flood(LogPeer::local(-5), 2, 8),
         2, " (2 times from an unknown user)"},
    };
    for (const PeerLimitCase &c : cases) {
        SCOPED_TRACE(c.mName);
        PeerLogLimit limit;
        PeerCount last{0, false};
        for (const PeerEvent &e : c.mEvents)
            last = limit.note(e.mPeer, e.mAtMs);
        EXPECT_EQ(last.mCount, c.mCount);
        EXPECT_FALSE(last.mIsPooled);
        EXPECT_EQ(peerText(last, c.mEvents.back().mPeer), c.mPeerText);
        // A line that names its peer has no count on its first.
        EXPECT_EQ(countText(last, c.mEvents.back().mPeer), c.mCount == 1 ? "" : c.mPeerText);
        // The first of a peer's spell and each power of two keep their level.
        EXPECT_EQ(limitedType(ERR, last), isPowerOfTwo(c.mCount) ? ERR : DCM);
    }
}

// However many peers come, the limiter keeps at most MAX_PEERS apart on a
// side; a new peer beyond them has its first line of its own while the
// minute has such lines left, then shares the side's pooled count, which
// says so, until spells end.
TEST(PeerLogLimit, ManyPeersStayBoundedAndThoseBeyondArePooledUntilSpellsEnd) {
    PeerLogLimit limit(1);
    const int64_t many = static_cast<int64_t>(PeerLogLimit::MAX_PEERS);
    const int64_t newcomers = static_cast<int64_t>(PeerLogLimit::NEWCOMER_LINES_REMOTE);
    for (uint32_t addr = 1; addr <= many + newcomers; ++addr) {
        const PeerCount n = limit.note(LogPeer::remote(addr), 0);
        EXPECT_FALSE(n.mIsPooled) << addr;
        EXPECT_EQ(n.mCount, 1) << addr;
    }
    std::vector<PeerCount> beyond;
    for (uint32_t addr = many + newcomers + 1; addr <= many + newcomers + 3; ++addr)
        beyond.push_back(limit.note(LogPeer::remote(addr), 10));
    // A newcomer's later lines are pooled too.
    beyond.push_back(limit.note(LogPeer::remote(many + 1), 10));
    EXPECT_EQ(limit.peerCount(), PeerLogLimit::MAX_PEERS);
    EXPECT_EQ(limit.newcomerCount(), PeerLogLimit::NEWCOMER_LINES_REMOTE);
    for (size_t i = 0; i < beyond.size(); ++i) {
        EXPECT_TRUE(beyond[i].mIsPooled);
        EXPECT_EQ(beyond[i].mCount, static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(countText(beyond[0], LogPeer::remote(1)),
              " (once from peers beyond the " + std::to_string(many) +
                  " counted one by one, the last 0.0.0.1)");
    // A peer kept apart goes on counting its own.
    EXPECT_EQ(limit.note(LogPeer::remote(7), 20).mCount, 2);
    // The kept peers stay busy; a minute after the newcomers' minute began,
    // a new peer's first line is its own again.
    for (uint32_t addr = 1; addr <= many; ++addr)
        limit.note(LogPeer::remote(addr), PeerLogLimit::SPELL_QUIET_MS - 1);
    const PeerCount nextMinute = limit.note(LogPeer::remote(9998), PeerLogLimit::SPELL_QUIET_MS);
    EXPECT_FALSE(nextMinute.mIsPooled);
    EXPECT_EQ(nextMinute.mCount, 1);
    EXPECT_EQ(limit.peerCount(), PeerLogLimit::MAX_PEERS);
    // Once the others' spells have ended, a new peer has a spell of its own.
    const PeerCount after = limit.note(LogPeer::remote(9999), 2 * PeerLogLimit::SPELL_QUIET_MS);
    EXPECT_FALSE(after.mIsPooled);
    EXPECT_EQ(after.mCount, 1);
    EXPECT_LE(limit.peerCount(), 2u);
}

// Floods of many peers, on a clock the test sets: the later peer's line is
// written at its level and names it, whoever flooded before; the owner's own
// lines are never pooled; local users and remote addresses do not take each
// other's places.
TEST(PeerLogLimit, NoFloodOfOtherPeersHidesTheOwnerOrALaterPeer) {
    constexpr int64_t OWNER = 1000;
    auto locals = [](int count, int64_t fromUid, int64_t stepMs) {
        std::vector<PeerEvent> events;
        for (int i = 0; i < count; ++i)
            events.push_back({LogPeer::local(fromUid + i), i * stepMs});
        return events;
    };
    auto remotes = [](int count, int64_t stepMs) {
        std::vector<PeerEvent> events;
        for (int i = 0; i < count; ++i)
            events.push_back({LogPeer::remote(0x0A000001u + static_cast<uint32_t>(i)), i * stepMs});
        return events;
    };
    const int kept = static_cast<int>(PeerLogLimit::MAX_PEERS);
    const int remoteNewcomers = static_cast<int>(PeerLogLimit::NEWCOMER_LINES_REMOTE);
    const PeerLimitCase cases[] = {
        // 1,000 users refused once each within 10 s, then one more.
        {"1000 local users then one more",
         locals(1000, 2000, 10) + flood(LogPeer::local(1235), 1, 10000), 1, " (from user 1235)"},
        {"300 remote addresses then the owner",
         remotes(300, 10) + flood(LogPeer::local(OWNER), 1, 3000), 1, " (from user 1000)"},
        {"300 remote addresses then another local user",
         remotes(300, 10) + flood(LogPeer::local(1235), 1, 3000), 1, " (from user 1235)"},
        {"a remote address after as many as the places and the minute's newcomers hold",
         remotes(kept + remoteNewcomers - 1, 1) + flood(LogPeer::remote(0x0B000001u), 1, 1000), 1,
         " (from 11.0.0.1)"},
        {"the owner after 5000 local users",
         locals(5000, 2000, 1) + flood(LogPeer::local(OWNER), 1, 5000), 1, " (from user 1000)"},
        {"the owner's own count after a flood of others",
         flood(LogPeer::local(OWNER), 3) + locals(5000, 2000, 1) +
             flood(LogPeer::local(OWNER), 1, 5000),
         4, " (4 times from user 1000)"},
    };
    for (const PeerLimitCase &c : cases) {
        SCOPED_TRACE(c.mName);
        PeerLogLimit limit(OWNER);
        PeerCount last{0, false};
        for (const PeerEvent &e : c.mEvents)
            last = limit.note(e.mPeer, e.mAtMs);
        EXPECT_EQ(last.mCount, c.mCount);
        EXPECT_FALSE(last.mIsPooled);
        EXPECT_EQ(peerText(last, c.mEvents.back().mPeer), c.mPeerText);
        EXPECT_EQ(limitedType(ERR, last), isPowerOfTwo(c.mCount) ? ERR : DCM);
        EXPECT_LE(limit.peerCount(), 2 * PeerLogLimit::MAX_PEERS);
    }
}

// However many peers flood within a minute, the lines written at their level
// are bounded: the kept places' first lines, the minute's newcomer lines and
// the pooled count's powers of two; so is what the limiter holds. The next
// minute has newcomer lines again.
TEST(PeerLogLimit, LinesAtTheirLevelAndMemoryStayBoundedUnderAFloodOfPeers) {
    struct Side {
        const char *mName;
        std::function<LogPeer(int64_t)> mPeer;
        size_t mNewcomerLines;
    };
    const Side sides[] = {
        {"local users", [](int64_t i) { return LogPeer::local(2000 + i); },
         PeerLogLimit::NEWCOMER_LINES_LOCAL},
        {"remote addresses",
         [](int64_t i) { return LogPeer::remote(0x0A000000u + static_cast<uint32_t>(i)); },
         PeerLogLimit::NEWCOMER_LINES_REMOTE},
    };
    constexpr int64_t PEERS = 100000;
    for (const Side &side : sides) {
        SCOPED_TRACE(side.mName);
        PeerLogLimit limit(1);
        int64_t atLevel = 0;
        int64_t pooled = 0;
        size_t mostKept = 0;
        size_t mostNewcomers = 0;
        for (int64_t i = 0; i < PEERS; ++i) {
            // Each peer twice, all within the minute.
            for (int64_t again = 0; again < 2; ++again) {
                const PeerCount n = limit.note(side.mPeer(i), i / 2);
                atLevel += limitedType(ERR, n) == ERR ? 1 : 0;
                pooled += n.mIsPooled ? 1 : 0;
            }
            mostKept = std::max(mostKept, limit.peerCount());
            mostNewcomers = std::max(mostNewcomers, limit.newcomerCount());
        }
        const int64_t kept = static_cast<int64_t>(PeerLogLimit::MAX_PEERS);
        const int64_t newcomers = static_cast<int64_t>(side.mNewcomerLines);
        // Kept peers: the first and the second line (a power of two).
        // Newcomers: the first only. The pool: each power of two.
        int64_t poolPowers = 0;
        for (int64_t p = 1; p <= pooled; p *= 2)
            ++poolPowers;
        EXPECT_EQ(pooled, 2 * PEERS - 2 * kept - newcomers);
        EXPECT_EQ(atLevel, 2 * kept + newcomers + poolPowers);
        EXPECT_EQ(mostKept, PeerLogLimit::MAX_PEERS);
        EXPECT_EQ(mostNewcomers, side.mNewcomerLines);
        // A minute after the flood, a new peer's first line is its own again.
        const PeerCount next =
            limit.note(side.mPeer(PEERS), PEERS / 2 + PeerLogLimit::SPELL_QUIET_MS);
        EXPECT_FALSE(next.mIsPooled);
        EXPECT_EQ(next.mCount, 1);
    }
}

}  // namespace
}  // namespace clients_test
