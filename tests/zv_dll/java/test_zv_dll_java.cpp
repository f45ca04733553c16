// The Java native methods as a Java program uses them: the check program
// ZvDllWrapperCheck runs under `java -Xcheck:jni` and fails on its own checks;
// these tests add the daemon or stand-in it talks to, the bytes on the wire,
// and fail on any warning of the JNI check.
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "exported_names.h"
#include "file_util.h"
#include "program_run.h"
#include "scoped_env.h"
#include "scripted_listener.h"
#include "server_process.h"
#include "temp_dir.h"
#include "windows.h"

namespace {

const std::string NATIVE_PREFIX = "Java_zelvane_zv_dllwrapper_ZvDllWrapper_";
// The requests of the stand-in's script and the type of its reply.
constexpr int SET_STATE = 134;
constexpr int DTA_STATE = 135;
constexpr int GET_DEV_INFO = 97;
constexpr int DTA_DEV_INFO = 98;
constexpr int GET_STD_DATA = 44;
constexpr int DTA_STD_DATA = 45;
constexpr int GET_RAW_DATA = 46;
constexpr int DTA_RAW_DATA = 47;
constexpr int GET_LEDS_EX = 113;
constexpr int DTA_LEDS_EX = 114;
constexpr int GET_STD_MODE = 1;
constexpr int DTA_STD_MODE = 2;
constexpr int SET_DSPL_STRING = 130;
constexpr int DTA_DSPL_STRING = 131;
constexpr int SET_DEV_PARS = 148;
constexpr int DTA_DEV_PARS = 151;
constexpr int DEV_PARS_SIZE = 41620;

std::vector<std::string> libraries() {
    std::vector<std::string> libs{ZV_DLL_LIB64};
    if (!std::string(ZV_DLL_LIB32).empty())
        libs.push_back(ZV_DLL_LIB32);
    return libs;
}

// The sanitizer runtimes of an AddressSanitizer build go into the JVM
// before the library; the JVM keeps its own signal handlers and leaks by
// design, so only memory errors are reported.
struct SanitizerEnv {
    std::optional<zvtest::ScopedEnv> mPreload;
    std::optional<zvtest::ScopedEnv> mOptions;
    SanitizerEnv() {
        if (std::string(ZV_JAVA_PRELOAD).empty())
            return;
        mPreload.emplace("LD_PRELOAD", ZV_JAVA_PRELOAD);
        mOptions.emplace("ASAN_OPTIONS",
                         "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                         "handle_sigill=0:allow_user_segv_handler=1");
    }
};

zvtest::RunResult runCheck(const std::string &mode, bool isChecked) {
    SanitizerEnv sanitizerEnv;
    std::vector<std::string> args;
    if (isChecked)
        args.push_back("-Xcheck:jni");
    args.insert(args.end(), {"-cp", ZV_JAVA_CLASSES,
                             "zelvane.zv.dllwrapper.check.ZvDllWrapperCheck", mode, ZV_DLL_LIB64});
    return zvtest::runProgram(ZV_JAVA_EXE, args);
}

// The check program passed all its checks and the JNI check had nothing to
// say.
void expectCleanRun(const zvtest::RunResult &r) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("CHECKS PASSED"), std::string::npos) << r.out << r.err;
    for (const char *word : {"WARNING", "FATAL", "Exception"}) {
        EXPECT_EQ(r.out.find(word), std::string::npos) << word << "\n" << r.out;
        EXPECT_EQ(r.err.find(word), std::string::npos) << word << "\n" << r.err;
    }
}

