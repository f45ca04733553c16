// The plug-in loaded into the CAD host double of this process, as the host
// loads it: its settings file, its four commands, and its connection to the
// real daemon (a program of its own) with a simulated device.
#include "ini_edit.h"
#include "zvplat/acad/acad_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "ini_values.h"
#include "loopback.h"
#include "peer_process.h"
#include "process_counts.h"
#include "scripted_listener.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;

// The watcher's period in these tests, instead of two seconds.
constexpr int WATCH_PERIOD_MS = 250;

// The keys of autocad_addin.ini with their defaults, as the file's layout
// lists them.
struct IniKey {
    const char *mSection;
    const char *mKey;
    const char *mDefault;
};
const IniKey INI_KEYS[] = {
    {"PROGRAM", "name", "AutoCAD Plug-in"},
    {"PROGRAM", "version", "2.8.6"},
    {"PROGRAM", "transSensBase", "20000"},
    {"PROGRAM", "rotSensBase", "10000"},
    {"PROGRAM", "minThreshold", "0"},
    {"PROGRAM", "maxContMoveTime", "500"},
    {"PROGRAM", "toggleRotationCenter", "on"},
    {"PROGRAM", "toggleRotationAxis", "off"},
    {"PROGRAM", "scrollTreeAndList", "on"},
    {"PROGRAM", "useInt3dIntrfce", "off"},
    {"LOGGING", "logFile", "autocad_addin_log.txt"},
    {"LOGGING", "maxSize", "5000"},
    {"LOGGING", "logToFile", "on"},
    {"LOGGING", "logToCnsl", "off"},
    {"LOGGING", "warning", "off"},
    {"LOGGING", "creation", "on"},
    {"LOGGING", "trace", "off"},
    {"LOGGING", "devcom", "off"},
    {"LOGGING", "intcom", "off"},
    {"LOGGING", "info", "on"},
    {"LOGGING", "debug", "off"},
    {"LOGGING", "tmp", "off"},
    {"LOGGING", "fileToLog", ""},
};

// A file as a user might write it: the defaults, with values replaced
// (a key mapped to nullptr is left out), lines ending with lineEnd.
std::string handWrittenIni(const std::map<std::string, const char *> &values,
                           const std::string &lineEnd = "\r\n") {
    std::string text = "# written by hand" + lineEnd;
    std::string section;
    for (const IniKey &k : INI_KEYS) {
        if (section != k.mSection) {
            // An empty line ends a section for the reader: one before each header only.
            section = k.mSection;
            text += lineEnd + "[" + section + "]" + lineEnd;
        }
        auto it = values.find(k.mKey);
        if (it != values.end() && it->second == nullptr)
            continue;
        text += std::string("  ") + k.mKey + " = " +
                (it != values.end() ? it->second : k.mDefault) + "   # a comment" + lineEnd;
    }
    return text;
}

std::string fixture(const std::string &name) {
    return zvtest::readFile(std::string(ZV_ACAD_PLUGIN_FIXTURES) + "/" + name);
}

// The plug-in in the host double of this process.
class PluginHost {
public:
    PluginHost() { zvacad::resetHost(); }
    ~PluginHost() {
        unload();
        zvacad::resetHost();
    }

    // Loads the module and sends message 1; false with the reason in error.
    bool load(std::string &error) {
        zvacad::clearRecords();
        if (!mModule.load(ZV_ACAD_PLUGIN, error))
            return false;
        return mModule.sendMessage(AcRx::kInitAppMsg) == 0;
    }
    // Message 2, then the module goes.
    void unload() {
        if (!mModule.isLoaded())
            return;
        mModule.sendMessage(AcRx::kUnloadAppMsg);
        mModule.unload();
    }
    zvacad::PluginModule &module() { return mModule; }

private:
    zvacad::PluginModule mModule;
};

// ---- settings file and commands, without a daemon ----

class AcadPluginTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(mProfile.settingsDir() + "/Applications"); }

    std::string iniPath() const {
        return mProfile.settingsDir() + "/Applications/autocad_addin.ini";
    }
    std::string logPath() const { return mProfile.settingsDir() + "/autocad_addin_log.txt"; }
    std::string logText() const { return zvtest::readFile(logPath()); }
    void load() {
        std::string error;
        ASSERT_TRUE(mHost.load(error)) << error;
    }
    // Loads and unloads the plug-in; the file as it was left.
    std::string loadAndUnload() {
        load();
        mHost.unload();
        return zvtest::readFile(iniPath());
    }

    zvtest::TempProfile mProfile{"zv_acad_plugin"};
    zvtest::ScopedEnv mPeriod{"ZV_ACAD_WATCH_PERIOD_MS", std::to_string(WATCH_PERIOD_MS)};
    PluginHost mHost;
};

TEST_F(AcadPluginTest, WithoutAFileTheDefaultFileIsWrittenAtLoadAndAgainAtUnload) {
    const std::string golden = fixture("autocad_addin_default.ini");
    load();
    EXPECT_EQ(zvtest::readFile(iniPath()), golden);
    fs::remove(iniPath());
    mHost.unload();
    EXPECT_EQ(zvtest::readFile(iniPath()), golden);
}

TEST_F(AcadPluginTest, AFileItWroteReadsBackWholeAndALongValueStaysWhole) {
    const std::string golden = fixture("autocad_addin_long_name.ini");
    zvtest::writeFile(iniPath(), golden);
    EXPECT_EQ(loadAndUnload(), golden);
}

// Each value as a user may write it, and what the plug-in makes of it.
struct ReadCase {
    const char *mKey;
    const char *mText;
    const char *mTaken;
};

TEST_F(AcadPluginTest, ValuesAreTakenAsTheReaderReadsThemAndUnusableOnesDefault) {
    const ReadCase cases[] = {
        {"toggleRotationCenter", "ON", "off"},  // the test for "on" minds the case
        {"toggleRotationAxis", "none", "on"},   // "on" anywhere
        {"scrollTreeAndList", "", "off"},
        {"maxContMoveTime", "750abc", "750"},
        {"maxContMoveTime", "abc", "0"},
        {"maxContMoveTime", "-1", "500"},  // a negative time is refused
        {"transSensBase", "0", "20000"},   // divisors of 0 or less are refused
        {"rotSensBase", "-4", "10000"},
        {"minThreshold", "-7", "-7"},
        {"maxSize", "77kB", "77"},
        {"logFile", "my_log.txt", "my_log.txt"},
        {"fileToLog", "zv_auto_cad.cpp", "zv_auto_cad.cpp"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(std::string(c.mKey) + " = \"" + c.mText + "\"");
        zvtest::writeFile(iniPath(), handWrittenIni({{c.mKey, c.mText}}));
        const std::string written = loadAndUnload();
        for (const IniKey &k : INI_KEYS) {
            const bool isThisKey = std::string(k.mKey) == c.mKey;
            EXPECT_EQ(zvtest::iniValue(written, k.mSection, k.mKey),
                      std::string(isThisKey ? c.mTaken : k.mDefault))
                << k.mKey;
        }
    }
}

TEST_F(AcadPluginTest, AMissingKeyDefaultsAloneAndTheFileIsWrittenWhole) {
    const std::map<std::string, const char *> values = {
        {"useInt3dIntrfce", nullptr}, {"toggleRotationAxis", "on"}, {"maxSize", "77"}};
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd.size() == 1 ? "LF" : "CR LF");
        zvtest::writeFile(iniPath(), handWrittenIni(values, lineEnd));
        const std::string written = loadAndUnload();
        EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "useInt3dIntrfce"), std::string("off"));
        EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "toggleRotationAxis"), std::string("on"));
        EXPECT_EQ(zvtest::iniValue(written, "LOGGING", "maxSize"), std::string("77"));
        EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "name"), std::string("AutoCAD Plug-in"));
        EXPECT_EQ(written.find("\n\n"), std::string::npos);  // CR LF throughout
    }
}

TEST_F(AcadPluginTest, AFileThatCannotBeWrittenLeavesTheValuesInMemory) {
    fs::remove_all(mProfile.settingsDir() + "/Applications");
    // The missing folder is also told in a box at load.
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDOK");
    load();
    EXPECT_TRUE(zvacad::runCommand("ZV_Toggle_Rotation_Axis"));
    mHost.unload();
    EXPECT_FALSE(fs::exists(iniPath()));
    const std::string log = logText();
    EXPECT_NE(log.find("Writing default settings file 'autocad_addin.ini' failed!"),
              std::string::npos)
        << log;
    EXPECT_NE(zvacad::printed().find("\n=> Selected Line as Rotation Axis:  on"),
              std::string::npos);
}

