// A device's initialisation when its version answer comes in time, late, in
// half or not at all, whatever daemon.ini gives for deviceTimeOut; and the
// noise of a bad line beside a good device.
#include <algorithm>
#include <atomic>
#include <bit>
#include <string>
#include <vector>

#include "device_test_support.h"
#include "log_capture.h"

using namespace devtest;

namespace {

enum class Answer {
    InTime,
    Late,  // after the wait has given up
    Half,  // half a frame, then nothing
    None
};

struct InitCase {
    const char *name;
    Answer answer;
    int deviceTimeOut;  // as daemon.ini gave it; a missing key reads as 0
};

// The hex of the frames after the last version request.
std::vector<std::string> framesAfterVersionRequest(const zvsim::DevSim &sim) {
    const std::vector<zvsim::ReceivedFrame> frames = sim.received();
    size_t from = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].id() == 0xB7)
            from = i + 1;
    }
    std::vector<std::string> hex;
    for (size_t i = from; i < frames.size(); ++i)
        hex.push_back(frames[i].hex());
    return hex;
}

// Whatever the version answer did and whatever deviceTimeOut holds, the
// device ends initialised with the same requests a device that answered in
// time gets, and a client's write reaches it.
TEST_F(DeviceFixture, EveryDeviceEndsInitialisedWhateverItsVersionAnswerDid) {
    devsupport::SteppedDeviceClock clock;
    const InitCase cases[] = {
        {"in time, 1000", Answer::InTime, 1000}, {"in time, 0", Answer::InTime, 0},
        {"in time, -5", Answer::InTime, -5},     {"in time, 3", Answer::InTime, 3},
        {"late, 1000", Answer::Late, 1000},      {"late, 0", Answer::Late, 0},
        {"half, 1000", Answer::Half, 1000},      {"half, 0", Answer::Half, 0},
        {"half, -5", Answer::Half, -5},          {"none, 1000", Answer::None, 1000},
        {"none, 0", Answer::None, 0},            {"none, 3", Answer::None, 3},
    };
    std::vector<std::string> reference;
    int n = 0;
    for (const InitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serNo = "ZV50" + std::to_string(1000 + n);
        mSettings->mDeviceTimeOut = c.deviceTimeOut;
        zvsim::DevSim &sim = plugSim(serNo);
        std::atomic<bool> isHalfSent{false};
        if (c.answer != Answer::InTime)
            sim.silence(0xB7, 1);
        if (c.answer == Answer::Half) {
            sim.setFrameObserver([&](const zvsim::ReceivedFrame &frame) {
                if (frame.id() == 0xB7 && !isHalfSent.exchange(true))
                    sim.sendRaw({0xB8, 0x7F, 0x01, 0x00});
            });
        }
        Device &dev = DeviceBusTest::makeDevice(serNo, n++);
        // The value read stays as read; the waits take the default.
        EXPECT_EQ(mDaemon->mSettings.mDeviceTimeOut, c.deviceTimeOut);
        EXPECT_EQ(dev.mDevProtP->getWaitTimeout(-1),
                  c.deviceTimeOut >= 10 ? c.deviceTimeOut : 1000);
        if (c.answer == Answer::InTime) {
            EXPECT_FALSE(dev.isInitPending());
        } else {
            ASSERT_TRUE(dev.isInitPending());
            EXPECT_EQ(framesAfterVersionRequest(sim).size(), 0u);
            // Meanwhile a client's write gets an error, and nothing goes out.
            MsgSetLeds refused(n - 1, 3, 0, 4, 5, 6);
            EXPECT_FALSE(dev.writeMsgWaitForResponse(refused, DTA_LEDS, false));
            EXPECT_FALSE(sim.waitForFrame(156, 0));
            if (c.answer == Answer::Late) {
                // Version 1, boards 150, 150 and 120.
                ASSERT_TRUE(sim.sendFrame(0xB8, {1, 1, 22, 1, 22, 0, 120}));
            } else {
                dev.retryInitIfDue();  // not yet due: nothing is asked
                const std::vector<zvsim::ReceivedFrame> frames = sim.received();
                EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                        [](const auto &f) { return f.id() == 0xB7; }),
                          1);
                clock.advance(INIT_RETRY_FIRST_MS);
            }
            // After half a frame the answer is the first frame in step again:
            // it counts once the line has stayed quiet after it for a while.
            // The rest of the initialisation runs on the device's start-up
            // worker, not on the caller.
            ASSERT_TRUE(waitFor([&] {
                dev.retryInitIfDue();
                clock.advance(5);
                return !dev.isInitPending() && !dev.isStartingUp();
            }));
            EXPECT_EQ(dev.life(), DevLife::Served);
        }
        if (reference.empty())
            reference = framesAfterVersionRequest(sim);
        EXPECT_EQ(framesAfterVersionRequest(sim), reference);
        EXPECT_GT(reference.size(), 20u);

        MsgSetLeds leds(n - 1, 3, 0, 1, 2, 3);
        EXPECT_TRUE(dev.writeMsgWaitForResponse(leds, DTA_LEDS, false));
        EXPECT_EQ(sim.state().leds, (std::array<int, 3>{1, 2, 3}));
        sim.setFrameObserver(nullptr);
    }
}

