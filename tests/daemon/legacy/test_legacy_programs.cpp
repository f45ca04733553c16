// Across processes: zv_legacy_client unpacks what the daemon posted to its
// window; the real zv_daemon serves it the cap's motion of a zv_devsim
// device; and "zv_daemon -c" makes that device blink.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_util.h"
#include "legacy_support.h"
#include "message_classes.h"
#include "program_run.h"
#include "server_process.h"
#include "temp_dir.h"
#include "trncv_iface.h"
#include "wire_client.h"

namespace legacy_test {
namespace {

using zvtest::waitFor;

struct Motion {
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    std::vector<int> values;
};

// The "motion" lines the client printed.
std::vector<Motion> motionsOf(const std::string &out) {
    std::vector<Motion> motions;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word != "motion")
            continue;
        Motion m;
        std::string first;
        std::string second;
        in >> first >> second;
        m.wParam = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
        m.lParam = static_cast<uint32_t>(std::stoul(second, nullptr, 16));
        m.values.resize(6);
        for (int &v : m.values)
            in >> v;
        motions.push_back(m);
    }
    return motions;
}

class LegacyClientProgramTest : public LegacyTest {
protected:
    zvtest::TempDir mOut{"zv_legacy_programs_out"};
};

TEST_F(LegacyClientProgramTest, TheClientUnpacksWhatTheDaemonPostedToItsWindow) {
    start({});
    struct Case {
        std::vector<int> sent;      // x y z a b c
        std::vector<int> unpacked;  // as the client reads them back
    };
    const std::vector<Case> cases = {
        {{1, -1, 0, 0, 1, -1}, {1, -1, 0, 0, 1, -1}},
        {{1023, -1024, 511, -1024, 1023, -512}, {1023, -1024, 511, -1024, 1023, -512}},
        {{2000, -3000, -600, -3000, 2000, 600}, {1023, -1024, -512, -1024, 1023, 511}},
        {{-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}},
    };
    zvtest::ProgramProcess client(ZV_LEGACY_CLIENT_EXE,
                                  {"--count", std::to_string(cases.size()), "--wait", "20000"},
                                  mOut.path());
    ASSERT_TRUE(pumpUntil([&] { return legacyClientCount() == 1 || !client.isRunning(); }))
        << client.stderrText();
    ASSERT_EQ(legacyClientCount(), 1) << client.stderrText();
    HWND window = nullptr;
    {
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        for (Transceiver *trncv : mDaemon->mTrncvPList)
            if (dynamic_cast<WinMsgTransceiver *>(trncv) != nullptr)
                window = trncv->getComHdl();
    }
    EXPECT_TRUE(mProfile.waitForLog("applId: zv_legacy_client, isLegacyCom1: 1, isApplAccepted: 1"))
        << mProfile.logText();

    for (const Case &c : cases) {
        MsgDtaStdData sample;
        sample.mX = static_cast<int16_t>(c.sent[0]);
        sample.mY = static_cast<int16_t>(c.sent[1]);
        sample.mZ = static_cast<int16_t>(c.sent[2]);
        sample.mA = static_cast<int16_t>(c.sent[3]);
        sample.mB = static_cast<int16_t>(c.sent[4]);
        sample.mC = static_cast<int16_t>(c.sent[5]);
        handler().writeMsg(window, &sample);
    }
    EXPECT_EQ(client.waitForExit(), 0) << client.stderrText();

    const std::vector<Motion> motions = motionsOf(client.stdoutText());
    ASSERT_EQ(motions.size(), cases.size()) << client.stdoutText();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(motions[i].values, cases[i].unpacked);
    }
    EXPECT_EQ(motions[0].wParam, 0x001u | 0x7FFu << 11 | 0x000u << 22);
    EXPECT_EQ(motions[1].wParam, 0x3FFu | 0x400u << 11 | 0x1FFu << 22);
    EXPECT_EQ(motions[2].wParam, 0x3FFu | 0x400u << 11 | 0x200u << 22);
    EXPECT_EQ(motions[3].wParam, 0xFFFFFFFFu);
    EXPECT_EQ(motions[3].lParam, 0xFFFFFFFFu);
}

// ---- the real daemon as a program ----

class LegacyDaemonProgramTest : public ::testing::Test {
protected:
    LegacyDaemonProgramTest() { zvplat::resetDesktop(); }
    ~LegacyDaemonProgramTest() override {
        mSim.reset();
        mDaemon.reset();
        zvplat::resetDesktop();
    }

