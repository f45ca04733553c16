// zv_monitor: a program on the client library that prints, one line each,
// what the daemon pushes about its devices:
//
//   dev <idx> axes <x> <y> <z> <a> <b> <c>    a motion record
//   dev <idx> keys 0x<mask>                   the keys held now
//   dev <idx> event 0x<code>                  any other event
//
//   zv_monitor [--seconds S]
//
// It connects to the daemon that the library's settings (zv_api_dll.ini)
// name, without naming itself: with the shipped sendMode 1 the daemon sends
// motion to the program in front and to every client that has not named
// itself, so the monitor sees the motion whatever is in front. It hands one
// callback to every device the daemon publishes, also to devices that come
// later. Without --seconds it
// runs until SIGINT or SIGTERM. Exit code 0, or 1 when the daemon could not
// be reached: none listens, it refuses the connection, or it does not answer.
#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "arg_parse.h"
#include "zv_api.h"

namespace {

volatile std::sig_atomic_t gIsToStop = 0;

void onSignal(int) {
    gIsToStop = 1;
}

// Event codes from this value on are codes; below it they are key masks.
constexpr int FIRST_EVENT_CODE = 0x20000;
constexpr int NO_EVENT = -1;
// The devices that get a callback: the callback carries no device index, so
// each index has a function of its own.
constexpr int MAX_DEVICES = 16;
constexpr int DEVICE_LOOK_MS = 1000;

void printSample(int devIdx, int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                 int32_t event) {
    if (event == NO_EVENT)
        std::printf("dev %d axes %d %d %d %d %d %d\n", devIdx, x, y, z, a, b, c);
    else if (event < FIRST_EVENT_CODE)
        std::printf("dev %d keys 0x%x\n", devIdx, static_cast<unsigned>(event));
    else
        std::printf("dev %d event 0x%x\n", devIdx, static_cast<unsigned>(event));
}

template <int DevIdx>
int onSample(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c, int32_t, int32_t,
             int32_t event, int32_t, int32_t) {
    printSample(DevIdx, x, y, z, a, b, c, event);
    return 0;
}

template <int... I>
constexpr std::array<ZvCbFunction, sizeof...(I)> callbacksOf(std::integer_sequence<int, I...>) {
    return {onSample<I>...};
}

constexpr std::array<ZvCbFunction, MAX_DEVICES> CALLBACKS =
    callbacksOf(std::make_integer_sequence<int, MAX_DEVICES>{});

// Hands a callback to every published device that has none yet.
void attachNewDevices(std::array<bool, MAX_DEVICES> &isAttached) {
    int devNum = 0, publishedDevNum = 0, maxDevIdx = -1;
    if (zvGetDevNum(&devNum, &publishedDevNum, &maxDevIdx) != ZV_OK)
        return;
    for (int i = 0; i <= maxDevIdx && i < MAX_DEVICES; ++i) {
        ZvDevInfo info{};
        if (isAttached[i] || zvGetDevInfo(i, &info) != ZV_OK)
            continue;
        int rc = zvTransferCallbackFunction(info.mId, CALLBACKS[i]);
        if (rc == ZV_OK)
            isAttached[i] = true;
        else
            std::cerr << "zv_monitor: no callback for device " << i << ": " << zvStatusToStr(rc)
                      << "\n";
    }
}

const char *const USAGE =
    "usage: zv_monitor [--seconds S]\n"
    "Prints what the daemon sends about its devices, one line each, for S seconds\n"
    "(1 or more), else until Ctrl-C. Exit code 0, 1 when no daemon was reached,\n"
    "2 for wrong arguments.\n";

}  // namespace

int main(int argc, char **argv) {
    int seconds = 0;
    ArgParse::ArgReader args("zv_monitor", argc, argv);
    while (args.next()) {
        if (args.isHelp()) {
            std::cout << USAGE;
            return 0;
        }
        if (!(args.is("--seconds") ? args.whole(seconds, 1, INT_MAX) : args.unknown()))
            return args.report(std::cerr);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Reached is answered: a daemon that closes the connection (every client
    // slot taken) or never answers is none to monitor.
    int devNum = 0, publishedDevNum = 0, maxDevIdx = -1;
    if (zvConnect() != ZV_OK ||
        zvGetDevNum(&devNum, &publishedDevNum, &maxDevIdx) == ZV_COMMUNICATION_ERROR) {
        zvDisconnect();
        std::cerr << "zv_monitor: no daemon to connect to\n";
        return 1;
    }
    std::printf("connected\n");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::array<bool, MAX_DEVICES> isAttached{};
    while (gIsToStop == 0 && (seconds <= 0 || std::chrono::steady_clock::now() < end)) {
        attachNewDevices(isAttached);
        for (int ms = 0; ms < DEVICE_LOOK_MS && gIsToStop == 0; ms += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    zvDisconnect();
    return 0;
}
