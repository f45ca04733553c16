// The real zv_daemon with a simulated device and two programs with windows:
// zv_desktop brings one window after the other to the front, and each
// program's named client receives the cap's motion only while its window is
// in front.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "message_classes.h"
#include "program_run.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"

namespace {

constexpr int DTA_STD_DATA_TYPE = 45;
const char *const CHANGE_DONE = "Activities for new foreground application done.";

class ProgramForegroundTest : public ::testing::Test {
protected:
    ProgramForegroundTest() { zvplat::resetDesktop(); }
    ~ProgramForegroundTest() override {
        mClients.clear();
        mPrograms.clear();
        zvplat::resetDesktop();
    }

    // A program with one window of the class <name>Class, running as the
    // process <name>.
    zvtest::ProgramProcess &startWindowProgram(const std::string &name) {
        const std::string exe = mOut.path() + "/" + name;
        std::filesystem::copy_file(ZV_FOREIGN_WINDOW_EXE, exe);
        mPrograms.push_back(std::make_unique<zvtest::ProgramProcess>(
            exe, std::vector<std::string>{name + "Class"}, mOut.path()));
        zvtest::ProgramProcess &program = *mPrograms.back();
        EXPECT_TRUE(zvtest::waitFor([&] { return program.stdoutText().find("READY") == 0; }));
        return program;
    }

    void startDaemon() {
        mPrograms.push_back(std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path()));
        ASSERT_TRUE(mProfile.waitForLog("Accepting TCP/IP clients on socket"))
            << mPrograms.back()->stderrText();
    }

    // A device whose cap moves back and forth for the whole test.
    void startDevice() {
        const std::string path = mOut.path() + "/device.script";
        std::ofstream out(path);
        out << "wait-open 30000\n";
        for (int i = 0; i < 3000; ++i)
            out << (i % 2 ? "motion 8192 8192 8192 8192 8192 8192\n"
                          : "motion 12000 8192 8192 8192 8192 8192\n")
                << "sleep 20\n";
        out.close();
        mPrograms.push_back(std::make_unique<zvtest::ProgramProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV800001", "--line-speed", "0", "--script", path},
            mOut.path()));
        ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    }

    zvtest::WireClient &namedClient(const std::string &name, int pid) {
        mClients.push_back(std::make_unique<zvtest::WireClient>(mProfile.port()));
        zvtest::WireClient &client = *mClients.back();
        MsgSetState state(-1, NO_TRN_IDX, 0, name + ";" + std::to_string(pid), "initializing");
        EXPECT_TRUE(client.send(state));
        EXPECT_TRUE(client.sync());
        return client;
    }

    // Brings the window to the front and waits for the daemon's change.
    void bringToFront(const std::string &name) {
        const int done = mProfile.countInLog(CHANGE_DONE);
        zvtest::RunResult run =
            zvtest::runProgram(ZV_DESKTOP_EXE, {"foreground", "class=" + name + "Class"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(mProfile.waitForLog("New foreground application: '" + name + "'"))
            << mProfile.logText();
        ASSERT_TRUE(zvtest::waitFor([&] { return mProfile.countInLog(CHANGE_DONE) > done; }));
        for (auto &client : mClients)
            ASSERT_TRUE(client->sync());
    }

    static bool isMotion(const zvtest::SeenMsg &msg) {
        return msg.mType == DTA_STD_DATA_TYPE && msg.mDevIdx == 0 &&
               msg.body() != std::vector<char>(msg.body().size(), 0);
    }
    // Whether the client gets a motion sample of the device (the limit only
    // ends a hang).
    static bool receivesMotion(zvtest::WireClient &client) {
        return zvtest::waitFor(
            [&] {
                std::optional<zvtest::SeenMsg> msg = client.next(50);
                return msg && isMotion(*msg);
            },
            std::chrono::seconds(20));
    }
    // The motion samples among the messages that reached the client before
    // the answer to a request sent now.
    static int motionSamplesSoFar(zvtest::WireClient &client) {
        std::vector<zvtest::SeenMsg> before;
        EXPECT_TRUE(client.sync(&before));
        int n = 0;
        for (const zvtest::SeenMsg &msg : before)
            n += isMotion(msg) ? 1 : 0;
        return n;
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_program_fg"};
    zvtest::TempDir mOut{"zv_program_fg_out"};
    std::vector<std::unique_ptr<zvtest::WireClient>> mClients;
    std::vector<std::unique_ptr<zvtest::ProgramProcess>> mPrograms;
};

TEST_F(ProgramForegroundTest, MotionGoesToTheClientOfTheWindowInFront) {
    zvtest::ProgramProcess &modeler = startWindowProgram("Modeler");
    zvtest::ProgramProcess &drafter = startWindowProgram("Drafter");
    startDaemon();
    startDevice();
    zvtest::WireClient &modelerClient = namedClient("Modeler", modeler.mPid);
    zvtest::WireClient &drafterClient = namedClient("Drafter", drafter.mPid);

    for (const char *front : {"Modeler", "Drafter", "Modeler"}) {
        SCOPED_TRACE(front);
        bringToFront(front);
        // The client in front gets motion; the other got none meanwhile.
        const bool isModeler = std::string(front) == "Modeler";
        zvtest::WireClient &inFront = isModeler ? modelerClient : drafterClient;
        zvtest::WireClient &behind = isModeler ? drafterClient : modelerClient;
        EXPECT_TRUE(receivesMotion(inFront));
        EXPECT_EQ(motionSamplesSoFar(behind), 0);
    }
}

}  // namespace
