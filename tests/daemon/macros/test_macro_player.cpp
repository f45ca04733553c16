// The daemon's macro player on a device made by a device pass over a
// simulated device: tokens played into the input recorder, application
// functions routed to the client, device-key tokens through the key
// handling, the foreground switch before a key, concurrent plays, and a key
// of the simulated device that ends in the desktop's input journal.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "daemon_devices_fixture.h"
#include "file_util.h"
#include "func_type.h"
#include "macro_handler.h"
#include "message_classes.h"
#include "program_run.h"
#include "zvplat/desktop_control.h"
#include "zvplat/input_control.h"

namespace devices_test {
namespace {

// Replaces the foreground application's snapshot by a changed copy.
void changeFgAppl(Daemon &daemon, const std::function<void(FgApplInfo &)> &change) {
    // The copy is shallow and only the pointer is swapped, so code still holding the old snapshot
    // keeps reading unchanged values.
    auto fg = std::make_shared<FgApplInfo>(*daemon.getFgApplInfo());
    change(*fg);
    daemon.mFgApplInfo.set(fg);
}

// The key table of these tests: left and right Ctrl apart, 'A' as itself.
const char *const VKS_FIXTURE = "VK_CONTROL  = |0x0011|CONTROL      |0x00A2|\n"
                                "VK_RCONTROL = |0x0802|RIGHT_CONTROL|0x00A3|\n"
                                "VK_A        = |0x0041|A            |      |\n";

// One injected record as the tests compare it.
struct Rec {
    // INPUT_KEYBOARD or INPUT_MOUSE. It decides whether mFlags holds KEYEVENTF or MOUSEEVENTF
    // bits.
    DWORD mType;
    int mVk;  // keys
    DWORD mFlags;
    int mData;  // mouse

    // Compares all four fields, so a field that does not apply must hold the same value on both
    // sides. key() and mouse() put 0 there.
    bool operator==(const Rec &) const = default;
};

// Lets a failed comparison print readable records. std::hex stays set on a stream, hence the
// std::dec before the data.
std::ostream &operator<<(std::ostream &out, const Rec &r) {
    return out << (r.mType == INPUT_KEYBOARD ? "key" : "mouse") << " vk=" << r.mVk << " flags=0x"
               << std::hex << r.mFlags << std::dec << " data=" << r.mData;
}

Rec key(int vk, DWORD flags) {
    return Rec{INPUT_KEYBOARD, vk, flags, 0};
}
Rec mouse(DWORD flags, int data = 0) {
    return Rec{INPUT_MOUSE, 0, flags, data};
}

// Plays macros through the handler of one simulated device and watches three outlets: the recorder
// of injected inputs, the events sent to a connected client, and the pauses, which are noted
// instead of slept. The raw pointers refer to objects owned elsewhere, the handler by the device's
// mMacroHandler.
class MacroPlayerTest : public DaemonDevicesTest {
protected:
    void SetUp() override { start(VKS_FIXTURE); }
    // The handle is static and would otherwise carry a window of this test into the next one.
    void TearDown() override { MacroHandler::sCurFgWindowHdl = nullptr; }

    void start(const std::string &vks) {
        // The window system of this profile, not of an earlier test's.
        zvplat::resetDesktop();
        // Written before the daemon is made, so the table is in place whenever the daemon reads
        // it.
        zvtest::writeFile(mProfile.dir() + "/bin/vks.ini", vks);
        makeServer();
        mSim = &plug("ZV800001");
        mDevice = addDevice(0);
        ASSERT_NE(mDevice, nullptr);
        mHandler = dynamic_cast<MacroHandler *>(mDevice->mMacroHandler.get());
        ASSERT_NE(mHandler, nullptr);
        // Takes the place of real waiting. The three vectors grow together, so index i describes
        // the i-th pause: its length, the window in front at that moment and the number of inputs
        // injected before it.
        mHandler->mSleepMs = [this](int ms) {
            mSleeps.push_back(ms);
            mFgAtSleep.push_back(GetForegroundWindow());
            mInputsAtSleep.push_back(zvplat::injectedInputs().size());
        };
        mClient = std::make_unique<zvtest::WireClient>(mProfile.port());
        ASSERT_TRUE(mClient->sync());
        // Comes last, so a test counts only what it plays itself and nothing injected during the
        // start.
        zvplat::clearInjectedInputs();
    }