// A command, its text, and whether its switch survives an unload.
struct CommandCase {
    const char *mName;
    const char *mText;
    bool mIsOnByDefault;
    bool mIsKept;
};
const CommandCase COMMANDS[] = {
    {"ZV_Toggle_Rotation_Center", "\n=> Selection as Rotation Center: ", true, true},
    {"ZV_Toggle_Rotation_Axis", "\n=> Selected Line as Rotation Axis: ", false, true},
    {"ZV_Toggle_Scroll_Mode", "\n=> Scroll Trees and Lists: ", true, true},
    {"ZV_Toggle_Object_Move_Mode", "\n=> Move Selected Object: ", false, false},
};

std::string switchText(const CommandCase &c, bool isOn) {
    return std::string(c.mText) + (isOn ? " on" : " off");
}

TEST_F(AcadPluginTest, TheFourCommandsAreRegisteredInTheirGroupAndRemovedAtUnload) {
    load();
    EXPECT_NE(zvacad::printed().find("\nmZvAutoCadP constructed\n"), std::string::npos);
    const auto cmds = zvacad::registeredCommands();
    ASSERT_EQ(cmds.size(), 4u);
    for (size_t i = 0; i < cmds.size(); ++i) {
        SCOPED_TRACE(COMMANDS[i].mName);
        EXPECT_EQ(cmds[i].group, "ZVGroup");
        EXPECT_EQ(cmds[i].globalName, COMMANDS[i].mName);
        EXPECT_EQ(cmds[i].localName, COMMANDS[i].mName);
        EXPECT_EQ(cmds[i].flags, 0);
        EXPECT_EQ(cmds[i].fcode, -1);
        EXPECT_FALSE(cmds[i].hasUiContext);
        EXPECT_EQ(cmds[i].resource, mHost.module().instance());
    }
    EXPECT_EQ(zvacad::docManagerReactors(), 1u);  // the per-document data manager
    for (int code : {16, 100, -1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(mHost.module().sendMessage(code), 0);
    }
    mHost.unload();
    EXPECT_TRUE(zvacad::registeredCommands().empty());
    EXPECT_EQ(zvacad::docManagerReactors(), 0u);
    EXPECT_TRUE(zvacad::faults().empty());
}

TEST_F(AcadPluginTest, CommandsToggleAndThreeSwitchesSurviveAReload) {
    load();
    for (const CommandCase &c : COMMANDS) {
        SCOPED_TRACE(c.mName);
        zvacad::clearRecords();
        ASSERT_TRUE(zvacad::runCommand(c.mName));
        ASSERT_TRUE(zvacad::runCommand(c.mName));
        EXPECT_EQ(zvacad::printed(),
                  switchText(c, !c.mIsOnByDefault) + switchText(c, c.mIsOnByDefault));
        ASSERT_TRUE(zvacad::runCommand(c.mName));  // left switched
    }
    mHost.unload();
    const std::string written = zvtest::readFile(iniPath());
    EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "toggleRotationCenter"), std::string("off"));
    EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "toggleRotationAxis"), std::string("on"));
    EXPECT_EQ(zvtest::iniValue(written, "PROGRAM", "scrollTreeAndList"), std::string("off"));

    load();
    for (const CommandCase &c : COMMANDS) {
        SCOPED_TRACE(c.mName);
        zvacad::clearRecords();
        ASSERT_TRUE(zvacad::runCommand(c.mName));
        const bool isNow = c.mIsKept ? c.mIsOnByDefault : !c.mIsOnByDefault;
        EXPECT_EQ(zvacad::printed(), switchText(c, isNow));
    }
}

