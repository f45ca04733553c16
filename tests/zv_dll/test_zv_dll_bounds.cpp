// The client library against a server that does not behave like the daemon:
// counts beyond any daemon's, answers that were never asked for, replies
// that trickle in, a listener that never accepts, a server that stops
// reading, and floods of pushed messages. Each call sends no request once its
// one wait is spent (the requests the server hears are counted), keeps its
// buffer of pending messages bounded, and leaves no thread behind; the
// calls' times are measured apart, by hand, never in these checks.
//
// The library's open build is loaded into this process, so that the test
// sets the transport's clock: a trickled byte moves that clock on by the
// pause it stands for, and the test need not wait those pauses out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_library_probe.h"
#include "ini_edit.h"
#include "loopback.h"
#include "open_client_library.h"
#include "process_counts.h"
#include "scripted_listener.h"
#include "stood_for_clock.h"
#include "wait.h"
#include "zv_api.h"

namespace {

using zvtest::devNum;
using zvtest::le32;
using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

constexpr int DTA_STD_DATA = 45;
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_DEV_NUM = 96;
constexpr int GET_DEV_INFO = 97;
constexpr int DTA_DEV_INFO = 98;
constexpr int GET_DMN_VRSN = 99;
constexpr int DTA_DMN_VRSN = 100;
constexpr int DTA_OK = 124;
constexpr int GET_DEV_PARS = 149;
constexpr int DTA_DEV_PARS = 151;
constexpr int EXEC_CMD = 177;
constexpr int DEV_INFO_SIZE = 84;
constexpr int DMN_VRSN_SIZE = 272;
constexpr int STD_DATA_SIZE = 24;

constexpr int DTA_ERROR = 125;

// What the library holds at most for later readers (its documented bound).
constexpr int PENDING_MAX_COUNT = 512;
constexpr int PENDING_MAX_BYTES = 256 * 1024;
// The wait of one request; a write that cannot go out ends with it, where
// the write's own pauses (three of a second) would end it a second later.

// The transport's clock in this test: the steady clock plus the time that
// trickled bytes stand for.

// The open build, loaded in the profile of the test's server.
class OpenClientLibrary : public zvtest::OpenClientLibrary {
public:
    explicit OpenClientLibrary(int port)
        : zvtest::OpenClientLibrary(ZV_DLL_LIB64_OPEN, port, "zv_dll_bounds") {}
};

int ignoreSample(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t) {
    return 0;
}

int heardOf(const ScriptedListener &listener, int type) {
    int n = 0;
    for (const auto &m : listener.heard())
        n += m.mType == type ? 1 : 0;
    return n;
}

// One row: how the server is scripted, then the calls and what they must
// leave.
struct BoundsCase {
    const char *mName;
    std::function<void(ScriptedListener &)> mScript;
    std::function<void(OpenClientLibrary &, ScriptedListener &)> mCheck;
};

std::vector<BoundsCase> boundsCases() {
    return {
        {"a count of INT_MAX with every GET_DEV_INFO answered",
         [](ScriptedListener &l) {
             l.scriptAlways(GET_DEV_NUM, {devNum(INT_MAX, INT_MAX, INT_MAX)});
             l.scriptAlways(GET_DEV_INFO, {ScriptedReply{DTA_DEV_INFO, 0, DEV_INFO_SIZE}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_OK);
             EXPECT_EQ(n, 16);
             EXPECT_EQ(published, 16);
             EXPECT_EQ(maxIdx, 15);
             // Device 99 is none of the sixteen that a daemon can have.
             EXPECT_EQ(lib.transferCallback(99, &ignoreSample), ZV_WRONG_DEVICE_INDEX);
             EXPECT_EQ(heardOf(l, GET_DEV_INFO), 16);
         }},
        {"a pushed DTA_DEV_NUM before the reply",
         [](ScriptedListener &l) {
             // A device count nobody asked for comes before the version's
             // answer: it waits in the buffer when the count is asked for.
             l.script(GET_DMN_VRSN, {{devNum(INT_MAX, INT_MAX, INT_MAX),
                                      ScriptedReply{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE}}});
             l.script(GET_DEV_NUM, {{devNum(2, 2, 1)}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &) {
             char vrsn[16], path[256];
             EXPECT_EQ(lib.getDmnVrsn(vrsn, path), ZV_OK);
             ASSERT_EQ(lib.pendingCount(), 1);
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_OK);
             EXPECT_EQ(n, 2);
             EXPECT_EQ(published, 2);
             EXPECT_EQ(maxIdx, 1);
         }},
        {"a correct reply trickled a byte per 0.3 s",
         [](ScriptedListener &l) {
             ScriptedReply r = devNum(1, 1, 0);
             r.mByteStepMs = 2;
             l.setByteHook(zvtest::standingFor(300));
             l.script(GET_DEV_NUM, {{r}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             int n = 7, published = 7, maxIdx = 7;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_COMMUNICATION_ERROR);
             EXPECT_EQ(n, 0);
             // The library gave up by its clock within its 2 s (seven bytes
             // of forty) and ended the connection in the middle of the reply.
             EXPECT_EQ(l.sentCount(), 0);
             EXPECT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }));
         }},
        {"a large reply trickled",
         [](ScriptedListener &l) {
             ScriptedReply r{DTA_DEV_PARS, 0, static_cast<int>(sizeof(ZvDevPars)), 1};
             r.mByteStepMs = 1;
             l.setByteHook(zvtest::standingFor(900));
             l.script(GET_DEV_PARS, {{r}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             ZvDevPars pars{};
             EXPECT_EQ(lib.getDevPars(0, &pars), ZV_COMMUNICATION_ERROR);
             EXPECT_EQ(l.sentCount(), 0);
             EXPECT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }));
         }},
        {"a push flood during a long wait",
         [](ScriptedListener &l) {
             // An update command waits minutes for its answer; meanwhile the
             // server pushes far more than the buffer holds.
             ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mRepeat = 20000;
             l.script(EXEC_CMD, {{push, ScriptedReply{DTA_OK, 0, 8}}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &) {
             EXPECT_EQ(lib.execCmd(3, "1 update"), ZV_OK);
             EXPECT_LE(lib.pendingCount(), PENDING_MAX_COUNT);
             EXPECT_GT(lib.pendingCount(), 0) << "the newest pushes are kept for their readers";
             EXPECT_LE(lib.pendingBytes(), PENDING_MAX_BYTES);
         }},
        {"a push flood that never ends during a request",
         [](ScriptedListener &l) {
             ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mRepeat = INT_MAX;
             l.script(GET_DEV_NUM, {{push}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_COMMUNICATION_ERROR);
             EXPECT_LE(lib.pendingCount(), PENDING_MAX_COUNT);
             EXPECT_LE(lib.pendingBytes(), PENDING_MAX_BYTES);
         }},
        {"sixteen devices and no GET_DEV_INFO answered",
         [](ScriptedListener &l) { l.scriptAlways(GET_DEV_NUM, {devNum(16, 16, 15)}); },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             // The device checks share one wait: the first unanswered one
             // takes what is left of it, and no further one is sent.
             EXPECT_EQ(lib.transferCallback(3, &ignoreSample),
                       ZV_WRONG_DEVICE_INDEX);
             EXPECT_EQ(heardOf(l, GET_DEV_INFO), 1);
         }},
        {"every reply late by just under the wait",
         [](ScriptedListener &l) {
             // 40 bytes, 35 ms a byte: the head alone takes over a quarter of
             // the wait, the whole reply 1.4 s of its 2 s (the rest is left
             // to a machine that runs the test slowly).
             ScriptedReply count = devNum(16, 16, 15);
             count.mByteStepMs = 1;
             l.setByteHook(zvtest::standingFor(35));
             l.script(GET_DEV_NUM, {{count}, {count}});
             ScriptedReply info{DTA_DEV_INFO, 0, DEV_INFO_SIZE};
             info.mByteStepMs = 1;
             l.scriptAlways(GET_DEV_INFO, {info});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx),
                       ZV_OK)
                 << "a late reply within the wait is read whole";
             EXPECT_EQ(n, 16);
             EXPECT_EQ(lib.transferCallback(3, &ignoreSample),
                       ZV_WRONG_DEVICE_INDEX);
             // The second count leaves too little of the wait for a device:
             // one check at most is sent, and its answer does not fit.
             EXPECT_EQ(heardOf(l, GET_DEV_NUM), 2);
             EXPECT_LE(heardOf(l, GET_DEV_INFO), 1);
         }},
        {"a stale DTA_ERROR before a command",
         [](ScriptedListener &l) {
             // The error of an earlier command arrives with the count.
             ScriptedReply stale{DTA_ERROR, 8, 8};
             stale.mDevIdx = 3;
             l.script(GET_DEV_NUM, {{stale, devNum(4, 4, 3)}});
             l.script(EXEC_CMD, {{ScriptedReply{DTA_OK, 0, 8}}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_OK);
             EXPECT_EQ(lib.pendingCount(), 1);
             EXPECT_EQ(lib.execCmd(3, "2"), ZV_OK);
         }},
        {"a flood of empty-bodied large-type heads",
         [](ScriptedListener &l) {
             ScriptedReply head{DTA_DEV_PARS, 0, 0};
             // 200 heads hold some 8 MB as whole records, far over the cap.
             head.mRepeat = 200;
             l.script(GET_DEV_NUM, {{head, devNum(1, 1, 0)}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx),
                       ZV_OK);
             // Each kept head is a whole parameter record in memory.
             EXPECT_GT(lib.pendingCount(), 0);
             EXPECT_LE(lib.pendingCount() * static_cast<int>(sizeof(ZvDevPars)),
                       PENDING_MAX_BYTES);
             EXPECT_LE(lib.pendingBytes(), PENDING_MAX_BYTES);
         }},
        {"a reset after a reply",
         [](ScriptedListener &l) {
             ScriptedReply count = devNum(1, 1, 0);
             count.mIsResetAfter = true;
             l.script(GET_DEV_NUM, {{count}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             int n = 0, published = 0, maxIdx = 0;
             EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_OK);
             // The server's end has gone; the library's is still open.
             ASSERT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }));
             const int fds = zvtest::openFdCount();
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(lib.getDevNum(&n, &published, &maxIdx),
                           ZV_COMMUNICATION_ERROR);
             EXPECT_EQ(zvtest::openFdCount(), fds - 1) << "the dead connection is closed";
             EXPECT_EQ(heardOf(l, GET_DEV_NUM), 1);
         }},
        {"a server that stops reading",
         [](ScriptedListener &l) {
             // After the count it pushes samples for good, a millisecond
             // apart, and reads nothing more.
             ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mRepeat = INT_MAX;
             push.mDelayMs = 1;
             push.mDevIdx = 0;
             l.script(GET_DEV_NUM, {{devNum(1, 1, 0), push}});
         },
         [](OpenClientLibrary &lib, ScriptedListener &l) {
             int n = 0, published = 0, maxIdx = 0;
             ASSERT_EQ(lib.getDevNum(&n, &published, &maxIdx), ZV_OK);
             // The library's send buffer held at the kernel's least too, so
             // that a few hundred requests fill both buffers.
             const int sd = zvtest::socketConnectedTo(l.port());
             ASSERT_GE(sd, 0);
             const int least = 1;
             ASSERT_EQ(::setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &least, sizeof least), 0);
             // Each request is answered by a pushed sample until one cannot
             // be written: that call ends with its request's wait.
             int16_t v[6];
             int lmh[5];
             const auto fetch = [&] {
                 return lib.requestStdData(0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &lmh[0],
                                           &lmh[1], &lmh[2], &lmh[3], &lmh[4]);
             };
             int answered = 0;
             int rc = ZV_OK;
             while (rc == ZV_OK && answered < 100000) {
                 rc = fetch();
                 answered += rc == ZV_OK ? 1 : 0;
             }
             ASSERT_EQ(rc, ZV_COMMUNICATION_ERROR) << "the buffers never filled";
             EXPECT_GT(answered, 0);
             // Closed by the failed write: the library's socket is gone, the
             // server's end sees it, and the next call fails at once.
             EXPECT_EQ(zvtest::socketConnectedTo(l.port()), -1) << "the connection is closed";
             EXPECT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }));
             EXPECT_EQ(fetch(), ZV_COMMUNICATION_ERROR);
         }},
    };
}

