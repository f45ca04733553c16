// bench_connect: what a connect of the client library costs against the
// real daemon (a private profile, no device), and when a refusal is learnt.
//
// Cases, each N times (100 unless asked otherwise), the time of each call
// on the monotonic clock:
//   served   zvConnect            the connect alone (then zvDisconnect, untimed)
//   served   zvConnect2           the connect with its registration
//   refused  zvConnect            every client slot held by a wire client
//   refused  zvConnect + request  the connect and the first request after it
//                                 (zvGetDevNum): the time until the refusal
//                                 is learnt by a caller of zvConnect
//   refused  zvConnect2
// Each line gives p50 / p99 / max in ms and how many calls returned an error.
// Between two connects the daemon is given 5 ms, so that the figures are a
// quiet daemon's; a served round waits until the daemon has removed its
// clients again.
//
// Usage: bench_connect [--count N]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "daemon_profile.h"
#include "open_client_library.h"
#include "server_process.h"
#include "temp_dir.h"
#include "trncv_iface.h"
#include "wait.h"
#include "wire_client.h"
#include "zv_api.h"

namespace {

struct Round {
    std::vector<double> ms;
    int errors = 0;
};

double at(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

void print(const char *kind, const char *call, const Round &r) {
    std::printf("%-8s %-22s n=%3zu  p50 %7.3f  p99 %7.3f  max %7.3f ms  errors %d\n", kind, call,
                r.ms.size(), at(r.ms, 0.50), at(r.ms, 0.99), at(r.ms, 1.0), r.errors);
    std::fflush(stdout);
}

// Times call count times; each returns the call's code (non-zero: an error);
// after runs after each call, untimed.
Round measure(int count, const std::function<int()> &call, const std::function<void()> &after) {
    Round r;
    for (int i = 0; i < count; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = call();
        const auto t1 = std::chrono::steady_clock::now();
        r.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        r.errors += rc != 0 ? 1 : 0;
        after();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    int count = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::max(1, std::atoi(argv[i + 1]));
    }
    zvtest::DaemonProfile daemonProfile("zv_bench_connect_daemon");
    zvtest::TempDir out("zv_bench_connect_out");
    zvtest::ProgramProcess daemon(ZV_DAEMON_EXE, {"-i"}, out.path());
    if (!daemonProfile.waitUntilServing(daemon)) {
        std::fprintf(stderr, "bench_connect: the daemon does not serve\n%s\n",
                     daemon.stderrText().c_str());
        return 1;
    }
    zvtest::OpenClientLibrary lib(ZV_DLL_LIB64_OPEN, daemonProfile.port(), "zv_bench_connect");
    void *self = dlopen(ZV_DLL_LIB64_OPEN, RTLD_NOW | RTLD_NOLOAD);
    auto connect2 =
        self != nullptr ? reinterpret_cast<int (*)(bool, const char *)>(dlsym(self, "zvConnect2"))
                        : nullptr;
    if (connect2 == nullptr) {
        std::fprintf(stderr, "bench_connect: no zvConnect2\n");
        return 1;
    }
    int devNum = 0, published = 0, maxIdx = 0;
    const auto disconnect = [&] { lib.disconnect(); };
    // The daemon's clients gone again before the next round.
    const auto settle = [&](int removedBefore, int served) {
        zvtest::waitFor([&] {
            return daemonProfile.countInLog("Transceiver removed.") >= removedBefore + served;
        });
    };

    int removed = daemonProfile.countInLog("Transceiver removed.");
    Round r = measure(count, [&] { return lib.connect(); }, disconnect);
    print("served", "zvConnect", r);
    settle(removed, count - r.errors);
    removed = daemonProfile.countInLog("Transceiver removed.");
    r = measure(count, [&] { return connect2(false, "bench_connect"); }, disconnect);
    print("served", "zvConnect2", r);
    settle(removed, count - r.errors);

    std::vector<std::unique_ptr<zvtest::WireClient>> holders;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        holders.push_back(std::make_unique<zvtest::WireClient>(daemonProfile.port()));
        if (!holders.back()->sync()) {
            std::fprintf(stderr, "bench_connect: holder %d not answered\n", i);
            return 1;
        }
    }
    r = measure(count, [&] { return lib.connect(); }, disconnect);
    print("refused", "zvConnect", r);
    r = measure(
        count, [&] { return lib.connect() != 0 ? 1 : lib.getDevNum(&devNum, &published, &maxIdx); },
        disconnect);
    print("refused", "zvConnect + request", r);
    r = measure(count, [&] { return connect2(false, "bench_connect"); }, disconnect);
    print("refused", "zvConnect2", r);
    return 0;
}