TEST_F(AcadPluginTest, UnloadDoesNotWaitOutTheWatchersPeriod) {
    // A period of ten minutes: an unload that waited it out would hold the
    // test until the run's time-out.
    zvtest::ScopedEnv longPeriod("ZV_ACAD_WATCH_PERIOD_MS", "600000");
    load();
    ASSERT_TRUE(zvtest::waitFor(
        [&] { return logText().find("Error in zvConnect()!") != std::string::npos; }));
    // The watcher sleeps between checks; the unload wakes it.
    mHost.unload();
    EXPECT_NE(logText().find("ZvAutoCad::~ZvAutoCad           | Destructed."), std::string::npos)
        << logText();
}

// ---- with the daemon ----

// A daemon of its own profile, on a port of its own, that every client of
// the profile reaches; motion and events go to every client.
class DaemonRun {
public:
    DaemonRun() : mProfile("zv_acad_daemon") {
        fs::create_directories(mProfile.settingsDir() + "/Applications");
        const std::string ini = zvtest::withIniValue(zvtest::readFile(mProfile.iniPath()), "sendMode", "0");
        zvtest::writeFile(mProfile.iniPath(), ini);
        // The client library's own log beside the daemon's, not in it.
        zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::withIniValue(ini, "logFile", "zv_api_dll_log.txt"));
    }
    bool start() {
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        return mProfile.waitUntilServing(*mDaemon);
    }
    void stop() { mDaemon.reset(); }
    std::string daemonErr() const { return mDaemon ? mDaemon->stderrText() : std::string(); }
    // The simulated device, driven line by line.
    bool plugDevice() {
        mSim = std::make_unique<zvtest::PeerProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0", "--script", "-",
                                     "--log", mOut.path() + "/sim.log"});
        return mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }
    zvtest::PeerProcess &sim() { return *mSim; }
    zvtest::DaemonProfile &profile() { return mProfile; }
    std::string pluginLog() const {
        return zvtest::readFile(mProfile.settingsDir() + "/autocad_addin_log.txt");
    }
    bool waitForPluginLog(const std::string &text) const {
        return zvtest::waitFor([&] { return pluginLog().find(text) != std::string::npos; });
    }
    ~DaemonRun() {
        // The simulator stays on the bus until it is ended.
        if (mSim)
            mSim->kill();
        mSim.reset();
        mDaemon.reset();
    }

private:
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile;
    zvtest::TempDir mOut{"zv_acad_daemon_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::PeerProcess> mSim;
};

// The daemon's lines of the registration: the application with the process
// id, then the state with the user's name.
std::vector<std::string> registrationLines() {
    const passwd *user = getpwuid(getuid());
    return {"Application: <acad;" + std::to_string(getpid()) + ">, state: <initializing>",
            std::string("mState: initializing;") + (user != nullptr ? user->pw_name : "")};
}
constexpr const char *MODE_REPORT = "Application: <AutoCAD>, state: <Unknown>";

// One daemon with one device for the suite; each test loads the plug-in.
class AcadDaemonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sRun = new DaemonRun();
        ASSERT_TRUE(sRun->start()) << sRun->daemonErr();
        ASSERT_TRUE(sRun->plugDevice()) << sRun->profile().logText();
    }
    static void TearDownTestSuite() {
        delete sRun;
        sRun = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sRun, nullptr);
        zvtest::writeFile(sRun->profile().settingsDir() + "/Applications/autocad_addin.ini",
                          handWrittenIni({{"debug", "on"}}));
        mReportsBefore = sRun->profile().countInLog(MODE_REPORT);
        std::string error;
        ASSERT_TRUE(mHost.load(error)) << error;
        ASSERT_TRUE(zvtest::waitFor([&] {
            return sRun->profile().countInLog(MODE_REPORT) > mReportsBefore;
        })) << sRun->pluginLog();
    }

    static DaemonRun *sRun;
    zvtest::ScopedEnv mPeriod{"ZV_ACAD_WATCH_PERIOD_MS", std::to_string(WATCH_PERIOD_MS)};
    int mReportsBefore = 0;
    PluginHost mHost;
};
DaemonRun *AcadDaemonTest::sRun = nullptr;

