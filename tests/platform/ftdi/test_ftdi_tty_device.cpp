// The simulated device's byte protocol through the driver calls over a
// kernel serial port: zv_devsim's device served on a pseudo-terminal whose
// host side is the port's node in a fake sysfs tree.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_sim.h"
#include "ftd2xx.h"
#include "usb_serial_tree.h"
#include "wait.h"
#include "zvplat/ftdi_control.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TtyDeviceTest : public ::testing::Test {
protected:
    TtyDeviceTest() {
        mTree.addPort(0, {"ZVP00001"});
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = "ZVP00001";
        cfg.lineSpeed = 0;
        cfg.ptyLink = mTree.nodePath(0);
        mDev = std::make_unique<zvsim::DevSim>(cfg);
    }
    ~TtyDeviceTest() override {
        if (mHandle != nullptr)
            FT_Close(mHandle);
    }

    void openAsTheDaemonDoes() {
        ASSERT_EQ(FT_OpenEx(const_cast<char *>("ZVP00001"), FT_OPEN_BY_SERIAL_NUMBER, &mHandle),
                  FT_OK);
        ASSERT_EQ(FT_SetBaudRate(mHandle, 38400), FT_OK);
        ASSERT_EQ(FT_SetDataCharacteristics(mHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
                  FT_OK);
        ASSERT_EQ(FT_SetUSBParameters(mHandle, 64, 64), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(mHandle, 50, 0), FT_OK);
        ASSERT_TRUE(mDev->waitOpen(10000));
    }

    void write(const Bytes &bytes) {
        DWORD written = 0;
        ASSERT_EQ(FT_Write(mHandle, const_cast<uint8_t *>(bytes.data()), DWORD(bytes.size()),
                           &written),
                  FT_OK);
        ASSERT_EQ(written, bytes.size());
    }

    // n bytes from the device, read as the daemon's reading thread does: in
    // pieces, each within the read time-out, for as long as the limit allows.
    Bytes read(size_t n) {
        Bytes got;
        zvtest::waitFor([&] {
            uint8_t buf[64];
            DWORD r = 0;
            if (FT_Read(mHandle, buf, DWORD(std::min<size_t>(sizeof buf, n - got.size())), &r) !=
                FT_OK)
                return true;
            got.insert(got.end(), buf, buf + r);
            return got.size() >= n;
        });
        return got;
    }

    zvtest::UsbSerialTree mTree{"zv_ftdi_tty_dev"};
    std::unique_ptr<zvsim::DevSim> mDev;
    FT_HANDLE mHandle = nullptr;
};

TEST_F(TtyDeviceTest, RequestsAreAnsweredAndMotionArrivesWhole) {
    openAsTheDaemonDoes();
    write({0x8F, 0x7F, 0x8D});  // GET_LEDS
    EXPECT_EQ(read(4), Bytes({0x90, 0x7F, 0x05, 0x8D}));
    ASSERT_TRUE(mDev->waitForFrame(0x8F, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(mDev->received().front().hex(), "8f 7f 8d");

    // Motion frames in a row: every byte in order, none lost.
    const int kFrames = 200;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(mDev->sendMotion({8192 + i, 8192, 8192, 8192, 8192, 8192}));
    Bytes motion = read(size_t(kFrames) * 15);
    int frames = 0;
    for (size_t at = 0; at < motion.size(); ++at)
        frames += motion[at] == 0x85 ? 1 : 0;
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(motion.back(), 0x8D);
}

TEST_F(TtyDeviceTest, UnpluggedTheOpenHandleFailsAndTheDeviceLeavesTheList) {
    openAsTheDaemonDoes();
    mDev->unplug();
    mTree.removePort(0);
    uint8_t b = 0;
    DWORD got = 0;
    EXPECT_TRUE(zvtest::waitFor([&] { return FT_Read(mHandle, &b, 1, &got) == FT_IO_ERROR; }));
    DWORD n = 99;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
}

}  // namespace
