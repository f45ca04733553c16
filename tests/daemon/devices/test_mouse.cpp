// The mouse pointer driven by the cap, read back from the records that the
// platform's input family recorded for this process.
#include <vector>

#include "daemon_devices_fixture.h"
#include "message_classes.h"
#include "zvplat/input_control.h"

namespace devices_test {
namespace {

// Calls the daemon's mouse functions, mostly directly and once through a motion record of a
// simulated device, and compares the injected input records with hand-computed moves. Screen size,
// cursor and recorded inputs belong to the process and not to the daemon, so they are reset before
// and after each test. Tests that inject input while preparing clear the records again before the
// call they check.
class MouseTest : public DaemonDevicesTest {
protected:
    void SetUp() override {
        zvplat::setScreenSize(1920, 1080);
        zvplat::resetInputState();
        zvplat::clearInjectedInputs();
        makeServer();
    }
    void TearDown() override {
        zvplat::setScreenSize(1920, 1080);
        zvplat::resetInputState();
        zvplat::clearInjectedInputs();
    }

    static std::vector<INPUT> sent() { return zvplat::injectedInputs(); }
};

TEST_F(MouseTest, RelativeMovesAreQuartersTruncatedTowardZero) {
    const int16_t vals[6] = {-3, -4, 9, 0, 0, 0};
    // A direction of 1 moves horizontally, 2 vertically, and 0 leaves the axis out. Each axis in
    // use sends its own record: -3 / 4 gives 0 and is still sent, -4 / 4 gives -1, and 9 / 4 gives
    // 2.
    const int32_t dirs[6] = {1, 2, 1, 0, 0, 0};
    mDaemon->moveMouseRel(vals, dirs, false);

    std::vector<INPUT> inputs = sent();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].mi.dx, 0);
    EXPECT_EQ(inputs[1].mi.dx, 0);
    EXPECT_EQ(inputs[1].mi.dy, -1);
    EXPECT_EQ(inputs[2].mi.dx, 2);
    for (const INPUT &input : inputs)
        EXPECT_EQ(input.mi.dwFlags, static_cast<DWORD>(MOUSEEVENTF_MOVE));
}

TEST_F(MouseTest, AbsoluteMoveTakesTheFirstHorizontalAxisAndKeepsY) {
    POINT before{};
    GetCursorPos(&before);
    const int16_t vals[6] = {0, 0, 100, -50, 0, 0};
    const int32_t dirs[6] = {0, 0, 1, 1, 0, 0};
    Daemon::moveMouseAbs(vals, dirs);

    std::vector<INPUT> inputs = sent();
    ASSERT_EQ(inputs.size(), 1u);
    // The third axis wins over the fourth, which is horizontal too: 100 * 20 + 32768 = 34768, an
    // offset from the middle of the absolute range.
    EXPECT_EQ(inputs[0].mi.dx, 100 * 20 + 0x8000);
    EXPECT_EQ(inputs[0].mi.dy, before.y * 65536 / 1080);
    EXPECT_EQ(inputs[0].mi.dwFlags, static_cast<DWORD>(0x8001));

    zvplat::clearInjectedInputs();
    // With no axis assigned nothing is sent, not even a move to the current position.
    const int32_t none[6] = {0, 0, 0, 0, 0, 0};
    Daemon::moveMouseAbs(vals, none);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MouseTest, EmulationNegatesYBAndCAndZeroesTheRecord) {
    plug("ZV900001");
    zvtest::checkDevicesStarted(*mDaemon);
    Device *device = mDaemon->getDevice(0).get();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
    zvplat::clearInjectedInputs();
    device->withDevPars([](DevPars &pars) {
        pars.mAs.mIsMouseMove = true;
        pars.mAs.mIsMouseAbs = false;
        // With restoring off no jump back follows, so exactly one record for each of the three
        // assigned axes is expected.
        pars.mAs.mIsMouseToRestore = false;
        pars.mAs.mMouseDirX = 0;
        pars.mAs.mMouseDirY = 2;
        pars.mAs.mMouseDirZ = 0;
        pars.mAs.mMouseDirA = 0;
        pars.mAs.mMouseDirB = 1;
        pars.mAs.mMouseDirC = 2;
    });
    MsgDtaStdData record(0, NO_TRN_IDX, 0);
    record.mX = 40;
    record.mY = 40;
    record.mB = 8;
    record.mC = -12;
    record.mTraLmh = 5;
    record.mEvent = 77;

    mDaemon->handleDevMsgDtaStdData(&record, device);

    std::vector<INPUT> inputs = sent();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].mi.dy, -10);  // Y up: towards smaller screen y
    EXPECT_EQ(inputs[1].mi.dx, -2);
    EXPECT_EQ(inputs[2].mi.dy, 3);
    // X has no direction and moves nothing, yet it is cleared with the others; only the fields
    // that are not motion keep their values.
    EXPECT_EQ(record.mX, 0);
    EXPECT_EQ(record.mY, 0);
    EXPECT_EQ(record.mC, 0);
    EXPECT_EQ(record.mTraLmh, 5);
    EXPECT_EQ(record.mEvent, 77);
}