TEST_F(AcadDaemonTest, LoadingRegistersAsAcadAndReportsTheModeName) {
    EXPECT_NE(zvacad::printed().find("\nmZvAutoCadP constructed\n"), std::string::npos);
    for (const std::string &line : registrationLines())
        EXPECT_TRUE(sRun->profile().waitForLog(line)) << line;
    // The connect ends on the watcher's thread, after the load.
    EXPECT_TRUE(zvtest::waitFor([] {
        return sRun->pluginLog().find("DaemonProxy::connect            | devIdx: 0:") !=
               std::string::npos;
    })) << sRun->pluginLog();
    const std::string log = sRun->pluginLog();
    EXPECT_EQ(log.find("Error in zvConnect()!"), std::string::npos) << log;
}

// A key pressed on the device, and the line that shows what became of it.
struct KeyCase {
    const char *mKeys;
    const char *mEventLine;
    const char *mActionLine;  // null: only logged
};

TEST_F(AcadDaemonTest, DeviceKeysLandInTheOwnerAsTheEventTableSays) {
    const KeyCase cases[] = {
        {"keys 0x400", "event: 131081, APPL_FUNC_START: 131104", "mViewEvent: 131081"},   // front
        {"keys 0x1000", "event: 131083, APPL_FUNC_START: 131104", "mViewEvent: 131083"},  // top
        {"button 146", "event: 131072, APPL_FUNC_START: 131104", nullptr},  // a sensitivity step
    };
    // Motion samples first: the events that follow them show that they passed.
    sRun->sim().writeLine("repeat 5 10 motion 9000 7000 8192 8192 8192 8192");
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.mKeys);
        sRun->sim().writeLine(c.mKeys);
        sRun->sim().writeLine("keys 0");
        EXPECT_TRUE(sRun->waitForPluginLog(c.mEventLine)) << sRun->pluginLog();
        if (c.mActionLine != nullptr) {
            EXPECT_TRUE(sRun->waitForPluginLog(c.mActionLine)) << sRun->pluginLog();
        }
    }
}

TEST_F(AcadDaemonTest, UnloadDisconnectsAndRewritesTheFile) {
    const std::string iniPath = sRun->profile().settingsDir() + "/Applications/autocad_addin.ini";
    ASSERT_TRUE(zvacad::runCommand("ZV_Toggle_Scroll_Mode"));
    mHost.unload();
    EXPECT_EQ(zvtest::iniValue(zvtest::readFile(iniPath), "PROGRAM", "scrollTreeAndList"),
              std::string("off"));
    const std::string log = sRun->pluginLog();
    EXPECT_EQ(log.find("Error in zvDisConnect()!"), std::string::npos) << log;
    EXPECT_NE(log.find("Reading loop left."), std::string::npos) << log;
}

// ---- a daemon that comes later, and one that restarts ----

TEST(AcadLateDaemonTest, NoDaemonAtLoadThenOneStartedLaterAndARestartAreConnected) {
    DaemonRun run;
    zvtest::ScopedEnv period{"ZV_ACAD_WATCH_PERIOD_MS", std::to_string(WATCH_PERIOD_MS)};
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(error)) << error;
    EXPECT_NE(zvacad::printed().find("\nmZvAutoCadP constructed\n"), std::string::npos);
    // The failed attempts repeat each period.
    auto count = [&](const std::string &text) {
        const std::string log = run.pluginLog();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(zvtest::waitFor([&] { return count("Error in zvConnect()!") >= 3; }))
        << run.pluginLog();
    EXPECT_GE(count("Error in zvGetDevNum()!"), 2);

    ASSERT_TRUE(run.start()) << run.daemonErr();
    EXPECT_TRUE(run.profile().waitForLog(MODE_REPORT)) << run.pluginLog();
    for (const std::string &line : registrationLines())
        EXPECT_TRUE(run.profile().waitForLog(line)) << line;

    // A restarted daemon: the next check finds the connection gone and
    // connects again, well before the uninjected two seconds.
    run.stop();
    fs::remove(run.profile().logPath());
    ASSERT_TRUE(run.start()) << run.daemonErr();
    EXPECT_TRUE(run.profile().waitForLog(MODE_REPORT)) << run.pluginLog();
    host.unload();
}