    // Returns null if there is no device at idx or if its two flags are not both set before
    // waitFor() gives up. Waiting for them keeps a test from using a half-built device. The caller
    // does not own the result.
    Device *addDevice(int idx) {
        zvtest::checkDevicesStarted(*mDaemon);
        Device *device = mDaemon->getDevice(idx).get();
        if (device == nullptr ||
            !waitFor([&] { return device->mIsInitialized.load() && device->mIsPublic.load(); }))
            return nullptr;
        return device;
    }

    // Plays on device index 0 with that device's own parameters. False means that some token could
    // not be played, even if others were.
    bool play(const std::string &hexs) {
        return mHandler->generateMacroEvents(mDaemon.get(), 0, &mDevice->mDevPars, hexs, false);
    }

    // Drains the recorder: each call returns the inputs since the last one. On the way it checks
    // what Rec leaves out, namely that the scan code fits the virtual key, that the key time is 0
    // and that the mouse does not move.
    static std::vector<Rec> injected() {
        std::vector<Rec> recs;
        for (const INPUT &in : zvplat::injectedInputs()) {
            if (in.type == INPUT_KEYBOARD) {
                EXPECT_EQ(in.ki.wScan, MapVirtualKeyA(in.ki.wVk, MAPVK_VK_TO_VSC));
                EXPECT_EQ(in.ki.time, 0u);
                recs.push_back(key(in.ki.wVk, in.ki.dwFlags));
            } else {
                EXPECT_EQ(in.mi.dx, 0);
                EXPECT_EQ(in.mi.dy, 0);
                // mouseData is unsigned, so a wheel step back arrives as 0xFFFFFF88. The signed
                // cast turns it into -120.
                recs.push_back(mouse(in.mi.dwFlags, static_cast<int32_t>(in.mi.mouseData)));
            }
        }
        zvplat::clearInjectedInputs();
        return recs;
    }

    // Tests call this once up front and ignore the result, so that events from the setup do not
    // count.
    std::vector<int> routedEvents() { return eventsSince(*mClient); }

    zvsim::DevSim *mSim = nullptr;
    Device *mDevice = nullptr;
    MacroHandler *mHandler = nullptr;
    std::unique_ptr<zvtest::WireClient> mClient;
    std::vector<int> mSleeps;
    std::vector<HWND> mFgAtSleep;
    std::vector<size_t> mInputsAtSleep;
};

struct PlayCase {
    const char *mHexs;
    bool mResult;
    std::vector<Rec> mRecs;
};

// A key token is a digit and two hex digits. Digits 0 to 4 press, 5 to 9 release, and the digit
// modulo 5 is the key's location. So 211 presses key 0x11 at location 2 and gives 0xA2, while 311
// at location 3 goes through table key 0x0802 and gives 0xA3. 711 and 811 are their releases.
TEST_F(MacroPlayerTest, TokensBecomeInjectedKeysAndMouseEvents) {
    // Wheel tokens scroll for 'M' and 'm' alike. An unknown type makes the result false but does
    // not stop the tokens after it, and later good tokens do not turn the result true again. M3D
    // is logged yet still injected, with flags 0. A rest shorter than three characters is dropped:
    // 0415 plays only 041. Key 0xfe is not in the table and is injected as code 0.
    const PlayCase cases[] = {
        {"211311711811",
         true,
         {key(0xA2, 0), key(0xA3, 0), key(0xA2, KEYEVENTF_KEYUP), key(0xA3, KEYEVENTF_KEYUP)}},
        {"M3Bm3BM3C",
         true,
         {mouse(MOUSEEVENTF_WHEEL, 120), mouse(MOUSEEVENTF_WHEEL, 120),
          mouse(MOUSEEVENTF_WHEEL, -120)}},
        {"M38m38", true, {mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP)}},
        {"M39m39M3am3A",
         true,
         {mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP), mouse(MOUSEEVENTF_RIGHTDOWN),
          mouse(MOUSEEVENTF_RIGHTUP)}},
        {"M3D", true, {mouse(0)}},
        {"X00011", false, {key(0xA2, 0)}},
        {"Z01k2d", true, {}},
        {"X00Z01k2d", false, {}},
        {"", true, {}},
        {"04", true, {}},
        {"0415", true, {key(0x41, 0)}},
        {"04154", true, {key(0x41, 0)}},
        {"0fe", true, {key(0, 0)}},
    };
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.mHexs);
        EXPECT_EQ(play(c.mHexs), c.mResult);
        EXPECT_EQ(injected(), c.mRecs);
    }
    EXPECT_TRUE(mProfile.waitForLog("Unknown macro type 'X' detected!"));
    EXPECT_TRUE(mProfile.waitForLog("Unknown mouse event"));
}

