// The look at another program's life that every message to one of its
// windows pays (and the sweeps, once per program): the hold on the held
// file that stands for its window list, free and held (by a child process,
// as a living program holds its list), beside the earlier look, the
// process's start time read from /proc.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../../platform/user/desk_store.h"
#include "zvplat/file_replace.h"

namespace {

// A list in a folder of its own under TMPDIR (or /tmp).
std::string listPath() {
    const char *tmp = std::getenv("TMPDIR");
    static const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") +
                                    "/bench_desk_liveness." + std::to_string(::getpid());
    return path;
}

void BM_StartTimeFromProc(benchmark::State &state) {
    const DWORD pid = static_cast<DWORD>(::getppid());
    for (auto _ : state)
        benchmark::DoNotOptimize(zvplat::desk::processStartTime(pid));
}
BENCHMARK(BM_StartTimeFromProc);

void BM_HoldOfAFreeList(benchmark::State &state) {
    int fd = -1;
    zvplat::replaceHeldFile(listPath(), "P\t1\t2\theld\n", fd);
    ::close(fd);
    for (auto _ : state)
        benchmark::DoNotOptimize(zvplat::heldFileWriter(listPath()));
    ::unlink(listPath().c_str());
}
BENCHMARK(BM_HoldOfAFreeList);

void BM_HoldOfAHeldList(benchmark::State &state) {
    int ready[2];
    if (::pipe(ready) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        int fd = -1;
        zvplat::replaceHeldFile(listPath(), "P\t1\t2\theld\n", fd);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(zvplat::heldFileWriter(listPath()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(listPath().c_str());
}
BENCHMARK(BM_HoldOfAHeldList);

}  // namespace

BENCHMARK_MAIN();
