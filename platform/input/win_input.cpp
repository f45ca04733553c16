// Injected input on the layer's own desktop: the state file that one user's
// processes share, the journal of every injected record, and the records of
// this process for the test control.
#include "zvplat/win_input.h"

#include "input_state.h"
#include "key_table.h"
#include "zvplat/desk_files.h"
#include "zvplat/input_control.h"
#include "zvplat/win_system.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

namespace zvplat {

namespace {

// One lock name covers the state file and the journal, so an update of both is a single step for
// other holders of the lock.
const char *const kLockName = "input";
const char *const kStateFile = "input_state";
const char *const kJournalFile = "input_journal";
// A long session injects a line per motion frame; past this size the journal
// keeps its newer half.
constexpr size_t kJournalLimit = 4u << 20;

// Guards gRecords among the threads of this process. SendInput() takes it while holding the desk
// lock, so code that holds this mutex must not then ask for the desk lock.
std::mutex gRecordsMutex;
// Grows with every successful SendInput() until clearInjectedInputs() empties it.
std::vector<INPUT> gRecords;

// The file is read anew on each call, which is how changes by other processes become visible. It
// takes no lock itself; a caller that means to write the state back must hold the desk lock.
InputState loadState() {
    return InputState::parse(readDeskFile(kStateFile));
}

void changeState(const std::function<void(InputState &)> &change) {
    // Load, change and write stay under one lock. Otherwise two processes could start from the
    // same state, and the later write would undo the other's change.
    withDeskLock(kLockName, [&] {
        InputState state = loadState();
        change(state);
        writeDeskFile(kStateFile, state.text());
    });
}

// Under the desk lock.
void appendJournal(const std::string &lines) {
    // The new lines count toward the limit. With 4194300 bytes in the file and 100 to add, the sum
    // passes 4194304 and the journal is shortened first.
    if (deskFileSize(kJournalFile) + lines.size() > kJournalLimit) {
        std::string kept = readDeskFile(kJournalFile);
        // The cut falls after the first line end at or past the middle, so the kept part starts
        // with a whole line. Without a line end there, none of the old text is kept.
        size_t cut = kept.find('\n', kept.size() / 2);
        kept = cut == std::string::npos ? std::string() : kept.substr(cut + 1);
        writeDeskFile(kJournalFile, kept + lines);
        return;
    }
    appendDeskFile(kJournalFile, lines);
}

const char *typeName(DWORD type) {
    return type == INPUT_KEYBOARD ? "key" : "mouse";
}

}  // namespace

JournalRecord journalRecordOf(const INPUT &input, DWORD pid) {
    JournalRecord r;
    r.type = input.type;
    r.pid = pid;
    // ki and mi share storage in INPUT, so only the member that type names may be read.
    if (input.type == INPUT_KEYBOARD) {
        r.vk = input.ki.wVk;
        r.scan = input.ki.wScan;
        r.flags = input.ki.dwFlags;
        r.time = input.ki.time;
    } else {
        r.flags = input.mi.dwFlags;
        // The signed form keeps a backward wheel step readable: 0xFFFFFF88 is written as -120.
        r.mouseData = static_cast<INT32>(input.mi.mouseData);
        r.dx = input.mi.dx;
        r.dy = input.mi.dy;
        r.time = input.mi.time;
    }
    return r;
}

std::string journalLine(const JournalRecord &r) {
    // With 16-bit vk and scan and 32-bit numbers elsewhere, the longest line is 120 characters.
    // The format must stay in step with the one in parseJournalLine().
    char line[200];
    std::snprintf(
        line, sizeof(line), "%s vk=%u scan=%u flags=0x%x data=%d dx=%d dy=%d time=%u pid=%u",
        typeName(r.type), static_cast<unsigned>(r.vk), static_cast<unsigned>(r.scan),
        static_cast<unsigned>(r.flags), static_cast<int>(r.mouseData), static_cast<int>(r.dx),
        static_cast<int>(r.dy), static_cast<unsigned>(r.time), static_cast<unsigned>(r.pid));
    return line;
}

bool parseJournalLine(const std::string &line, JournalRecord &record) {
    char type[8] = {};
    unsigned vk = 0, scan = 0, flags = 0, time = 0, pid = 0;
    // sscanf does not count %n in its result, so end staying at -1 is the sign that the format was
    // not followed to its end.
    int data = 0, dx = 0, dy = 0, end = -1;
    const int n = std::sscanf(line.c_str(),
                              "%7s vk=%u scan=%u flags=0x%x data=%d dx=%d dy=%d time=%u pid=%u%n",
                              type, &vk, &scan, &flags, &data, &dx, &dy, &time, &pid, &end);
    // After the pid only carriage returns may follow, so a line ending in "pid=42x" is rejected
    // although all nine fields were read.
    if (n != 9 || end < 0 ||
        line.find_first_not_of("\r", static_cast<size_t>(end)) != std::string::npos)
        return false;
    // Checked before the casts to WORD, which would turn 65536 into 0.
    if (vk > 0xFFFF || scan > 0xFFFF)
        return false;
    JournalRecord r;
    if (std::strcmp(type, "key") == 0)
        r.type = INPUT_KEYBOARD;
    else if (std::strcmp(type, "mouse") == 0)
        r.type = INPUT_MOUSE;
    else
        return false;
    r.vk = static_cast<WORD>(vk);
    r.scan = static_cast<WORD>(scan);
    r.flags = flags;
    r.mouseData = data;
    r.dx = dx;
    r.dy = dy;
    r.time = time;
    r.pid = pid;
    // Assigned only after every check, so the caller's record is unchanged when the result is
    // false.
    record = r;
    return true;
}

std::vector<JournalRecord> readInputJournal() {
    std::vector<JournalRecord> records;
    std::istringstream in(readDeskFile(kJournalFile));
    std::string line;
    while (std::getline(in, line)) {
        JournalRecord r;
        // A damaged line is skipped and the reading goes on; the others keep their order in the
        // file.
        if (parseJournalLine(line, r))
            records.push_back(r);
    }
    return records;
}

void clearInputJournal() {
    // Taking the lock keeps the clearing from falling between the size check and the write in
    // appendJournal().
    withDeskLock(kLockName, [] { writeDeskFile(kJournalFile, ""); });
}

std::vector<INPUT> injectedInputs() {
    std::lock_guard<std::mutex> lock(gRecordsMutex);
    // The caller gets a copy made under the mutex, so it can go through the records while other
    // threads inject more.
    return gRecords;
}

void clearInjectedInputs() {
    std::lock_guard<std::mutex> lock(gRecordsMutex);
    gRecords.clear();
}

void setScreenSize(int width, int height) {
    changeState([&](InputState &s) { s.setScreenSize(width, height); });
}

void setVirtualScreen(int left, int top, int width, int height) {
    // Call this after setScreenSize(), which sets the virtual screen back to the primary one.
    changeState([&](InputState &s) { s.setVirtualScreen({left, top, width, height}); });
}

void setSwapButtons(bool isSwapped) {
    changeState([&](InputState &s) { s.setSwapped(isSwapped); });
}

void resetInputState() {
    // The journal and gRecords are not touched; they have their own clearing functions.
    changeState([](InputState &s) { s.releaseAll(); });
}

}  // namespace zvplat

