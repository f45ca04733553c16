// A device whose parameter set has no settings folder behind it: an
// application change shows the application and keeps the set, and neither
// saves, loads nor downloads anything; in particular it writes no file into
// the daemon's working folder, where the bare file names would point.
#include <unistd.h>

#include <filesystem>

#include "keys_test_support.h"

namespace keystest {
namespace {

namespace fs = std::filesystem;

class ApplNoFolder : public KeysFixture {
protected:
    void SetUp() override {
        KeysFixture::SetUp();
        mOldWorkDir = fs::current_path();
        mWorkDir = mDir + "/work";
        fs::create_directories(mWorkDir);
        fs::current_path(mWorkDir);
    }
    void TearDown() override {
        fs::current_path(mOldWorkDir);
        KeysFixture::TearDown();
    }

    fs::path mOldWorkDir;
    std::string mWorkDir;
};

TEST_F(ApplNoFolder, ChangeShowsTheApplicationAndTouchesNoFile) {
    zvsim::DevSim &sim = plugSim("ZV510001");
    Device &dev = makeDevice("ZV510001");
    dev.mDevPars.mSettingsDirPath.clear();
    dev.mDevPars.mSettingsPath.clear();
    dev.mDevPars.mBs.mTraSens = 9;
    sim.clearReceived();
    const size_t eventsBefore = mDaemon->eventCount();

    for (const char *appl : {"abc", "xyz"}) {
        SCOPED_TRACE(appl);
        mDaemon->setFgAppl(appl, appl);
        dev.changeApplication(appl, appl, "unknown");
        ASSERT_TRUE(sim.waitForFrame(0xA8, zvtest::ARRIVAL_LIMIT_MS));  // the display row
        EXPECT_EQ(sim.state().dsplRows[0].rfind(std::string(appl) + "/", 0), 0u)
            << sim.state().dsplRows[0];
        sim.clearReceived();
    }
    // Nothing of the set went out: no sensitivity frame, no event.
    for (const zvsim::ReceivedFrame &frame : sim.received())
        EXPECT_NE(frame.id(), 0x8E) << frame.hex();
    EXPECT_EQ(mDaemon->eventCount(), eventsBefore);
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 9);
    EXPECT_TRUE(fs::is_empty(mWorkDir));
    EXPECT_EQ(dev.mOldSettingsPath, "");
}

}  // namespace
}  // namespace keystest
