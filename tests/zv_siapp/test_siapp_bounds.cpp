// The SiApp library against a server that does not behave like the daemon:
// SiInitialize and the calls after it share one wait (the answers that come
// whole are counted), hand no count beyond a daemon's to the host, keep the
// buffer of pending messages bounded, and leave no thread behind.
//
// The open build is loaded afresh for each row, its transport on the test's
// clock: a trickled byte moves that clock on by the pause it stands for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "ini_edit.h"
#include "loopback.h"
#include "process_counts.h"
#include "scripted_listener.h"
#include "stood_for_clock.h"
#include "siapp_library.h"
#include "wait.h"
#include "zvplat/desktop_control.h"

namespace {

using zvtest::devNum;
using zvtest::le32;
using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

constexpr int DTA_STD_DATA = 45;
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_DEV_NUM = 96;
constexpr int GET_DMN_VRSN = 99;
constexpr int DTA_DMN_VRSN = 100;
constexpr int SET_STATE = 134;
constexpr int DTA_STATE = 135;
constexpr int DMN_VRSN_SIZE = 272;
constexpr int STD_DATA_SIZE = 24;
constexpr int PENDING_MAX_COUNT = 512;

// The open build in a profile whose port is the test server's.
struct BoundsLibrary : siapptest::SiAppLibrary {
    explicit BoundsLibrary(const std::string &path) : SiAppLibrary(path) {
        setClock = find<void (*)(int64_t (*)())>("setTransportClock");
        pendingCount = find<int (*)()>("pendingMessageCount");
        zvtest::resetStoodForClock();
        setClock(&zvtest::stoodForClock);
    }
    ~BoundsLibrary() { setClock(nullptr); }
    void (*setClock)(int64_t (*)()) = nullptr;
    int (*pendingCount)() = nullptr;
};

struct BoundsCase {
    const char *mName;
    std::function<void(ScriptedListener &)> mScript;
    std::function<void(BoundsLibrary &, ScriptedListener &)> mCheck;
};

// SiInitialize asks for the state and the daemon's version: both answered.
void scriptHandshake(ScriptedListener &l) {
    l.scriptAlways(SET_STATE, {ScriptedReply{DTA_STATE}});
    l.scriptAlways(GET_DMN_VRSN, {ScriptedReply{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE}});
}

std::vector<BoundsCase> boundsCases() {
    return {
        {"a count of INT_MAX",
         [](ScriptedListener &l) {
             scriptHandshake(l);
             l.scriptAlways(GET_DEV_NUM, {devNum(INT_MAX, INT_MAX, INT_MAX)});
         },
         [](BoundsLibrary &lib, ScriptedListener &) {
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             EXPECT_EQ(lib.numDevices(), 16);
         }},
        {"a pushed DTA_DEV_NUM before the reply",
         [](ScriptedListener &l) {
             l.scriptAlways(SET_STATE, {ScriptedReply{DTA_STATE}});
             // A device count nobody asked for comes before the version's
             // answer: it waits in the buffer when the count is asked for.
             l.script(GET_DMN_VRSN, {{devNum(INT_MAX, INT_MAX, INT_MAX),
                                      ScriptedReply{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE}}});
             l.script(GET_DEV_NUM, {{devNum(2, 2, 1)}});
         },
         [](BoundsLibrary &lib, ScriptedListener &) {
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             EXPECT_EQ(lib.numDevices(), 2);
         }},
        {"a correct reply trickled a byte per 0.3 s",
         [](ScriptedListener &l) {
             scriptHandshake(l);
             ScriptedReply r = devNum(1, 1, 0);
             r.mByteStepMs = 2;
             l.setByteHook(zvtest::standingFor(300));
             l.script(GET_DEV_NUM, {{r}});
         },
         [](BoundsLibrary &lib, ScriptedListener &l) {
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             // The server counts an answer once its last byte is out, which
             // may be after the library has read it: the handshake's two
             // are counted before the count is asked for.
             ASSERT_TRUE(zvtest::waitFor([&] { return l.sentCount() == 2; }))
                 << l.sentCount();
             EXPECT_EQ(lib.numDevices(), -1);
             EXPECT_EQ(lib.error(), SI_UNINITIALIZED);
             EXPECT_EQ(l.sentCount(), 2) << "the reply never came whole";
         }},
        {"a large reply trickled during SiInitialize",
         [](ScriptedListener &l) {
             l.scriptAlways(SET_STATE, {ScriptedReply{DTA_STATE}});
             ScriptedReply r{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE};
             r.mByteStepMs = 1;
             l.setByteHook(zvtest::standingFor(900));
             l.script(GET_DMN_VRSN, {{r}});
         },
         [](BoundsLibrary &lib, ScriptedListener &l) {
             // The version only names the pictures: the connection counts.
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             EXPECT_EQ(l.sentCount(), 1) << "only the state's answer came whole";
             EXPECT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }))
                 << "the connection cut off in the middle of the version is ended";
         }},
        {"a push flood during a request",
         [](ScriptedListener &l) {
             scriptHandshake(l);
             // Motion of a device the reading thread does not read.
             ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mRepeat = PENDING_MAX_COUNT + 100;
             l.script(GET_DEV_NUM, {{push, devNum(2, 2, 1)}});
         },
         [](BoundsLibrary &lib, ScriptedListener &) {
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             EXPECT_EQ(lib.numDevices(), 2);
             EXPECT_LE(lib.pendingCount(), PENDING_MAX_COUNT);
         }},
        {"every reply late by just under the wait",
         [](ScriptedListener &l) {
             // 28 bytes, 50 ms a byte: the state's answer takes 1.4 s of
             // its 2 s (the rest is left to a machine that runs the test
             // slowly), its head alone more than a quarter of them.
             ScriptedReply state{DTA_STATE};
             state.mByteStepMs = 1;
             ScriptedReply vrsn{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE};
             vrsn.mByteStepMs = 1;
             l.setByteHook(zvtest::standingFor(50));
             l.scriptAlways(SET_STATE, {state});
             l.scriptAlways(GET_DMN_VRSN, {vrsn});
         },
         [](BoundsLibrary &lib, ScriptedListener &l) {
             // Connecting, the state and the version share one wait: the
             // version gets what the state left of it.
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR)
                 << "a late answer within the wait is read whole";
             EXPECT_EQ(l.sentCount(), 1) << "only the state's answer came whole";
             EXPECT_TRUE(zvtest::waitFor([&] { return l.endedCount() == 1; }))
                 << "the connection cut off in the middle of the version is ended";
         }},
        {"a reset in place of the state's answer",
         [](ScriptedListener &l) {
             ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mIsResetAfter = true;
             l.script(SET_STATE, {{push}});
         },
         [](BoundsLibrary &lib, ScriptedListener &l) {
             // The host is told it is not initialised; the descriptor is free.
             EXPECT_EQ(lib.initialize(), SI_UNINITIALIZED);
             EXPECT_EQ(zvtest::socketConnectedTo(l.port()), -1);
         }},
        {"a reset after the handshake",
         [](ScriptedListener &l) {
             l.scriptAlways(SET_STATE, {ScriptedReply{DTA_STATE}});
             ScriptedReply vrsn{DTA_DMN_VRSN, 0, DMN_VRSN_SIZE};
             vrsn.mIsResetAfter = true;
             l.script(GET_DMN_VRSN, {{vrsn}});
         },
         [](BoundsLibrary &lib, ScriptedListener &l) {
             EXPECT_EQ(lib.initialize(), SPW_NO_ERROR);
             // The reading thread meets the reset and frees the descriptor
             // without a call of the host.
             EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::socketConnectedTo(l.port()) < 0; }));
             EXPECT_EQ(lib.numDevices(), -1);
             EXPECT_EQ(lib.error(), SI_UNINITIALIZED);
             for (const zvtest::HeardMsg &m : l.heard())
                 EXPECT_NE(m.mType, GET_DEV_NUM) << "nothing is asked on the dead connection";
         }},
    };
}

class SiAppBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { zvplat::resetDesktop(); }
    void TearDown() override { zvplat::resetDesktop(); }

    // The library loaded in a profile whose siapp_dll.ini names port.
    std::unique_ptr<BoundsLibrary> load(zvtest::DaemonProfile &profile) {
        std::string ini = zvtest::readFile(profile.iniPath());
        const std::string daemonLog = "zv_daemon_log.txt";
        ini.replace(ini.find(daemonLog), daemonLog.size(), "siapp_dll_log.txt");
        zvtest::writeFile(profile.settingsDir() + "/siapp_dll.ini",
                          zvtest::withMessageLoggingOff(ini));
        return std::make_unique<BoundsLibrary>(ZV_SIAPP_OPEN_LIB);
    }
};

TEST_F(SiAppBoundsTest, EachCallEndsWithinItsWaitWhateverTheServerSends) {
    const int threadsBefore = zvtest::settledThreadCount();
    for (const BoundsCase &c : boundsCases()) {
        SCOPED_TRACE(c.mName);
        ScriptedListener listener;
        c.mScript(listener);
        {
            zvtest::DaemonProfile profile("zv_siapp_bounds", listener.port());
            auto lib = load(profile);
            c.mCheck(*lib, listener);
            lib->terminate();
        }
        EXPECT_EQ(zvtest::threadCount(), threadsBefore + 1) << "no thread of the library is left";
    }
}

TEST_F(SiAppBoundsTest, SiInitializeAgainstAListenerThatNeverAcceptsEnds) {
    const int threadsBefore = zvtest::settledThreadCount();
    // Its queue of connections to accept is full: further ones are dropped.
    zvtest::FullListener listener;
    ASSERT_GT(listener.port(), 0);
    {
        zvtest::DaemonProfile profile("zv_siapp_bounds", listener.port());
        auto lib = load(profile);
        EXPECT_EQ(lib->initialize(), SI_UNINITIALIZED);
        lib->terminate();
    }
    EXPECT_EQ(zvtest::threadCount(), threadsBefore);
}

}  // namespace