// S takes milliseconds in hex: S64 is 100 and SFF is 255. The counts 0 and 1 show that the key
// falls between the two pauses.
TEST_F(MacroPlayerTest, PausesWaitThroughTheSleepInOrder) {
    EXPECT_TRUE(play("S64041SFF"));

    EXPECT_EQ(mSleeps, (std::vector<int>{100, 255}));
    EXPECT_EQ(mInputsAtSleep, (std::vector<size_t>{0, 1}));
}

// The tokens are not even looked at: X00, which gives false in the normal mode, leaves the result
// true here.
TEST_F(MacroPlayerTest, NothingPlaysWhileTheDaemonIsInAnotherMode) {
    mDaemon->mMode = 1;

    EXPECT_TRUE(play("011M38S10X00"));

    EXPECT_TRUE(injected().empty());
    EXPECT_TRUE(mSleeps.empty());
}

// The two characters after the letter are base-32 digits, and each letter covers 32 * 32 = 1024
// entries. A0v is therefore index 31 and B00 is index 1024, the last of the 1025 names.
TEST_F(MacroPlayerTest, ApplicationFunctionsReachTheClientAsEvents) {
    routedEvents();
    changeFgAppl(*mDaemon, [](FgApplInfo &fg) {
        fg.mFuncNames = std::make_shared<const ApplFuncNames>(1025, "func");
    });

    EXPECT_TRUE(play("A0vB00"));
    EXPECT_FALSE(play("B01"));  // entry 1025: one past the list

    EXPECT_EQ(routedEvents(), (std::vector<int>{APPL_FUNC + 31, APPL_FUNC + 1024}));
    EXPECT_TRUE(mProfile.waitForLog("Function index 1025 is out of range!"));
}

// With no names even index 0 is out of range. K01 in front of it sends the client nothing either.
TEST_F(MacroPlayerTest, AnApplicationFunctionOutsideAnEmptyListSendsNothing) {
    routedEvents();
    changeFgAppl(*mDaemon, [](FgApplInfo &fg) {
        fg.mFuncNames = std::make_shared<const ApplFuncNames>();
    });

    EXPECT_FALSE(play("K01A00"));

    EXPECT_TRUE(routedEvents().empty());
    EXPECT_TRUE(mProfile.waitForLog("Function index 0 is out of range!"));
}

