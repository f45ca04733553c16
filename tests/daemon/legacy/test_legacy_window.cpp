// The older window-message interface inside the daemon: which program
// windows become clients, the commands that only log, the packing of one
// motion sample into a posted "MotionEvent", and the power events.
#include <atomic>
#include <string>
#include <vector>

#include "file_util.h"
#include "legacy_support.h"
#include "message_classes.h"

namespace legacy_test {
namespace {

using zvtest::waitFor;

// Drives the daemon's window-message interface from the main thread. Test windows named after a
// program are handed to the daemon by registerWindow, and the outcome is read from the client
// count, the log and the message queue of the window itself. Settings have to be published before
// a window is registered, since they decide whether it becomes a client. A client outlives its
// destroyed window until the next client check. The remaining tests send command codes, write
// motion samples through the handler, and create and destroy the second driver window.
class LegacyWindowTest : public LegacyTest {
protected:
    // The flags are written first and published together, so a window registered afterwards is
    // judged by one complete set.
    void setLists(bool isInventorListed, bool isNxListed, bool isLegacyCom1) {
        mDaemon->mSettings.mIsInventorSuppAppl = isInventorListed;
        mDaemon->mSettings.mIsNxSuppAppl = isNxListed;
        mDaemon->mSettings.mIsLegacyCom1 = isLegacyCom1;
        mDaemon->publishSettings();
    }
    std::string nxIniPath() const { return mProfile.settingsDir() + "/Applications/nx_plugin.ini"; }

