// Test control of the system family: scripted message-box answers, and what
// boxes and beeps were shown. Never used by product code.
#pragma once
#include "zvplat/win_system.h"
#include <functional>
#include <string>
#include <vector>

namespace zvplat {

struct MsgBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;
    std::string source;  // "control", "desktop", "held", "env", "terminal" or "default"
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
// Takes the first scripted answer, if any (for a box that waits for one).
bool takeMsgBoxAnswer(int &id);

// How a box that waits for a later answer keeps its thread alive: the window
// family installs a wait that serves the thread's window messages meanwhile.
struct MsgBoxHooks {
    // Returns once isDone() holds; wake(threadId) makes the waiting thread look again.
    std::function<void(const std::function<bool()> &isDone)> wait;
    std::function<void(DWORD threadId)> wake;
};
// Installed by the window family; empty hooks make the thread simply block.
void setMsgBoxHooks(const MsgBoxHooks &hooks);

// ---- boxes held open on the desktop ----
// A box of any process of this user that is open and waits for its answer.
struct OpenMsgBox {
    std::string id;  // "<pid>.<number>", names the box to answer
    long pid = 0;
    DWORD threadId = 0;
    std::string text;
    std::string caption;
    UINT type = 0;
};
// From now on a box that finds no scripted or queued answer stays open up to
// ms milliseconds (INFINITE_WAIT: until answered) and takes the first answer
// given meanwhile; after that the order goes on with ZV_MSGBOX_ANSWERS.
// 0 holds no box. Without this call ZV_MSGBOX_HOLD_MS decides ("inf" or a
// number), else no box is held.
inline constexpr DWORD INFINITE_WAIT = 0xFFFFFFFF;
void holdMsgBoxes(DWORD ms);
// Forgets holdMsgBoxes, so that ZV_MSGBOX_HOLD_MS decides again.
void resetMsgBoxHold();
// Queues an answer in the desktop folder: taken by the box named boxId, or,
// when boxId is empty, by the first box of any process that asks (a box held
// open now, or the next one, before ZV_MSGBOX_ANSWERS).
bool queueDesktopBoxAnswer(int id, const std::string &boxId = "");
void clearDesktopBoxAnswers();
// The boxes held open now, of every process of this user.
std::vector<OpenMsgBox> openMsgBoxes();

// GetModuleFileNameW answers path for hModule from now on; an empty path
// forgets it.
void setModuleFileName(HMODULE hModule, const std::string &path);

// A process that has begun to stop (closeTerminalBoxes, stopTiedPrograms)
// as before it (resetSystemRecords does this too).
void resetProcessStop();

// Lets tests pretend that standard input is (or is not) a terminal; -1 asks the system.
void setTerminalOverride(int isTerminal);

}  // namespace zvplat
