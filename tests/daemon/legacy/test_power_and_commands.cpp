// The power events of the desktop, sent by zv_desktop, and the daemon's own
// commands (EXEC_CMD) against a simulated device, boxes answered by script.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "file_util.h"
#include "legacy_support.h"
#include "program_run.h"
#include "recording_macro_player.h"
#include "server_process.h"
#include "temp_dir.h"

namespace legacy_test {
namespace {

using zvtest::waitFor;

constexpr int DTA_OK_TYPE = 124;
constexpr int DTA_ERROR_TYPE = 125;
constexpr int DEV_SET_LEDS_FRAME = 156;
// The controller that a firmware file named "WSQ.hex" goes to.
constexpr int SENSOR_CONTROLLER = 4;

class PowerAndCommandsTest : public LegacyTest {
protected:
    // zv_desktop as its own process, while this thread, the daemon's main
    // thread, answers what it sends.
    void runDesktop(const std::vector<std::string> &args) {
        zvtest::ProgramProcess desktop(ZV_DESKTOP_EXE, args, mOut.path());
        EXPECT_TRUE(pumpUntil([&] { return !desktop.isRunning(); }));
        EXPECT_EQ(desktop.waitForExit(), 0) << desktop.stderrText();
    }
    std::string daemonWindow() {
        return std::to_string(reinterpret_cast<uintptr_t>(handler().mComWindowHdl));
    }

    zvtest::TempDir mOut{"zv_legacy_out"};
};

// ---- power events ----

TEST_F(PowerAndCommandsTest, SuspendEventsStopTheDevicesThreads) {
    struct Case {
        const char *name;
        std::vector<std::string> args;  // after "zv_desktop"
    };
    const std::vector<Case> cases = {
        {"PBT_APMSUSPEND", {"power", "4"}},
        {"WM_ENDSESSION FALSE", {"send", "", "22", "0"}},
        {"WM_ENDSESSION TRUE", {"send", "", "22", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_TRUE(device(0).isReading());
        std::vector<std::string> args = c.args;
        if (args[0] == "send")
            args[1] = daemonWindow();

        runDesktop(args);

        EXPECT_FALSE(device(0).isReading());
        EXPECT_TRUE(mProfile.waitForLog("Doing power suspend ended."));
        EXPECT_FALSE(mDaemon->mIsToRemoveAllDevs.load());
        mClients.clear();
        mDaemon.reset();
        mSims.clear();
        std::remove(mProfile.logPath().c_str());
    }
}

TEST_F(PowerAndCommandsTest, ResumeEventsRemoveAndRecreateTheDevicesAndOthersChangeNothing) {
    struct Case {
        int code;
        bool isResume;
    };
    const Case cases[] = {{6, true}, {7, true}, {8, true}, {10, false}, {18, false}};
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Device *before = mDaemon->getDevice(0).get();
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(before->isReading());

        runDesktop({"power", std::to_string(c.code)});

        EXPECT_EQ(mDaemon->mIsToRemoveAllDevs.load(), c.isResume);
        EXPECT_TRUE(before->isReading());
        if (c.isResume) {
            // The pass that finds the resume removes every device and ends
            // there; the passes after it bring the device back. (A pass that
            // adds a device publishes it when its start-up has already
            // ended, as on a busy machine it may have.)
            mDaemon->checkDevices();
            EXPECT_EQ(mDaemon->getDevice(0), nullptr);
        }
        zvtest::checkDevicesStarted(*mDaemon);
        Device *after = mDaemon->getDevice(0).get();
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(waitFor([&] { return after->mIsInitialized.load(); }));
        EXPECT_EQ(after->mInfoNode.mSerialNumber, "ZV810001");
    }
    EXPECT_EQ(mProfile.countInLog("Doing power resume ended."), 3);
}

// ---- EXEC_CMD ----

struct Reply {
    int type;
    int errCode;
};

class ExecCmdTest : public PowerAndCommandsTest {
protected:
    // Sends the command and reads the replies up to and with DTA_OK. The
    // command's thread may send to the daemon's main window (the progress of
    // an update), so this thread, its main thread, answers meanwhile.
    std::vector<Reply> exec(const std::string &text, int devIdx = 0) {
        std::vector<Reply> replies;
        std::atomic<bool> isDone{false};
        std::thread asker([&] {
            replies = execAndRead(text, devIdx);
            isDone = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return isDone.load(); }, 120000));
        asker.join();
        return replies;
    }
    std::vector<Reply> execAndRead(const std::string &text, int devIdx) {
        std::unique_ptr<Message> req = requestText(EXEC_CMD, text, devIdx);
        std::vector<Reply> replies;
        if (!client().send(*req))
            return replies;
        for (int i = 0; i < 2000; ++i) {
            std::optional<zvtest::SeenMsg> msg = client().next(60000);
            if (!msg)
                break;
            if (msg->mType != DTA_OK_TYPE && msg->mType != DTA_ERROR_TYPE)
                continue;
            EXPECT_EQ(msg->mDevIdx, devIdx);
            EXPECT_EQ(msg->body(), std::vector<char>(8, 0));
            replies.push_back({msg->mType, msg->mErrCode});
            if (msg->mType == DTA_OK_TYPE)
                break;
        }
        return replies;
    }
    static std::vector<std::pair<int, int>> pairs(const std::vector<Reply> &replies) {
        std::vector<std::pair<int, int>> out;
        for (const Reply &r : replies)
            out.emplace_back(r.type, r.errCode);
        return out;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const zvplat::MsgBoxRecord &box : zvplat::shownMsgBoxes())
            texts.push_back(box.caption + "|" + box.text + "|" + std::to_string(box.type));
        return texts;
    }