// The library is loaded once per process (a second load in a process finds
// the first one's settings): one server serves every row in turn.
TEST(ZvDllBounds, EachCallEndsWithinItsWaitWhateverTheServerSends) {
    const int threadsBefore = zvtest::settledThreadCount();
    // Its connections' receive buffer small, for the server that stops
    // reading.
    ScriptedListener listener(1);
    {
        OpenClientLibrary lib(listener.port());
        for (const BoundsCase &c : boundsCases()) {
            SCOPED_TRACE(c.mName);
            listener.clearScript();
            zvtest::resetStoodForClock();
            c.mScript(listener);
            const int fdsBefore = zvtest::openFdCount();
            ASSERT_EQ(lib.connect(), ZV_OK);
            c.mCheck(lib, listener);
            lib.disconnect();
            ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
            EXPECT_EQ(zvtest::threadCount(), threadsBefore + 1) << "no thread of the library is left";
            EXPECT_EQ(zvtest::openFdCount(), fdsBefore) << "no descriptor is left";
        }
    }
}

// Connects to a listener that never accepts and asks for the device count:
// whether both failed (and so ended).
bool isRefusedByAFullListener() {
    zvtest::FullListener listener;
    if (listener.port() < 0)
        return false;
    OpenClientLibrary lib(listener.port());
    int n = 7, published = 7, maxIdx = 7;
    return lib.connect() == ZV_COMMUNICATION_ERROR &&
           lib.getDevNum(&n, &published, &maxIdx) == ZV_COMMUNICATION_ERROR;
}

// In a process of its own, which loads the library with this listener's port.
TEST(ZvDllBoundsDeathTest, AConnectToAListenerThatNeverAcceptsEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(isRefusedByAFullListener() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