// The daemon's port held by a listener of the user's own or of another user:
// the plug-in registers with the first; to the second it sends nothing and
// reports the failed connection as without a daemon.
TEST(AcadServerOwner, OnlyADaemonPortOfTheOwnUserIsSpokenTo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    zvtest::ScopedEnv period("ZV_ACAD_WATCH_PERIOD_MS", std::to_string(WATCH_PERIOD_MS));
    for (const uid_t uid : {::getuid(), (uid_t)65534}) {
        SCOPED_TRACE(uid);
        zvtest::UserListener listener(uid);
        ASSERT_GT(listener.port(), 0);
        zvtest::DaemonProfile profile("zv_acad_owner", listener.port());
        fs::create_directories(profile.settingsDir() + "/Applications");
        zvtest::writeFile(profile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::withIniValue(zvtest::readFile(profile.iniPath()), "logFile",
                                               "zv_api_dll_log.txt"));
        const std::string pluginLog = profile.settingsDir() + "/autocad_addin_log.txt";
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(error)) << error;
        if (uid == ::getuid()) {
            EXPECT_TRUE(zvtest::waitFor([&] { return listener.heard().mBytes > 0; }));
        } else {
            EXPECT_TRUE(zvtest::waitFor([&] {
                return zvtest::readFile(pluginLog).find("Error in zvConnect()!") !=
                       std::string::npos;
            }));
            host.unload();
            const zvtest::UserListener::Heard heard = listener.heard();
            EXPECT_GE(heard.mConnections, 1);
            EXPECT_EQ(heard.mBytes, 0);
            EXPECT_NE(zvtest::readFile(profile.settingsDir() + "/zv_api_dll_log.txt")
                          .find("belongs to user 65534"),
                      std::string::npos);
        }
    }
}

// ---- a server on the daemon's port that does not behave ----

constexpr int DTA_STD_DATA = 45;
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_DEV_NUM = 96;
constexpr int GET_DEV_INFO = 97;
constexpr int DTA_DEV_INFO = 98;
constexpr int SET_STATE = 134;
constexpr int DTA_STATE = 135;
constexpr int GET_AS_DEV_PARS = 157;
constexpr int DTA_AS_DEV_PARS = 158;
constexpr int DEV_INFO_SIZE = 84;
constexpr int STD_DATA_SIZE = 24;

using zvtest::devNum;
using zvtest::le32;

int heardOf(const zvtest::ScriptedListener &listener, int type) {
    int n = 0;
    for (const auto &m : listener.heard())
        n += m.mType == type ? 1 : 0;
    return n;
}

// A profile whose client settings name port, with the watcher's period long
// enough that only the load talks to the server.
class HostileServerRun {
public:
    explicit HostileServerRun(int port) : mProfile("zv_acad_hostile", port) {
        fs::create_directories(mProfile.settingsDir() + "/Applications");
        zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::withMessageLoggingOff(zvtest::withIniValue(
                              zvtest::readFile(mProfile.iniPath()), "logFile",
                              "zv_api_dll_log.txt")));
    }
    std::string pluginLog() const {
        return zvtest::readFile(mProfile.settingsDir() + "/autocad_addin_log.txt");
    }
    // The client library's own log (the plug-in's connection).
    std::string libraryLog() const {
        return zvtest::readFile(mProfile.settingsDir() + "/zv_api_dll_log.txt");
    }

private:
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mPeriod{"ZV_ACAD_WATCH_PERIOD_MS", "600000"};
    zvtest::DaemonProfile mProfile;
};

struct AcadBoundsCase {
    const char *mName;
    std::function<void(zvtest::ScriptedListener &)> mScript;
    std::function<void(zvtest::ScriptedListener &)> mCheck;  // after load and unload
    // What the server has seen when the connect, which the load leaves to
    // the watcher, has gone as far as the row wants before the unload.
    std::function<bool(const zvtest::ScriptedListener &)> mIsConnectDone;
};

bool isDeviceListRead(const zvtest::ScriptedListener &l) {
    return heardOf(l, GET_AS_DEV_PARS) >= 1;
}

// The state's answer; the device list of the count's answer, each device
// answered; no advanced settings.
void scriptLoad(zvtest::ScriptedListener &l) {
    l.scriptAlways(SET_STATE, {zvtest::ScriptedReply{DTA_STATE}});
    l.scriptAlways(GET_DEV_INFO, {zvtest::ScriptedReply{DTA_DEV_INFO, 0, DEV_INFO_SIZE}});
}

