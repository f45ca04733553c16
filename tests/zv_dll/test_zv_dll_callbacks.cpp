// Callbacks and the connection's end, against a stand-in that plays the
// daemon: which samples reach a callback and in what order, the stop wait of
// a callback thread, and what the library does once the daemon is gone (it
// closes nothing of the host's, and its threads do not spin). Both builds.
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_library_probe.h"
#include "peer_process.h"
#include "scripted_listener.h"
#include "thirty_two_bit.h"
#include "wait.h"

namespace {

using zvtest::ClientProfile;
using zvtest::le32;
using zvtest::PeerProcess;
using zvtest::ProbeBuild;
using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

constexpr int DTA_STD_DATA = 45;
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_DEV_NUM = 96;
constexpr int GET_DEV_INFO = 97;
constexpr int DTA_DEV_INFO = 98;
constexpr int DEV_INFO_SIZE = 84;

std::vector<ProbeBuild> builds() {
    std::vector<ProbeBuild> list{{"64", ZV_DLL_PROBE64, ZV_DLL_LIB64}};
    if (std::string(ZV_DLL_PROBE32).size() > 0)
        list.push_back({"32", ZV_DLL_PROBE32, ZV_DLL_LIB32});
    return list;
}

// A motion sample whose x is x, with no event; its time stamp's microseconds
// are x too, so that every sample of a stream has a stamp of its own.
ScriptedReply sample(int x, int delayMs) {
    std::string body = le32(x).substr(0, 2) + std::string(10, '\0') + le32(0) + le32(0) + le32(-1);
    ScriptedReply r{DTA_STD_DATA, 0, 0, 0, delayMs, body};
    r.mTvUsec = x;
    return r;
}

// The stand-in publishes device 0; the answer to the device check is
// followed by the samples.
void scriptDeviceWith(ScriptedListener &listener, const std::vector<ScriptedReply> &samples) {
    listener.script(GET_DEV_NUM,
                    {{ScriptedReply{DTA_DEV_NUM, 0, 0, 0, 0, le32(1) + le32(1) + le32(0)}}});
    std::vector<ScriptedReply> answer{{DTA_DEV_INFO, 0, DEV_INFO_SIZE}};
    answer.insert(answer.end(), samples.begin(), samples.end());
    listener.script(GET_DEV_INFO, {answer});
}

// count samples (x 1, 2, ...), the first firstDelayMs after the answer,
// then periodMs apart.
void scriptDevice(ScriptedListener &listener, int count, int firstDelayMs, int periodMs) {
    std::vector<ScriptedReply> samples;
    for (int x = 1; x <= count; ++x)
        samples.push_back(sample(x, x == 1 ? firstDelayMs : periodMs));
    scriptDeviceWith(listener, samples);
}

// count samples (x 1, 2, ...), each from x firstHeld on held until the test
// lets it go (ScriptedListener::releaseHeld).
void scriptHeldStream(ScriptedListener &listener, int count, int firstHeld) {
    std::vector<ScriptedReply> samples;
    for (int x = 1; x <= count; ++x) {
        samples.push_back(sample(x, 0));
        samples.back().mIsHeld = x >= firstHeld;
    }
    scriptDeviceWith(listener, samples);
}

// The wait for the thread count to come back to its mark: none natively;
// under the emulator a joined thread may stay listed a moment.
std::string backToMark(const ProbeBuild &build) {
    const bool isEmulated = zvtest::isThirtyTwoBitProgram(build.mProbe) &&
                            zvtest::thirtyTwoBitWay(build.mProbe).mIsEmulated;
    return std::string("threadsBackToMark ") + (isEmulated ? "10000" : "0");
}

std::vector<int> numbersAfterName(const std::string &line) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<int> out;
    for (int v; in >> v;)
        out.push_back(v);
    return out;
}

