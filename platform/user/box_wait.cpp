#include "box_wait.h"

#include "zvplat/desktop_internal.h"
#include "zvplat/system_control.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zvplat {
namespace {
constexpr int kPollMs = 10;  // how soon a wait sees a choice given by another process
}  // namespace

void waitServing(const std::function<bool()> &isDone) {
    if (threadHasWindows()) {
        runModalLoop(isDone);
        return;
    }
    while (!isDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wakeServing(DWORD threadId) {
    wakeModalLoop(threadId);
}

void installBoxWaitHooks() {
    static std::once_flag once;
    std::call_once(once, []() {
        // Lambdas, not the functions themselves: the type information of a
        // plain function type would be exported from the libraries.
        setMsgBoxHooks({[](const std::function<bool()> &isDone) { waitServing(isDone); },
                        [](DWORD threadId) { wakeServing(threadId); }});
    });
}

bool waitForTake(const std::function<bool()> &tryTake, DWORD ms) {
    std::mutex mutex;
    bool isDone = false;
    bool isTaken = false;
    DWORD threadId = GetCurrentThreadId();
    std::thread poller([&]() {
        auto start = std::chrono::steady_clock::now();
        bool taken = false;
        while (!(taken = tryTake()) &&
               (ms == INFINITE_WAIT ||
                std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)))
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        {
            std::lock_guard<std::mutex> lock(mutex);
            isTaken = taken;
            isDone = true;
        }
        wakeServing(threadId);
    });
    waitServing([&]() {
        std::lock_guard<std::mutex> lock(mutex);
        return isDone;
    });
    poller.join();
    return isTaken;
}

}  // namespace zvplat
