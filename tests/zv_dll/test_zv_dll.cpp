// The client library as a host program uses it: the C probe loads
// libzv_api_64.so (and, built with -m32, libzv_api_32.so) with dlopen and
// runs calls against a scripted listener or the real daemon with a
// simulated device.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "client_library_probe.h"
#include "daemon_profile.h"
#include "file_util.h"
#include "loopback.h"
#include "peer_process.h"
#include "program_run.h"
#include "scoped_env.h"
#include "scripted_listener.h"
#include "server_process.h"
#include "thirty_two_bit.h"
#include "temp_dir.h"
#include "text_forms.h"
#include "wait.h"
#include "zv_dll_ordinals.h"

namespace {

using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

using Build = zvtest::ProbeBuild;
using zvtest::ClientProfile;
using zvtest::runProbe;

std::vector<Build> builds() {
    std::vector<Build> list{{"64", ZV_DLL_PROBE64, ZV_DLL_LIB64}};
    if (std::string(ZV_DLL_PROBE32).size() > 0)
        list.push_back({"32", ZV_DLL_PROBE32, ZV_DLL_LIB32});
    return list;
}

std::vector<std::string> lines(const std::string &text) {
    return zvtest::textLines(text);
}

std::set<std::string> exportedNames(const std::string &lib) {
    zvtest::RunResult r = zvtest::runProgram("/usr/bin/nm", {"-D", "--defined-only", lib});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    for (const std::string &line : lines(r.out)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name)
            names.insert(name);
    }
    return names;
}

TEST(ZvDllOrdinals, SortedNamesWithBothOrdinalsAndThePlugInsSeven) {
    ASSERT_EQ(ZV_DLL_ORDINALS.size(), 104u);
    for (size_t i = 0; i < ZV_DLL_ORDINALS.size(); ++i) {
        SCOPED_TRACE(ZV_DLL_ORDINALS[i].mName);
        EXPECT_EQ(ZV_DLL_ORDINALS[i].mOrdinal32, 205 + static_cast<int>(i));
        EXPECT_EQ(ZV_DLL_ORDINALS[i].mOrdinal64, 103 + static_cast<int>(i));
        if (i > 0) {
            EXPECT_LT(std::string(ZV_DLL_ORDINALS[i - 1].mName), ZV_DLL_ORDINALS[i].mName);
        }
    }
    const std::pair<const char *, int> plugIn[] = {
        {"zvConnect2", 104},   {"zvDisconnect", 106},          {"zvGetDevNum", 117},
        {"zvGetDevInfo", 116}, {"zvGetAdvancedSettings", 110}, {"zvFetchStdData", 108},
        {"zvSetState", 180}};
    for (const auto &[name, ordinal] : plugIn) {
        const ZvDllOrdinal *row = findZvDllOrdinal(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->mOrdinal64, ordinal) << name;
    }
}

TEST(ZvDllExports, BothLibrariesExportExactlyTheTablesFunctions) {
    std::set<std::string> expected;
    for (const ZvDllOrdinal &row : ZV_DLL_ORDINALS)
        if (row.mIsBuilt)
            expected.insert(row.mName);
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        std::set<std::string> names = exportedNames(build.mLib);
        // The Java native methods are checked with the Java classes.
        std::erase_if(names, [](const std::string &n) { return n.rfind("Java_", 0) == 0; });
        EXPECT_EQ(names, expected);
    }
}

TEST(ZvDllExports, RecordSizesAndStatusTextsAreTheSameInBothBuilds) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        std::vector<std::string> out =
            runProbe(build, {"sizes", "zvStatusToStr 0", "zvStatusToStr 7", "zvStatusToStr 8",
                             "zvStatusToStr 10", "zvStatusToStr 12", "zvStatusToStr 0xffffffff"});
        EXPECT_EQ(out, (std::vector<std::string>{"sizes 24 24 148 41620 84", "zvStatusToStr ZV_OK",
                                                 "zvStatusToStr ZV_REGISTRY_ERROR",
                                                 "zvStatusToStr Unknown ZV status code!",
                                                 "zvStatusToStr Unknown ZV status code!",
                                                 "zvStatusToStr Unknown ZV status code!",
                                                 "zvStatusToStr Unknown ZV status code!"}));
    }
}

// Arguments out of range: 3, and nothing reaches the wire.
TEST(ZvDllExports, RangeChecksAnswerThreeAndSendNothing) {
    const char *cases[] = {"zvSetXTraSens 0 -1",
                           "zvSetXTraSens 0 16",
                           "zvSetYRotSens 0 16",
                           "zvSetNullRad 0 16",
                           "zvSetLcd 0 16",
                           "zvSetSens 0 15 16",
                           "zvSetSens 0 -1 0",
                           "zvSetSendDelay 0 406 0",
                           "zvSetSendDelay 0 0 406",
                           "zvSetAdvancedSettings 0 5001 0 0",
                           "zvSetAdvancedSettings 0 -1 0 0",
                           "zvSetAdvancedSettings 0 0 406 0",
                           "zvSetAdvancedSettings 0 0 0 16",
                           "zvSetCmprMode 0 120",
                           "zvSetStdMode 0 8",
                           "zvSetLed 0 33 0",
                           "zvSetLed 0 0 16",
                           "zvGetLed 0 33 0",
                           "zvSetLeds 0 37 0 0",
                           "zvSetLcdColor 0 0 256 0",
                           "zvSetDsplString 0 0 40",
                           "zvSetDsplString 0 7 1",
                           "zvPressKey 0 17",
                           "zvRelKey 0 17",
                           "zvTriggerFunction 0 -1",
                           "zvSetDevParsToDefaults 0 99",
                           "zvSetDevPars 0 99",
                           "zvSetState2 #32"};
    ScriptedListener listener;
    ClientProfile profile(listener.port());
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        std::vector<std::string> calls{"zvConnect"};
        calls.insert(calls.end(), std::begin(cases), std::end(cases));
        std::vector<std::string> out = runProbe(build, calls);
        ASSERT_EQ(out.size(), calls.size());
        EXPECT_EQ(out[0], "zvConnect 0");
        for (size_t i = 1; i < out.size(); ++i) {
            SCOPED_TRACE(calls[i]);
            std::istringstream in(out[i]);
            std::string name;
            int rc = -1;
            in >> name >> rc;
            EXPECT_EQ(rc, 3) << out[i];
        }
    }
    EXPECT_TRUE(listener.heard().empty());
}

// Error-code mappings, the echo of the daemon's values and the bytes sent:
// the same table of calls in both builds.
struct MapCase {
    const char *mCall;
    int mRequest;
    ScriptedReply mReply;
    const char *mExpected;
};

const MapCase MAP_CASES[] = {
    {"zvSetState a initializing", 134, {135, 0, 64}, "zvSetState 0"},
    {"zvSetState a initializing", 134, {135, 4, 64}, "zvSetState 6"},
    {"zvSetState a initializing", 134, {135, 9, 64}, "zvSetState 11"},
    {"zvSetState a initializing", 134, {135, 1, 64}, "zvSetState 2"},
    {"zvSetState2 busy", 134, {135, 0, 64}, "zvSetState2 0"},
    {"zvSetState2 busy", 134, {135, 4, 64}, "zvSetState2 6"},
    {"zvSetState2 busy", 134, {135, 9, 64}, "zvSetState2 2"},
    {"zvSetState2 busy", 134, {135, 3, 64}, "zvSetState2 2"},
    {"zvSaveDevPars 0 a.ini", 169, {125, 0, 8}, "zvSaveDevPars 0"},
    {"zvSaveDevPars 0 a.ini", 169, {125, 1, 8}, "zvSaveDevPars 2"},
    {"zvSaveDevPars 0 a.ini", 169, {125, 2, 8}, "zvSaveDevPars 4"},
    {"zvSaveDevPars 0 a.ini", 169, {125, 5, 8}, "zvSaveDevPars 12"},
    {"zvSaveDevPars 0 a.ini", 169, {125, -1, 8}, "zvSaveDevPars 12"},
    {"zvTriggerFunction 0 0", 188, {195, 7, 4}, "zvTriggerFunction 3"},
    {"zvTriggerFunction 0 5", 188, {195, 0, 4}, "zvTriggerFunction 0"},
    {"zvPressKey 0 16", 171, {124, 3, 8}, "zvPressKey 5"},
    {"zvRelKey 0 0", 172, {124, 1, 8}, "zvRelKey 2"},
    {"zvLoadDevPars 0 b.ini", 170, {151, 1, 41620, 'A'}, "zvLoadDevPars 2 1094795585 "},
    {"zvSetXTraSens 0 15", 21, {23, 0, 4, 1}, "zvSetXTraSens 0 16843009"},
    {"zvSetXTraSens 0 3", 21, {23, 1, 4, 1}, "zvSetXTraSens 2 3"},
    {"zvSetSendDelay 0 405 405", 39, {41, 0, 8}, "zvSetSendDelay 0 0 0"},
    {"zvSetAdvancedSettings 0 5000 405 15", 156, {158, 0, 148}, "zvSetAdvancedSettings 0 0"},
    {"zvSetCmprMode 0 119", 3, {5, 0, 1, 9}, "zvSetCmprMode 0 9"},
    {"zvSetStdMode 0 7", 0, {2, 0, 1}, "zvSetStdMode 0 0"},
    // The answer names the LED asked about.
    {"zvSetLed 0 32 15",
     104,
     {.mType = 106, .mErrCode = 0, .mBody = zvtest::le32(32) + zvtest::le32(33686018)},
     "zvSetLed 0 33686018"},
    {"zvGetLed 0 5 0",
     105,
     {.mType = 106, .mErrCode = 12, .mBody = zvtest::le32(5) + zvtest::le32(0)},
     "zvGetLed 1 0"},
    {"zvGetLed 0 6 0",
     105,
     {.mType = 106, .mErrCode = 11, .mBody = zvtest::le32(6) + zvtest::le32(0)},
     "zvGetLed 1 0"},
    {"zvSetDsplString 0 6 39", 130, {131, 0, 8}, "zvSetDsplString 0 0"},
    {"zvSetXTra 0 1", 51, {53, 0, 1}, "zvSetXTra 0 0"},
    {"zvGetDaemonPar 2 0", 197, {198, 5, 4, 1}, "zvGetDaemonPar 0 16843009"},
    {"zvSetMode 1", 178, {124, 7, 8}, "zvSetMode 0"},
    {"zvSetStdZero 0", 42, {43, 0, 0}, "zvSetStdZero 0"},
};