// A stream slower than the callback: every sample reaches it once, in order.
// The stream is paced by the callback: each sample is let go once the one
// before it has reached the callback (a callback thread held up by a busy
// machine while two samples came would rightly skip one).
TEST(ZvDllCallbacks, EverySampleOfASlowStreamReachesTheCallbackOnce) {
    constexpr int COUNT = 20;
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        scriptHeldStream(listener, COUNT, 1);

        const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
        PeerProcess probe(command.mExe, command.mArgs);
        const auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
        EXPECT_EQ(ask("zvConnect"), "zvConnect 0");
        ASSERT_EQ(ask("zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
        for (int x = 1; x <= COUNT; ++x) {
            SCOPED_TRACE(x);
            listener.releaseHeld();
            ASSERT_EQ(ask("waitCallbacks " + std::to_string(x)), "waitCallbacks 1");
        }
        // A sample handed over twice would come after the last one.
        EXPECT_EQ(ask("sleep 200"), "sleep");
        std::vector<int> want;
        for (int x = 1; x <= COUNT; ++x)
            want.push_back(x);
        EXPECT_EQ(numbersAfterName(ask("callbackXs")), want);
        EXPECT_EQ(ask("zvDisconnect"), "zvDisconnect 0");
        EXPECT_EQ(probe.finish(), 0);
    }
}

// A callback that takes longer than the stream's period: what it gets next
// is the newest sample, never an older one it skipped, and the last sample
// reaches it. The first call is held at a gate while the rest of the stream
// comes, and let go once the library has read all of it.
TEST(ZvDllCallbacks, ASlowCallbackGetsTheNewestSample) {
    constexpr int COUNT = 30;
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        scriptHeldStream(listener, COUNT, 2);

        const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
        PeerProcess probe(command.mExe, command.mArgs);
        const auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
        ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
        ASSERT_EQ(ask("zvTransferCallbackFunction 0 -1"), "zvTransferCallbackFunction 0");
        ASSERT_EQ(ask("waitCallbacks 1"), "waitCallbacks 1");
        const int sentBefore = listener.sentCount();
        for (int x = 2; x <= COUNT; ++x)
            listener.releaseHeld();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.sentCount() == sentBefore + COUNT - 1; },
                                    std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS)));
        // Sent is not yet read: the reading thread has read the stream once
        // it is found waiting for more, again and again.
        ASSERT_EQ(ask("settleThreads reading 5"), "settleThreads 1");
        ASSERT_EQ(ask("openGate"), "openGate");
        EXPECT_EQ(ask("waitLastX " + std::to_string(COUNT)), "waitLastX 1");
        // A sample handed over twice would come after the last one.
        EXPECT_EQ(ask("sleep 200"), "sleep");
        EXPECT_EQ(numbersAfterName(ask("callbackXs")), (std::vector<int>{1, COUNT}))
            << "the first call's next was not the newest sample";
        EXPECT_EQ(ask("zvDisconnect"), "zvDisconnect 0");
        EXPECT_EQ(probe.finish(), 0);
    }
}

// zvDisconnect waits ten times 100 ms for a callback thread: a callback that
// returns within that counts as stopped (0), one that takes longer gives 10.
TEST(ZvDllCallbacks, DisconnectWaitsTenTimesOneHundredMsForACallback) {
    struct Case {
        int mCallbackMs;
        const char *mExpected;
    };
    // 300 ms: several of the waits, with room to spare for a busy machine.
    const Case cases[] = {{300, "zvDisconnect 0"}, {2500, "zvDisconnect 10"}};
    for (const ProbeBuild &build : builds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(build.mName) + ", callback of " +
                         std::to_string(c.mCallbackMs) + " ms");
            ScriptedListener listener;
            ClientProfile profile(listener.port());
            scriptDevice(listener, 1, 100, 0);

            std::vector<std::string> out = zvtest::runProbe(
                build,
                {"zvConnect", "zvTransferCallbackFunction 0 " + std::to_string(c.mCallbackMs),
                 "waitCallbacks 1", "zvDisconnect"});

            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[2], "waitCallbacks 1");
            EXPECT_EQ(out[3], c.mExpected);
        }
    }
}

