/*
 * Lets a message box be answered through files in the desktop folder, from this or another
 * process. answerFromDesktop first takes an answer already queued; failing that, and if a hold
 * time is set, it publishes an entry for the box and polls until an answer comes or the time is
 * up. openMsgBoxes lists those entries, and queueDesktopBoxAnswer appends the lines that the
 * polling takes. The hold time is process-wide state under its own mutex.
 */
#include "box_desktop.h"

#include "zvplat/desk_files.h"
#include "zvplat/user_folder.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace zvplat {
namespace {

constexpr int kPollMs = 10;  // how soon a held box sees an answer of another process

std::mutex gHoldMutex;
bool gIsHoldSet = false;
DWORD gHoldMs = 0;
std::atomic<unsigned> gBoxCounter{0};

std::string answersPath(const std::string &dir) {
    return dir + "/box_answers";
}

std::string boxesDir(const std::string &dir) {
    return dir + "/boxes";
}

// A value set by holdMsgBoxes wins over the environment, even when it is 0. Otherwise an unset,
// empty or non-numeric variable gives 0, which means no hold, and "inf" waits without limit.
DWORD holdMs() {
    {
        std::lock_guard<std::mutex> lock(gHoldMutex);
        if (gIsHoldSet)
            return gHoldMs;
    }
    const char *env = std::getenv("ZV_MSGBOX_HOLD_MS");
    if (env == nullptr || *env == '\0')
        return 0;
    if (std::string(env) == "inf")
        return INFINITE_WAIT;
    return static_cast<DWORD>(std::strtoul(env, nullptr, 10));
}

// A queue line is "<answer id>" or "<answer id> <box id>".
bool parseLine(const std::string &line, int &answer, std::string &boxId) {
    // "6 1234.2" gives answer 6 for box "1234.2"; "6" alone gives an empty box id, which fits
    // whichever box takes it first. atoi yields 0 for text that is no number, so 0 counts as no
    // answer.
    size_t blank = line.find(' ');
    answer = std::atoi(line.substr(0, blank).c_str());
    boxId = blank == std::string::npos ? "" : line.substr(blank + 1);
    return answer != 0;
}

bool takeQueued(const std::string &dir, const std::string &myId, int &answer) {
    std::string line;
    // The predicate passes over lines meant for another box. With an empty myId only lines without
    // a box id match.
    bool isTaken = queueTake(answersPath(dir), line, [&](const std::string &l) {
        int a = 0;
        std::string target;
        return parseLine(l, a, target) && (target.empty() || target == myId);
    });
    std::string target;
    return isTaken && parseLine(line, answer, target);
}

// The box's entry in the desktop folder while it is held.
class HeldBoxEntry {
public:
    HeldBoxEntry(const std::string &dir, const MsgBoxRecord &box) {
        // The pid separates processes and the counter separates boxes within one, so two boxes
        // held at once by process 1234 could be "1234.1" and "1234.2".
        mId = std::to_string(::getpid()) + "." + std::to_string(++gBoxCounter);
        std::error_code ec;
        fs::create_directories(boxesDir(dir), ec);
        mPath = boxesDir(dir) + "/" + mId;
        // openMsgBoxes reads these same keys back, so a renamed key must change in both places.
        writeStateRecord(mPath, {{"pid", std::to_string(::getpid())},
                                 {"thread", std::to_string(GetCurrentThreadId())},
                                 {"text", box.text},
                                 {"caption", box.caption},
                                 {"type", std::to_string(box.type)}});
    }
    ~HeldBoxEntry() { removeStateRecord(mPath); }
    // A copy would remove the same entry file a second time, and while the other object still
    // stood for the held box.
    HeldBoxEntry(const HeldBoxEntry &) = delete;
    HeldBoxEntry &operator=(const HeldBoxEntry &) = delete;
    const std::string &id() const { return mId; }

private:
    std::string mId;
    std::string mPath;
};

// Polls for an answer on a helper thread and wakes the box's thread when one
// came or the time is up; the box's thread meanwhile waits through the hook.
class AnswerWatch {
public:
    AnswerWatch(const std::string &dir, const std::string &boxId, DWORD ms)
        : mDir(dir), mBoxId(boxId), mWaitMs(ms) {}

