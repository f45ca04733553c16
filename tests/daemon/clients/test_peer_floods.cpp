// Peers that repeat what the daemon logs, as often as they like: each kind of
// line is written at its level for the first of a flood and then with its
// count at each power of two, the rest at the level of the byte dump, so
// that the log's earlier entries survive any flood.
#include <unistd.h>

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

// The count a line carries; 1 for a line without one.
long countOf(const std::string &entry) {
    const size_t at = entry.rfind(" (");
    const size_t times = entry.rfind(" times)");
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
    {"RemotePeerInAFullHouse", "No free transceiver slot for comId",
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
            EXPECT_NE(entry.find(" (" + std::to_string(expected) + " times)"), std::string::npos);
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

}  // namespace
}  // namespace clients_test