// What one build's probe answered to the table's calls, and what the
// listener heard.
struct TableRun {
    std::vector<std::string> mOut;
    size_t mHeardCount = 0;
    std::string mBytes;
};

TableRun runMapCases(const Build &build) {
    ScriptedListener listener;
    ClientProfile profile(listener.port());
    std::vector<std::string> calls{"zvConnect"};
    for (const MapCase &c : MAP_CASES) {
        listener.script(c.mRequest, {{c.mReply}});
        calls.push_back(c.mCall);
    }
    TableRun run;
    run.mOut = runProbe(build, calls);
    run.mHeardCount = listener.heard().size();
    run.mBytes = listener.heardBytes();
    return run;
}

TEST(ZvDllExports, ErrorCodesMapToStatusCodes) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        TableRun run = runMapCases(build);
        ASSERT_EQ(run.mOut.size(), std::size(MAP_CASES) + 1);
        for (size_t i = 0; i < std::size(MAP_CASES); ++i) {
            // The loaded block's name is 'A's; only status and value count.
            std::string got = run.mOut[i + 1];
            if (std::string(MAP_CASES[i].mCall).rfind("zvLoadDevPars", 0) == 0)
                got = got.substr(0, got.rfind(' ') + 1);
            EXPECT_EQ(got, MAP_CASES[i].mExpected) << MAP_CASES[i].mCall;
        }
        EXPECT_EQ(run.mHeardCount, std::size(MAP_CASES));
    }
}

// The daemon's port, held by a listener of the user's own, by one of another
// user, or by nobody: the library talks to the first; from the second it
// sends nothing and fails as from the third.
TEST(ZvDllConnect, OnlyADaemonPortOfTheOwnUserIsSpokenTo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    const std::vector<std::string> calls{"zvConnect", "zvSetState2 busy"};
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        std::vector<std::string> noDaemon;
        {
            int port = 0;
            {
                zvtest::UserListener gone(::getuid());
                port = gone.port();
            }
            ClientProfile profile(port);
            noDaemon = runProbe(build, calls);
        }
        ASSERT_EQ(noDaemon.size(), 2u);
        EXPECT_NE(noDaemon[0], "zvConnect 0");
        for (const uid_t uid : {::getuid(), (uid_t)65534}) {
            SCOPED_TRACE(uid);
            zvtest::UserListener listener(uid);
            ASSERT_GT(listener.port(), 0);
            ClientProfile profile(listener.port());
            const std::vector<std::string> out = runProbe(build, calls);
            const zvtest::UserListener::Heard heard = listener.heard();
            if (uid == ::getuid()) {
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(out[0], "zvConnect 0");
                EXPECT_GT(heard.mBytes, 0);
            } else {
                EXPECT_EQ(out, noDaemon);
                EXPECT_GE(heard.mConnections, 1);
                EXPECT_EQ(heard.mBytes, 0);
            }
        }
    }
}

TEST(ZvDllExports, BothBuildsSendTheSameBytes) {
    std::vector<Build> list = builds();
    if (list.size() < 2)
        GTEST_SKIP() << "no 32-bit library in this build (g++-multilib, or a sanitizer without a "
                        "32-bit runtime)";
    TableRun run64 = runMapCases(list[0]);
    TableRun run32 = runMapCases(list[1]);
    EXPECT_EQ(run64.mHeardCount, std::size(MAP_CASES));
    EXPECT_TRUE(run64.mBytes == run32.mBytes) << "the 32-bit build sent other bytes";
}

// Every command's answer ends with DTA_OK; a DTA_ERROR before it carries the
// result. Both are taken, so that a later key request gets its own reply.
TEST(ZvDllExports, ExecCmdTakesTheWholeAnswer) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        listener.script(
            177,
            {{{125, 0, 8}, {124, 0, 8}}, {{124, 0, 8}}, {{124, 5, 8}}, {{125, 2, 8}, {124, 0, 8}}});
        listener.script(171, {{{124, 3, 8}}});
        // An earlier command's error 8 comes before the key's answer: the
        // next command is not answered by it.
        ScriptedReply stale{125, 8, 8};
        stale.mDevIdx = 0;
        listener.script(172, {{stale, {124, 0, 8}}});
        listener.script(177, {{{124, 0, 8}}});
        std::vector<std::string> out =
            runProbe(build, {"zvConnect", "zvExecCmd 0 30150", "zvExecCmd 0 2", "zvExecCmd 0 7",
                             "zvExecCmd 0 4x", "zvPressKey 0 1", "zvRelKey 0 1", "zvExecCmd 0 2"});
        EXPECT_EQ(out, (std::vector<std::string>{"zvConnect 0", "zvExecCmd 0", "zvExecCmd 0",
                                                 "zvExecCmd 12", "zvExecCmd 4", "zvPressKey 5",
                                                 "zvRelKey 0", "zvExecCmd 0"}));
    }
}

// A reply that comes after its request's wait ended stays in the buffer: the
// request that waited gets 1, and the next request, of another type, gets
// its own reply, also where both replies share a type but not a device. The
// stand-in leaves the first request unanswered and sends its reply just
// before the next request's own: late by the whole wait, whatever the
// machine's load (a reply sent at a fixed moment could come before the wait
// ended, or after the next one's).
struct LateCase {
    const char *mLateCall;
    int mLateRequest;
    ScriptedReply mLate;
    const char *mLateExpected;
    const char *mNextCall;
    int mNextRequest;
    ScriptedReply mNext;
    const char *mNextExpected;
};

const LateCase LATE_CASES[] = {
    {"zvSetXTraSens 0 3",
     21,
     {23, 0, 4, 1},
     "zvSetXTraSens 1 3",
     "zvSetSendDelay 0 405 405",
     39,
     {41, 0, 8},
     "zvSetSendDelay 0 0 0"},
    {"zvGetDevNum",
     95,
     {96, 0, 12, 1},
     "zvGetDevNum 1 0 0 0",
     "zvSetNullRad 0 5",
     13,
     {15, 0, 4, 2},
     "zvSetNullRad 0 33686018"},
    // The late DTA_OK is the daemon's (device -1); the key waits for device 0.
    {"zvSetMode 1",
     178,
     {.mType = 124, .mErrCode = 0, .mBodyLen = 8, .mFill = 0, .mDevIdx = -1},
     "zvSetMode 1",
     "zvPressKey 0 16",
     171,
     {124, 3, 8},
     "zvPressKey 5"},
    {"zvSetState2 busy",
     134,
     {135, 0, 64, 0},
     "zvSetState2 1",
     "zvSaveDevPars 0 a.ini",
     169,
     {125, 2, 8},
     "zvSaveDevPars 4"},
};

TEST(ZvDllRequestCore, ALateReplyIsNotTakenByTheNextRequestOfAnotherType) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        std::vector<std::string> calls{"zvConnect"};
        std::vector<std::string> expected{"zvConnect 0"};
        for (const LateCase &c : LATE_CASES) {
            listener.script(c.mNextRequest, {{c.mLate, c.mNext}});
            calls.insert(calls.end(), {c.mLateCall, c.mNextCall});
            expected.insert(expected.end(), {c.mLateExpected, c.mNextExpected});
        }
        EXPECT_EQ(runProbe(build, calls), expected);
        std::vector<int> heard;
        for (const zvtest::HeardMsg &m : listener.heard())
            heard.push_back(m.mType);
        std::vector<int> asked;
        for (const LateCase &c : LATE_CASES)
            asked.insert(asked.end(), {c.mLateRequest, c.mNextRequest});
        EXPECT_EQ(heard, asked);
    }
}

// Motion samples the daemon pushes while a request waits, and one left in
// the buffer from before, neither end the wait nor stand in for the reply.
struct PushCase {
    const char *mCall;
    int mRequest;
    std::vector<ScriptedReply> mReplies;  // motion and the reply, in order
    const char *mExpected;
};