    // A firmware image of a few data records, or the same with a record that
    // is no HEX record, in the fixtures folder.
    static std::string fixture(const std::string &name) {
        return std::string(ZV_FIXTURES_DIR) + "/legacy/" + name;
    }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(ExecCmdTest, UpdateCommandsCheckTheTextAndTheDeviceAndShowTheirBoxes) {
    start();
    const std::string tooShortBox =
        "Error Executing Command|Command '00WSQ.he' is too short!\nIt should have the structure "
        "'00WSQ.hex'|0";
    const std::string updateBox =
        "Error Updating Firmware/RAM|Error while updating firmware or RAM!\nDisconnect and connect "
        "the device and try again.\nIf this happens more than three times call our support.|" +
        std::to_string(0x11000);
    struct Case {
        const char *name;
        std::string text;
        int errCode;
        std::vector<std::string> boxes;  // caption|text|type, "*" any
    };
    const std::vector<Case> cases = {
        {"too short", "00WSQ.he", 5, {tooShortBox}},
        {"no device 9",
         "09" + fixture("good/WSQ.hex"),
         1,
         {"Error Executing Command|Device '9' not found!|0"}},
        {"broken file, box", "00" + fixture("broken/WSQ.hex"), -1, {"*", updateBox}},
        {"broken file, silent", "10" + fixture("broken/WSQ.hex"), -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvplat::resetSystemRecords();
        for (size_t i = 0; i < c.boxes.size(); ++i)
            zvplat::pushMsgBoxAnswer(IDOK);
        mSims[0]->clearReceived();

        const std::vector<Reply> replies = exec(c.text);

        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].type, DTA_OK_TYPE);
        if (c.errCode >= 0) {
            EXPECT_EQ(replies[0].errCode, c.errCode);
        } else {
            EXPECT_NE(replies[0].errCode, 0);
        }
        const std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), c.boxes.size()) << ::testing::PrintToString(texts);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (c.boxes[i] != "*") {
                EXPECT_EQ(texts[i], c.boxes[i]);
            }
        }
        // A refused file sends nothing to the device.
        EXPECT_EQ(mSims[0]->firmwareLines(SENSOR_CONTROLLER).size(), 0u);
    }
}

TEST_F(ExecCmdTest, AGoodFirmwareFileIsSentToTheDeviceWithoutABox) {
    start();
    mDaemon->setUpdateDoneSent(true);
    const std::vector<Reply> replies = exec("00" + fixture("good/WSQ.hex"));
    EXPECT_EQ(pairs(replies), (Pairs{{DTA_OK_TYPE, 0}}));
    EXPECT_EQ(mSims[0]->firmwareLines(SENSOR_CONTROLLER).size(), 4u);
    EXPECT_TRUE(boxTexts().empty()) << ::testing::PrintToString(boxTexts());
}

