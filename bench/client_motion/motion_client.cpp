// A client program of the benchmark: connects through the client library
// and notes, for every new set of axis values of device 0, when it first saw
// it (monotonic clock, ns) with a key made of the six axes. With "callback"
// (the default) a callback gets the samples; with "poll" a thread calls the
// polling call in a loop. Prints "ready", then on the line "dump" the notes
// ("key ns" lines) and "end".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "zv_api.h"

namespace {

constexpr int MAX_NOTES = 200000;
struct Note {
    int mKey;
    long long mNs;
};
Note gNotes[MAX_NOTES];
std::atomic<int> gNoteNum{0};
int gLastKey = 0;
std::atomic<bool> gIsPolling{true};

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// One thread only notes: the library's writing thread or the polling loop.
void note(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c) {
    long long ns = nowNs();
    int key = x + 3 * y + 5 * z + 7 * a + 11 * b + 13 * c;
    int n = gNoteNum.load();
    if (key != gLastKey && n < MAX_NOTES) {
        gNotes[n] = {key, ns};
        gNoteNum.store(n + 1);
    }
    gLastKey = key;
}

int onSample(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c, int32_t, int32_t,
             int32_t, int32_t, int32_t) {
    note(x, y, z, a, b, c);
    return 0;
}

void pollLoop() {
    while (gIsPolling.load()) {
        int16_t v[6];
        int traLmh, rotLmh, event, tvSec, tvUsec;
        if (zvFetchStdData(0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &traLmh, &rotLmh, &event,
                           &tvSec, &tvUsec) == 0)
            note(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool isPoll = argc > 1 && std::strcmp(argv[1], "poll") == 0;
    if (zvConnect() != ZV_OK || (!isPoll && zvTransferCallbackFunction(0, onSample) != ZV_OK)) {
        std::printf("failed\n");
        return 1;
    }
    std::thread poller;
    if (isPoll)
        poller = std::thread(pollLoop);
    std::printf("ready\n");
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "dump")
            continue;
        int n = gNoteNum.load();
        for (int i = 0; i < n; ++i)
            std::printf("%d %lld\n", gNotes[i].mKey, gNotes[i].mNs);
        std::printf("end\n");
    }
    gIsPolling = false;
    if (poller.joinable())
        poller.join();
    zvDisconnect();
    return 0;
}