// A device that never answers is asked again with growing pauses, and only
// when its pause is over; no request waits for its answer.
TEST_F(DeviceFixture, ASilentDeviceIsAskedAgainWithGrowingPauses) {
    devsupport::SteppedDeviceClock clock;
    mSettings->mDeviceTimeOut = 20;
    zvsim::DevSim &sim = plugSim("ZV501100");
    sim.silence(0xB7);
    Device &dev = DeviceBusTest::makeDevice("ZV501100");
    ASSERT_TRUE(dev.isInitPending());
    auto asked = [&] {
        const auto frames = sim.received();
        return std::count_if(frames.begin(), frames.end(),
                             [](const auto &f) { return f.id() == 0xB7; });
    };
    int64_t pause = INIT_RETRY_FIRST_MS;
    for (int expected = 2; expected <= 8; ++expected) {
        SCOPED_TRACE(expected);
        clock.advance(pause - 1);
        dev.retryInitIfDue();
        clock.advance(1);
        dev.retryInitIfDue();
        ASSERT_TRUE(sim.waitForFrames(static_cast<size_t>(expected), zvtest::ARRIVAL_LIMIT_MS));
        EXPECT_EQ(asked(), expected);
        pause = std::min(pause * 2, INIT_RETRY_MAX_MS);
    }
    EXPECT_TRUE(dev.isInitPending());
    sim.answer(0xB7);
    clock.advance(INIT_RETRY_MAX_MS);
    ASSERT_TRUE(waitFor([&] {
        dev.retryInitIfDue();
        return !dev.isInitPending();
    }));
    EXPECT_EQ(asked(), 9);
}