using zvplat::InputState;

UINT SendInput(UINT count, LPINPUT inputs, int cbSize) {
    // A size other than this INPUT's would make the array steps land in the wrong places, so
    // nothing is read from the array before this check.
    if (inputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // All types are checked before any record takes effect: a bad third record means that the
    // first two are not applied either.
    for (UINT i = 0; i < count; ++i) {
        if (inputs[i].type != INPUT_MOUSE && inputs[i].type != INPUT_KEYBOARD) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // An empty batch returns 0 without setting an error, but a null array or a wrong cbSize has
    // already failed above, even with count 0.
    if (count == 0)
        return 0;
    const DWORD pid = GetCurrentProcessId();
    // The text is built before the lock is taken, so other processes wait only for the file work.
    std::string lines;
    for (UINT i = 0; i < count; ++i)
        lines += zvplat::journalLine(zvplat::journalRecordOf(inputs[i], pid)) + "\n";
    // One lock for state, journal and records: every observer sees the
    // records of concurrent callers in the same order.
    zvplat::withDeskLock(zvplat::kLockName, [&] {
        // The whole batch is applied to one loaded state in array order and written once, so a
        // press and its release in one batch leave the key up but its toggle flipped.
        InputState state = zvplat::loadState();
        for (UINT i = 0; i < count; ++i)
            state.apply(inputs[i]);
        zvplat::writeDeskFile(zvplat::kStateFile, state.text());
        zvplat::appendJournal(lines);
        // The desk lock is not enough here, because injectedInputs() and clearInjectedInputs()
        // take only this mutex.
        std::lock_guard<std::mutex> lock(zvplat::gRecordsMutex);
        zvplat::gRecords.insert(zvplat::gRecords.end(), inputs, inputs + count);
    });
    return count;
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // The time is 0. The function returns nothing, so a caller cannot learn of a failure from it.
    input.ki = {vk, scan, flags, 0, extraInfo};
    SendInput(1, &input, sizeof(input));
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // dx and dy arrive unsigned but carry signed steps: 0xFFFFFFFF becomes -1, one pixel to the
    // left in a relative move.
    input.mi = {static_cast<LONG>(dx), static_cast<LONG>(dy), data, flags, 0, extraInfo};
    SendInput(1, &input, sizeof(input));
}

UINT MapVirtualKeyA(UINT code, UINT mapType) {
    return zvplat::mapKey(code, mapType);
}

SHORT GetAsyncKeyState(int vk) {
    // Only the high bit is ever set; the low bit stays 0, so presses between two calls are not
    // reported.
    return zvplat::loadState().isDown(vk) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int vk) {
    // Both bits come from one load and so describe the same state. A key held down with its toggle
    // on gives 0x8001, which is negative as a SHORT.
    const InputState state = zvplat::loadState();
    return static_cast<SHORT>((state.isDown(vk) ? 0x8000 : 0) | (state.isToggled(vk) ? 1 : 0));
}

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const InputState state = zvplat::loadState();
    point->x = state.x();
    point->y = state.y();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // A point outside the virtual screen moves to its nearest pixel, and the call still returns
    // TRUE. No journal line or record is made for this move.
    zvplat::changeState([&](InputState &s) { s.setCursor(x, y); });
    return TRUE;
}

int GetSystemMetrics(int index) {
    const InputState state = zvplat::loadState();
    const zvplat::ScreenRect &p = state.primary();
    const zvplat::ScreenRect &v = state.virtualScreen();
    // These values follow the shared state, so they can change between two calls when any process
    // sets the screens or the swap flag.
    switch (index) {
        case SM_CXSCREEN: return p.width;
        case SM_CYSCREEN: return p.height;
        case SM_XVIRTUALSCREEN: return v.left;
        case SM_YVIRTUALSCREEN: return v.top;
        case SM_CXVIRTUALSCREEN: return v.width;
        case SM_CYVIRTUALSCREEN: return v.height;
        case SM_SWAPBUTTON: return state.isSwapped() ? 1 : 0;
        default: break;
    }
    // The fixed facts of this desktop: a five-button wheel mouse, one
    // monitor (or the primary one of several), the usual icon sizes.
    struct Metric {
        int index;
        int value;
    };
    static constexpr Metric kFixed[] = {
        {SM_CXICON, 32},   {SM_CYICON, 32},           {SM_CXCURSOR, 32},
        {SM_CYCURSOR, 32}, {SM_MOUSEPRESENT, 1},      {SM_CMOUSEBUTTONS, 5},
        {SM_CXSMICON, 16}, {SM_CYSMICON, 16},         {SM_MOUSEWHEELPRESENT, 1},
        {SM_CMONITORS, 1}, {SM_SAMEDISPLAYFORMAT, 1},
    };
    for (const Metric &m : kFixed) {
        if (m.index == index)
            return m.value;
    }
    // An index in neither list gives 0, which a caller cannot tell from a real value of 0; no
    // error is set.
    return 0;
}