    // The next "MotionEvent" posted to window; false when none is waiting.
    bool takeMotion(HWND window, MSG &msg) {
        // The same id as lower and upper bound leaves other messages in the queue. PM_REMOVE takes
        // the match out, so a second call tells whether another one was posted.
        const UINT id = handler().mMotionEventId;
        return PeekMessageA(&msg, window, id, id, PM_REMOVE) != FALSE;
    }
};

// ---- acceptance ----

TEST_F(LegacyWindowTest, AProgramWindowIsAcceptedByItsIdTheListsAndTheNxPluginSettings) {
    start({});
    struct Case {
        const char *name;
        const char *exe;
        bool isInventorListed;
        bool isNxListed;
        const char *nxIni;  // nullptr: no nx_plugin.ini
        bool isLegacyCom1;
        bool isAdded;
    };
    // The plug-in file matters for a listed "ugraf": it is accepted when the option is "on" inside
    // [PROGRAM], and refused when the file is absent, the option is "off" or it stands in another
    // section.
    const Case cases[] = {
        {"Inventor listed", "Inventor", true, true, nullptr, true, false},
        {"Inventor not listed", "Inventor", false, true, nullptr, true, true},
        {"NX listed, no plug-in file", "ugraf", true, true, nullptr, true, false},
        {"NX listed, option off", "ugraf", true, true, "[PROGRAM]\r\nuseInt3dIntrfce = off\r\n",
         true, false},
        {"NX listed, option on", "ugraf", true, true, "[PROGRAM]\r\nuseInt3dIntrfce = on\r\n", true,
         true},
        {"NX listed, option in another section", "ugraf", true, true,
         "[OTHER]\r\nuseInt3dIntrfce = on\r\n", true, false},
        {"NX not listed", "ugraf", true, false, nullptr, true, true},
        {"ids compare exactly", "inventor", true, true, nullptr, true, true},
        {"any other program", "Modeler", true, true, nullptr, true, true},
        {"legacy clients off", "Modeler", true, true, nullptr, false, false},
        {"legacy clients off, Inventor not listed", "Inventor", false, true, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLists(c.isInventorListed, c.isNxListed, c.isLegacyCom1);
        // A file written for an earlier row would otherwise decide a row that expects none. The
        // result is ignored because the file may not exist.
        std::remove(nxIniPath().c_str());
        if (c.nxIni != nullptr)
            zvtest::writeFile(nxIniPath(), c.nxIni);
        HWND window = programWindow(c.exe);

        registerWindow(window);

        EXPECT_EQ(legacyClientCount(), c.isAdded ? 1 : 0);
        // The log keeps acceptance apart from the legacy switch: "Modeler" with the switch off is
        // logged as isLegacyCom1 0 and isApplAccepted 1, yet adds no client. The expression yields
        // 1 for any row with the switch off, so such rows must use a program that the lists
        // accept.
        EXPECT_TRUE(mProfile.waitForLog(
            std::string("applId: ") + c.exe + ", isLegacyCom1: " + (c.isLegacyCom1 ? "1" : "0") +
            ", isApplAccepted: " + (c.isAdded || !c.isLegacyCom1 ? "1" : "0")))
            << mProfile.logText();
        // Gone, the window's client leaves at the next client check.
        DestroyWindow(window);
        mDaemon->checkTransceivers();
        // Back at zero, so the next row can again expect exactly 0 or 1.
        EXPECT_EQ(legacyClientCount(), 0);
    }
}

TEST_F(LegacyWindowTest, OneClientPerWindowAndTheDaemonsOwnWindowOnlyChecksTheClients) {
    start({});
    HWND window = programWindow("Modeler");
    registerWindow(window);
    registerWindow(window);
    EXPECT_EQ(legacyClientCount(), 1);
    {
        // The list is walked under its lock, in a block of its own, so that the lock is released
        // before more windows are registered and the checking thread starts.
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        for (Transceiver *trncv : mDaemon->mTrncvPList) {
            // The list may hold transceivers of other kinds, which are skipped. The count of 1
            // above ensures that the checks inside are not passed over for want of a client.
            if (dynamic_cast<WinMsgTransceiver *>(trncv) != nullptr) {
                EXPECT_EQ(trncv->mApplId, "Modeler");
                EXPECT_EQ(trncv->getComHdl(), window);
            }
        }
    }

    // The daemon's own window adds nothing; it has the checking thread run
    // the client check at once (its pause is far longer than the test), which
    // drops the client of a window that is gone. The main thread itself
    // removes nothing.
    HWND second = programWindow("Other");
    registerWindow(second);
    EXPECT_EQ(legacyClientCount(), 2);
    DestroyWindow(second);
    std::atomic<bool> isPausing{false};
    mDaemon->mCheckDelay = 600000;
    auto pause = mDaemon->mCheckPause;
    // The wrapper raises the flag and then runs the real pause. It refers to locals of this test,
    // so the checking thread has to be stopped before the test ends.
    mDaemon->mCheckPause = [&](int ms) {
        isPausing = true;
        pause(ms);
    };
    ASSERT_EQ(mDaemon->createCheckingThread(), 0);
    // The thread must have reached its pause first, so that the registration below meets a pausing
    // thread.
    ASSERT_TRUE(waitFor([&] { return isPausing.load(); }));
    registerWindow(handler().mComWindowHdl);
    EXPECT_TRUE(waitFor([&] { return legacyClientCount() == 1; }));
    // The pause was cut short without ending the checking.
    EXPECT_TRUE(mDaemon->mIsChecking.load());
    EXPECT_TRUE(mProfile.waitForLog("Transceiver removed."));
    EXPECT_EQ(mProfile.countInLog("applId: MAGELLAN"), 0);
    EXPECT_TRUE(mDaemon->stopCheckingThread());
}

TEST_F(LegacyWindowTest, UnknownCommandsLogAnErrorAndTheValueCommandsOnlyAWarning) {
    start({});
    // 0, 1, 27704 and 27706 have names in commandTypeToStr but are still unknown as commands here;
    // 27694 lies just below the first window command, 27695.
    for (WPARAM code : {WPARAM{0}, WPARAM{1}, WPARAM{27694}, WPARAM{27704}, WPARAM{27706}}) {
        SCOPED_TRACE(code);
        sendCommand(code, reinterpret_cast<LPARAM>(programWindow("Modeler")));
        EXPECT_TRUE(
            mProfile.waitForLog("Unknown message wParam '" + std::to_string(code) + "' received!"));
    }
    // The order is significant: entry i belongs to code 27696 + i, so entry 2, the "starts"
    // command, is 27698 and the last one is 27703.
    const char *handlers[] = {
        "handleMagellanApplicationSensitivityCommand", "handleMagellanRingBellCommand",
        "handleMagellanApplicationStartsCommand",      "handleMagellanModeChangeCommand",
        "handleMagellanNullRadiusChangeCommand",       "handleMagellanControlPanelCommand",
        "handleMagellanInternSendCommandCommand",      "handleMagellanSetActiveLedCommand",
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(handlers[i]);
        sendCommand(static_cast<WPARAM>(27696 + i), reinterpret_cast<LPARAM>(programWindow("M")));
        EXPECT_EQ(mProfile.countInLog(std::string(handlers[i]) + " not implemented yet"), 1);
    }
    // None of them registers the window it was given.
    EXPECT_EQ(legacyClientCount(), 0);
}

TEST(LegacyCommandNames, EveryCodeHasItsNameAndOthersAreUnknown) {
    // The unnamed codes sit at the edges of the named ranges: 2 after 1, 27694 before 27695, 27707
    // after 27706, and -1 below zero. Their text carries the number itself.
    const std::vector<std::pair<int, std::string>> names = {
        {0, "MagellanNoCommand"},
        {1, "MagellanStop"},
        {27695, "MagellanSetWindowCommand"},
        {27696, "MagellanApplicationSensitivity"},
        {27697, "MagellanRingBell"},
        {27698, "MagellanApplicationStarts"},
        {27699, "MagellanModeChange"},
        {27700, "MagellanNullRadiusChange"},
        {27701, "MagellanControlPanel"},
        {27702, "MagellanInternSendCommand"},
        {27703, "MagellanSetActiveLed"},
        {27704, "StopDriver"},
        {27705, "OpenControlPanel"},
        {27706, "ShowVersionInfo"},
        {2, "Unknown command type 2 received!"},
        {27694, "Unknown command type 27694 received!"},
        {27707, "Unknown command type 27707 received!"},
        {-1, "Unknown command type -1 received!"},
    };
    for (const auto &[code, name] : names)
        EXPECT_EQ(WinMsgHandler::commandTypeToStr(code), name) << code;
}

// ---- motion ----

struct PackCase {
    // Inputs are signed. The first two are limited to -1024..1023 and the third to -512..511, so
    // 2000, -3000, -600 become 1023, -1024, -512.
    int16_t first, second, third;
    // Expected raw bits in two's complement: -1024 in 11 bits is 0x400, and -512 in 10 bits is
    // 0x200.
    uint32_t firstField, secondField, thirdField;
};
// Fields of bits 0-10, 11-21 and 22-31.
constexpr PackCase PACK_CASES[] = {
    {1, -1, 0, 0x001, 0x7FF, 0x000},          {1023, -1024, 511, 0x3FF, 0x400, 0x1FF},
    {2000, -3000, -600, 0x3FF, 0x400, 0x200}, {-1, -1, -1, 0x7FF, 0x7FF, 0x3FF},
    {-1025, 1024, 512, 0x400, 0x3FF, 0x1FF},  {32767, -32768, -513, 0x3FF, 0x400, 0x200},
};

// The top field needs no mask, because an unsigned 32-bit value shifted right by 22 leaves just
// its 10 bits. For 1, -1, 0 the packed value is 0x3FF801, which splits into 0x001, 0x7FF and 0.
void expectFields(uint32_t packed, const PackCase &c) {
    EXPECT_EQ(packed & 0x7FF, c.firstField);
    EXPECT_EQ((packed >> 11) & 0x7FF, c.secondField);
    EXPECT_EQ(packed >> 22, c.thirdField);
}

TEST_F(LegacyWindowTest, AMotionSampleIsPostedToTheClientWindowPackedFieldByField) {
    start({});
    HWND window = programWindow("Modeler");
    registerWindow(window);
    ASSERT_EQ(legacyClientCount(), 1);

    for (const PackCase &c : PACK_CASES) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " +
                     std::to_string(c.third));
        MsgDtaStdData sample;
        sample.mX = c.first;
        sample.mY = c.second;
        sample.mZ = c.third;
        // Rotations repeat the translations, so both message parameters can be compared with the
        // same expected fields.
        sample.mA = c.first;
        sample.mB = c.second;
        sample.mC = c.third;
        EXPECT_EQ(handler().writeMsg(window, &sample), 0);
        MSG msg{};
        ASSERT_TRUE(takeMotion(window, msg));
        // The message parameters are wider than 32 bits in a 64-bit build; the cast keeps the low
        // half, where the fields are.
        expectFields(static_cast<uint32_t>(msg.wParam), c);
        expectFields(static_cast<uint32_t>(msg.lParam), c);
        // One sample posts exactly one message.
        EXPECT_FALSE(takeMotion(window, msg));
    }
    // Translations go to wParam, rotations to lParam, each in its field.
    MsgDtaStdData apart;
    // Six different values expose swapped axes or parameters, which the equal triples above
    // cannot. 1, 2, 3 pack to 1 + 4096 + 12582912 = 0xC01001.
    apart.mX = 1;
    apart.mY = 2;
    apart.mZ = 3;
    apart.mA = 4;
    apart.mB = 5;
    apart.mC = 6;
    handler().writeMsg(window, &apart);
    MSG split{};
    ASSERT_TRUE(takeMotion(window, split));
    EXPECT_EQ(static_cast<uint32_t>(split.wParam), 1u | 2u << 11 | 3u << 22);
    EXPECT_EQ(static_cast<uint32_t>(split.lParam), 4u | 5u << 11 | 6u << 22);
    // All -1 sets every bit of both parameters.
    MsgDtaStdData all;
    all.mX = all.mY = all.mZ = all.mA = all.mB = all.mC = -1;
    handler().writeMsg(window, &all);
    MSG msg{};
    ASSERT_TRUE(takeMotion(window, msg));
    EXPECT_EQ(static_cast<uint32_t>(msg.wParam), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(msg.lParam), 0xFFFFFFFFu);
}

TEST_F(LegacyWindowTest, EventRecordsAndOtherMessagesAreNotPosted) {
    start({});
    HWND window = programWindow("Modeler");
    registerWindow(window);
    const std::string logBefore = mProfile.logText();

    // The record carries a motion value as well, so a message would show up if the event number
    // did not keep it from being posted.
    MsgDtaStdData event(0, NO_TRN_IDX, 0);
    event.mEvent = 5;
    event.mX = 100;
    EXPECT_EQ(handler().writeMsg(window, &event), 0);
    MSG msg{};
    EXPECT_FALSE(takeMotion(window, msg));
    MsgDtaOk other;
    EXPECT_EQ(handler().writeMsg(window, &other), 0);
    // Without an id filter, this covers messages of any kind for the window, not just motion.
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    // Waiting for this later line comes before the log is cut, so that a line from the earlier
    // event record has had time to arrive.
    EXPECT_TRUE(mProfile.waitForLog("Unknown message type "));
    // The event record left no line of its own: only the other type's.
    const std::string added = mProfile.logText().substr(logBefore.size());
    EXPECT_EQ(added.find("postMotionEvent"), std::string::npos);

    // Received by the daemon's own window, motion and buttons are only logged.
    SendMessageA(handler().mComWindowHdl, handler().mMotionEventId, 12, 34);
    // Different numbers from the motion message keep the two log lines apart.
    SendMessageA(handler().mComWindowHdl, handler().mButtonPressEventId, 56, 78);
    EXPECT_TRUE(mProfile.waitForLog("wParam: 12, lParam: 34"));
    EXPECT_TRUE(mProfile.waitForLog("wParam: 56, lParam: 78"));
    EXPECT_EQ(legacyClientCount(), 1);
}

// ---- the other driver's window ----

TEST_F(LegacyWindowTest, TheOtherDriversWindowComesAndGoesAndAnswersNothingItself) {
    start({});
    WinMsgHandler &h = handler();
    ASSERT_EQ(h.mSpaceWareWindowHdl, nullptr);
    h.createSpaceWareDriverWindow();
    ASSERT_NE(h.mSpaceWareWindowHdl, nullptr);
    // Looked up by class and title, as another program would find it.
    EXPECT_EQ(FindWindowA("SpaceWare Driver Class", "SpaceWare Driver Window"),
              h.mSpaceWareWindowHdl);
    EXPECT_FALSE(IsWindowVisible(h.mSpaceWareWindowHdl));
    // An arbitrary private message: WM_USER is 1024, so the log shows msgId 1031.
    SendMessageA(h.mSpaceWareWindowHdl, WM_USER + 7, 3, 4);
    EXPECT_TRUE(
        mProfile.waitForLog("msgId: " + std::to_string(WM_USER + 7) + ", wParam: 3, lParam: 4"));

    h.destroySpaceWareDriverWindow();
    EXPECT_EQ(h.mSpaceWareWindowHdl, nullptr);
    // A null title matches any window of the class, so none is left.
    EXPECT_EQ(FindWindowA("SpaceWare Driver Class", nullptr), nullptr);
    // Destroyed twice: both failures logged, the handle stays forgotten.
    h.destroySpaceWareDriverWindow();
    // Both lines are expected, because a failed destruction does not keep the class from being
    // unregistered as well.
    EXPECT_TRUE(mProfile.waitForLog("SpaceWareDriverWindow could not be destroyed! Error code: "));
    EXPECT_TRUE(
        mProfile.waitForLog("SpaceWareDriverWindow could not be unregistered! Error code: "));
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    // The class can be made again.
    h.createSpaceWareDriverWindow();
    // Succeeds because the first destruction also unregistered the class; Windows refuses to
    // register a class name that is still taken.
    EXPECT_NE(h.mSpaceWareWindowHdl, nullptr);
}

}  // namespace
}  // namespace legacy_test
