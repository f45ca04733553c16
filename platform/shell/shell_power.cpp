// Power and session events, sent as the system would to every top-level
// window of the desktop, whatever process owns it.
#include "zvplat/desktop_internal.h"
#include "zvplat/shell_control.h"

namespace zvplat {
namespace {

struct PowerName {
    const char *name;
    WPARAM code;
};
const PowerName kPowerNames[] = {
    {"query-suspend", PBT_APMQUERYSUSPEND},  {"suspend", PBT_APMSUSPEND},
    {"resume-critical", PBT_APMRESUMECRITICAL}, {"resume", PBT_APMRESUMESUSPEND},
    {"resume-standby", PBT_APMRESUMESTANDBY}, {"status", PBT_APMPOWERSTATUSCHANGE},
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
    int reached = 0;
    for (HWND window : desktopTopLevelWindows()) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(window, WM_POWERBROADCAST, pbtCode, 0, SMTO_NORMAL, 5000, &result))
            ++reached;
    }
    return reached;
}

int sendEndSession(bool isQueryFirst, LPARAM lParam) {
    auto windows = desktopTopLevelWindows();
    bool isEnding = true;
    if (isQueryFirst) {
        for (HWND window : windows) {
            DWORD_PTR agreed = 0;
            if (SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, lParam, SMTO_NORMAL, 5000,
                                    &agreed) &&
                agreed == 0)
                isEnding = false;
        }
    }
    int reached = 0;
    for (HWND window : windows) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(window, WM_ENDSESSION, isEnding ? TRUE : FALSE, lParam, SMTO_NORMAL,
                                5000, &result))
            ++reached;
    }
    return reached;
}

}  // namespace zvplat
