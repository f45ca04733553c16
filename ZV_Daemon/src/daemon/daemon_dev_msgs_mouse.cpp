// The mouse pointer driven by the cap: when the parameter set asks for it,
// the axes of a motion record move the pointer (to an absolute position, or
// by relative steps) and the record goes on to the clients with its axes at
// zero. The pointer position at the start of a cap movement is kept, so that
// the pointer can be put back there, held buttons released and pressed again
// around the jump.
//
// Runs on the reading thread of the device whose frame it is.
#include <cstdint>
#include <mutex>
#include <vector>

#include "daemon.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "windows.h"

namespace {

constexpr int AXES = 6;
constexpr int DIR_HORZ = 1;
constexpr int DIR_VERT = 2;
// Absolute coordinates: 0 to 65535 across the screen, the centre at 0x8000.
constexpr int64_t ABS_CENTRE = 0x8000;
constexpr int64_t ABS_UNITS_PER_STEP = 20;
constexpr int64_t ABS_EXTENT = 65536;
constexpr int64_t ABS_MAX = 65535;
// A relative move is a quarter of the axis value.
constexpr int REL_DIVISOR = 4;

INPUT mouseInput(LONG dx, LONG dy, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    return input;
}

// value * scale / extent; 0 on a screen without extent, so that a screen of
// width or height 0 (or 1 for the restore) divides by nothing.
LONG scaled(int64_t value, int64_t scale, int64_t extent) {
    return extent > 0 ? static_cast<LONG>(value * scale / extent) : 0;
}

int firstIndexOf(const int32_t dirs[AXES], int dir) {
    for (int i = 0; i < AXES; ++i)
        if (dirs[i] == dir)
            return i;
    return -1;
}

struct HeldButton {
    int mVk;
    DWORD mUp;
    DWORD mDown;
};

constexpr HeldButton BUTTONS[] = {
    {VK_LBUTTON, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN},
    {VK_MBUTTON, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_MIDDLEDOWN},
    {VK_RBUTTON, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_RIGHTDOWN},
};

bool isHeld(int vk) {
    return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000u) != 0;
}

UINT sendOne(INPUT input) {
    return SendInput(1, &input, static_cast<int>(sizeof(INPUT)));
}

}  // namespace

[[gnu::hot]] void Daemon::handleDevMsgDtaStdData(MsgDtaStdData *msg, Device *device,
                                                 const AnswerAsker *alsoTo) {
    const ZvAdvancedSettings as = device->copyAdvancedPars();
    if (as.mIsMouseMove) {
        const int32_t dirs[AXES] = {as.mMouseDirX, as.mMouseDirY, as.mMouseDirZ,
                                    as.mMouseDirA, as.mMouseDirB, as.mMouseDirC};
        emulateMouse(msg, dirs, as.mIsMouseAbs, as.mIsMouseToRestore);
        msg->mX = msg->mY = msg->mZ = msg->mA = msg->mB = msg->mC = 0;
    }
    if (as.mIsCapFuncToSend && device->mMacroHandler)
        device->mMacroHandler->execCapMacros(*msg);
    sendMsgToTransceivers(msg, false, nullptr, alsoTo);
}

void Daemon::emulateMouse(MsgDtaStdData *msg, const int32_t dirs[AXES], bool isAbs,
                          bool isToRestore) {
    // Screen y grows downwards, so the axes that point up are negated.
    const int16_t vals[AXES] = {
        msg->mX, static_cast<int16_t>(-msg->mY), msg->mZ,
        msg->mA, static_cast<int16_t>(-msg->mB), static_cast<int16_t>(-msg->mC)};
    if (isAbs)
        moveMouseAbs(vals, dirs);
    else
        moveMouseRel(vals, dirs, isToRestore);
}

