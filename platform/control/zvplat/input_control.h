// Test control of the input family: the screen, the records injected by this
// process, and the desktop's input journal that every process of the user
// appends to (read by tools/zv_desktop). Never used by product code.
#pragma once
#include "zvplat/win_input.h"
#include <string>
#include <vector>

namespace zvplat {

// One injected record as the journal keeps it: one line per record,
//   <type> vk=<n> scan=<n> flags=0x<hex> data=<n> dx=<n> dy=<n> time=<n> pid=<n>
// with type "key" or "mouse". Key records have data, dx and dy 0; mouse
// records have vk and scan 0. data is the record's mouseData read as signed
// (a wheel turned towards the user is -120).
struct JournalRecord {
    DWORD type = INPUT_MOUSE;
    WORD vk = 0;
    WORD scan = 0;
    DWORD flags = 0;
    INT32 mouseData = 0;
    LONG dx = 0;
    LONG dy = 0;
    DWORD time = 0;
    DWORD pid = 0;

    bool operator==(const JournalRecord &) const = default;
};

JournalRecord journalRecordOf(const INPUT &input, DWORD pid);
// The record's line, without the line end.
std::string journalLine(const JournalRecord &record);
// false (record untouched) when line is not a journal line.
bool parseJournalLine(const std::string &line, JournalRecord &record);
// The desktop's journal, oldest first; lines that do not parse are skipped.
std::vector<JournalRecord> readInputJournal();
void clearInputJournal();

// The records that SendInput (and keybd_event, mouse_event) of this process
// injected, oldest first, exactly as given.
std::vector<INPUT> injectedInputs();
void clearInjectedInputs();

// The primary screen (default 1920 x 1080); the virtual screen becomes the
// same rectangle and the cursor is clamped into it.
void setScreenSize(int width, int height);
// A virtual screen larger than the primary one (more monitors); the primary
// screen keeps its place at 0,0 and must lie inside.
void setVirtualScreen(int left, int top, int width, int height);
// What GetSystemMetrics(SM_SWAPBUTTON) reports.
void setSwapButtons(bool isSwapped);
// Releases every key and button, clears the toggles and puts the cursor in the
// middle of the primary screen; the screen sizes stay.
void resetInputState();

}  // namespace zvplat