std::vector<AcadBoundsCase> acadBoundsCases() {
    return {
        {"a count of INT_MAX with every GET_DEV_INFO answered",
         [](zvtest::ScriptedListener &l) {
             scriptLoad(l);
             l.scriptAlways(GET_DEV_NUM, {devNum(INT_MAX, INT_MAX, INT_MAX)});
         },
         [](zvtest::ScriptedListener &l) { EXPECT_EQ(heardOf(l, GET_DEV_INFO), 16); },
         isDeviceListRead},
        {"a pushed DTA_DEV_NUM before the reply",
         [](zvtest::ScriptedListener &l) {
             scriptLoad(l);
             // The count comes unasked, before the state's answer.
             l.script(SET_STATE, {{devNum(INT_MAX, INT_MAX, INT_MAX),
                                   zvtest::ScriptedReply{DTA_STATE}}});
             l.scriptAlways(GET_DEV_NUM, {devNum(2, 2, 1)});
         },
         [](zvtest::ScriptedListener &l) { EXPECT_EQ(heardOf(l, GET_DEV_INFO), 2); },
         isDeviceListRead},
        {"a correct reply trickled a byte per 0.3 s",
         [](zvtest::ScriptedListener &l) {
             scriptLoad(l);
             zvtest::ScriptedReply r = devNum(2, 2, 1);
             r.mByteStepMs = 300;
             l.script(GET_DEV_NUM, {{r}});
         },
         [](zvtest::ScriptedListener &l) {
             EXPECT_EQ(heardOf(l, GET_DEV_INFO), 0) << "the count never came whole";
         },
         [](const zvtest::ScriptedListener &l) { return l.endedCount() >= 1; }},
        {"a large reply trickled",
         [](zvtest::ScriptedListener &l) {
             scriptLoad(l);
             l.scriptAlways(GET_DEV_NUM, {devNum(1, 1, 0)});
             zvtest::ScriptedReply r{DTA_AS_DEV_PARS, 0, 200, 1};
             r.mByteStepMs = 900;
             l.script(GET_AS_DEV_PARS, {{r}});
         },
         // The watcher may try again before the unload.
         [](zvtest::ScriptedListener &l) { EXPECT_GE(heardOf(l, GET_AS_DEV_PARS), 1); },
         isDeviceListRead},
        {"a push flood during the load",
         [](zvtest::ScriptedListener &l) {
             scriptLoad(l);
             zvtest::ScriptedReply push{DTA_STD_DATA, 0, STD_DATA_SIZE};
             push.mRepeat = 600;
             l.script(GET_DEV_NUM, {{push, devNum(2, 2, 1)}});
             l.scriptAlways(GET_DEV_NUM, {devNum(2, 2, 1)});
         },
         [](zvtest::ScriptedListener &l) { EXPECT_EQ(heardOf(l, GET_DEV_INFO), 2); },
         isDeviceListRead},
    };
}

// The load (on the host's thread) and the unload end, whatever the server
// on the daemon's port sends; no thread of the plug-in is left.
TEST(AcadBoundsTest, LoadAndUnloadEndWhateverTheServerSends) {
    zvtest::ScriptedListener listener;
    HostileServerRun run(listener.port());
    const int threadsBefore = zvtest::settledThreadCount();
    for (const AcadBoundsCase &c : acadBoundsCases()) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        c.mScript(listener);
        {
            PluginHost host;
            std::string error;
            ASSERT_TRUE(host.load(error)) << error;
            EXPECT_TRUE(zvtest::waitFor([&] { return c.mIsConnectDone(listener); }));
            host.unload();
        }
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
        c.mCheck(listener);
        EXPECT_EQ(zvtest::threadCount(), threadsBefore) << "no thread is left";
    }
}

// Holds every byte of the server's replies until released (or a minute has
// passed, so that a failed test still ends).
class ReplyGate {
public:
    std::function<void()> hook() {
        return [this] {
            std::unique_lock<std::mutex> lock(mMutex);
            mIsHolding = true;
            mWake.wait_for(lock, std::chrono::minutes(1), [this] { return mIsOpen; });
        };
    }
    bool isHolding() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mIsHolding;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsOpen = true;
        mWake.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mIsHolding = false;
    bool mIsOpen = false;
};