// A connect while connected replaces the connection and keeps the callbacks:
// their threads read from the new connection, and only zvDisconnect ends
// them. Under the emulator a thread that the library has joined can stay
// listed a moment, while the emulator winds down the host thread that ran
// it; there the count may take a while to come back.
TEST(ZvDllCallbacks, ConnectingAgainKeepsTheCallbackThreadsUntilTheDisconnect) {
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        scriptDevice(listener, 1, 100, 0);

        std::vector<std::string> out = zvtest::runProbe(
            build, {"zvConnect", "markThreads", "zvTransferCallbackFunction 0", "waitCallbacks 1",
                    "threads", "zvConnect", "threads", "zvDisconnect", backToMark(build)});

        ASSERT_EQ(out.size(), 9u);
        EXPECT_EQ(out[2], "zvTransferCallbackFunction 0");
        EXPECT_EQ(out[3], "waitCallbacks 1");
        const int before = numbersAfterName(out[1]).at(0);
        EXPECT_EQ(numbersAfterName(out[4]).at(0), before + 2) << "reading and writing thread";
        EXPECT_EQ(out[5], "zvConnect 0");
        EXPECT_EQ(numbersAfterName(out[6]).at(0), before + 2) << "the callback stays";
        EXPECT_EQ(out[7], "zvDisconnect 0");
        EXPECT_EQ(numbersAfterName(out[8]).at(0), before) << "callback threads left running";
    }
}

// The library called from inside its own callback: the call does what it
// does elsewhere, does not stop or wait for the thread it runs on, and the
// callback goes on to the stream's last sample (after zvDisconnect, not). A
// callback thread that a busy machine holds up rightly skips to the newest
// sample: the samples between the first and the last may be missed, and the
// first one the callback gets may be a later one than the stream's first.
TEST(ZvDllCallbacks, TheLibraryMayBeCalledFromItsOwnCallback) {
    constexpr int DTA_STATE = 135;
    constexpr int SET_STATE = 134;
    constexpr int STATE_SIZE = 64;
    struct Case {
        const char *mCall;
        int mRc;
        // The samples the callback may get in all (the first one makes the
        // call), and the last one's x (after zvDisconnect: the highest x the
        // one call may have).
        int mCallbacks;
        int mLastX;
        std::function<void(ScriptedListener &)> mScript;
    };
    // A sample of device 0 after the answer to a request to the daemon.
    const auto deviceSample = [](int x) {
        ScriptedReply r = sample(x, 200);
        r.mDevIdx = 0;
        return r;
    };
    const Case cases[] = {
        {"zvConnect2", 0, 4, 103,
         [&](ScriptedListener &l) {
             // The new connection registers; three samples follow.
             scriptDevice(l, 1, 100, 0);
             std::vector<ScriptedReply> answer{{DTA_STATE, 0, STATE_SIZE}};
             for (int x = 101; x <= 103; ++x)
                 answer.push_back(deviceSample(x));
             l.script(SET_STATE, {answer});
         }},
        {"zvGetDevNum", 0, 4, 4,
         [&](ScriptedListener &l) {
             // The callback's count is answered, then three samples follow.
             scriptDevice(l, 1, 100, 0);
             std::vector<ScriptedReply> answer{
                 ScriptedReply{DTA_DEV_NUM, 0, 0, 0, 0, le32(1) + le32(1) + le32(0)}};
             for (int x = 2; x <= 4; ++x)
                 answer.push_back(deviceSample(x));
             l.script(GET_DEV_NUM, {answer});
         }},
        // Its samples would come 200 ms apart; none reaches the callback.
        {"zvDisconnect", 0, 1, 4, [](ScriptedListener &l) { scriptDevice(l, 4, 100, 200); }},
    };
    for (const ProbeBuild &build : builds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(build.mName) + ", " + c.mCall);
            ScriptedListener listener;
            ClientProfile profile(listener.port());
            c.mScript(listener);
            const bool isDisconnect = std::string(c.mCall) == "zvDisconnect";
            // After a disconnect the callback threads end without anyone
            // joining them (the next disconnect does); after the others the
            // callback goes on until the last sample has reached it.
            const std::string afterCall = isDisconnect
                                              ? std::string("threadsBackToMark 10000")
                                              : "waitLastX " + std::to_string(c.mLastX);

            std::vector<std::string> out = zvtest::runProbe(
                build, {"zvConnect", "markThreads", std::string("callInCallback ") + c.mCall,
                        "zvTransferCallbackFunction 0", "callbackCall", afterCall, "callbacks",
                        "zvDisconnect", backToMark(build)});

            ASSERT_EQ(out.size(), 9u);
            EXPECT_EQ(out[3], "zvTransferCallbackFunction 0");
            EXPECT_EQ(out[4], "callbackCall " + std::to_string(c.mRc));
            const int before = numbersAfterName(out[1]).at(0);
            if (isDisconnect) {
                EXPECT_EQ(numbersAfterName(out[5]).at(0), before) << "the callback ended";
            } else {
                EXPECT_EQ(out[5], "waitLastX 1");
            }
            const std::vector<int> seen = numbersAfterName(out[6]);
            ASSERT_EQ(seen.size(), 3u) << out[6];
            if (isDisconnect) {
                EXPECT_EQ(seen[0], 1) << "a sample after zvDisconnect";
                EXPECT_GE(seen[2], 1);
                EXPECT_LE(seen[2], c.mLastX);
            } else {
                EXPECT_GE(seen[0], 2) << "the callback did not go on";
                EXPECT_LE(seen[0], c.mCallbacks);
                EXPECT_EQ(seen[2], c.mLastX);
            }
            EXPECT_EQ(seen[1], 0) << "a repeated sample";
            EXPECT_EQ(out[7], "zvDisconnect 0");
            EXPECT_EQ(numbersAfterName(out[8]).at(0), before) << "callback threads left running";
        }
    }
}

