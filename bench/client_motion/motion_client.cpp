// A client program of the benchmark: connects through the client library,
// hands a callback to device 0 and notes, for every x value, when the
// callback first saw it (monotonic clock, ns). Prints "ready", then on the
// line "dump" the notes ("x ns" lines) and "end".
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "zv_api.h"

namespace {

constexpr int MAX_NOTES = 4096;
struct Note {
    int mX;
    long long mNs;
};
Note gNotes[MAX_NOTES];
std::atomic<int> gNoteNum{0};
int gLastX = 0;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Runs on the library's writing thread only.
int onSample(int16_t x, int16_t, int16_t, int16_t, int16_t, int16_t, int32_t, int32_t, int32_t,
             int32_t, int32_t) {
    long long ns = nowNs();
    int n = gNoteNum.load();
    if (x != gLastX && n < MAX_NOTES) {
        gNotes[n] = {x, ns};
        gNoteNum.store(n + 1);
    }
    gLastX = x;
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
            std::printf("%d %lld\n", gNotes[i].mX, gNotes[i].mNs);
        std::printf("end\n");
    }
    zvDisconnect();
    return 0;
}