TEST(ZvDllJavaExports, BothLibrariesExportEveryNativeMethodOfTheJavaClass) {
    zvtest::RunResult r = runCheck("natives", false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> expected;
    std::istringstream in(r.out);
    for (std::string name; std::getline(in, name);)
        expected.insert(NATIVE_PREFIX + name);
    EXPECT_EQ(expected.size(), 102u);
    for (const std::string &lib : libraries()) {
        SCOPED_TRACE(lib);
        std::set<std::string> exported = zvtest::exportedNames(lib);
        std::vector<std::string> missing;
        for (const std::string &name : expected)
            if (exported.count(name) == 0)
                missing.push_back(name);
        // The plain names only: no stdcall-decorated aliases, nothing else.
        std::vector<std::string> extra;
        for (const std::string &name : exported)
            if (name.rfind("Java_", 0) == 0 && expected.count(name) == 0)
                extra.push_back(name);
        EXPECT_EQ(missing, std::vector<std::string>{});
        EXPECT_EQ(extra, std::vector<std::string>{});
    }
}

// A key below the current user's root of the profile's registry, for the
// check program's registry values.
bool makeRegistryKey(const char *path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The real daemon as a program with one simulated device, shared by the
// suite's tests.
class ZvDllJavaDaemonTest : public ::testing::Test {
protected:
    struct Rig {
        zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
        zvtest::DaemonProfile mProfile{"zv_dll_java_daemon"};
        zvtest::TempDir mOut{"zv_dll_java_daemon_out"};
        std::unique_ptr<zvtest::ProgramProcess> mDaemon;
        std::unique_ptr<zvtest::ProgramProcess> mSim;
    };

    static void SetUpTestSuite() {
        if (!ZV_JAVA_RUNS_LIBRARY)
            return;
        sRig = new Rig;
        zvtest::DaemonProfile &profile = sRig->mProfile;
        if (!makeRegistryKey("Software\\ZvJavaCheck"))
            return;
        zvtest::writeFile(profile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::readFile(profile.iniPath()));
        sRig->mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, sRig->mOut.path());
        if (!profile.waitUntilServing(*sRig->mDaemon))
            return;
        std::string script = sRig->mOut.path() + "/sim.script";
        zvtest::writeFile(script, "wait-open 30000\nsleep 600000\n");
        sRig->mSim = std::make_unique<zvtest::ProgramProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0", "--script",
                                     script},
            sRig->mOut.path());
        sIsReady = profile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }

    static void TearDownTestSuite() {
        delete sRig;
        sRig = nullptr;
    }

    void SetUp() override {
        if (!ZV_JAVA_RUNS_LIBRARY)
            GTEST_SKIP() << "a ThreadSanitizer build's library does not load into the JVM";
        ASSERT_TRUE(sIsReady) << sRig->mProfile.logText();
    }

    static Rig *sRig;
    static bool sIsReady;
};

ZvDllJavaDaemonTest::Rig *ZvDllJavaDaemonTest::sRig = nullptr;
bool ZvDllJavaDaemonTest::sIsReady = false;

TEST_F(ZvDllJavaDaemonTest, EveryGroupOfNativeMethodsPassesItsChecksWithoutAJniWarning) {
    expectCleanRun(runCheck("daemon", true));
}

// The parameter set the check program sent: texts unconverted but function
// names (Latin-1, other letters '_', cut to 32 bytes without a terminator),
// the renamed fields at their places.
void expectDevParsBytes(const std::string &body) {
    ASSERT_EQ(body.size(), static_cast<size_t>(DEV_PARS_SIZE));
    EXPECT_EQ(body.substr(0, 9), std::string("Satz \xC3\xBC\0\0", 9));
    EXPECT_EQ(body.substr(64, 10), std::string("datei.cfg\0", 10));
    EXPECT_EQ(body[344 + 29], 1);                         // mAs.mIsZRev
    EXPECT_EQ(body.substr(492 + 2 * 71, 2), "\x34\x12");  // wheel slot 27
    EXPECT_EQ(body.substr(736, 4), std::string("\x06\0\0\0", 4));
    constexpr size_t FUNC_LIST = 740;
    constexpr size_t FUNC_SIZE = 292;
    EXPECT_EQ(body.substr(FUNC_LIST + 4, 15),
              std::string("Men\xFC _ \xC4\xD6\xDC\xE4\xF6\xDF\0\0", 15));
    EXPECT_EQ(body.substr(FUNC_LIST + FUNC_SIZE + 4, 32), std::string(32, 'n'));
    EXPECT_EQ(body.substr(FUNC_LIST + FUNC_SIZE + 36, 8), std::string("run \xC3\xBC\0\0", 8));
}