// The host's two entries against a server whose answers are held at the
// step each row names: the load returns while the connect waits, and the
// unload abandons the connect there (no later request is sent), closes the
// connection and leaves no thread or descriptor.
TEST(AcadBoundsTest, LoadAndUnloadDoNotWaitForAConnectUnderWay) {
    struct HeldCase {
        const char *mName;
        int mHeldRequest;  // the first request whose answer is held
        int mNeverSent;    // a request the abandoned connect must not reach
    };
    const HeldCase cases[] = {
        {"the registration's answer held", SET_STATE, GET_DEV_NUM},
        {"sixteen devices, the first device's answer held", GET_DEV_INFO, GET_AS_DEV_PARS},
    };
    zvtest::ScriptedListener listener;
    HostileServerRun run(listener.port());
    const int threadsBefore = zvtest::settledThreadCount();
    const int fdsBefore = zvtest::openFdCount();
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        scriptLoad(listener);
        listener.scriptAlways(GET_DEV_NUM, {devNum(16, 16, 15)});
        ReplyGate gate;
        listener.setByteHook(gate.hook());
        zvtest::ScriptedReply held = c.mHeldRequest == SET_STATE
                                         ? zvtest::ScriptedReply{DTA_STATE}
                                         : zvtest::ScriptedReply{DTA_DEV_INFO, 0, DEV_INFO_SIZE};
        held.mByteStepMs = 1;
        listener.script(c.mHeldRequest, {{held}});
        {
            PluginHost host;
            std::string error;
            ASSERT_TRUE(host.load(error)) << error;
            // The load has returned; the connect goes on on the watcher.
            ASSERT_TRUE(zvtest::waitFor([&] { return gate.isHolding(); }));
            host.unload();
            // Unloaded while the answer is still held.
            EXPECT_EQ(listener.sentCount(), c.mHeldRequest == SET_STATE ? 0 : 2);
            // The request under way ended because the unload ended its
            // connection, not because its wait ran out.
            EXPECT_NE(run.libraryLog().find("closed by the transport."),
                      std::string::npos)
                << run.libraryLog();
        }
        gate.open();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
        EXPECT_EQ(heardOf(listener, c.mNeverSent), 0) << "the connect was abandoned";
        EXPECT_EQ(zvtest::threadCount(), threadsBefore) << "no thread is left";
        EXPECT_EQ(zvtest::openFdCount(), fdsBefore) << "no descriptor is left";
    }
}

// The registration's answer goes out only once the load has returned: the
// connect, which the load leaves to the watcher, takes it and completes with
// its one registration.
TEST(AcadBoundsTest, TheLoadReturnsBeforeTheRegistrationIsAnswered) {
    zvtest::ScriptedListener listener;
    HostileServerRun run(listener.port());
    scriptLoad(listener);
    listener.scriptAlways(GET_DEV_NUM, {devNum(1, 1, 0)});
    ReplyGate gate;
    listener.setByteHook(gate.hook());
    zvtest::ScriptedReply held{DTA_STATE};
    held.mByteStepMs = 1;
    listener.script(SET_STATE, {{held}});
    {
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(error)) << error;
        gate.open();
        EXPECT_TRUE(zvtest::waitFor([&] { return isDeviceListRead(listener); }));
        host.unload();
    }
    int registrations = 0;
    for (const zvtest::HeardMsg &m : listener.heard())
        registrations += m.mType == SET_STATE && m.mBody.find("initializing") != std::string::npos;
    EXPECT_EQ(registrations, 1) << "registered once, by the connect under way";
    EXPECT_EQ(run.pluginLog().find("Error in zvConnect()!"), std::string::npos)
        << run.pluginLog();
}

TEST(AcadBoundsTest, LoadAndUnloadEndAgainstAListenerThatNeverAccepts) {
    // Its queue of connections to accept is full: further ones are dropped.
    zvtest::FullListener listener;
    ASSERT_GT(listener.port(), 0);
    HostileServerRun run(listener.port());
    const int threadsBefore = zvtest::settledThreadCount();
    {
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(error)) << error;
        host.unload();
    }
    EXPECT_EQ(zvtest::threadCount(), threadsBefore);
}

}  // namespace