constexpr int GET_DEV_NUM = 95;
constexpr ScriptedReply MOTION{45, 0, 24, 7};
constexpr ScriptedReply MOTION_LATER{45, 0, 24, 7, 100};
constexpr int REPLY_AFTER_MOTION_MS = 300;

std::vector<PushCase> pushCases() {
    return {
        {"zvSetXTraSens 0 15",
         21,
         {MOTION, MOTION_LATER, {23, 0, 4, 1, REPLY_AFTER_MOTION_MS}, MOTION},
         "zvSetXTraSens 0 16843009"},
        {"zvPressKey 0 16",
         171,
         {MOTION, {124, 3, 8, 0, REPLY_AFTER_MOTION_MS}, MOTION},
         "zvPressKey 5"},
        {"zvSetState2 busy",
         134,
         {MOTION, MOTION_LATER, {135, 4, 64, 0, REPLY_AFTER_MOTION_MS}},
         "zvSetState2 6"},
        {"zvExecCmd 0 7",
         177,
         {MOTION, {125, 5, 8}, MOTION_LATER, {124, 0, 8, 0, REPLY_AFTER_MOTION_MS}, MOTION},
         "zvExecCmd 12"},
        {"zvTriggerFunction 0 0",
         188,
         {MOTION, {195, 7, 4, 0, REPLY_AFTER_MOTION_MS}},
         "zvTriggerFunction 3"},
    };
}

TEST(ZvDllRequestCore, PushedMotionIsNotTakenAsAReply) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        std::vector<std::string> calls{"zvConnect"};
        std::vector<std::string> expected{"zvConnect 0"};
        for (const PushCase &c : pushCases()) {
            listener.script(c.mRequest, {c.mReplies});
            calls.push_back(c.mCall);
            expected.push_back(c.mExpected);
        }
        EXPECT_EQ(runProbe(build, calls), expected);
    }
}

// A motion line of the probe with a nonzero time stamp's seconds as "T":
// the listener stamps its messages with the time of sending.
std::string withTimeMarked(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() == 13 && words[11] != "0" && words[11] != "77")
        words[11] = "T";
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::vector<std::string> withTimesMarked(const std::vector<std::string> &out) {
    std::vector<std::string> marked;
    for (const std::string &line : out)
        marked.push_back(withTimeMarked(line));
    return marked;
}

// Polling: the listener pushes motion after the reply to a zero request; a
// sample of one device is not handed to a fetch for another; -2 and an
// error sample leave the outputs (77) as they were; nothing within the wait
// gives axes 0, bands and event -1 and time 0.
TEST(ZvDllMotion, FetchTakesPushedSamplesOfTheWantedDevice) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        listener.script(
            42, {{{43, 0, 0}, {45, 0, 24, 1}, {45, 9, 24, 3}}, {{43, 0, 0}, {45, 0, 24, 2}}});
        EXPECT_EQ(withTimesMarked(
                      runProbe(build, {"zvConnect", "zvSetStdZero 0", "zvFetchStdData -2",
                                       "zvFetchStdData -1", "zvFetchStdData 0", "zvFetchStdData 0",
                                       "zvSetStdZero 1", "zvFetchStdData 0", "zvFetchStdData 1"})),
                  (std::vector<std::string>{
                      "zvConnect 0", "zvSetStdZero 0",
                      "zvFetchStdData 2 77 77 77 77 77 77 77 77 77 77 77",
                      "zvFetchStdData 0 257 257 257 257 257 257 16843009 16843009 16843009 T 0",
                      "zvFetchStdData 2 77 77 77 77 77 77 77 77 77 77 77",
                      "zvFetchStdData 1 0 0 0 0 0 0 -1 -1 -1 0 0", "zvSetStdZero 0",
                      "zvFetchStdData 1 0 0 0 0 0 0 -1 -1 -1 0 0",
                      "zvFetchStdData 0 514 514 514 514 514 514 33686018 33686018 33686018 T 0"}));
    }
}

// Samples pushed while a request waits are kept for later fetches, but only
// while their connection lasts: once it has ended, by the daemon going away
// or by the program's own zvDisconnect, a fetch finds no sample of it (a
// host would otherwise move on with the cap's last motion after the loss).
struct EndedConnectionCase {
    const char *mName;
    bool mIsResetAfterCount;
    std::vector<std::string> mCallsAfterCount;
    std::vector<std::string> mExpectedAfterCount;
};

TEST(ZvDllMotion, SamplesOfAConnectionThatEndedAreNotHandedOut) {
    const std::string noSample = "zvFetchStdData 1 0 0 0 0 0 0 -1 -1 -1 0 0";
    const std::string sample =
        "zvFetchStdData 0 1799 1799 1799 1799 1799 1799 117901063 117901063 117901063 T 0";
    const std::vector<EndedConnectionCase> cases{
        {"the connection lasts", false, {"zvFetchStdData 0"}, {sample}},
        {"the daemon went away",
         true,
         {"zvGetDevNum", "zvFetchStdData 0", "zvFetchStdData 0"},
         {"zvGetDevNum 1 0 0 0", noSample, noSample}},
        {"the program disconnected",
         false,
         {"zvDisconnect", "zvFetchStdData 0", "zvFetchStdData 0"},
         {"zvDisconnect 0", noSample, noSample}},
    };
    for (const Build &build : builds()) {
        for (const EndedConnectionCase &c : cases) {
            SCOPED_TRACE(build.mName + std::string(": ") + c.mName);
            ScriptedListener listener;
            ClientProfile profile(listener.port());
            ScriptedReply sampleOfDevice0 = MOTION;
            sampleOfDevice0.mDevIdx = 0;
            ScriptedReply count = zvtest::devNum(1, 1, 0);
            count.mIsResetAfter = c.mIsResetAfterCount;
            listener.script(GET_DEV_NUM, {{sampleOfDevice0, sampleOfDevice0, count}});
            std::vector<std::string> calls{"zvConnect", "zvGetDevNum"};
            calls.insert(calls.end(), c.mCallsAfterCount.begin(), c.mCallsAfterCount.end());
            std::vector<std::string> expected{"zvConnect 0", "zvGetDevNum 0 1 1 0"};
            expected.insert(expected.end(), c.mExpectedAfterCount.begin(),
                            c.mExpectedAfterCount.end());
            EXPECT_EQ(withTimesMarked(runProbe(build, calls)), expected);
        }
    }
}

// The one-sample request: GET_STD_DATA for the device, its reply's values;
// an error reply leaves the outputs; no reply gives axes 0, bands and event
// -1 and leaves the time stamp.
TEST(ZvDllMotion, RequestAsksTheDeviceForOneSample) {
    ScriptedListener listener;
    ClientProfile profile(listener.port());
    listener.script(44, {{{45, 0, 24, 1}}, {{45, 4, 24, 1}}, {}});
    Build open{"64 open", ZV_DLL_PROBE64, ZV_DLL_LIB64_OPEN};
    EXPECT_EQ(withTimesMarked(runProbe(
                  open, {"zvConnect", "requestStdData 3", "requestStdData 3", "requestStdData 3"})),
              (std::vector<std::string>{
                  "zvConnect 0",
                  "requestStdData 0 257 257 257 257 257 257 16843009 16843009 16843009 T 0",
                  "requestStdData 2 77 77 77 77 77 77 77 77 77 77 77",
                  "requestStdData 1 0 0 0 0 0 0 -1 -1 -1 77 77"}));
    std::vector<zvtest::HeardMsg> heard = listener.heard();
    ASSERT_EQ(heard.size(), 3u);
    for (const zvtest::HeardMsg &m : heard) {
        EXPECT_EQ(m.mType, 44);
        EXPECT_EQ(m.mDevIdx, 3);
        EXPECT_TRUE(m.mBody.empty());
    }
}

// zvConnect2 as a user whose name the test picks: the probe runs in a mount
// namespace where the account database names its user so.
class AsNamedUser {
public:
    explicit AsNamedUser(const std::string &user) : mUser(user) {
        zvtest::writeFile(mDir / "passwd", user + ":x:0:0::/root:/bin/sh\n");
    }
    // The argument list of unshare that runs exe with args as that user.
    std::vector<std::string> command(const std::string &exe,
                                     const std::vector<std::string> &args) const {
        std::vector<std::string> cmd;
        if (::geteuid() != 0)
            cmd.push_back("-r");
        cmd.insert(cmd.end(),
                   {"-m", "--propagation", "private", "--", "/bin/sh", "-c",
                    "mount --bind \"$0\" /etc/passwd && exec \"$@\"", mDir / "passwd", exe});
        cmd.insert(cmd.end(), args.begin(), args.end());
        return cmd;
    }
    // Whether this machine lets the test take that name.
    bool isPossible() const {
        zvtest::RunResult r = zvtest::runProgram(UNSHARE, command("/usr/bin/id", {"-un"}));
        return r.exitCode == 0 && r.out == mUser + "\n";
    }
    static constexpr const char *UNSHARE = "/usr/bin/unshare";

private:
    std::string mUser;
    zvtest::TempDir mDir{"zv_dll_user"};
};