TEST_F(ExecCmdTest, BlinkingStartsAndStopsAndIsAnsweredTwice) {
    // A device of the general protocol: the one that blinks.
    start({"G0810001"});
    mSims[0]->clearReceived();
    EXPECT_EQ(pairs(exec("30150")), (Pairs{{DTA_ERROR_TYPE, 0}, {DTA_OK_TYPE, 0}}));
    EXPECT_TRUE(mSims[0]->waitForFrame(DEV_SET_LEDS_FRAME, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_TRUE(mSims[0]->waitForFrames(4, zvtest::ARRIVAL_LIMIT_MS));

    EXPECT_EQ(pairs(exec("30000")), (Pairs{{DTA_ERROR_TYPE, 0}, {DTA_OK_TYPE, 0}}));
    mSims[0]->clearReceived();
    Sleep(500);
    EXPECT_FALSE(mSims[0]->waitForFrame(DEV_SET_LEDS_FRAME, 100));

    // Too short: both replies with 5, no box, no blinking.
    EXPECT_EQ(pairs(exec("3015")), (Pairs{{DTA_ERROR_TYPE, 5}, {DTA_OK_TYPE, 5}}));
    EXPECT_TRUE(mProfile.waitForLog("Command '3015' is too short!\nIt should have the structure "
                                    "'30150'"));
    // No device in the slot: both replies with 1.
    EXPECT_EQ(pairs(exec("30150", 4)), (Pairs{{DTA_ERROR_TYPE, 1}, {DTA_OK_TYPE, 1}}));
    EXPECT_FALSE(mSims[0]->waitForFrame(DEV_SET_LEDS_FRAME, 300));
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(ExecCmdTest, AMacroIsPlayedOnTheRequestsDeviceAndOtherCommandsAnswerAsTheyShould) {
    start();
    auto recording = std::make_unique<zvtest::RecordingMacroPlayer>();
    zvtest::RecordingMacroPlayer *player = recording.get();
    device(0).mMacroHandler = std::move(recording);

    EXPECT_EQ(pairs(exec("4210710")), (Pairs{{DTA_ERROR_TYPE, 0}, {DTA_OK_TYPE, 0}}));
    ASSERT_EQ(player->plays().size(), 1u);
    EXPECT_EQ(player->plays()[0].mMacro, "210710");
    EXPECT_EQ(player->plays()[0].mDevIdx, 0);
    EXPECT_FALSE(player->plays()[0].mIsWaitForMyself);
    // No device in the slot: nothing played, answered with 1.
    EXPECT_EQ(pairs(exec("4210710", 3)), (Pairs{{DTA_ERROR_TYPE, 1}, {DTA_OK_TYPE, 1}}));
    EXPECT_EQ(player->plays().size(), 1u);

    // Every FTDI node from the next check on.
    DevFtdiUsbCom::mAreAllFtdis = false;
    EXPECT_EQ(pairs(exec("2")), (Pairs{{DTA_OK_TYPE, 0}}));
    EXPECT_TRUE(DevFtdiUsbCom::mAreAllFtdis.load());

    // Unknown commands: a box each, answered with 5.
    zvplat::resetSystemRecords();
    zvplat::pushMsgBoxAnswer(IDOK);
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(pairs(exec("7")), (Pairs{{DTA_OK_TYPE, 5}}));
    EXPECT_EQ(pairs(exec("")), (Pairs{{DTA_OK_TYPE, 5}}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "Error Executing Command|Unknown command '7' detected!|0",
                              "Error Executing Command|Unknown command '-48' detected!|0"}));
    for (const zvplat::MsgBoxRecord &box : zvplat::shownMsgBoxes())
        EXPECT_EQ(box.source, "control");
}

TEST_F(ExecCmdTest, SleepAndResumeActOnAllDevices) {
    start();
    ASSERT_TRUE(device(0).isReading());
    EXPECT_EQ(pairs(exec("5")), (Pairs{{DTA_ERROR_TYPE, 0}, {DTA_OK_TYPE, 0}}));
    EXPECT_FALSE(device(0).isReading());
    EXPECT_FALSE(mDaemon->mIsToRemoveAllDevs.load());

    EXPECT_EQ(pairs(exec("6")), (Pairs{{DTA_ERROR_TYPE, 0}, {DTA_OK_TYPE, 0}}));
    EXPECT_TRUE(mDaemon->mIsToRemoveAllDevs.load());
    zvtest::checkDevicesStarted(*mDaemon);
    EXPECT_EQ(mDaemon->getDevice(0), nullptr);
    zvtest::checkDevicesStarted(*mDaemon);
    ASSERT_NE(mDaemon->getDevice(0), nullptr);
    EXPECT_TRUE(waitFor([&] { return mDaemon->getDevice(0)->isReading(); }));
}

}  // namespace
}  // namespace legacy_test