// The daemon closes the connection while a callback runs: the library notes
// the loss, its reading thread pauses between failed fetches instead of
// spinning, and zvDisconnect closes nothing of the host's (the host's file
// may have the socket's old number) and returns 0.
TEST(ZvDllCallbacks, AfterTheDaemonIsGoneNothingSpinsAndDisconnectClosesNoHostFile) {
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        auto listener = std::make_unique<ScriptedListener>();
        ClientProfile profile(listener->port());
        scriptDevice(*listener, 0, 0, 0);
        const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
        PeerProcess probe(command.mExe, command.mArgs);
        auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
        ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
        ASSERT_EQ(ask("zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");

        listener.reset();
        // The host's own fetch sees the end too (or the reading thread did).
        EXPECT_EQ(numbersAfterName(ask("zvFetchStdData 0")).at(0), 1);
        ask("sleep 200");
        // A thread that pauses between fetches sleeps at nearly every look
        // however busy the machine is; one that fetches again at once is
        // always running or waiting for a processor.
        const std::vector<int> looked = numbersAfterName(ask("threadStates reading 100 20"));
        ASSERT_EQ(looked.size(), 3u);
        EXPECT_EQ(looked[1], looked[2]) << "the callback's reading thread is not there";
        EXPECT_LT(looked[0] * 2, looked[2])
            << "the reading thread was running at most looks without a daemon";

        std::vector<int> fd = numbersAfterName(ask("openNull"));
        ASSERT_EQ(fd.size(), 1u);
        ASSERT_GE(fd[0], 0);
        EXPECT_EQ(ask("zvDisconnect"), "zvDisconnect 0");
        EXPECT_EQ(ask("isOpen " + std::to_string(fd[0])), "isOpen 1")
            << "zvDisconnect closed the host's file";
        EXPECT_EQ(ask("zvDisconnect"), "zvDisconnect 0");
        EXPECT_EQ(probe.finish(), 0);
    }
}

}  // namespace
