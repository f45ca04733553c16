// Power and session events, sent as the system would to every top-level
// window of the desktop, whatever process owns it.
#include "zvplat/desktop_control.h"
#include "zvplat/desktop_internal.h"
#include "zvplat/shell_control.h"

namespace zvplat {
namespace {

struct PowerName {
    const char *name;
    WPARAM code;
};
const PowerName kPowerNames[] = {
    {"query-suspend", PBT_APMQUERYSUSPEND},     {"suspend", PBT_APMSUSPEND},
    {"resume-critical", PBT_APMRESUMECRITICAL}, {"resume", PBT_APMRESUMESUSPEND},
    {"resume-standby", PBT_APMRESUMESTANDBY},   {"status", PBT_APMPOWERSTATUSCHANGE},
    {"resume-auto", PBT_APMRESUMEAUTOMATIC},
};

}  // namespace

bool powerEventOf(const std::string &name, WPARAM &code) {
    for (const auto &p : kPowerNames) {
        if (name == p.name) {
            code = p.code;
            return true;
        }
    }
    return false;
}

int sendPowerEvent(WPARAM pbtCode) {
    return sendToTopLevelWindows(WM_POWERBROADCAST, pbtCode, 0);
}

int sendEndSession(bool isQueryFirst, LPARAM lParam) {
    bool isEnding = true;
    if (isQueryFirst) {
        // Every window is asked, also after a refusal, as the system does.
        for (HWND window : desktopTopLevelWindows()) {
            if (IsWindow(window) && SendMessageA(window, WM_QUERYENDSESSION, 0, lParam) == 0)
                isEnding = false;
        }
    }
    return sendToTopLevelWindows(WM_ENDSESSION, isEnding ? TRUE : FALSE, lParam);
}

}  // namespace zvplat