std::string padded(const std::string &text, size_t len) {
    return zvtest::padded(text, len, '\0');
}

struct NameCase {
    const char *mCall;
    size_t mUserLen;
    const char *mAppl;  // null: the name cut before ";pid"
    std::string mState;
};

TEST(ZvDllConnect, Connect2CutsTheNamesToFitTheStateMessage) {
    const std::string x29(29, 'x');
    const NameCase cases[] = {
        {"zvConnect2 1 #31", 18, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx;0",
         "initializing;" + std::string(18, 'u')},
        {"zvConnect2 1 #5", 19, "xxxxx;0", "initializing"},
        {"zvConnect2 1 #31", 40, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx;0", "initializing"},
        {"zvConnect2 1 short", 25, "short;0", "initializing"},
        {"zvConnect2 0 #31", 19, nullptr, "initializing"},
    };
    for (const NameCase &c : cases) {
        AsNamedUser user(std::string(c.mUserLen, 'u'));
        if (!user.isPossible())
            GTEST_SKIP() << "no mount namespace for a test account on this machine";
        for (const Build &build : builds()) {
            SCOPED_TRACE(std::string(build.mName) + " " + c.mCall + " user of " +
                         std::to_string(c.mUserLen));
            ScriptedListener listener;
            ClientProfile profile(listener.port());
            listener.script(134, {{{135, 0, 64}}});
            const zvtest::ProgramCommand probe =
                zvtest::commandFor(build.mProbe, {build.mLib, c.mCall});
            zvtest::RunResult r =
                zvtest::runProgram(AsNamedUser::UNSHARE, user.command(probe.mExe, probe.mArgs));
            EXPECT_EQ(r.out, "zvConnect2 0\n") << r.err;
            std::vector<zvtest::HeardMsg> heard = listener.heard();
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].mType, 134);
            const std::string &body = heard[0].mBody;
            ASSERT_EQ(body.size(), 64u);
            EXPECT_EQ(body.substr(32), padded(c.mState, 32));
            if (c.mAppl != nullptr) {
                EXPECT_EQ(body.substr(0, 32), padded(c.mAppl, 32));
                continue;
            }
            // The process id is the probe's own: the name gives way to it.
            std::string appl = body.substr(0, body.find('\0'));
            ASSERT_EQ(appl.size(), 31u) << appl;
            size_t semi = appl.find(';');
            ASSERT_NE(semi, std::string::npos) << appl;
            EXPECT_EQ(appl.substr(0, semi), std::string(semi, 'x'));
            EXPECT_EQ(appl.find_first_not_of("0123456789", semi + 1), std::string::npos) << appl;
        }
    }
}

// The number a probe line "sockets N" gives.
int socketsOf(const std::string &line) {
    std::istringstream in(line);
    std::string name;
    int n = -1;
    in >> name >> n;
    EXPECT_EQ(name, "sockets") << line;
    return n;
}

// A connect while connected replaces the connection instead of adding one:
// after three connects the library holds one socket, after zvDisconnect none.
TEST(ZvDllConnect, ConnectingAgainClosesTheEarlierConnection) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        std::vector<std::string> out =
            runProbe(build, {"sockets", "zvConnect", "zvConnect", "zvConnect", "sockets",
                             "zvDisconnect", "sockets"});
        ASSERT_EQ(out.size(), 7u);
        const int before = socketsOf(out[0]);
        ASSERT_GE(before, 0);
        EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 4),
                  std::vector<std::string>(3, "zvConnect 0"));
        EXPECT_EQ(socketsOf(out[4]), before + 1) << "sockets open after three connects";
        EXPECT_EQ(out[5], "zvDisconnect 0");
        EXPECT_EQ(socketsOf(out[6]), before) << "sockets left open after zvDisconnect";
    }
}

// An update command waits for its answer for minutes. zvDisconnect from
// another thread meanwhile (the stand-in never answers) returns without that
// wait, the command gets the communication error, and the socket is closed.
TEST(ZvDllConnect, DisconnectFromAnotherThreadEndsARequestThatWaits) {
    constexpr int EXEC_CMD = 177;
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
        zvtest::PeerProcess probe(command.mExe, command.mArgs);
        auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
        const int before = socketsOf(ask("sockets"));
        ASSERT_EQ(ask("zvConnect"), "zvConnect 0");

        probe.writeLine("background zvExecCmd 0 1");
        ASSERT_TRUE(zvtest::waitFor([&listener] {
            std::vector<zvtest::HeardMsg> heard = listener.heard();
            return std::any_of(heard.begin(), heard.end(),
                               [](const zvtest::HeardMsg &m) { return m.mType == EXEC_CMD; });
        })) << "the update command was not sent";
        probe.writeLine("zvDisconnect");
        // Both calls end, in either order.
        std::vector<std::string> ended{probe.readLineStartingWith("zv"),
                                       probe.readLineStartingWith("zv")};
        std::sort(ended.begin(), ended.end());
        if (ended[0].empty())
            probe.kill();
        ASSERT_EQ(ended, (std::vector<std::string>{"zvDisconnect 0", "zvExecCmd 1"}));
        EXPECT_EQ(ask("joinBackground"), "joinBackground");
        EXPECT_EQ(socketsOf(ask("sockets")), before) << "sockets left open after zvDisconnect";
        EXPECT_EQ(probe.finish(), 0);
    }
}

// The library unloaded (dlclose) while a call of another host thread or a
// callback of the library's own thread is under way: the unload ends that
// call or waits for that callback before the library's objects go, the call
// ends with its error (the communication error; a hand-over, whose device
// check then fails, the wrong device index), and the host goes on. Under
// AddressSanitizer a thread left running against the freed objects shows as
// a report and a failed exit.
struct UnloadCase {
    const char *mName;
    // Scripts the stand-in; the port to connect to, the stand-in's or not.
    std::function<int(ScriptedListener &, zvtest::FullListener &)> mPort;
    // The calls before the unload, with their answers.
    std::vector<std::pair<std::string, std::string>> mBefore;
    // The call left under way on a thread of the host's ("" for none), and
    // when it is under way (given what was under way before it).
    std::string mBackground;
    std::function<bool(ScriptedListener &, const zvtest::FullListener &)> mIsUnderWay;
    // Its line once the unload has ended it.
    std::string mBackgroundEnd;
};

// One device that gives its description, then moves: a callback handed over
// is called with the motion that follows the description. Gives the port.
int scriptOneMovingDevice(ScriptedListener &listener) {
    constexpr int GET_DEV_INFO = 97;
    constexpr int DTA_DEV_INFO = 98;
    constexpr int DTA_STD_DATA = 45;
    listener.scriptAlways(GET_DEV_NUM, {zvtest::devNum(1, 1, 0)});
    ScriptedReply sample{DTA_STD_DATA, 0, 24, 1};
    sample.mRepeat = 3;
    listener.scriptAlways(GET_DEV_INFO, {ScriptedReply{DTA_DEV_INFO, 0, 84}, sample});
    return listener.port();
}

// A probe of one build whose library reaches that one device.
struct MovingDeviceProbe {
    explicit MovingDeviceProbe(const Build &build)
        : mProfile(scriptOneMovingDevice(mListener)),
          mCommand(zvtest::commandFor(build.mProbe, {build.mLib, "-"})),
          mProbe(mCommand.mExe, mCommand.mArgs) {}

    ScriptedListener mListener;
    ClientProfile mProfile;
    zvtest::ProgramCommand mCommand;
    zvtest::PeerProcess mProbe;
};

