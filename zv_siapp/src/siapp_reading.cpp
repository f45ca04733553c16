// The reading thread: from the connection until SiTerminate it waits in the
// client code's fetch for the samples that the daemon pushes for device 0.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "siapp_state.h"
#include "zv_api.h"
#include "zv_dll_state.h"

namespace {

// The device whose samples the library reads.
constexpr int READ_DEV_IDX = 0;
// The fetch waits this long for a sample; one that fails because there is
// no connection is followed by a pause of the same length, so that the loop
// never spins.
constexpr int FETCH_WAIT_MS = 50;

struct Sample {
    int16_t x = 0, y = 0, z = 0, a = 0, b = 0, c = 0;
    int32_t traLmh = 0, rotLmh = 0, event = 0, tvSec = 0, tvUsec = 0;
};

int fetchSample(Sample &s) {
    return zvFetchStdData(READ_DEV_IDX, &s.x, &s.y, &s.z, &s.a, &s.b, &s.c, &s.traLmh, &s.rotLmh,
                          &s.event, &s.tvSec, &s.tvUsec);
}

}  // namespace

void readMessages(const WorkerThread &self) {
    setReading(true);
    Util::raisePriority();
    SIAPP_LOG(CRT, "readMessages") << "Reading thread started." << LOG_END;
    Sample sample;
    while (self.isToRun()) {
        const int status = fetchSample(sample);
        if (status == 0) {
            std::lock_guard<std::mutex> posting(siAppGlobals().mPostingMutex);
            handleMsg(sample.x, sample.y, sample.z, sample.a, sample.b, sample.c, sample.event,
                      sample.tvSec, sample.tvUsec);
        } else if (gComId.load() <= 0) {
            // No connection (none made, or the fetch found it gone): the
            // fetch did not wait, so this pause does. A fetch that only found
            // no sample has waited its time already.
            std::this_thread::sleep_for(std::chrono::milliseconds(FETCH_WAIT_MS));
        }
        // The fetch holds the client code's request lock while it waits; the
        // lock goes to the callers in the order they came, so a host's
        // request (SiRezero, SiGetNumDevices) waiting meanwhile is next.
    }
    SIAPP_LOG(CRT, "readMessages") << "Reading thread of device ended." << LOG_END;
    setReading(false);
}