    // Every client gets the motion, whatever program is in front.
    void sendToAllClients() {
        std::string text = zvtest::readFile(mProfile.iniPath());
        const size_t at = text.find("sendMode");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, text.find_first_of("\r\n", at) - at, "sendMode = 0");
        zvtest::writeFile(mProfile.iniPath(), text);
    }

    void startService() {
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
    }

    void startSim(const std::vector<std::string> &script, const std::string &serNo = "ZV870001") {
        const std::string path = mOut.path() + "/sim.script";
        std::ofstream out(path);
        for (const std::string &line : script)
            out << line << '\n';
        out.close();
        mSim = std::make_unique<zvtest::ProgramProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", serNo, "--line-speed", "0", "--script", path},
            mOut.path());
        ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    }

    // The SET_LEDS frames the simulated device has received so far.
    int ledFrames() const {
        std::istringstream in(mSim->stdoutText());
        std::string line;
        int count = 0;
        while (std::getline(in, line))
            count += line.rfind("rx 9c", 0) == 0 ? 1 : 0;
        return count;
    }

    // A device that moves for ten minutes, a sample every 100 ms: each goes
    // to every served window program, and with well over a hundred of them on two
    // cores of a sanitizer build a faster device only makes the machine, not
    // the daemon, the bottleneck.
    static std::vector<std::string> motionScript() {
        constexpr int GAP_MS = 100;
        std::vector<std::string> script{"wait-open 30000"};
        for (int i = 0; i < 10 * 60 * 1000 / GAP_MS; ++i) {
            script.push_back(i % 2 ? "motion 8192 8192 8192 8192 8192 8192"
                                   : "motion 12000 6000 9000 8192 10000 8192");
            script.push_back("sleep " + std::to_string(GAP_MS));
        }
        return script;
    }

    // One window program that waits long for its motion, its output in a
    // folder of its own.
    std::unique_ptr<zvtest::ProgramProcess> startClient() {
        mClientOuts.push_back(std::make_unique<zvtest::TempDir>("zv_legacy_many"));
        return std::make_unique<zvtest::ProgramProcess>(
            ZV_LEGACY_CLIENT_EXE, std::vector<std::string>{"--wait", "600000"},
            mClientOuts.back()->path());
    }

    // count window programs, started gapMs apart; each has registered (or
    // ended) when this returns.
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> startClients(int count, int gapMs) {
        std::vector<std::unique_ptr<zvtest::ProgramProcess>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(startClient());
            Sleep(static_cast<DWORD>(gapMs));
        }
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            zvtest::ProgramProcess &client = *clients[i];
            // A program's own start (its window made, its post) is slow
            // when well over a hundred of them start on a busy machine: the wait
            // only ends a hung test.
            EXPECT_TRUE(waitFor(
                [&] {
                    return client.stdoutText().find("registered") != std::string::npos ||
                           !client.isRunning();
                },
                std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS)));
            EXPECT_TRUE(client.isRunning()) << client.stderrText();
        }
        return clients;
    }

    std::vector<std::unique_ptr<zvtest::TempDir>> mClientOuts;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_legacy_programs"};
    zvtest::TempDir mOut{"zv_legacy_programs_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::ProgramProcess> mSim;
};

TEST_F(LegacyDaemonProgramTest, ALegacyClientReceivesTheCapsMotionFromTheRealDaemon) {
    sendToAllClients();
    startService();
    std::vector<std::string> script{"wait-open 30000", "sleep 1000"};
    for (int i = 0; i < 1500; ++i) {
        script.push_back(i % 2 ? "motion 8192 8192 8192 8192 8192 8192"
                               : "motion 12000 6000 9000 8192 10000 8192");
        script.push_back("sleep 20");
    }
    startSim(script);

    zvtest::ProgramProcess client(ZV_LEGACY_CLIENT_EXE, {"--count", "20", "--wait", "20000"},
                                  mOut.path());
    EXPECT_EQ(client.waitForExit(60000), 0) << client.stderrText();
    EXPECT_TRUE(mProfile.waitForLog("applId: zv_legacy_client, isLegacyCom1: 1, isApplAccepted: 1"))
        << mProfile.logText();

    const std::vector<Motion> motions = motionsOf(client.stdoutText());
    ASSERT_EQ(motions.size(), 20u) << client.stdoutText();
    bool isMoved = false;
    for (const Motion &m : motions) {
        isMoved =
            isMoved || std::any_of(m.values.begin(), m.values.end(), [](int v) { return v != 0; });
        // Every value within its field.
        for (size_t k = 0; k < 6; ++k) {
            const int limit = k % 3 == 2 ? 512 : 1024;
            EXPECT_GE(m.values[k], -limit);
            EXPECT_LT(m.values[k], limit);
        }
    }
    EXPECT_TRUE(isMoved) << client.stdoutText();
    EXPECT_TRUE(mDaemon->isRunning());
}