TEST_F(MouseTest, RestoreWithAHeldLeftButtonIsThreeSends) {
    POINT start{};
    SetCursorPos(300, 200);
    GetCursorPos(&start);
    mDaemon->retrieveMousePos();
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &down, sizeof(INPUT));
    // Drops the test's own button press from the records; the button itself stays held.
    zvplat::clearInjectedInputs();

    mDaemon->resetMousePos();

    std::vector<INPUT> inputs = sent();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].mi.dwFlags, static_cast<DWORD>(MOUSEEVENTF_LEFTUP));
    EXPECT_EQ(inputs[1].mi.dwFlags, static_cast<DWORD>(0x8001));
    EXPECT_EQ(inputs[2].mi.dwFlags, static_cast<DWORD>(MOUSEEVENTF_LEFTDOWN));
    for (const INPUT &input : inputs) {
        // The stored position is scaled by the last pixel and not by the width: 300 * 65535 / 1919
        // = 10245.
        EXPECT_EQ(input.mi.dx, start.x * 65535 / 1919);
        EXPECT_EQ(input.mi.dy, start.y * 65535 / 1079);
    }
}

TEST_F(MouseTest, TinyScreensDivideByNothing) {
    // Size 1 makes the divisor size - 1 zero, and size 0 does so for a division by the size
    // itself; 1920 is the ordinary case for comparison.
    for (int size : {0, 1, 1920}) {
        SCOPED_TRACE(size);
        zvplat::setScreenSize(size, size);
        zvplat::resetInputState();
        mDaemon->retrieveMousePos();
        zvplat::clearInjectedInputs();
        mDaemon->resetMousePos();
        const int16_t vals[6] = {0, 0, 0, 0, 0, 0};
        const int32_t dirs[6] = {0, 2, 0, 0, 0, 0};
        Daemon::moveMouseAbs(vals, dirs);
        std::vector<INPUT> inputs = sent();
        // One record comes from the restore and one from the absolute move, so neither call may
        // skip its send on a tiny screen.
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[1].mi.dy, 0x8000);
    }
}

TEST_F(MouseTest, ARelativeMoveToTheEdgeJumpsBackWhenRestoring) {
    SetCursorPos(100, 100);
    mDaemon->retrieveMousePos();
    // A quarter of -8000 is -2000, far past the left edge from x = 100, so a second, absolute
    // record returns the pointer to the stored x, 100 * 65535 / 1919 = 3415.
    const int16_t vals[6] = {-8000, 0, 0, 0, 0, 0};
    const int32_t dirs[6] = {1, 0, 0, 0, 0, 0};
    mDaemon->moveMouseRel(vals, dirs, true);

    std::vector<INPUT> inputs = sent();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].mi.dwFlags, static_cast<DWORD>(0x8001));
    EXPECT_EQ(inputs[1].mi.dx, 100 * 65535 / 1919);
}

}  // namespace
}  // namespace devices_test
