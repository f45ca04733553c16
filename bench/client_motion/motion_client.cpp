// A client program of the benchmark: connects through the client library,
// hands a callback to device 0 and notes, for every new set of axis values,
// when the callback first saw it (monotonic clock, ns) with a key made of
// the six axes. Prints "ready", then on the line "dump" the notes ("key ns"
// lines) and "end".
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "zv_api.h"

namespace {

constexpr int MAX_NOTES = 4096;
struct Note {
    int mKey;
    long long mNs;
};
Note gNotes[MAX_NOTES];
std::atomic<int> gNoteNum{0};
int gLastKey = 0;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Runs on the library's writing thread only.
int onSample(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c, int32_t, int32_t,
             int32_t, int32_t, int32_t) {
    long long ns = nowNs();
    int key = x + 3 * y + 5 * z + 7 * a + 11 * b + 13 * c;
    int n = gNoteNum.load();
    if (key != gLastKey && n < MAX_NOTES) {
        gNotes[n] = {key, ns};
        gNoteNum.store(n + 1);
    }
    gLastKey = key;
    return 0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (zvConnect() != ZV_OK || zvTransferCallbackFunction(0, onSample) != ZV_OK) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "dump")
            continue;
        int n = gNoteNum.load();
        for (int i = 0; i < n; ++i)
            std::printf("%d %lld\n", gNotes[i].mKey, gNotes[i].mNs);
        std::printf("end\n");
    }
    zvDisconnect();
    return 0;
}