// Registrations are the daemon's, not the desktop folder's: a registered
// client whose desktop folder is removed while it runs (and made anew by the
// daemon's next pass, which the client never takes up) gets the motion
// again, without registering anew.
TEST_F(LegacyDaemonProgramTest, ARegisteredClientGetsMotionAgainAfterItsDesktopFolderIsMadeAnew) {
    constexpr size_t BEFORE = 10;
    constexpr size_t ALL = 60;
    sendToAllClients();
    startService();
    std::vector<std::string> script{"wait-open 30000", "sleep 1000"};
    for (int i = 0; i < 3000; ++i) {
        script.push_back(i % 2 ? "motion 8192 8192 8192 8192 8192 8192"
                               : "motion 12000 6000 9000 8192 10000 8192");
        script.push_back("sleep 20");
    }
    startSim(script);

    zvtest::ProgramProcess client(ZV_LEGACY_CLIENT_EXE,
                                  {"--count", std::to_string(ALL), "--wait", "20000"}, mOut.path());
    ASSERT_TRUE(waitFor([&] { return motionsOf(client.stdoutText()).size() >= BEFORE; }))
        << client.stdoutText();
    const std::string desktop = mProfile.desktopDir();
    std::error_code ec;
    ASSERT_GT(std::filesystem::remove_all(desktop, ec), 0u) << desktop;
    ASSERT_TRUE(waitFor([&] { return std::filesystem::is_directory(desktop); })) << desktop;

    EXPECT_EQ(client.waitForExit(60000), 0) << client.stderrText();
    EXPECT_EQ(motionsOf(client.stdoutText()).size(), ALL) << client.stdoutText();
    EXPECT_TRUE(mDaemon->isRunning());
}

// A legacy program stopped in a debugger takes no messages. The posts to its
// window fail at once (its queue is full, logged once) instead of waiting,
// so a socket client still receives every motion sample of the device.
TEST_F(LegacyDaemonProgramTest, AStoppedLegacyClientHoldsUpNoSocketClient) {
    constexpr int MOTIONS = 300;
    sendToAllClients();
    startService();
    // The motion starts when the socket client asks for an LED (GET_LED).
    std::vector<std::string> script{"wait-open 30000", "wait-frame 164 60000"};
    for (int i = 0; i < MOTIONS; ++i) {
        script.push_back(i % 2 ? "motion 11000 7000 9500 8192 9000 8192"
                               : "motion 12000 6000 9000 8192 10000 8192");
        script.push_back("sleep 5");
    }
    script.push_back("sleep 600000");
    startSim(script);

    zvtest::ProgramProcess legacy(ZV_LEGACY_CLIENT_EXE, {"--wait", "120000"}, mOut.path());
    ASSERT_TRUE(mProfile.waitForLog("Transceiver added:")) << legacy.stderrText();
    ASSERT_EQ(::kill(legacy.mPid, SIGSTOP), 0);
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    ASSERT_TRUE(client.send(MsgGetLed(0)));

    // Read until all came, the flow stops, or a generous limit passes (a
    // client held up by the stopped one gets about one sample a second).
    int motions = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::optional<zvtest::SeenMsg> msg = client.next(5000);
         msg && motions < MOTIONS && std::chrono::steady_clock::now() < limit;
         msg = client.next(5000)) {
        if (msg->mType != DTA_STD_DATA || msg->mDevIdx != 0)
            continue;
        std::unique_ptr<Message> sample = msg->message();
        auto *data = dynamic_cast<MsgDtaStdData *>(sample.get());
        motions += data != nullptr && data->mEvent == NOTHING_CHANGED ? 1 : 0;
    }
    ::kill(legacy.mPid, SIGCONT);
    EXPECT_EQ(motions, MOTIONS);
    EXPECT_EQ(mProfile.countInLog("its messages are dropped until it reads again"), 1)
        << mProfile.logText();
    EXPECT_TRUE(mDaemon->isRunning());
}