    bool run(const MsgBoxHooks &hooks, int &answer, std::string &source) {
        DWORD threadId = GetCurrentThreadId();
        // The lambda refers to this object, hooks and threadId, so the thread must be joined
        // before run returns. poll sets mIsDone before wake is called, so a woken wait hook finds
        // isDone true.
        std::thread poller([&]() {
            poll();
            if (hooks.wake)
                hooks.wake(threadId);
        });
        auto isDone = [this]() {
            std::lock_guard<std::mutex> lock(mMutex);
            return mIsDone;
        };
        if (hooks.wait) {
            hooks.wait(isDone);
        } else {
            std::unique_lock<std::mutex> lock(mMutex);
            // The predicate covers a poller that finished before this wait began, whose notify
            // would otherwise be missed.
            mDoneCv.wait(lock, [this]() { return mIsDone; });
        }
        poller.join();
        // No lock is needed here, since the join puts the poller's writes before these reads.
        answer = mAnswer;
        source = mSource;
        return mAnswer != 0;
    }

private:
    void poll() {
        auto start = std::chrono::steady_clock::now();
        while (true) {
            int a = 0;
            std::string from;
            // An answer from takeMsgBoxAnswer goes first; the desktop queue is left untouched in
            // that round, so one box does not use up two answers.
            if (takeMsgBoxAnswer(a))
                from = "control";
            else if (takeQueued(mDir, mBoxId, a))
                from = "desktop";
            // Time is checked after the look for an answer, so one found in the last round still
            // counts. With a hold of 25 ms the rounds fall at about 0, 10, 20 and 30 ms, and the
            // last one ends the wait.
            bool isTimeUp = mWaitMs != INFINITE_WAIT && std::chrono::steady_clock::now() - start >=
                                                            std::chrono::milliseconds(mWaitMs);
            if (!from.empty() || isTimeUp) {
                std::lock_guard<std::mutex> lock(mMutex);
                // Zero tells run that the time ran out, and it then returns false.
                mAnswer = from.empty() ? 0 : a;
                mSource = from;
                mIsDone = true;
                mDoneCv.notify_all();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }

    std::string mDir;
    std::string mBoxId;
    DWORD mWaitMs;
    std::mutex mMutex;
    std::condition_variable mDoneCv;
    bool mIsDone = false;
    int mAnswer = 0;
    std::string mSource;
};

}  // namespace

bool answerFromDesktop(const MsgBoxRecord &box, const MsgBoxHooks &hooks, int &answer,
                       std::string &source) {
    std::string dir = desktopDir();
    if (dir.empty())
        return false;
    // The box has no id yet, so only an answer addressed to no particular box can be taken here.
    if (takeQueued(dir, "", answer)) {
        source = "desktop";
        return true;
    }
    DWORD ms = holdMs();
    if (ms == 0)
        return false;
    // The entry must outlive the watch, as the box stays listed just while this object exists; its
    // destructor removes the file on return.
    HeldBoxEntry entry(dir, box);
    AnswerWatch watch(dir, entry.id(), ms);
    return watch.run(hooks, answer, source);
}

void holdMsgBoxes(DWORD ms) {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    gIsHoldSet = true;
    gHoldMs = ms;
}

// Gives the decision back to the environment variable, unlike holdMsgBoxes(0), which turns holding
// off whatever the variable says.
void resetMsgBoxHold() {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    gIsHoldSet = false;
    gHoldMs = 0;
}

bool queueDesktopBoxAnswer(int id, const std::string &boxId) {
    std::string dir = desktopDir();
    // An id of 0 is refused because parseLine would reject such a line and no box would ever take
    // it.
    if (dir.empty() || id == 0)
        return false;
    return queueAppend(answersPath(dir), std::to_string(id) + (boxId.empty() ? "" : " " + boxId));
}

void clearDesktopBoxAnswers() {
    std::string dir = desktopDir();
    if (!dir.empty())
        queueClear(answersPath(dir));
}

std::vector<OpenMsgBox> openMsgBoxes() {
    std::vector<OpenMsgBox> boxes;
    std::string dir = desktopDir();
    if (dir.empty())
        return boxes;
    for (auto &[name, record] : readLiveStateRecords(boxesDir(dir))) {
        OpenMsgBox box;
        // The record's name serves as the box id, the same text that queueDesktopBoxAnswer expects
        // to address this box.
        box.id = name;
        box.pid = std::atol(record["pid"].c_str());
        box.threadId = static_cast<DWORD>(std::strtoul(record["thread"].c_str(), nullptr, 10));
        box.text = record["text"];
        box.caption = record["caption"];
        box.type = static_cast<UINT>(std::strtoul(record["type"].c_str(), nullptr, 10));
        boxes.push_back(box);
    }
    return boxes;
}

}  // namespace zvplat
