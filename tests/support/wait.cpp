/*
 * Times the polling by the steady clock, which changes of the system time don't move; a zero limit
 * still looks once.
 */
#include "wait.h"

#include <thread>

namespace zvtest {

bool waitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

}  // namespace zvtest