// Many programs of the window interface registering in quick succession,
// more than the client slots: each registered one up to the slots is named
// by its program and gets the cap's motion, and each beyond them is named
// once, with its program and process, as one that cannot be served. Neither
// a registration nor a post to one window may cost more with every other
// window on the desktop (a look through the whole desktop folder per post or
// per registration, the client list held while they wait), or the routing of
// each sample outgrows the sample's time and the later programs are never
// served.
TEST_F(LegacyDaemonProgramTest, EveryRegisteredWindowClientGetsMotion) {
    // Beyond the slots: programs are served up to the last slot and named
    // beyond it (before, the routing fell behind at about 110).
    constexpr int CLIENTS = 140;
    constexpr int GAP_MS = 20;
    constexpr int SERVED = std::min(CLIENTS, MAX_CLIENT_SLOTS);
    sendToAllClients();
    startService();
    startSim(motionScript());

    std::vector<std::unique_ptr<zvtest::ProgramProcess>> clients = startClients(CLIENTS, GAP_MS);
    auto servedCount = [&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto &client) {
            return !motionsOf(client->stdoutText()).empty();
        });
    };
    EXPECT_TRUE(waitFor([&] { return servedCount() >= SERVED; }, std::chrono::seconds(300)))
        << servedCount() << " of " << SERVED << " with motion";
    EXPECT_TRUE(waitFor([&] {
        return mProfile.countInLog("applId: zv_legacy_client, isLegacyCom1: 1") == CLIENTS;
    })) << mProfile.logText();
    EXPECT_EQ(servedCount(), SERVED);
    // Every one named by its program: those beyond the slots once each, with
    // their process; none that could not be reached.
    const std::string log = mProfile.logText();
    EXPECT_EQ(mProfile.countInLog("'unknown'"), 0) << log;
    EXPECT_EQ(mProfile.countInLog("cannot be served"), CLIENTS - SERVED) << log;
    EXPECT_EQ(mProfile.countInLog("'zv_legacy_client' (pid "), CLIENTS - SERVED) << log;
    EXPECT_EQ(mProfile.countInLog("no free client slot"), CLIENTS - SERVED) << log;
    EXPECT_TRUE(mDaemon->isRunning());
}

// A stop signal while window programs register: the daemon ends as a clean
// stop does (exit 0, its end logged), and the registrations still queued are
// dropped: none is handled once the stop has begun.
TEST_F(LegacyDaemonProgramTest, AStopWhileWindowProgramsRegisterDropsTheQueuedRegistrations) {
    constexpr int CLIENTS = 140;
    constexpr int GAP_MS = 20;
    constexpr int BEFORE_STOP = 100;
    sendToAllClients();
    startService();
    startSim(motionScript());

    std::vector<std::unique_ptr<zvtest::ProgramProcess>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        clients.push_back(startClient());
        if (i == BEFORE_STOP) {
            ASSERT_EQ(::kill(mDaemon->mPid, SIGTERM), 0);
        }
        Sleep(GAP_MS);
    }
    EXPECT_EQ(mDaemon->waitForExit(120000), 0) << mDaemon->stderrText();
    const std::string log = mProfile.logText();
    // The stop's first step on its way to the main thread: a registration
    // under way then has ended, and none begins after it.
    const size_t signalAt = log.find("SIGTERM: stopping ...");
    ASSERT_NE(signalAt, std::string::npos) << log;
    const size_t stopAt =
        log.find("Stopping: no registration of a window program is handled from now on.");
    ASSERT_NE(stopAt, std::string::npos) << log;
    EXPECT_LT(signalAt, stopAt);
    // The stop does not wait behind the queued registrations: none begins
    // once the signal is taken, before its line is written, so at most the
    // one under way then is handled between the two lines.
    const std::string toStop = log.substr(signalAt, stopAt - signalAt);
    size_t handledBeforeStop = 0;
    for (size_t at = toStop.find("Handling MagellanSetWindowCommand"); at != std::string::npos;
         at = toStop.find("Handling MagellanSetWindowCommand", at + 1))
        ++handledBeforeStop;
    EXPECT_LE(handledBeforeStop, 1u) << toStop;
    EXPECT_EQ(log.find("Handling MagellanSetWindowCommand", stopAt), std::string::npos)
        << log.substr(stopAt);
    EXPECT_EQ(log.find("Adding transceiver '", stopAt), std::string::npos) << log.substr(stopAt);
    EXPECT_NE(log.find("ZV_Daemon ended.", stopAt), std::string::npos) << log.substr(stopAt);
}

TEST_F(LegacyDaemonProgramTest, TheCommandLineMakesTheDeviceBlink) {
    startService();
    // A device of the general protocol: the one that blinks.
    startSim({"wait-open 30000", "sleep 600000"}, "G0870001");
    Sleep(500);
    const int before = ledFrames();

    zvtest::RunResult blink = zvtest::runProgram(ZV_DAEMON_EXE, {"-c30150"});
    EXPECT_EQ(blink.exitCode, 0) << blink.err;
    EXPECT_TRUE(waitFor([&] { return ledFrames() >= before + 6; }, std::chrono::seconds(20)))
        << ledFrames() << " " << before;

    zvtest::RunResult stop = zvtest::runProgram(ZV_DAEMON_EXE, {"-c30000"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    ASSERT_TRUE(mProfile.waitForLog("Blinking stopped.")) << mProfile.logText();
    Sleep(300);
    const int stopped = ledFrames();
    Sleep(800);
    EXPECT_LE(ledFrames(), stopped + 1);
    EXPECT_TRUE(mDaemon->isRunning());
}

}  // namespace
}  // namespace legacy_test