void Daemon::moveMouseAbs(const int16_t vals[AXES], const int32_t dirs[AXES]) {
    RECT rect{};
    // A desktop without a window rectangle of its own is the primary screen.
    if (!GetWindowRect(GetDesktopWindow(), &rect) || rect.right <= 0 || rect.bottom <= 0)
        rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    POINT pos{};
    GetCursorPos(&pos);
    const int hi = firstIndexOf(dirs, DIR_HORZ);
    const int vi = firstIndexOf(dirs, DIR_VERT);
    if (hi < 0 && vi < 0)
        return;
    const LONG x = hi >= 0 ? static_cast<LONG>(vals[hi] * ABS_UNITS_PER_STEP + ABS_CENTRE)
                           : scaled(pos.x, ABS_EXTENT, rect.right);
    const LONG y = vi >= 0 ? static_cast<LONG>(vals[vi] * ABS_UNITS_PER_STEP + ABS_CENTRE)
                           : scaled(pos.y, ABS_EXTENT, rect.bottom);
    const UINT sent = sendOne(mouseInput(x, y, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE));
    if (sent != 1) {
        ZV_LOG(ERR, "Daemon", "moveMouseAbs")
            << "Sending 1 mouse event failed! Sent: " << sent << LOG_END;
    }
}

void Daemon::moveMouseRel(const int16_t vals[AXES], const int32_t dirs[AXES], bool isToRestore) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<INPUT> inputs;
    for (int i = 0; i < AXES; ++i) {
        if (dirs[i] == 0)
            continue;
        const LONG step = vals[i] / REL_DIVISOR;
        inputs.push_back(dirs[i] == DIR_HORZ ? mouseInput(step, 0, MOUSEEVENTF_MOVE)
                                             : mouseInput(0, step, MOUSEEVENTF_MOVE));
    }
    if (inputs.empty())
        return;
    const UINT sent =
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), static_cast<int>(sizeof(INPUT)));
    ZV_LOG(INF, "Daemon", "moveMouseRel") << "sentEvtNum: " << sent << LOG_END;
    POINT pos{};
    GetCursorPos(&pos);
    const bool isOnEdge = pos.x <= 0 || pos.x >= width - 1 || pos.y <= 0 || pos.y >= height - 1;
    if (isToRestore && isOnEdge)
        resetMousePos();
}

void Daemon::retrieveMousePos() {
    POINT pos{};
    GetCursorPos(&pos);
    {
        std::lock_guard<std::mutex> guard(mMousePosMutex);
        mLastMouseX = pos.x;
        mLastMouseY = pos.y;
    }
    ZV_LOG(INF, "Daemon", "retrieveMousePos")
        << "mLastMouseX: " << pos.x << ", mLastMouseY: " << pos.y << LOG_END;
}

Daemon::MousePos Daemon::getLastMousePos() const {
    std::lock_guard<std::mutex> guard(mMousePosMutex);
    return MousePos{mLastMouseX, mLastMouseY};
}

void Daemon::resetMousePos() {
    const MousePos last = getLastMousePos();
    const LONG x = scaled(last.mX, ABS_MAX, GetSystemMetrics(SM_CXSCREEN) - 1);
    const LONG y = scaled(last.mY, ABS_MAX, GetSystemMetrics(SM_CYSCREEN) - 1);
    DWORD upFlags = 0;
    DWORD downFlags = 0;
    for (const HeldButton &button : BUTTONS) {
        if (isHeld(button.mVk)) {
            upFlags |= button.mUp;
            downFlags |= button.mDown;
        }
    }
    const DWORD moveFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    UINT sent = 0;
    if (upFlags == 0) {
        sent = sendOne(mouseInput(x, y, moveFlags));
    } else {
        // Three sends: the held buttons go up, the pointer jumps, the buttons
        // go down again, so that the jump drags nothing.
        sendOne(mouseInput(x, y, upFlags));
        sendOne(mouseInput(x, y, moveFlags));
        sent = sendOne(mouseInput(x, y, downFlags));
    }
    ZV_LOG(INF, "Daemon", "resetMousePos")
        << "Reset mouse to (" << last.mX << ", " << last.mY << "). sentEvtNum: " << sent << LOG_END;
}
