// The reading thread works every motion frame through the device's parameter
// set while other threads replace or change that set: the application change
// loads another file, a client sets the sensitivity and the null radius, and
// the set is saved and read again. Two sets that differ in all six reverse
// switches make a half-loaded set visible in every build: a frame processed
// with some axes of one set and some of the other has mixed signs. Under
// ThreadSanitizer an unguarded access to the set is reported as a race.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_test_support.h"
#include "file_util.h"

namespace devtest {
namespace {

constexpr const char *SER_NO = "ZV710001";

class DevParsRace : public DeviceFixture {
protected:
    // Two sets of the device's folder, one with every axis reversed.
    void writeSets(const std::string &devDir) {
        const std::string base =
            zvtest::readFile(std::string(ZV_FIXTURES_DIR) + "/device_keys/device/abc.cfg");
        ASSERT_FALSE(base.empty());
        // Every "...Reverse   = off" line becomes "on".
        std::string reversed = base;
        int switched = 0;
        for (size_t at = reversed.find("Reverse"); at != std::string::npos;
             at = reversed.find("Reverse", at + 1)) {
            const size_t value = reversed.find_first_not_of(" \t=", at + 7);
            if (value != std::string::npos && reversed.compare(value, 3, "off") == 0) {
                reversed.replace(value, 3, "on ");
                ++switched;
            }
        }
        ASSERT_EQ(switched, 6);
        zvtest::writeFile(devDir + "/fwd.cfg", base);
        zvtest::writeFile(devDir + "/rev.cfg", reversed);
    }

    // The signs of the six processed values: 1, -1 or 0.
    static std::array<int, 6> signsOf(const zvtest::SeenMsg &seen) {
        std::array<int, 6> signs{};
        const auto msg = seen.as<MsgDtaStdData>();
        EXPECT_NE(msg, nullptr);
        if (msg == nullptr)
            return signs;
        const int axes[6] = {msg->mX, msg->mY, msg->mZ, msg->mA, msg->mB, msg->mC};
        for (int i = 0; i < 6; ++i)
            signs[i] = (axes[i] > 0) - (axes[i] < 0);
        return signs;
    }

    // The rest position first, then the same deflection in every frame.
    static constexpr std::array<int, 6> REST{8192, 8192, 8192, 8192, 8192, 8192};
    static constexpr std::array<int, 6> PUSH{9000, 7400, 8900, 7300, 9100, 8300};

    // The device with both sets in its folder, the application switching
    // sets, at rest on the forward set; nothing seen yet.
    Device &startOnTheForwardSet() {
        mSettings->mIsCfgAutoChange = true;
        mSettings->mIsLastCfgToRem = false;
        mSim = &plugSim(SER_NO);
        Device &dev = makeDevice(SER_NO);
        writeSets(devicesDir() + "/" + SER_NO);
        EXPECT_TRUE(mSim->sendMotion(REST));
        mDaemon->setFgAppl("fwd", "fwd");
        dev.changeApplication("fwd", "fwd", "unknown");
        mDaemon->mSeen.clear();
        return dev;
    }

    zvsim::DevSim *mSim = nullptr;

    enum class Orientation {
        REST,
        FORWARD,
        REVERSED,
        MIXED
    };

    // A frame against the forward reference: the null radius that the client
    // changes may zero an axis or let one through, so only the axes that
    // moved in both count, and all of them must agree.
    static Orientation orientationOf(const zvtest::SeenMsg &msg, const std::array<int, 6> &fwd) {
        const std::array<int, 6> signs = signsOf(msg);
        int same = 0;
        int opposite = 0;
        for (int i = 0; i < 6; ++i) {
            if (signs[i] == 0 || fwd[i] == 0)
                continue;
            (signs[i] == fwd[i] ? same : opposite) += 1;
        }
        if (same == 0 && opposite == 0)
            return Orientation::REST;
        if (same > 0 && opposite > 0)
            return Orientation::MIXED;
        return same > 0 ? Orientation::FORWARD : Orientation::REVERSED;
    }
};

TEST_F(DevParsRace, MotionNeverSeesAHalfLoadedSetWhileTheApplicationChanges) {
    Device &dev = startOnTheForwardSet();
    zvsim::DevSim &sim = *mSim;
    const std::array<int, 6> &push = PUSH;
    ASSERT_EQ(dev.getSettingsPath(), devicesDir() + "/" + SER_NO + "/fwd.cfg");
    mDaemon->mSeen.clear();
    ASSERT_TRUE(sim.sendMotion(push));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(DTA_STD_DATA, 1,
                                           std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS)));
    const std::array<int, 6> fwd = signsOf(mDaemon->mSeen.ofType(DTA_STD_DATA).front());
    int nonZero = 0;
    for (int s : fwd)
        nonZero += s != 0;
    ASSERT_GE(nonZero, 2) << "the deflection must move at least two axes";