// Noise of each kind on one device beside a good one: no motion and no key
// from it, the noisy device is not removed and serves its frames after the
// noise, the good one serves all of its own, and the error lines of the
// noise are few however much of it came.
TEST_F(DeviceFixture, NoiseIsToldRarelyAndLeavesBothDevicesServing) {
    devsupport::SteppedDeviceClock clock;
    struct NoiseCase {
        const char *name;
        std::vector<uint8_t> (*make)(size_t n);
    };
    const NoiseCase cases[] = {
        {"no id byte",
         [](size_t n) {
             std::vector<uint8_t> bytes(n);
             for (size_t i = 0; i < n; ++i)
                 bytes[i] = static_cast<uint8_t>(i % 0x80);
             return bytes;
         }},
        {"random bytes", [](size_t n) { return devsupport::randomNoise(n, 12345); }},
        {"all 0x8D", [](size_t n) { return std::vector<uint8_t>(n, 0x8D); }},
    };
    constexpr size_t NOISE_BYTES = 128 * 1024;
    constexpr int MOVES = 20;
    int n = 0;
    for (const NoiseCase &c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log("zv_device_noise", "log.txt", {WRN});
        const std::string noisySerNo = "ZV60" + std::to_string(1000 + n);
        const std::string goodSerNo = "ZV60" + std::to_string(2000 + n);
        const int noisyIdx = n++;
        const int goodIdx = n++;
        zvsim::DevSim &noisy = plugSim(noisySerNo);
        Device &noisyDev = makeDevice(noisySerNo, noisyIdx);
        zvsim::DevSim &good = plugSim(goodSerNo);
        makeDevice(goodSerNo, goodIdx);
        ASSERT_TRUE(noisy.sendMotion({0, 0, 0, 0, 0, 0}));  // the zero of each
        ASSERT_TRUE(good.sendMotion({0, 0, 0, 0, 0, 0}));
        const std::string versions = noisyDev.getInfoTexts().mDescription;
        const std::vector<uint8_t> noise = c.make(NOISE_BYTES);
        if (std::string(c.name) == "random bytes") {
            // Whole frames of every kind by chance, with no checksum to tell.
            EXPECT_GE(devsupport::countWholeFrames(noise, DEV_PROT_ZV), 10u);
        }
        for (size_t at = 0; at < noise.size(); at += 4096) {
            ASSERT_TRUE(noisy.sendRaw(std::vector<uint8_t>(noise.begin() + at,
                                                           noise.begin() + at + 4096)));
            ASSERT_TRUE(good.sendMotion({400, 0, 0, 0, 0, 0}));
        }
        // Padding that ends any frame the noise began; then its own frames.
        ASSERT_TRUE(noisy.sendRaw(std::vector<uint8_t>(40, 0x00)));
        for (int i = 0; i < MOVES; ++i)
            ASSERT_TRUE(noisy.sendMotion({400, 0, 0, 0, 0, 0}));
        auto countFrom = [&](int devIdx, int type) {
            const auto seen = mDaemon->mSeen.all();
            return std::count_if(seen.begin(), seen.end(), [&](const zvtest::SeenMsg &m) {
                return m.mDevIdx == devIdx && m.mType == type;
            });
        };
        const long goodMoves = static_cast<long>(NOISE_BYTES / 4096);
        ASSERT_TRUE(waitFor(
            [&] {
                return countFrom(noisyIdx, DTA_STD_DATA) >= MOVES + 1 &&
                       countFrom(goodIdx, DTA_STD_DATA) >= goodMoves + 1;
            },
            std::chrono::minutes(2)));
        const std::string told = log.stop();
        // The zero (rest, told once) and every move, of each device.
        EXPECT_EQ(countFrom(noisyIdx, DTA_STD_DATA), MOVES + 1);
        EXPECT_EQ(countFrom(goodIdx, DTA_STD_DATA), goodMoves + 1);
        // Nothing else of the noisy device: no key, wheel, setting, button
        // or event, and the device's own state as its frames left it.
        const auto seen = mDaemon->mSeen.all();
        for (const zvtest::SeenMsg &m : seen) {
            if (m.mDevIdx == noisyIdx) {
                EXPECT_EQ(m.mType, DTA_STD_DATA) << msgTypeToStr(m.mType);
            }
        }
        EXPECT_EQ(noisyDev.getInfoTexts().mDescription, versions);
        EXPECT_EQ(noisyDev.mDevProtP->mFmwMcuId, 0);
        EXPECT_EQ(mDaemon->mPendingRemoval, -1);
        // Each kind of error line once for each count that is a power of
        // two, and never else.
        auto linesWith = [&](const std::string &text) {
            size_t n = 0;
            for (size_t at = told.find(text); at != std::string::npos; at = told.find(text, at + 1))
                ++n;
            return n;
        };
        auto powersUpTo = [](int32_t count) {
            return count > 0 ? static_cast<size_t>(std::bit_width(static_cast<uint32_t>(count))) : 0;
        };
        const DevGenProt &prot = genProt(noisyDev);
        EXPECT_GT(prot.mUnknwMsgIdCnt + prot.mBrokenFrameCnt + prot.mDroppedFrameCnt, 0);
        EXPECT_EQ(linesWith("mUnknwMsgIdCnt: "), powersUpTo(prot.mUnknwMsgIdCnt));
        EXPECT_EQ(linesWith("mBrokenFrameCnt: "), powersUpTo(prot.mBrokenFrameCnt));
        EXPECT_EQ(linesWith("ParseError occured!"), powersUpTo(prot.mBrokenFrameCnt));
        EXPECT_EQ(linesWith("mDroppedFrameCnt: "), powersUpTo(prot.mDroppedFrameCnt));
        mDevices.clear();
        mSims.clear();
        mDaemon->mSeen.clear();
    }
}

}  // namespace