TEST(ZvDllUnload, AnUnloadDuringACallEndsTheCallFirstAndTheHostGoesOn) {
    constexpr int EXEC_CMD = 177;
    constexpr int GET_DEV_INFO = 97;
    const auto heard = [](int type) {
        return [type](ScriptedListener &l, const zvtest::FullListener &) {
            const std::vector<zvtest::HeardMsg> msgs = l.heard();
            return std::any_of(msgs.begin(), msgs.end(),
                               [type](const zvtest::HeardMsg &m) { return m.mType == type; });
        };
    };
    const UnloadCase cases[] = {
        {"an update waiting for its answer",
         [](ScriptedListener &l, zvtest::FullListener &) { return l.port(); },
         {{"zvConnect", "zvConnect 0"}},
         "zvExecCmd 0 10WSQ.hex",
         heard(EXEC_CMD),
         "zvExecCmd 1"},
        {"a connect under way",
         [](ScriptedListener &, zvtest::FullListener &full) { return full.port(); },
         {},
         "zvConnect",
         // A connect besides those that fill the listener's queue.
         [](ScriptedListener &, const zvtest::FullListener &full) {
             return full.othersUnderWay() > 0;
         },
         "zvConnect 1"},
        // The hand-over waits for the device's description, which never
        // comes: the unload waits until the call is out of the library.
        {"a callback being handed over",
         [](ScriptedListener &l, zvtest::FullListener &) {
             l.scriptAlways(GET_DEV_NUM, {zvtest::devNum(1, 1, 0)});
             return l.port();
         },
         {{"zvConnect", "zvConnect 0"}},
         "zvTransferCallbackFunction 0",
         heard(GET_DEV_INFO),
         "zvTransferCallbackFunction 2"},
        {"a callback under way",
         [](ScriptedListener &l, zvtest::FullListener &) {
             // The callback's first call sleeps while the unload comes.
             return scriptOneMovingDevice(l);
         },
         {{"zvConnect", "zvConnect 0"},
          {"zvTransferCallbackFunction 0 1500", "zvTransferCallbackFunction 0"},
          {"waitCallbacks 1", "waitCallbacks 1"}},
         "",
         nullptr,
         ""},
    };
    for (const Build &build : builds()) {
        for (const UnloadCase &c : cases) {
            SCOPED_TRACE(std::string(build.mName) + ": " + c.mName);
            ScriptedListener listener;
            zvtest::FullListener full;
            const int port = c.mPort(listener, full);
            ASSERT_GT(port, 0);
            ClientProfile profile(port);
            const zvtest::ProgramCommand command =
                zvtest::commandFor(build.mProbe, {build.mLib, "-"});
            zvtest::PeerProcess probe(command.mExe, command.mArgs);
            auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
            for (const auto &[call, answer] : c.mBefore)
                ASSERT_EQ(ask(call), answer);
            if (!c.mBackground.empty()) {
                probe.writeLine("background " + c.mBackground);
                ASSERT_TRUE(zvtest::waitFor([&] { return c.mIsUnderWay(listener, full); }))
                    << c.mBackground << " is not under way";
            }
            probe.writeLine("unload");
            // The call and the unload both end, in either order.
            std::vector<std::string> ended{probe.readLineStartingWith("")};
            if (!c.mBackground.empty())
                ended.push_back(probe.readLineStartingWith(""));
            if (std::find(ended.begin(), ended.end(), "") != ended.end())
                probe.kill();
            // The unload's line first.
            std::stable_partition(ended.begin(), ended.end(),
                                  [](const std::string &l) { return l.rfind("unload ", 0) == 0; });
            ASSERT_EQ(ended.front().rfind("unload ", 0), 0u) << ended.front();
            if (!c.mBackground.empty()) {
                EXPECT_EQ(ended.back(), c.mBackgroundEnd);
            }
            EXPECT_EQ(ask("joinBackground"), "joinBackground");
            // The host goes on.
            EXPECT_EQ(ask("sleep 10"), "sleep");
            EXPECT_EQ(probe.finish(), 0);
        }
    }
}

// The library unloaded (dlclose) by the host from inside its callback, on the
// library's own callback thread: the unload returns there, having ended the
// library's other threads (a callback of another device proxy under way is
// waited for), and the callback's thread ends once the callback has returned,
// without running the unmapped library's code again. The host goes on and
// ends normally; under AddressSanitizer a thread that ran on in the unmapped
// library shows as a report and a failed exit.
struct CallbackUnloadCase {
    const char *mName;
    // The callbacks handed over ("zvTransferCallbackFunction ..." lines),
    // and which callback call unloads.
    std::vector<std::string> mTransfers;
    int mUnloadingCall;
};

TEST(ZvDllUnload, AnUnloadFromTheCallbackReturnsAndTheCallbackThreadEnds) {
    const CallbackUnloadCase cases[] = {
        {"its only callback", {"zvTransferCallbackFunction 0"}, 1},
        // The first call sleeps in the first proxy's callback; the second
        // proxy's callback unloads meanwhile.
        {"while another callback is under way",
         {"zvTransferCallbackFunction 0 1500", "zvTransferCallbackFunction 0"},
         2},
    };
    for (const Build &build : builds()) {
        for (const CallbackUnloadCase &c : cases) {
            SCOPED_TRACE(std::string(build.mName) + ": " + c.mName);
            MovingDeviceProbe run(build);
            zvtest::PeerProcess &probe = run.mProbe;
            auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
            const std::string mark = ask("markThreads").substr(std::string("markThreads ").size());
            ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
            ASSERT_EQ(ask("callInCallback dlclose " + std::to_string(c.mUnloadingCall)),
                      "callInCallback");
            for (const std::string &transfer : c.mTransfers)
                ASSERT_EQ(ask(transfer), "zvTransferCallbackFunction 0");
            const std::string unloaded = ask("callbackCall");
            if (unloaded != "callbackCall 0")
                probe.kill();
            ASSERT_EQ(unloaded, "callbackCall 0") << "the unload did not return in the callback";
            // Every thread of the library has ended, the unloading one too.
            EXPECT_EQ(ask("threadsBackToMark 20000"), "threadsBackToMark " + mark);
            EXPECT_EQ(ask("sleep 10"), "sleep");
            EXPECT_EQ(probe.finish(), 0);
        }
    }
}

// An unload while a callback runs is safe on every host (see GateHost below),
// from inside the callback or from another thread, and in a child forked
// inside the callback (unloading there, or on a thread of its own). The
// unload returns, the library's threads end, and host and child exit with 0.
struct SafeUnloadCase {
    const char *mName;
    // The call of the first callback ("" for none: the host's main thread
    // unloads while the callbacks come).
    const char *mInCallback;
};

// Whether the host itself still holds the library once the case's unload
// (or the child's) is done: the parent of a forked child, and a host whose
// main thread is to unload.
static bool isHeldByTheHostAfter(const char *inCallback) {
    return std::string(inCallback) != "dlclose";
}

