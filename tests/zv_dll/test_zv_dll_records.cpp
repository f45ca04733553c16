// Records and texts through the client library byte for byte: what the
// stand-in daemon sends reaches the caller unchanged, and what the caller
// passes goes on the wire unchanged, texts that fill their arrays and the
// bytes between members included, in the 64-bit and the 32-bit build.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_library_probe.h"
#include "file_util.h"
#include "scripted_listener.h"
#include "temp_dir.h"
#include "zv_api.h"

namespace {

using zvtest::ClientProfile;
using zvtest::ProbeBuild;
using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

constexpr int GET_FG_APPL = 101;
constexpr int DTA_FG_APPL = 102;
constexpr int SET_DEV_PARS = 148;
constexpr int GET_DEV_PARS = 149;
constexpr int DTA_DEV_PARS = 151;

std::vector<ProbeBuild> builds() {
    std::vector<ProbeBuild> list{{"64", ZV_DLL_PROBE64, ZV_DLL_LIB64}};
    if (std::string(ZV_DLL_PROBE32).size() > 0)
        list.push_back({"32", ZV_DLL_PROBE32, ZV_DLL_LIB32});
    return list;
}

// size bytes, none of them 0, that differ from their neighbours; seed makes
// two images differ everywhere.
std::string markedBytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(1 + (i * 37 + static_cast<size_t>(seed) * 101) % 255);
    return bytes;
}

// A parameter set the library's range checks accept, with marker bytes in
// every other byte: all texts fill their arrays, every byte between members
// and every bool byte is non-zero.
std::string markedDevPars(int seed) {
    std::string bytes = markedBytes(sizeof(ZvDevPars), seed);
    ZvDevPars pars;
    std::memcpy(&pars, bytes.data(), sizeof(pars));
    pars.mBs.mTraSens = pars.mBs.mRotSens = pars.mBs.mNullRadius = 7;
    ZvAdvSens &s = pars.mAs.mSens;
    s.mXSens = s.mYSens = s.mZSens = s.mASens = s.mBSens = s.mCSens = 9;
    pars.mAs.mSendDelay = 20;
    pars.mAs.mTraLowMidBnd = pars.mAs.mTraMidHghBnd = 100;
    pars.mAs.mRotLowMidBnd = pars.mAs.mRotMidHghBnd = 200;
    std::memcpy(bytes.data(), &pars, sizeof(pars));
    return bytes;
}

// The offsets where two byte strings differ, as a short text.
std::string differences(const std::string &got, const std::string &want) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    std::string out;
    int n = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && n++ < 12)
            out += " " + std::to_string(i);
    }
    return n == 0 ? "" : std::to_string(n) + " bytes differ, at" + out;
}

std::string bodyOfFirst(const ScriptedListener &listener, int type) {
    for (const zvtest::HeardMsg &m : listener.heard()) {
        if (m.mType == type)
            return m.mBody;
    }
    return "(not heard)";
}

TEST(ZvDllRecords, FgApplTextsOfThirtyTwoBytesArriveWhole) {
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        zvtest::TempDir dir("zv_dll_records");
        // Name and state fill their arrays: 31 letters and 0x55, and 31
        // letters and 0x66, none of them NUL.
        std::string body = std::string(31, 'N') + '\x55' + std::string(31, 'S') + '\x66';
        ScriptedReply reply{DTA_FG_APPL, 0, 0, 0, 0, body};
        listener.script(GET_FG_APPL, {{reply}});
        const std::string out = dir.path() + "/fg.bin";

        std::vector<std::string> lines =
            zvtest::runProbe(build, {"zvConnect", "zvGetFgApplBytes " + out});

        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "zvGetFgApplBytes 0 1");
        EXPECT_EQ(differences(zvtest::readFile(out), body), "");
    }
}

TEST(ZvDllRecords, DevParsReplyReachesTheCallerWhole) {
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        zvtest::TempDir dir("zv_dll_records");
        // A reply the library only hands on: every byte marked.
        const std::string sent = markedBytes(sizeof(ZvDevPars), 1);
        listener.script(GET_DEV_PARS, {{ScriptedReply{DTA_DEV_PARS, 0, 0, 0, 0, sent}}});
        const std::string out = dir.path() + "/got.bin";

        std::vector<std::string> lines =
            zvtest::runProbe(build, {"zvConnect", "zvGetDevParsBytes 0 " + out});

        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "zvGetDevParsBytes 0 1");
        EXPECT_EQ(differences(zvtest::readFile(out), sent), "");
    }
}

TEST(ZvDllRecords, DevParsGoOnTheWireWholeAndTheReplyComesBackWhole) {
    for (const ProbeBuild &build : builds()) {
        SCOPED_TRACE(build.mName);
        ScriptedListener listener;
        ClientProfile profile(listener.port());
        zvtest::TempDir dir("zv_dll_records");
        const std::string mine = markedDevPars(2);
        const std::string reply = markedDevPars(3);
        listener.script(SET_DEV_PARS, {{ScriptedReply{DTA_DEV_PARS, 0, 0, 0, 0, reply}}});
        const std::string in = dir.path() + "/mine.bin";
        const std::string out = dir.path() + "/reply.bin";
        zvtest::writeFile(in, mine);

        std::vector<std::string> lines =
            zvtest::runProbe(build, {"zvConnect", "zvSetDevParsBytes 0 " + out + " " + in});

        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "zvSetDevParsBytes 0 1");
        EXPECT_EQ(differences(bodyOfFirst(listener, SET_DEV_PARS), mine), "") << "on the wire";
        EXPECT_EQ(differences(zvtest::readFile(out), reply), "") << "to the caller";
    }
}

}  // namespace