// The token counts keys from one, the bitmask from zero: L03 sets bit 2, which is 0x4. The bound
// function's macro holds press and release of A, so both records come with the key press.
TEST_F(MacroPlayerTest, DeviceKeyTokensRunTheKeyHandling) {
    constexpr int USER_FUNC = 80;
    mDevice->withDevPars([](DevPars &pars) {
        pars.mKa.m3 = USER_FUNC;
        pars.mFuncList[USER_FUNC].setFunc("041541");
    });
    routedEvents();

    EXPECT_TRUE(play("L03"));
    EXPECT_EQ(routedEvents(), std::vector<int>{0x4});  // key 2 pressed
    EXPECT_EQ(mDevice->mLastKeyBitmask, 0x4);
    EXPECT_EQ(injected(), (std::vector<Rec>{key(0x41, 0), key(0x41, KEYEVENTF_KEYUP)}));

    EXPECT_TRUE(play("l03"));
    EXPECT_EQ(routedEvents(), std::vector<int>{0});  // released
    EXPECT_EQ(mDevice->mLastKeyBitmask, 0);
    EXPECT_TRUE(injected().empty());  // not a hold macro: nothing on release
}

// The selector picks the press part (0), the release part (1) or the whole macro (2). The pause
// S32 is in both parts, Z01 and A00 only in the whole. Built-in functions yield their own tokens,
// and function 0 or selector 5 yields an empty string.
TEST_F(MacroPlayerTest, FunctionMacrosOfTheParameterSet) {
    constexpr int USER_FUNC = 90;
    mDevice->withDevPars(
        [](DevPars &pars) { pars.mFuncList[USER_FUNC].setFunc("011S32M38511m38Z01A00"); });
    DevPars *pars = &mDevice->mDevPars;
    const struct {
        int mFunc;
        int mPresRel;
        const char *mHexs;
    } cases[] = {
        {0, 2, ""},
        {USER_FUNC, 0, "011S32M38"},
        {USER_FUNC, 1, "S32511m38"},
        {USER_FUNC, 2, "011S32M38511m38Z01A00"},
        {SET_ZERO, 2, "K01"},
        {SET_ZERO, 1, "k01"},
        {CTRL, 2, "211711"},
        {ESC, 0, "11b"},
        {MOUSE_BUT_LEFT, 2, "M38m38"},
        {MOUSE_WHEEL_UP, 0, "M3b"},
        {SET_ZERO, 5, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mFunc);
        SCOPED_TRACE(c.mPresRel);
        EXPECT_EQ(mHandler->getMacroAsHex(pars, c.mFunc, c.mPresRel), c.mHexs);
    }
}

TEST_F(MacroPlayerTest, TheLastApplicationWindowComesBackBeforeAKey) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "MacroTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND appl = CreateWindowExA(0, "MacroTestWindow", "Drawing - Editor", WS_VISIBLE, 0, 0, 100,
                                100, nullptr, nullptr, nullptr, nullptr);
    HWND launcher = CreateWindowExA(0, "MacroTestWindow", "Wheel Function Launcher", WS_VISIBLE, 0,
                                    0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(appl, nullptr);
    ASSERT_NE(launcher, nullptr);
    MacroHandler::sCurFgWindowHdl = appl;

    ASSERT_TRUE(zvplat::setForegroundWindow(launcher));
    EXPECT_TRUE(play("041"));
    EXPECT_EQ(mSleeps, std::vector<int>{250});
    // Taken at the pause: the application is in front again before the 250 ms begin, so the window
    // has that time to take the focus before the key arrives.
    EXPECT_EQ(mFgAtSleep, std::vector<HWND>{appl});
    EXPECT_EQ(mInputsAtSleep, std::vector<size_t>{0});  // the key follows the switch
    EXPECT_EQ(injected(), std::vector<Rec>{key(0x41, 0)});

    // With the application itself in front nothing is switched.
    EXPECT_TRUE(play("541"));
    // Still the one pause from the first play.
    EXPECT_EQ(mSleeps.size(), 1u);
    EXPECT_EQ(GetForegroundWindow(), appl);
    DestroyWindow(launcher);
    DestroyWindow(appl);
}