// How often text occurs in log.
static int timesIn(const std::string &log, const std::string &text) {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Makes the probe refuse executable memory: false, with a note naming the
// build, where the system lets it neither by the kernel's own rule nor by a
// seccomp filter (a 32-bit probe run by an emulator), so that the cases of
// that build without the gate are passed over and the others still run.
static bool isExecRefusedIn(zvtest::PeerProcess &probe, const char *buildName) {
    const std::string how = probe.askCall("refuseExec").substr(std::string("refuseExec ").size());
    if (how != "none")
        return true;
    std::cout << "[ NOTE     ] " << buildName
              << ": this probe cannot refuse executable memory (neither the kernel's own rule "
                 "nor a seccomp filter); its cases without the gate are not run\n";
    return false;
}

// The hosts a callback runs on: where the system gives executable memory (the
// gate is a copy of its code); where it refuses it (the kernel's
// memory-deny-write-execute or a seccomp filter, as a service manager sets
// it: the gate is then a new mapping of the library file's own code, never
// writable); where it refuses it and the library's file was replaced since
// the load, as by a package upgrade (the gate is the loaded code's own page,
// moved out of the loader's mapping); and where it refuses it, the file is
// gone and a seccomp filter refuses to move mappings too: no gate, the
// callbacks run on a context of the C library's, on a stack of their own.
enum class GateHost {
    Gate,
    ExecRefused,
    ExecRefusedFileReplaced,
    NoGate
};
constexpr GateHost GATE_HOSTS[] = {GateHost::Gate, GateHost::ExecRefused,
                                   GateHost::ExecRefusedFileReplaced, GateHost::NoGate};

std::string gateHostName(GateHost host) {
    switch (host) {
        case GateHost::Gate: return "gate";
        case GateHost::ExecRefused: return "executable memory refused";
        case GateHost::ExecRefusedFileReplaced:
            return "executable memory refused, file replaced by another build";
        case GateHost::NoGate: return "no gate";
    }
    return "";
}

// What becomes of the library's file once the host has loaded it, before
// the first callback is handed over (which is when the gate is made): it
// stays, or a package upgrade writes a new file beside it and renames that
// over it (one shorter than where the gate's code lies in the loaded file,
// or another build), or it is removed.
enum class FileChange {
    Kept,
    Shorter,
    OtherBuild,
    Removed
};

std::string fileChangeName(FileChange change) {
    switch (change) {
        case FileChange::Kept: return "file kept";
        case FileChange::Shorter: return "file replaced by a shorter one";
        case FileChange::OtherBuild: return "file replaced by another build";
        case FileChange::Removed: return "file removed";
    }
    return "";
}

// The change of the file that a host implies, else the one given.
FileChange fileChangeOf(GateHost host, FileChange change) {
    switch (host) {
        case GateHost::ExecRefusedFileReplaced: return FileChange::OtherBuild;
        case GateHost::NoGate: return FileChange::Removed;
        default: return change;
    }
}

// A probe of one build on one of those hosts, its library reaching the
// device that script makes.
class GateHostProbe {
public:
    GateHostProbe(const Build &build, GateHost host, int (*script)(ScriptedListener &),
                  FileChange change = FileChange::Kept)
        : mHost(host), mChange(fileChangeOf(host, change)), mBuildName(build.mName),
          mProfile(script(mListener)),
          mLibPath(mChange != FileChange::Kept ? copyLibrary(build.mLib) : build.mLib),
          mCommand(zvtest::commandFor(build.mProbe, {mLibPath, "-"})),
          mProbe(mCommand.mExe, mCommand.mArgs) {}

    // Sets the host up; false, with a note, where this probe cannot refuse
    // executable memory (a 32-bit probe run by an emulator), so that the
    // case is passed over there.
    bool isReady() {
        if (mHost != GateHost::Gate && !isExecRefusedIn(mProbe, mBuildName))
            return false;
        if (mHost == GateHost::NoGate && ask("refuseMoves") != "refuseMoves 1") {
            std::cout << "[ NOTE     ] " << mBuildName
                      << ": this probe cannot refuse moving mappings (no seccomp filter); its "
                         "cases without any gate are not run\n";
            return false;
        }
        // The probe has loaded the library once it answers: the file
        // changes before the first callback is handed over.
        if (ask("threads").rfind("threads ", 0) != 0)
            return false;
        changeFile();
        return true;
    }
    zvtest::PeerProcess &probe() { return mProbe; }
    std::string ask(const std::string &call) { return mProbe.askCall(call); }
    // The library's log, as its parameters name it (asked before the
    // library goes).
    std::string logPath() {
        std::istringstream logPars(ask("zvGetDllLogPars"));
        std::string logFileName;
        logPars >> logFileName >> logFileName >> logFileName;
        return mProfile.profile().settingsDir() + "/" + logFileName;
    }

private:
    std::string copyLibrary(const std::string &lib) {
        const std::string copy = mLibDir / std::filesystem::path(lib).filename().string();
        std::filesystem::copy_file(lib, copy);
        return copy;
    }

    void changeFile() {
        const std::string next = mLibPath + ".new";
        switch (mChange) {
            case FileChange::Kept: return;
            case FileChange::Removed: std::filesystem::remove(mLibPath); return;
            case FileChange::Shorter: {
                // The loaded file's first page: an ELF header, and far
                // shorter than where its code lies.
                const std::string whole = zvtest::readFile(mLibPath);
                zvtest::writeFile(next, whole.substr(0, 4096));
                break;
            }
            case FileChange::OtherBuild: std::filesystem::copy_file(ZV_DLL_LIB64_OPEN, next); break;
        }
        std::filesystem::rename(next, mLibPath);
    }

    GateHost mHost;
    FileChange mChange;
    const char *mBuildName;
    ScriptedListener mListener;
    ClientProfile mProfile;
    zvtest::TempDir mLibDir{"zv_dll_lib"};
    std::string mLibPath;
    zvtest::ProgramCommand mCommand;
    zvtest::PeerProcess mProbe;
};

TEST(ZvDllUnload, AnUnloadFromTheCallbackOrAnotherThreadIsSafeWithAndWithoutTheGate) {
    const SafeUnloadCase cases[] = {
        {"from the callback", "dlclose"},
        {"from another thread", ""},
        {"in a child forked inside the callback", "forkDlclose"},
        {"on another thread of a child forked inside the callback", "forkDlcloseThread"},
    };
    for (const Build &build : builds()) {
        for (const GateHost host : GATE_HOSTS) {
            for (const SafeUnloadCase &c : cases) {
                SCOPED_TRACE(std::string(build.mName) + ", " + gateHostName(host) + ": " + c.mName);
                GateHostProbe run(build, host, &scriptOneMovingDevice);
                auto ask = [&run](const std::string &call) { return run.ask(call); };
                if (!run.isReady())
                    break;
                const std::string logPath = run.logPath();
                const std::string mark =
                    ask("markThreads").substr(std::string("markThreads ").size());
                ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
                const bool isFromCallback = c.mInCallback[0] != '\0';
                if (isFromCallback) {
                    ASSERT_EQ(ask(std::string("callInCallback ") + c.mInCallback),
                              "callInCallback");
                }
                ASSERT_EQ(ask("zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
                if (isFromCallback) {
                    // The unload's status, or the forked child's exit status.
                    const std::string called = ask("callbackCall");
                    if (called != "callbackCall 0")
                        run.probe().kill();
                    ASSERT_EQ(called, "callbackCall 0");
                } else {
                    ASSERT_EQ(ask("waitCallbacks 1"), "waitCallbacks 1");
                }
                if (isHeldByTheHostAfter(c.mInCallback)) {
                    const std::string unloaded = ask("unload");
                    ASSERT_EQ(unloaded.rfind("unload ", 0), 0u) << unloaded;
                }
                EXPECT_EQ(ask("threadsBackToMark 20000"), "threadsBackToMark " + mark);
                EXPECT_EQ(ask("sleep 10"), "sleep");
                EXPECT_EQ(run.probe().finish(), 0);
                // Without any gate the library says once, as a warning, what
                // the host loses; it never runs an unsafe unload.
                const std::string log =
                    std::filesystem::exists(logPath) ? zvtest::readFile(logPath) : "";
                const int warnings = host == GateHost::NoGate ? 1 : 0;
                EXPECT_EQ(timesIn(log, "|WRN|"), warnings) << log;
                EXPECT_EQ(timesIn(log, "The callback gate cannot be run"), warnings) << log;
                EXPECT_EQ(timesIn(log, "without the gate!"), 0) << log;
                EXPECT_EQ(timesIn(log, "an unload from one of them is not safe"), 0) << log;
            }
        }
    }
}

// A package upgrade renames a new file over the library's while a host runs
// it (of any size: shorter than where the gate's code lies in the loaded
// file, or another build), or removes it. The library maps and reads no file
// at its path but the very one it was loaded from, so every host goes on: the
// callback runs, an unload from it returns, and the host exits with 0. Every
// host keeps a gate (where executable memory is refused too, the loaded
// code's own page), so the library warns of nothing.
// One host of that table; a failed step ends that case only.
void runReplacedFileCase(const Build &build, GateHost host, FileChange change) {
    GateHostProbe run(build, host, &scriptOneMovingDevice, change);
    auto ask = [&run](const std::string &call) { return run.ask(call); };
    if (!run.isReady())
        return;
    const std::string logPath = run.logPath();
    const std::string mark = ask("markThreads").substr(std::string("markThreads ").size());
    ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
    ASSERT_EQ(ask("callInCallback dlclose"), "callInCallback");
    ASSERT_EQ(ask("zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
    const std::string called = ask("callbackCall");
    if (called != "callbackCall 0")
        run.probe().kill();
    ASSERT_EQ(called, "callbackCall 0") << "the unload did not return in the callback";
    EXPECT_EQ(ask("threadsBackToMark 20000"), "threadsBackToMark " + mark);
    EXPECT_EQ(ask("sleep 10"), "sleep");
    EXPECT_EQ(run.probe().finish(), 0);
    const std::string log = std::filesystem::exists(logPath) ? zvtest::readFile(logPath) : "";
    EXPECT_EQ(timesIn(log, "|WRN|"), 0) << log;
    EXPECT_EQ(timesIn(log, "without the gate!"), 0) << log;
}

TEST(ZvDllUnload, AReplacedOrRemovedLibraryFileLeavesTheHostRunning) {
    for (const Build &build : builds()) {
        for (const GateHost host : {GateHost::Gate, GateHost::ExecRefused}) {
            for (const FileChange change :
                 {FileChange::Shorter, FileChange::OtherBuild, FileChange::Removed}) {
                SCOPED_TRACE(std::string(build.mName) + ", " + gateHostName(host) + ", " +
                             fileChangeName(change));
                runReplacedFileCase(build, host, change);
            }
        }
    }
}

// A host that has used all but a few of the system's thread-specific keys
// before it loads the library: the library either refuses the hand-over of a
// callback with the thread error (10), as it cannot keep what its callback
// thread needs to end safely after an unload from inside the callback, or
// everything works, that unload included. The host never crashes and exits
// with 0. With no key left the hand-over is refused.
void runKeysLeftCase(const Build &build, GateHost host, int left) {
    GateHostProbe run(build, host, &scriptOneMovingDevice);
    auto ask = [&run](const std::string &call) { return run.ask(call); };
    if (!run.isReady())
        return;
    const std::string taken = ask("keysLeft " + std::to_string(left));
    ASSERT_EQ(taken.rfind("keysLeft ", 0), 0u) << taken;
    ASSERT_GT(std::stoi(taken.substr(std::string("keysLeft ").size())), 0) << taken;
    const std::string mark = ask("markThreads").substr(std::string("markThreads ").size());
    ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
    ASSERT_EQ(ask("callInCallback dlclose"), "callInCallback");
    const std::string handedOver = ask("zvTransferCallbackFunction 0");
    std::cout << "[ NOTE     ] " << build.mName << ", " << gateHostName(host) << ", " << left
              << " keys left: " << handedOver << "\n";
    if (left == 0) {
        EXPECT_EQ(handedOver, "zvTransferCallbackFunction 10");
    }
    if (handedOver == "zvTransferCallbackFunction 0") {
        const std::string called = ask("callbackCall");
        if (called != "callbackCall 0")
            run.probe().kill();
        ASSERT_EQ(called, "callbackCall 0") << "the unload did not return in the callback";
    } else {
        ASSERT_EQ(handedOver, "zvTransferCallbackFunction 10");
        EXPECT_EQ(ask("zvDisconnect"), "zvDisconnect 0");
        const std::string unloaded = ask("unload");
        ASSERT_EQ(unloaded.rfind("unload ", 0), 0u) << unloaded;
    }
    EXPECT_EQ(ask("threadsBackToMark 20000"), "threadsBackToMark " + mark);
    EXPECT_EQ(ask("sleep 10"), "sleep");
    EXPECT_EQ(run.probe().finish(), 0);
}

TEST(ZvDllUnload, AHostShortOfThreadKeysGetsAnErrorOrAWorkingLibrary) {
    for (const Build &build : builds()) {
        for (const GateHost host : {GateHost::Gate, GateHost::ExecRefused}) {
            for (const int left : {0, 1, 2, 3}) {
                SCOPED_TRACE(std::string(build.mName) + ", " + gateHostName(host) + ", " +
                             std::to_string(left) + " keys left");
                runKeysLeftCase(build, host, left);
            }
        }
    }
}

// Two samples of the one device, told apart by their time stamps: the first
// comes with the device's description that the hand-over of a callback asks
// for, the second with each later description, so that the host's
// zvGetDevInfo brings the callback's second call.
int scriptTwoSamples(ScriptedListener &listener) {
    constexpr int GET_DEV_INFO = 97;
    constexpr int DTA_DEV_INFO = 98;
    constexpr int DTA_STD_DATA = 45;
    listener.scriptAlways(GET_DEV_NUM, {zvtest::devNum(1, 1, 0)});
    const auto sample = [](int usec) {
        ScriptedReply reply{DTA_STD_DATA, 0, 24, 1};
        reply.mTvSec = 7;
        reply.mTvUsec = usec;
        return reply;
    };
    listener.script(GET_DEV_INFO, {{ScriptedReply{DTA_DEV_INFO, 0, 84}, sample(1)}});
    listener.scriptAlways(GET_DEV_INFO, {ScriptedReply{DTA_DEV_INFO, 0, 84}, sample(2)});
    return listener.port();
}

// How a case of a callback's host ends with the library.
enum class LibraryEnd {
    Unload,      // the host's main thread unloads it
    InCallback,  // the callback has unloaded it
    AtExit,      // the host exits with it loaded
};

struct CallbackHostCase {
    const char *mName;
    // Calls and their answers; an empty answer: any line of that call.
    std::vector<std::pair<std::string, std::string>> mSteps;
    LibraryEnd mEnd;
    // Without any gate the callback returns through the C library's switch of
    // contexts, which sets again the signal mask it saved: a mask that the
    // callback sets lasts only until it returns there.
    bool mIsKeptWithoutGate;
};

// One case on one host, the host connected first: its steps, then the
// library goes (its threads with it, unless the host exits with it) and the
// host exits with 0. A failed step ends that case only.
void runCallbackHostCase(const Build &build, GateHost host, const CallbackHostCase &c) {
    GateHostProbe run(build, host, &scriptTwoSamples);
    auto ask = [&run](const std::string &call) { return run.ask(call); };
    if (!run.isReady())
        return;
    const std::string mark = ask("markThreads").substr(std::string("markThreads ").size());
    ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
    for (const auto &[call, answer] : c.mSteps) {
        const std::string got = ask(call);
        if (got.empty())
            run.probe().kill();
        if (answer.empty()) {
            ASSERT_EQ(got.rfind(call.substr(0, call.find(' ')), 0), 0u) << got;
        } else {
            ASSERT_EQ(got, answer);
        }
    }
    if (c.mEnd == LibraryEnd::Unload) {
        const std::string unloaded = ask("unload");
        if (unloaded.empty())
            run.probe().kill();
        ASSERT_EQ(unloaded.rfind("unload ", 0), 0u) << "the unload did not return";
    }
    if (c.mEnd != LibraryEnd::AtExit) {
        EXPECT_EQ(ask("threadsBackToMark 20000"), "threadsBackToMark " + mark);
    }
    EXPECT_EQ(ask("sleep 10"), "sleep");
    EXPECT_EQ(run.probe().finish(), 0);
}

void runCallbackHostCases(const std::vector<CallbackHostCase> &cases) {
    for (const Build &build : builds()) {
        for (const GateHost host : GATE_HOSTS) {
            for (const CallbackHostCase &c : cases) {
                if (host == GateHost::NoGate && !c.mIsKeptWithoutGate)
                    continue;
                SCOPED_TRACE(std::string(build.mName) + ", " + gateHostName(host) + ": " + c.mName);
                runCallbackHostCase(build, host, c);
            }
        }
    }
}

// A callback runs as on any thread of the host: one that ends its thread
// with pthread_exit leaves a library that disconnects (the ended thread has
// stopped: 0), unloads and lets the host exit; a signal mask that the
// callback sets is still set when its next call begins.
TEST(ZvDllUnload, ACallbackRunsAsOnAnyThreadOfTheHost) {
    const std::vector<CallbackHostCase> cases = {
        {"pthread_exit in the callback",
         {{"callInCallback pthreadExit", "callInCallback"},
          {"zvTransferCallbackFunction 0", "zvTransferCallbackFunction 0"},
          {"callbackCall", "callbackCall 0"},
          {"zvDisconnect", "zvDisconnect 0"}},
         LibraryEnd::Unload,
         true},
        {"pthread_exit in the callback, unloaded without a disconnect",
         {{"callInCallback pthreadExit", "callInCallback"},
          {"zvTransferCallbackFunction 0", "zvTransferCallbackFunction 0"},
          {"callbackCall", "callbackCall 0"}},
         LibraryEnd::Unload,
         true},
        {"pthread_exit in the callback, the host exiting with the library",
         {{"callInCallback pthreadExit", "callInCallback"},
          {"zvTransferCallbackFunction 0", "zvTransferCallbackFunction 0"},
          {"callbackCall", "callbackCall 0"},
          {"keepLoaded", "keepLoaded"}},
         LibraryEnd::AtExit,
         true},
        {"a signal mask set in the callback",
         {{"callInCallback blockSignal", "callInCallback"},
          {"zvTransferCallbackFunction 0", "zvTransferCallbackFunction 0"},
          {"callbackCall", "callbackCall 0"},
          {"zvGetDevInfo 0", ""},
          {"waitCallbacks 2", "waitCallbacks 1"},
          {"entryMask", "entryMask 1"}},
         LibraryEnd::Unload,
         false},
    };
    runCallbackHostCases(cases);
}

// A callback needs no more of its thread's stack than any function the
// thread calls: with the host's threads at 320 kB of stack, an unload from
// the callback returns, the callback's thread ends and the host goes on.
TEST(ZvDllUnload, AnUnloadFromTheCallbackOnSmallThreadStacksReturns) {
    const std::vector<CallbackHostCase> cases = {
        {"a 320 kB thread stack, the callback unloading",
         {{"threadStackKb 320", "threadStackKb 0"},
          {"callInCallback dlclose", "callInCallback"},
          {"zvTransferCallbackFunction 0", "zvTransferCallbackFunction 0"},
          {"callbackCall", "callbackCall 0"}},
         LibraryEnd::InCallback,
         true},
    };
    runCallbackHostCases(cases);
}

// A host that loads the library, has it unloaded from its callback and
// loads it again, a hundred times, keeps no executable memory of it and no
// mapping of its file: the gate's page is given back by the thread that
// ended through it.
TEST(ZvDllUnload, AnUnloadFromTheCallbackRepeatedKeepsNoExecutableMemory) {
    constexpr int CYCLES = 100;
    for (const Build &build : builds()) {
        for (const bool isExecRefused : {false, true}) {
            SCOPED_TRACE(std::string(build.mName) + (isExecRefused ? ", gate refused" : ", gate"));
            MovingDeviceProbe run(build);
            zvtest::PeerProcess &probe = run.mProbe;
            if (isExecRefused && !isExecRefusedIn(probe, build.mName))
                continue;
            probe.askCall("markThreads");
            // A hundred loads of a sanitizer build on a busy machine take
            // longer than one answer's usual limit; this one only ends a hung
            // probe.
            probe.writeLine("cycles " + std::to_string(CYCLES));
            const std::string cycles =
                probe.readLineStartingWith("cycles", std::chrono::milliseconds(CYCLES * 1500));
            ASSERT_EQ(cycles.rfind("cycles ", 0), 0u) << "the probe did not end its cycles";
            std::istringstream in(cycles.substr(std::string("cycles ").size()));
            int good = -1;
            long firstKb = -1, lastKb = -1;
            in >> good >> firstKb >> lastKb;
            EXPECT_EQ(good, CYCLES) << cycles;
            EXPECT_GE(firstKb, 0) << cycles;
            EXPECT_EQ(lastKb, firstKb) << "executable memory grew over the cycles: " << cycles;
            // Unloaded by the last cycle's callback: nothing of the library's
            // file stays mapped, the gate's page neither.
            EXPECT_EQ(probe.askCall("libMappings"), "libMappings 0");
            EXPECT_EQ(probe.finish(), 0);
        }
    }
}

// The callback gate runs as a copy at another address (and after the
// library is gone): its code calls only through registers or the stack,
// jumps only inside itself and addresses nothing relative to where it lies,
// whatever flags the build used.
TEST(ZvDllUnload, TheCallbackGateRefersToNothingButItsArguments) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        zvtest::RunResult r = zvtest::runProgram(
            "/usr/bin/objdump", {"-d", "--no-show-raw-insn", "--section=zv_call_gate", build.mLib});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int instructions = 0;
        for (const std::string &line : lines(r.out)) {
            const size_t tab = line.find(":\t");
            if (tab == std::string::npos)
                continue;
            const std::string insn = line.substr(tab + 2);
            ++instructions;
            SCOPED_TRACE(insn);
            EXPECT_EQ(insn.find("ip)"), std::string::npos) << "addressed relative to itself";
            EXPECT_EQ(insn.find("_GLOBAL_OFFSET_TABLE_"), std::string::npos);
            const bool isTransfer = insn.rfind("call", 0) == 0 || insn.rfind("j", 0) == 0;
            if (isTransfer && insn.find('*') == std::string::npos) {
                EXPECT_NE(insn.find("<zvCallGateCode+"), std::string::npos)
                    << "a direct call or jump out of the gate";
            }
        }
        EXPECT_GT(instructions, 0) << r.out;
    }
}

TEST(ZvDllExports, WithoutADaemonRequestsGiveOneAndDevNumZeros) {
    zvtest::DaemonProfile unused("zv_dll_nodaemon");
    ClientProfile profile(unused.port());
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        EXPECT_EQ(runProbe(build, {"zvConnect", "zvGetDevNum", "zvConnect2 0 name", "zvDisconnect",
                                   "zvReadMsg 0"}),
                  (std::vector<std::string>{"zvConnect 1", "zvGetDevNum 1 0 0 0", "zvConnect2 1",
                                            // the failed connect's result is closed and fails
                                            "zvDisconnect 1", "zvReadMsg 1"}));
    }
}

// The real daemon as a program with one simulated device.
class ZvDllDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::readFile(mProfile.iniPath()));
        if (mSendMode >= 0) {
            std::string ini = zvtest::readFile(mProfile.iniPath());
            const size_t at = ini.find("sendMode");
            ASSERT_NE(at, std::string::npos);
            ini.replace(at, ini.find_first_of("\r\n", at) - at,
                        "sendMode=" + std::to_string(mSendMode));
            zvtest::writeFile(mProfile.iniPath(), ini);
        }
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
        std::string script = mOut.path() + "/sim.script";
        zvtest::writeFile(script, "wait-open 30000\nsleep 600000\n");
        mSim = std::make_unique<zvtest::ProgramProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0", "--script",
                                     script},
            mOut.path());
        ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    }
    void TearDown() override {
        mSim.reset();
        mDaemon.reset();
    }

    // daemon.ini's sendMode; -1: the default.
    int mSendMode = -1;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_dll_daemon"};
    zvtest::TempDir mOut{"zv_dll_daemon_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::ProgramProcess> mSim;
};