// A parameter set whose texts fill their arrays (no NUL), every other byte
// 0: what the check program sends as its second set, and the stand-in's
// answer to it.
std::string fullTextDevPars() {
    constexpr size_t FUNC_LIST = 740;
    constexpr size_t FUNC_SIZE = 292;
    std::string body(static_cast<size_t>(DEV_PARS_SIZE), '\0');
    body.replace(0, 64, std::string(64, 'N'));
    body.replace(64, 256, std::string(256, 'F'));
    body.replace(FUNC_LIST + 4, 32, std::string(32, 'n'));
    body.replace(FUNC_LIST + 36, 256, std::string(256, 't'));
    body.replace(FUNC_LIST + 139 * FUNC_SIZE + 4, 32, std::string(32, 'm'));
    body.replace(FUNC_LIST + 139 * FUNC_SIZE + 36, 256, std::string(256, 'u'));
    return body;
}

// setState passes its texts as UTF-8, setState2 as Latin-1; device texts
// of Latin-1 letters reach Java as those letters, and one sample, answered
// twice alike (its time stamp too), reaches two motion-holder classes alike.
// The check program expects the fill bytes and time stamps of the replies
// scripted here.
TEST(ZvDllJavaWire, TextsAndRepliesOfTheStandInReachJavaAndTheWire) {
    if (!ZV_JAVA_RUNS_LIBRARY)
        GTEST_SKIP() << "a ThreadSanitizer build's library does not load into the JVM";
    zvtest::ScriptedListener listener;
    listener.script(SET_STATE, {{{DTA_STATE, 0, 64}}, {{DTA_STATE, 0, 64}}});
    listener.script(GET_DEV_INFO, {{{DTA_DEV_INFO, 0, 84, '\xE4'}}});
    const zvtest::ScriptedReply sample{
        .mType = DTA_STD_DATA, .mBodyLen = 24, .mFill = 1, .mTvUsec = 250000, .mTvSec = 1700000000};
    listener.script(GET_STD_DATA, {{sample}, {sample}});
    listener.script(GET_RAW_DATA, {{{DTA_RAW_DATA, 0, 28, 2}}});
    listener.script(GET_LEDS_EX, {{{DTA_LEDS_EX, 0, 33, 5}}});
    listener.script(GET_STD_MODE, {{{DTA_STD_MODE, 0, 1, 3}}});
    listener.script(SET_DSPL_STRING, {{{DTA_DSPL_STRING, 0, 8, 0}}});
    const std::string fullTexts = fullTextDevPars();
    listener.script(SET_DEV_PARS, {{{DTA_DEV_PARS, 0, DEV_PARS_SIZE, 1}},
                                   {{DTA_DEV_PARS, 0, 0, 0, 0, fullTexts}}});
    zvtest::DaemonProfile profile("zv_dll_java_wire", listener.port());
    zvtest::writeFile(profile.settingsDir() + "/zv_api_dll.ini",
                      zvtest::readFile(profile.iniPath()));
    expectCleanRun(runCheck("wire", true));
    std::vector<zvtest::HeardMsg> heard = listener.heard();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].mType, SET_STATE);
    EXPECT_NE(heard[0].mBody.find("appl\xC3\xA4"), std::string::npos);
    EXPECT_NE(heard[0].mBody.find("Gr\xC3\xBC\xC3\x9F"
                                  "e \xC3\x84pfel"),
              std::string::npos);
    EXPECT_EQ(heard[1].mType, SET_STATE);
    EXPECT_NE(heard[1].mBody.find("Gr\xFC\xDF"
                                  "e \xC4pfel"),
              std::string::npos);
    const zvtest::HeardMsg *dspl = nullptr;
    std::vector<const zvtest::HeardMsg *> devPars;
    for (const zvtest::HeardMsg &m : heard) {
        dspl = m.mType == SET_DSPL_STRING ? &m : dspl;
        if (m.mType == SET_DEV_PARS)
            devPars.push_back(&m);
    }
    ASSERT_NE(dspl, nullptr);
    EXPECT_NE(dspl->mBody.find("Gr\xC3\xBC\xC3\x9F"
                               "e"),
              std::string::npos);
    ASSERT_EQ(devPars.size(), 2u);
    expectDevParsBytes(devPars[0]->mBody);
    EXPECT_TRUE(devPars[1]->mBody == fullTexts) << "texts that fill their arrays, on the wire";
}

}  // namespace
