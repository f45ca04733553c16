// What a request to a device costs against a simulated device, beside the
// time its bytes need on the wire at the line rate (38400 baud, ten bit
// times a byte), measured in the same run: request-answer pairs per second
// from a client's thread, a full parameter download, and a whole application
// change (save, load and download of the set of another application).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "dev_prot.h"
#include "dev_sim.h"
#include "device_support.h"
#include "message_classes.h"
#include "message_types.h"
#include "zvplat/ftdi_control.h"

namespace {

constexpr double LINE_BAUD = 38400.0;
constexpr double BITS_PER_BYTE = 10.0;  // start bit, eight data bits, stop bit

double wireSeconds(size_t bytes) {
    return static_cast<double>(bytes) * BITS_PER_BYTE / LINE_BAUD;
}

// Bytes the host read from the driver since the call log was last cleared
// (entries "FT_Read(<asked>) <got> -> 0").
size_t bytesReadByHost() {
    size_t total = 0;
    for (const std::string &entry : zvplat::ftdiCallLog()) {
        if (entry.rfind("FT_Read(", 0) != 0)
            continue;
        const size_t close = entry.find(") ");
        if (close == std::string::npos)
            continue;
        total += std::stoul(entry.substr(close + 2));
    }
    return total;
}

size_t bytesReceivedByDevice(const zvsim::DevSim &sim) {
    size_t total = 0;
    for (const zvsim::ReceivedFrame &frame : sim.received())
        total += frame.bytes.size();
    return total;
}

struct LinkRig {
    devsupport::TestProfile profile{"zv_bench_device_link"};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<devsupport::DaemonDoubleBase> daemon;
    std::unique_ptr<zvsim::DevSim> sim;
    std::unique_ptr<Device> device;

    LinkRig() {
        settings = devsupport::makeQuickSettings(profile);
        settings->mDeviceTimeOut = 300;
        settings->mIsCfgAutoChange = true;
        settings->mIsLastCfgToRem = false;
        daemon = std::make_unique<devsupport::DaemonDoubleBase>(*settings);
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = "ZVLINK01";
        sim = std::make_unique<zvsim::DevSim>(cfg);
        devsupport::useQuickDeviceTiming();
        device = devsupport::makeStartedDevice(daemon.get(), 0, devsupport::nodeFor(cfg.serialNumber));
    }
    ~LinkRig() {
        device.reset();
        sim.reset();
    }

    void startCounting() {
        sim->clearReceived();
        zvplat::clearFtdiCallLog();
    }
    size_t wireBytes() const { return bytesReceivedByDevice(*sim) + bytesReadByHost(); }
    // The protocol sends only values that differ from what it sent last:
    // forgetting them makes the next download a full one.
    void forgetValuesSent() { static_cast<DevGenProt *>(&*device->mDevProtP)->mLsd.reset(); }
};

// Reports the measured time per operation beside the wire time of the bytes
// that the operations moved.
void reportAgainstWire(benchmark::State &state, LinkRig &rig, double seconds, long operations) {
    const double wire = wireSeconds(rig.wireBytes());
    state.counters["ms/op"] = seconds * 1000.0 / static_cast<double>(operations);
    state.counters["wire_ms/op"] = wire * 1000.0 / static_cast<double>(operations);
    state.counters["x_wire"] = wire > 0 ? seconds / wire : 0.0;
}

void BM_RequestAnswerPairs(benchmark::State &state) {
    LinkRig rig;
    MsgGetSens request(0, NO_TRN_IDX, 0);
    long pairs = 0;
    long failed = 0;
    rig.startCounting();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!rig.device->writeMsgWaitForResponse(request, DTA_SENS, false))
            ++failed;
        ++pairs;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["pairs/s"] = static_cast<double>(pairs) / seconds;
    state.counters["failed"] = static_cast<double>(failed);
    reportAgainstWire(state, rig, seconds, pairs);
}
BENCHMARK(BM_RequestAnswerPairs)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ParameterDownload(benchmark::State &state) {
    LinkRig rig;
    long downloads = 0;
    rig.startCounting();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.forgetValuesSent();
        rig.device->sendDevParsToDevice(false);
        ++downloads;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reportAgainstWire(state, rig, seconds, downloads);
}
BENCHMARK(BM_ParameterDownload)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two applications in turn, so that every change loads another file and
// downloads it.
void BM_ApplicationChange(benchmark::State &state) {
    LinkRig rig;
    const char *const appls[] = {"notepad", "calc"};
    long changes = 0;
    rig.startCounting();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::string appl = appls[changes % 2];
        rig.forgetValuesSent();
        rig.device->changeApplication(appl, appl, "unknown");
        ++changes;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reportAgainstWire(state, rig, seconds, changes);
}
BENCHMARK(BM_ApplicationChange)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