TEST_F(ZvDllDaemonTest, ConnectNameAndOneCallOfEachFamily) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        std::vector<std::string> out =
            runProbe(build, {"zvConnect2 0 #31", "zvGetDevNum", "zvGetDmnVrsn", "zvSetXTraSens 0 7",
                             "zvGetXTraSens 0 0", "zvSetZRotRev 0 1", "zvGetZRotRev 0 0",
                             "zvGetDevInfo 0", "zvDisconnect", "zvConnect2 0 #32", "zvGetDevNum"});
        ASSERT_EQ(out.size(), 11u);
        EXPECT_EQ(out[0], "zvConnect2 0");
        EXPECT_EQ(out[1], "zvGetDevNum 0 1 1 0");
        EXPECT_EQ(out[2].rfind("zvGetDmnVrsn 0 2.8.7 ", 0), 0u) << out[2];
        EXPECT_EQ(out[3], "zvSetXTraSens 0 7");
        EXPECT_EQ(out[4], "zvGetXTraSens 0 7");
        EXPECT_EQ(out[5], "zvSetZRotRev 0 1");
        EXPECT_EQ(out[6], "zvGetZRotRev 0 1");
        EXPECT_EQ(out[7], "zvGetDevInfo 0 0 ZV810001");
        EXPECT_EQ(out[8], "zvDisconnect 0");
        // Too long a name: nothing done, so the later request finds no connection.
        EXPECT_EQ(out[9], "zvConnect2 3");
        EXPECT_EQ(out[10], "zvGetDevNum 1 0 0 0");
    }
}