    std::atomic<bool> isToChange{true};
    std::atomic<int> changes{0};
    std::thread changer([&] {
        for (int i = 0; isToChange; ++i) {
            const std::string appl = i % 2 == 0 ? "rev" : "fwd";
            mDaemon->setFgAppl(appl, appl);
            dev.changeApplication(appl, appl, "unknown");
            changes.fetch_add(1);
        }
    });
    // A client changing single values, saving the set and reading it again.
    std::atomic<int> requests{0};
    std::thread client([&] {
        for (int i = 0; isToChange; ++i) {
            MsgSetSens sens(0, NO_TRN_IDX, 0, 5 + i % 10, 5 + i % 10);
            dev.writeMsgWaitForResponse(sens, DTA_SENS, false);
            MsgSetNullRad nullRad(0, NO_TRN_IDX, 0, i % 8);
            dev.writeMsgWaitForResponse(nullRad, DTA_NULL_RAD, false);
            if (i % 5 == 0)
                dev.saveSettings();
            if (i % 7 == 0)
                dev.resetSettings(false);
            requests.fetch_add(1);
        }
    });

    int fwdFrames = 0;
    int revFrames = 0;
    int mixedFrames = 0;
    size_t checked = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end &&
           (fwdFrames < 20 || revFrames < 20 || changes.load() < 10 || requests.load() < 10)) {
        ASSERT_TRUE(sim.sendMotion(push));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::vector<zvtest::SeenMsg> seen = mDaemon->mSeen.ofType(DTA_STD_DATA);
        for (; checked < seen.size(); ++checked) {
            switch (orientationOf(seen[checked], fwd)) {
                case Orientation::REST: break;
                case Orientation::FORWARD: ++fwdFrames; break;
                case Orientation::REVERSED: ++revFrames; break;
                case Orientation::MIXED: ++mixedFrames; break;
            }
        }
    }
    isToChange = false;
    changer.join();
    client.join();

    EXPECT_EQ(mixedFrames, 0);
    EXPECT_GE(fwdFrames, 20);
    EXPECT_GE(revFrames, 20);
    EXPECT_GE(changes.load(), 10);
    EXPECT_GE(requests.load(), 10);
    EXPECT_TRUE(dev.isReading());
}

// The reading thread keeps its own copy of the motion values between frames:
// whatever way the set changes in between (another file loaded, values
// changed in place, the set read again from its file), the very next frame
// is processed with it.
TEST_F(DevParsRace, EveryFrameUsesTheSetAsItWasWhenTheFrameCame) {
    Device &dev = startOnTheForwardSet();
    zvsim::DevSim &sim = *mSim;
    const std::array<int, 6> &push = PUSH;

    size_t frames = 0;
    // The next frame of push, as the daemon got it.
    auto nextFrame = [&]() -> std::optional<zvtest::SeenMsg> {
        if (!sim.sendMotion(push) ||
            !mDaemon->mSeen.waitForType(DTA_STD_DATA, frames + 1,
                                        std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS)))
            return std::nullopt;
        return mDaemon->mSeen.ofType(DTA_STD_DATA).at(frames++);
    };
    const std::optional<zvtest::SeenMsg> first = nextFrame();
    ASSERT_TRUE(first);
    const std::array<int, 6> fwd = signsOf(*first);

    struct Step {
        const char *what;
        std::function<void()> change;
        Orientation expected;
    };
    auto load = [&](const char *appl) {
        mDaemon->setFgAppl(appl, appl);
        dev.changeApplication(appl, appl, "unknown");
    };
    auto reverseAll = [&](bool isReversed) {
        dev.withDevPars([isReversed](DevPars &pars) {
            pars.mAs.mIsXRev = pars.mAs.mIsYRev = pars.mAs.mIsZRev = isReversed;
            pars.mAs.mIsARev = pars.mAs.mIsBRev = pars.mAs.mIsCRev = isReversed;
        });
    };
    const std::vector<Step> steps = {
        {"the reversed file loaded", [&] { load("rev"); }, Orientation::REVERSED},
        {"the forward file loaded", [&] { load("fwd"); }, Orientation::FORWARD},
        {"every axis reversed by hand", [&] { reverseAll(true); }, Orientation::REVERSED},
        {"nothing changed", [] {}, Orientation::REVERSED},
        {"every axis forward by hand", [&] { reverseAll(false); }, Orientation::FORWARD},
        {"the reversed file loaded again", [&] { load("rev"); }, Orientation::REVERSED},
        {"every axis forward by hand again", [&] { reverseAll(false); }, Orientation::FORWARD},
        {"the set read again from its file", [&] { dev.resetSettings(false); },
         Orientation::REVERSED},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.what) + ", round " + std::to_string(round));
            step.change();
            const std::optional<zvtest::SeenMsg> frame = nextFrame();
            ASSERT_TRUE(frame);
            EXPECT_EQ(orientationOf(*frame, fwd), step.expected);
        }
    }
}

}  // namespace
}  // namespace devtest