TEST_F(MacroPlayerTest, TwoDevicesPlayWhileAThirdIsCreated) {
    plug("ZV800002");
    Device *second = addDevice(1);
    ASSERT_NE(second, nullptr);
    auto *secondHandler = dynamic_cast<MacroHandler *>(second->mMacroHandler.get());
    ASSERT_NE(secondHandler, nullptr);

    constexpr int ROUNDS = 200;
    std::atomic<bool> isGo{false};
    auto player = [&](MacroHandler *handler, Device *device, const std::string &hexs) {
        // Both threads spin here until the third device is plugged in, so that their playing
        // overlaps with its creation.
        while (!isGo.load())
            std::this_thread::yield();
        for (int i = 0; i < ROUNDS; ++i)
            handler->generateMacroEvents(mDaemon.get(), device->mIdx, &device->mDevPars, hexs,
                                         false);
    };
    std::thread a(player, mHandler, mDevice, "041541");
    std::thread b(player, secondHandler, second, "211711");
    plug("ZV800003");
    isGo = true;
    Device *third = addDevice(2);
    // Both joins come before the next ASSERT, which returns on failure. Destroying a thread that
    // is still joinable would end the whole program.
    a.join();
    b.join();
    ASSERT_NE(third, nullptr);

    // Each macro injects a press and a release of its own key, so 200 rounds must leave 400
    // records per key. A lost or mixed-up record shows in the sums. The order between the two
    // devices is not checked.
    int aKeys = 0;
    int ctrlKeys = 0;
    for (const Rec &r : injected()) {
        aKeys += r.mVk == 0x41 ? 1 : 0;
        ctrlKeys += r.mVk == 0xA2 ? 1 : 0;
        EXPECT_TRUE(r.mVk == 0x41 || r.mVk == 0xA2) << r;
    }
    EXPECT_EQ(aKeys, 2 * ROUNDS);
    EXPECT_EQ(ctrlKeys, 2 * ROUNDS);
}

// The daemon with the key table it ships, a key of the simulated device
// bound to a user macro, and the desktop's journal as zv_desktop prints it.
class MacroJournalTest : public MacroPlayerTest {
protected:
    // Calls start() directly, since the inherited SetUp() would start the daemon with the small
    // fixture table.
    void SetUp() override {
        zvplat::clearInputJournal();
        start(zvtest::readFile(ZV_VKS_INI_PATH));
    }
};

TEST_F(MacroJournalTest, ADeviceKeyBoundToAUserMacroEndsInTheInputJournal) {
    constexpr int USER_FUNC = 100;
    mDevice->withDevPars([](DevPars &pars) {
        pars.mKa.m1 = USER_FUNC;
        pars.mFuncList[USER_FUNC].setFunc("210041541710");  // Shift+A
    });
    // Drops whatever the start has journalled, so that the four records of the macro are the whole
    // content.
    zvplat::clearInputJournal();

    ASSERT_TRUE(mSim->sendKeys(1u << 0));
    // The key is let go only after all four tokens of the macro have reached the journal.
    ASSERT_TRUE(waitFor([] { return zvplat::readInputJournal().size() >= 4; }));
    ASSERT_TRUE(mSim->sendKeys(0));

    zvtest::RunResult run = zvtest::runProgram(ZV_DESKTOP_PATH, {"journal"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    // The text from " data=" on is cut off before the comparison. A line without it stays whole,
    // because find() then gives npos.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find(" data=")));
    const std::vector<std::string> expected = {
        "key vk=160 scan=42 flags=0x0",
        "key vk=65 scan=30 flags=0x0",
        "key vk=65 scan=30 flags=0x2",
        "key vk=160 scan=42 flags=0x2",
    };
    EXPECT_EQ(lines, expected) << run.out;
    // The daemon runs inside the test process, so the records carry the test's own process id.
    EXPECT_NE(run.out.find("pid=" + std::to_string(getpid())), std::string::npos) << run.out;
}

}  // namespace
}  // namespace devices_test