// The daemon's commands: each answer taken whole, so the key request after
// them gets the key's own reply.
TEST_F(ZvDllDaemonTest, ExecCmdAnswersAndTheNextKeyGetsItsOwnReply) {
    for (const Build &build : builds()) {
        SCOPED_TRACE(build.mName);
        EXPECT_EQ(runProbe(build, {"zvConnect2 0 exec", "zvExecCmd 0 2", "zvExecCmd 0 30150",
                                   "zvExecCmd 0 7", "zvPressKey 0 1", "zvRelKey 0 1"}),
                  (std::vector<std::string>{"zvConnect2 0", "zvExecCmd 0", "zvExecCmd 0",
                                            "zvExecCmd 12", "zvPressKey 0", "zvRelKey 0"}));
    }
}

// Whether every thread of process pid stands stopped by a signal.
bool isStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code err;
    int threads = 0;
    for (const auto &task : std::filesystem::directory_iterator(tasks, err)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state follows the name, which ends with the last ')'.
        const size_t at = stat.rfind(')');
        if (at == std::string::npos || at + 2 >= stat.size() || stat[at + 2] != 'T')
            return false;
        ++threads;
    }
    return !err && threads > 0;
}

// A host whose command gave up while the daemon stood still (stopped by a
// signal beyond the call's wait) starts a firmware update next, which fails:
// the daemon goes on and answers the old command first. The update returns
// its own error, as when it runs alone, never the old command's success.
TEST_F(ZvDllDaemonTest, AnUpdateAfterACommandThatGaveUpReturnsItsOwnError) {
    const Build build = builds().front();
    const std::string update = "zvExecCmd 0 10" + mOut.path() + "/missing/WSQ.hex";
    const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
    zvtest::PeerProcess probe(command.mExe, command.mArgs);
    auto ask = [&probe](const std::string &call) { return probe.askCall(call); };
    ASSERT_EQ(ask("zvConnect"), "zvConnect 0");
    const std::string alone = ask(update);
    ASSERT_NE(alone, "zvExecCmd 0");

    ASSERT_EQ(::kill(mDaemon->mPid, SIGSTOP), 0);
    ASSERT_TRUE(zvtest::waitFor([&] { return isStopped(mDaemon->mPid); }));
    const std::string gaveUp = ask("zvExecCmd 0 30000");
    probe.writeLine("background " + update);
    ASSERT_EQ(::kill(mDaemon->mPid, SIGCONT), 0);
    EXPECT_EQ(gaveUp, "zvExecCmd 1");
    EXPECT_EQ(probe.readLineStartingWith("zvExecCmd"), alone);
    EXPECT_EQ(ask("joinBackground"), "joinBackground");
    // The connection serves on: the next command gets its own answer.
    EXPECT_EQ(ask("zvExecCmd 0 30000"), "zvExecCmd 0");
}

// Two programs ask the daemon about one device at the same moments, each
// about its own LED (1 set to 11, 2 set to 7), fifty times: each gets its
// own value every time, in both send modes.
class ZvDllDaemonSendModeTest : public ZvDllDaemonTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        mSendMode = GetParam();
        ZvDllDaemonTest::SetUp();
    }
};

TEST_P(ZvDllDaemonSendModeTest, TwoProgramsAskingOneDeviceEachGetTheirOwnValues) {
    constexpr int ROUNDS = 50;
    const Build build = builds().front();
    const zvtest::ProgramCommand command = zvtest::commandFor(build.mProbe, {build.mLib, "-"});
    struct Host {
        int led;
        int value;
        std::unique_ptr<zvtest::PeerProcess> probe;
    };
    std::vector<Host> hosts;
    for (const auto &[led, value] : {std::pair{1, 11}, std::pair{2, 7}}) {
        hosts.push_back(
            Host{led, value, std::make_unique<zvtest::PeerProcess>(command.mExe, command.mArgs)});
        zvtest::PeerProcess &probe = *hosts.back().probe;
        probe.writeLine("zvConnect");
        ASSERT_EQ(probe.readLineStartingWith("zvConnect"), "zvConnect 0");
        const std::string set = "zvSetLed 0 " + std::to_string(led) + " " + std::to_string(value);
        probe.writeLine(set);
        ASSERT_EQ(probe.readLineStartingWith("zvSetLed"), "zvSetLed 0 " + std::to_string(value));
    }
    // Every call of both is queued before either reads its first answer.
    for (int round = 0; round < ROUNDS; ++round)
        for (Host &h : hosts)
            h.probe->writeLine("zvGetLed 0 " + std::to_string(h.led) + " 0");
    for (Host &h : hosts) {
        SCOPED_TRACE("the program asking about LED " + std::to_string(h.led));
        std::map<std::string, int> got;
        for (int round = 0; round < ROUNDS; ++round)
            ++got[h.probe->readLineStartingWith("zvGetLed")];
        EXPECT_EQ(got,
                  (std::map<std::string, int>{{"zvGetLed 0 " + std::to_string(h.value), ROUNDS}}));
    }
}

INSTANTIATE_TEST_SUITE_P(SendModes, ZvDllDaemonSendModeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "SendMode" + std::to_string(info.param);
                         });

}  // namespace
