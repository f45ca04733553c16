// Motion frames per second from a simulated device through the device's
// reading thread (framing, zero offsets, averaging, mixing, the motion
// pipeline) to a counting daemon core; and the cost of the motion pipeline
// alone per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "dev_sim.h"
#include "device_support.h"
#include "message_classes.h"

namespace {

// Stands in for the daemon core at the end of the path: it counts the motion messages a device
// hands over and drops every other type, so the benchmark can tell when a batch has come through.
class CountingDaemon : public devsupport::DaemonDoubleBase {
public:
    using DaemonDoubleBase::DaemonDoubleBase;
    void handleMsgFromDevice(Message *msg, Device *, bool) override {
        if (msg->mType == DTA_STD_DATA)
            mStdData.fetch_add(1, std::memory_order_relaxed);
    }

    // Atomic because the benchmark thread polls it while messages are being counted. Relaxed
    // increments suffice, as no other data is read on the strength of the count.
    std::atomic<long> mStdData{0};
};

// A private profile and bus, one simulated device and the device over it.
struct Rig {
    devsupport::TestProfile profile{"zv_bench_device"};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<CountingDaemon> daemon;
    std::unique_ptr<zvsim::DevSim> sim;
    std::unique_ptr<Device> device;

    // The simulated device is created before the device that is started on its node.
    Rig() {
        settings = devsupport::makeQuickSettings(profile);
        settings->mDeviceTimeOut = 100;
        daemon = std::make_unique<CountingDaemon>(*settings);  // takes the values as set
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = "ZVBENCH1";
        sim = std::make_unique<zvsim::DevSim>(cfg);
        devsupport::useQuickDeviceTiming();
        device = devsupport::makeStartedDevice(daemon.get(), 0, devsupport::nodeFor(cfg.serialNumber));
        device->mDevPars.mBs.mNullRadius = 0;
    }
    // The device goes first because it was given a raw pointer to the daemon, and the settings go
    // last because the daemon was built on them. The timeout is lowered from 100 to 20 while the
    // device still exists.
    ~Rig() {
        daemon->changeValues([](DevDaemonValues &values) { values.mDeviceTimeOut = 20; });
        device.reset();
        sim.reset();
        daemon.reset();
        settings.reset();
    }
};

// Frames alternate between two positions, so that none is dropped as a
// repeated rest frame.
void BM_FramesThroughReadingThread(benchmark::State &state) {
    Rig rig;
    const int batch = static_cast<int>(state.range(0));
    const std::array<int, 6> a{9000, 8000, 8500, 7000, 9100, 8300};
    const std::array<int, 6> b{9100, 7900, 8600, 7100, 9000, 8400};
    rig.sim->sendMotion(a);  // becomes the zero
    long frames = 0;
    for (auto _ : state) {
        const long start = rig.daemon->mStdData.load();
        // Even indices send b, so a batch never starts with the a sent last: with 100 frames,
        // index 99 sends a and the next batch opens with b. An odd batch size would break this
        // alternation between batches.
        for (int i = 0; i < batch; ++i)
            rig.sim->sendMotion(i % 2 == 0 ? b : a);
        // Bounds the wait, so a lost frame cannot hang the run; only frames that arrived are then
        // added.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rig.daemon->mStdData.load() - start < batch &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        frames += rig.daemon->mStdData.load() - start;
    }
    state.SetItemsProcessed(frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// Wall time is needed because the work measured runs largely outside the benchmark thread.
BENCHMARK(BM_FramesThroughReadingThread)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first argument is the curve, the second switches mIsDom on when non-zero.
void BM_ProcessMotionPerFrame(benchmark::State &state) {
    ZvBasicSettings bs;
    ZvAdvancedSettings as;
    // Clears every field not set below, so the assignments must follow.
    std::memset(static_cast<void *>(&bs), 0, sizeof(bs));
    std::memset(static_cast<void *>(&as), 0, sizeof(as));
    as.mIsX = as.mIsY = as.mIsZ = as.mIsA = as.mIsB = as.mIsC = true;
    bs.mTraSens = bs.mRotSens = 8;
    bs.mNullRadius = 2;
    bs.mIsDom = state.range(1) != 0;
    as.mIsCapFuncToSend = true;
    as.mTraLowMidBnd = as.mRotLowMidBnd = 100;
    as.mTraMidHghBnd = as.mRotMidHghBnd = 300;
    const int curve = static_cast<int>(state.range(0));
    MsgDtaStdData msg(0, 127, 0);
    int16_t v = 1;
    for (auto _ : state) {
        msg.mX = v;
        msg.mY = static_cast<int16_t>(-v);
        msg.mZ = static_cast<int16_t>(v / 2);
        msg.mA = static_cast<int16_t>(v * 2);
        msg.mB = 30;
        msg.mC = static_cast<int16_t>(-v / 3);
        benchmark::DoNotOptimize(Device::processMotion(bs, as, curve, 0, msg));
        benchmark::DoNotOptimize(msg);
        // v runs 1, 8, 15 up to 603, then restarts at 1, passing both bounds (100 and 300); the
        // largest value, v * 2 = 1206, fits int16_t.
        v = static_cast<int16_t>(v < 600 ? v + 7 : 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessMotionPerFrame)->Args({3, 0})->Args({4, 0})->Args({6, 1});

}  // namespace

BENCHMARK_MAIN();
