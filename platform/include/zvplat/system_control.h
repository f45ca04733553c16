// Test control of the system family: scripted message-box answers, and what
// boxes and beeps were shown. Never used by product code.
#pragma once
#include "zvplat/win_system.h"
#include <string>
#include <vector>

namespace zvplat {

struct MsgBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;
    std::string source;  // "control", "env", "terminal" or "default"
};

struct BeepRecord {
    DWORD frequency = 0;
    DWORD durationMs = 0;
};

// Answers taken, first in first out, by the next boxes.
void pushMsgBoxAnswer(int id);
void clearMsgBoxAnswers();
std::vector<MsgBoxRecord> shownMsgBoxes();
std::vector<BeepRecord> recordedBeeps();
// Forgets boxes, beeps and scripted answers, and rereads ZV_MSGBOX_ANSWERS
// from its first entry at the next box.
void resetSystemRecords();
// Lets tests pretend that standard input is (or is not) a terminal; -1 asks the system.
void setTerminalOverride(int isTerminal);

}  // namespace zvplat
