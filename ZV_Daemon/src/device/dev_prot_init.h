// The wall clock that the display's clock rows show. The daemon uses the
// system clock; tests put their own functions here, so that a change of the
// minute can be shown without waiting for one.
#pragma once

#include <functional>
#include <string>

struct DsplClock {
    // "Mon Dec 14 2026"-style date text (Util::getDateStr by default).
    static std::function<std::string()> sDateStr;
    // "hh:mm:ss.mmm" time text (Util::getTimeStr by default).
    static std::function<std::string()> sTimeStr;
    // Back to the system clock.
    static void reset();
};
