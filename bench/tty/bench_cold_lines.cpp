// bench_cold_lines: what a frame pays for each distinct 64-byte line of
// memory it touches, on this machine, when the reader has slept between
// frames as a device's reading thread does.
//
// A writer process wakes the reader through a pipe once a millisecond. After
// each wake the reader touches one set of lines, the sets taking turns frame
// by frame, and times only the touching (from the end of its read to the
// end of the set), so that the wake itself, which is the same for every set,
// stays out of the figure:
//   nothing                  the clock read alone
//   data, N lines, N pages   one line a page, each load needing the one before
//   data, N lines, 4 pages   the same lines packed into four pages
//   data, N lines, N pages, independent loads
//   code, N lines            N small functions, one a line, called in turn
// Each set is touched every fifth frame only, so that what the machine does
// between (other processors, other guests of the host) has had its time to
// evict it, as it has for a daemon's frame. p25, p50 and p75 in nanoseconds,
// and the p50 less the clock's alone, per line.
//
// Usage: bench_cold_lines [--frames N]   (N frames in all, 20000 unless told)
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr int LINES = 64;
constexpr size_t LINE = 64;
constexpr size_t PAGE = 4096;

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

volatile int gSink;

// One function a line, apart from each other by more than the prefetchers
// reach.
template <int I> [[gnu::noinline, gnu::aligned(256)]] void codeLine() {
    gSink = gSink + I;
}

template <int... Is> void callEach(std::integer_sequence<int, Is...>) {
    (codeLine<Is>(), ...);
}

// A chain through `count` lines: each line holds the address of the next.
void *chain(char *base, int count, size_t (*offsetOf)(int)) {
    for (int i = 0; i < count; ++i) {
        char *here = base + offsetOf(i);
        char *next = i + 1 < count ? base + offsetOf(i + 1) : nullptr;
        std::memcpy(here, &next, sizeof next);
    }
    return base + offsetOf(0);
}

size_t linePerPage(int i) {
    return size_t(i) * 7 * PAGE + size_t(i % 60) * LINE;
}
size_t fourPages(int i) {
    return size_t(i % 4) * PAGE + size_t(i / 4) * 3 * LINE;
}

// The count of lines walked goes out, so that the walk is not left out.
void walk(void *p) {
    int count = 0;
    for (; p != nullptr; ++count)
        std::memcpy(&p, p, sizeof p);
    gSink = gSink + count;
}

}  // namespace

int main(int argc, char **argv) {
    int frames = 20000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(50, std::atoi(argv[++i]));

    int wake[2];
    if (pipe(wake) != 0)
        return 1;
    const pid_t writer = fork();
    if (writer == 0) {
        close(wake[0]);
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        for (int i = 0; i < frames + 10; ++i) {
            t.tv_nsec += 1000000;
            if (t.tv_nsec >= 1000000000) {
                ++t.tv_sec;
                t.tv_nsec -= 1000000000;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
            if (write(wake[1], "x", 1) != 1)
                break;
        }
        _exit(0);
    }
    close(wake[1]);

    const size_t room = size_t(LINES) * 7 * PAGE + 8 * PAGE;
    auto *mem = static_cast<char *>(
        mmap(nullptr, 2 * room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mem == MAP_FAILED)
        return 1;
    void *spread = chain(mem, LINES, linePerPage);
    void *packed = chain(mem + room, LINES, fourPages);

    const char *names[] = {"nothing", "data, 64 lines, 64 pages", "data, 64 lines, 4 pages",
                           "data, 64 lines, 64 pages, independent loads", "code, 64 lines"};
    constexpr int SETS = 5;
    std::array<std::vector<int64_t>, SETS> took;
    char byte[64];
    for (int f = 0; f < frames; ++f) {
        pollfd p{wake[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || read(wake[0], byte, sizeof byte) <= 0)
            break;
        const int set = f % SETS;
        const int64_t begin = nowNs();
        switch (set) {
            case 1: walk(spread); break;
            case 2: walk(packed); break;
            case 3: {
                int sum = 0;
                for (int i = 0; i < LINES; ++i)
                    sum += mem[linePerPage(i) + 8];
                gSink = gSink + sum;
                break;
            }
            case 4: callEach(std::make_integer_sequence<int, LINES>{}); break;
            default: break;
        }
        took[size_t(set)].push_back(nowNs() - begin);
    }
    waitpid(writer, nullptr, 0);

    std::printf("after a wake, %d frames, each set every %dth frame\n", frames, SETS);
    int64_t clockAlone = 0;
    for (int s = 0; s < SETS; ++s) {
        std::vector<int64_t> &v = took[size_t(s)];
        if (v.empty())
            continue;
        std::sort(v.begin(), v.end());
        const int64_t p50 = v[v.size() / 2];
        if (s == 0)
            clockAlone = p50;
        std::printf("%-44s p25 %6lld  p50 %6lld  p75 %6lld ns", names[s],
                    static_cast<long long>(v[v.size() / 4]), static_cast<long long>(p50),
                    static_cast<long long>(v[v.size() * 3 / 4]));
        if (s > 0)
            std::printf("  %5.1f ns a line", double(p50 - clockAlone) / LINES);
        std::printf("\n");
    }
    return 0;
}
