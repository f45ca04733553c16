// Running shared code that may report the end of the daemon (ProcessEnd)
// without ending the test's process.
#pragma once

#include <functional>
#include <optional>

#include "process_end.h"

namespace zvtest {

// The exit code that step reported through ProcessEnd, or nothing when it
// returned.
inline std::optional<int> reportedExitCode(const std::function<void()> &step) {
    try {
        step();
    } catch (const ProcessEnd &end) {
        return end.exitCode();
    }
    return std::nullopt;
}

}  // namespace zvtest
