// The client library called from eight host threads at once while one call
// is held up: a request the server does not answer within the wait, or an
// update command whose answer may take minutes. Each call's time is read on
// the transport's clock, which stands still until the test moves it: a call
// holds its budget as its caller sees it (the wait for its turn included),
// a call that gets no turn sends nothing, and an update holds the connection
// for its wait, so that its answer is its own and no other call's.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "open_client_library.h"
#include "scripted_listener.h"
#include "stood_for_clock.h"
#include "wait.h"
#include "zv_api.h"

namespace {

using zvtest::devNum;
using zvtest::OpenClientLibrary;
using zvtest::ScriptedListener;
using zvtest::ScriptedReply;

constexpr int GET_SENS = 9;
constexpr int SET_LED = 104;
constexpr int GET_LED = 105;
constexpr int DTA_LED = 106;
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_SENS = 10;
constexpr int DTA_OK = 124;
constexpr int DTA_ERROR = 125;
constexpr int EXEC_CMD = 177;

constexpr int THREADS = 8;
constexpr int64_t BUDGET_MS = 2000;
constexpr int64_t UPDATE_BUDGET_MS = 10 * 60 * 1000;
// When a held update's answer is let go.
constexpr int64_t UPDATE_ANSWER_MS = 3 * 60 * 1000;
// Where the clock stands while the calls run.
constexpr int64_t START_MS = 1000000;

struct CallResult {
    int mRc;
    int64_t mMs;  // on the transport's clock
};

CallResult timed(const std::function<int()> &call) {
    const int64_t start = zvtest::heldClock();
    const int rc = call();
    return CallResult{rc, zvtest::heldClock() - start};
}

// The daemon's DTA_LED about LED idx, holding value.
ScriptedReply ledReply(int idx, int value) {
    ScriptedReply reply{DTA_LED, 0};
    reply.mBody = zvtest::le32(idx) + zvtest::le32(value);
    return reply;
}

int heardOf(const ScriptedListener &listener, int type) {
    int n = 0;
    for (const auto &m : listener.heard())
        n += m.mType == type ? 1 : 0;
    return n;
}

struct ThreadsCase {
    const char *mName;
    std::function<void(ScriptedListener &)> mScript;
    // The call that is held up, and the request type it sends.
    std::function<int(OpenClientLibrary &)> mHeldCall;
    int mHeldType;
    // Whether the other calls wait for their turn behind it (the clock then
    // moves on while they wait), else they end while it is held up.
    bool mAreOthersWaiting;
    // Whether each other thread calls again until the held call has ended.
    bool mAreOthersRepeating;
    // How far the clock moves on once the others wait or have ended.
    int64_t mClockMoveMs;
    int mHeldRc;
    // The held call's time on the transport's clock: what the clock moved
    // while it ran (the clock is moved there once the others have ended).
    int64_t mHeldMs;
    int mOthersRc;
    // GET_DEV_NUM requests the server hears: exactly this many, or, when
    // negative, at least one per other thread.
    int mOthersHeard;
};

std::vector<ThreadsCase> threadsCases() {
    const auto always = [](ScriptedListener &l) { l.scriptAlways(GET_DEV_NUM, {devNum(1, 1, 0)}); };
    return {
        {"GET_SENS not answered within its wait",
         always,
         [](OpenClientLibrary &lib) {
             int tra = 0, rot = 0;
             return lib.getSens(0, &tra, &rot);
         },
         GET_SENS, true, false, BUDGET_MS,
         ZV_COMMUNICATION_ERROR, BUDGET_MS,
         // Behind it, no other call gets a turn within its budget: each ends
         // with the time-out code when its budget does, and sends nothing.
         ZV_COMMUNICATION_ERROR, 0},
        {"an update command answered minutes later",
         [always](ScriptedListener &l) {
             always(l);
             ScriptedReply failed{DTA_OK, 5};
             failed.mIsHeld = true;
             l.script(EXEC_CMD, {{failed}});
         },
         [](OpenClientLibrary &lib) { return lib.execCmd(0, "00WSQ.hex"); },
         EXEC_CMD, true, false, BUDGET_MS,
         ZV_EXEC_ERROR, UPDATE_ANSWER_MS,
         // The update holds the connection: the others give up when their
         // budget ends, having sent nothing; the update gets its own answer.
         ZV_COMMUNICATION_ERROR, 0},
    };
}

// The library is loaded once per process and keeps the first load's
// settings: one stand-in serves every test of the program.
struct SharedLibrary {
    ScriptedListener mListener;
    OpenClientLibrary mLib{ZV_DLL_LIB64_OPEN, mListener.port(), "zv_dll_threads"};
};

SharedLibrary &sharedLibrary() {
    static SharedLibrary shared;
    return shared;
}

// Threads that are joined however the test ends; before the join the clock
// moves far on and the connection ends, so that nothing waits any more.
class CallThreads {
public:
    explicit CallThreads(OpenClientLibrary &lib) : mLib(lib) {}
    ~CallThreads() {
        if (!mThreads.empty()) {
            zvtest::holdClockAt(START_MS + 2 * UPDATE_BUDGET_MS);
            mLib.disconnect();
        }
        join();
    }
    CallThreads(const CallThreads &) = delete;
    CallThreads &operator=(const CallThreads &) = delete;

    void start(std::function<void()> body) { mThreads.emplace_back(std::move(body)); }
    void join() {
        for (std::thread &t : mThreads)
            t.join();
        mThreads.clear();
    }

private:
    OpenClientLibrary &mLib;
    std::vector<std::thread> mThreads;
};

TEST(ZvDllThreads, EachCallHoldsItsBudgetWhileAnotherThreadsCallIsHeldUp) {
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::heldClock);
    for (const ThreadsCase &c : threadsCases()) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        c.mScript(listener);
        zvtest::holdClockAt(START_MS);
        ASSERT_EQ(lib.connect(), ZV_OK);

        CallResult held{-1, -1};
        std::atomic<bool> isHeldDone{false};
        std::mutex resultsMutex;
        std::vector<CallResult> others;
        std::atomic<int> othersDone{0};
        {
            CallThreads threads(lib);
            threads.start([&] {
                held = timed([&] { return c.mHeldCall(lib); });
                isHeldDone = true;
            });
            ASSERT_TRUE(zvtest::waitFor([&] { return heardOf(listener, c.mHeldType) == 1; }));
            for (int i = 1; i < THREADS; ++i) {
                threads.start([&] {
                    do {
                        const CallResult r = timed([&] {
                            int n = 0, published = 0, maxIdx = 0;
                            return lib.getDevNum(&n, &published, &maxIdx);
                        });
                        std::lock_guard<std::mutex> lock(resultsMutex);
                        others.push_back(r);
                    } while (c.mAreOthersRepeating && !isHeldDone.load());
                    ++othersDone;
                });
            }
            if (c.mAreOthersWaiting) {
                ASSERT_TRUE(
                    zvtest::waitFor([&] { return lib.requestLockWaiting() == THREADS - 1; }));
            } else {
                ASSERT_TRUE(zvtest::waitFor([&] { return othersDone.load() == THREADS - 1; }))
                    << "the other calls wait behind the held one";
            }
            zvtest::holdClockAt(START_MS + c.mClockMoveMs);
            ASSERT_TRUE(zvtest::waitFor([&] { return othersDone.load() == THREADS - 1; }));
            zvtest::holdClockAt(START_MS + std::max(c.mClockMoveMs, c.mHeldMs));
            listener.releaseHeld();
            ASSERT_TRUE(zvtest::waitFor([&] { return isHeldDone.load(); }));
            threads.join();
        }

        EXPECT_EQ(held.mRc, c.mHeldRc);
        EXPECT_EQ(held.mMs, c.mHeldMs);
        ASSERT_GE(others.size(), static_cast<size_t>(THREADS - 1));
        // The clock stands still unless the test moves it: a call that waited
        // for its turn ended exactly when the clock reached the end of its
        // budget, one that did not ended before the clock moved at all.
        const int64_t othersMs = c.mAreOthersWaiting ? c.mClockMoveMs : 0;
        for (const CallResult &r : others) {
            EXPECT_EQ(r.mRc, c.mOthersRc);
            EXPECT_EQ(r.mMs, othersMs);
        }
        if (c.mOthersHeard >= 0) {
            EXPECT_EQ(heardOf(listener, GET_DEV_NUM), c.mOthersHeard);
        } else {
            EXPECT_GE(heardOf(listener, GET_DEV_NUM), THREADS - 1);
        }
        lib.disconnect();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
    }
}

// An update that fails (its answer, held back by the server, carries an
// error) and an ordinary command on the same device from another thread, the
// ordinary call made at several points of the update: before it, during its
// wait until the ordinary call's budget ends, and during its wait with the
// update's answer coming within the ordinary call's budget. Each call gets
// its own answer: the update never returns the ordinary call's success, and
// the ordinary call never the update's error.
struct UpdateCase {
    const char *mName;
    // The ordinary call comes first and its answer is the one held back;
    // else the update comes first.
    bool mIsOrdinaryFirst;
    // The clock when the second call starts and when the held answer goes
    // out, after the first call's start.
    int64_t mSecondAtMs;
    int64_t mAnswerAtMs;
    int mUpdateRc;
    int mOrdinaryRc;
    // EXEC_CMD requests the server hears.
    int mHeard;
};

TEST(ZvDllThreads, AnUpdatesAnswerIsItsOwnAndAnOrdinaryCallsIsItsOwn) {
    constexpr int UPDATE_ERROR = 5;  // a boot loader that does not answer
    const UpdateCase cases[] = {
        {"ordinary call 0.5 s into the update, update answered after its budget", false, 500,
         500 + BUDGET_MS + 2000, ZV_EXEC_ERROR, ZV_COMMUNICATION_ERROR, 1},
        {"ordinary call 3.8 s into the update, update answered after its budget", false, 3800,
         3800 + BUDGET_MS + 1200, ZV_EXEC_ERROR, ZV_COMMUNICATION_ERROR, 1},
        {"ordinary call 3.8 s into the update, update answered within its budget", false, 3800,
         5000, ZV_EXEC_ERROR, ZV_OK, 2},
        {"ordinary call just before the update", true, 0, 1500, ZV_EXEC_ERROR, ZV_OK, 2},
    };
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::heldClock);
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        ScriptedReply failed{DTA_OK, UPDATE_ERROR};
        // As the daemon answers "30000": a DTA_ERROR before the DTA_OK.
        std::vector<ScriptedReply> done{ScriptedReply{DTA_ERROR, 0, 8}, ScriptedReply{DTA_OK, 0}};
        if (c.mIsOrdinaryFirst)
            done.front().mIsHeld = true;
        else
            failed.mIsHeld = true;
        listener.script(EXEC_CMD, c.mIsOrdinaryFirst
                                      ? std::vector<std::vector<ScriptedReply>>{done, {failed}}
                                      : std::vector<std::vector<ScriptedReply>>{{failed}, done});
        zvtest::holdClockAt(START_MS);
        ASSERT_EQ(lib.connect(), ZV_OK);

        std::atomic<int> updateRc{-1};
        std::atomic<int> ordinaryRc{-1};
        const std::function<void()> update = [&] { updateRc = lib.execCmd(0, "10WSQ.hex"); };
        const std::function<void()> ordinary = [&] { ordinaryRc = lib.execCmd(0, "30000"); };
        {
            CallThreads threads(lib);
            threads.start(c.mIsOrdinaryFirst ? ordinary : update);
            ASSERT_TRUE(zvtest::waitFor([&] { return heardOf(listener, EXEC_CMD) == 1; }));
            zvtest::holdClockAt(START_MS + c.mSecondAtMs);
            threads.start(c.mIsOrdinaryFirst ? update : ordinary);
            ASSERT_TRUE(zvtest::waitFor([&] { return lib.requestLockWaiting() == 1; }));
            if (c.mAnswerAtMs >= c.mSecondAtMs + BUDGET_MS) {
                zvtest::holdClockAt(START_MS + c.mSecondAtMs + BUDGET_MS);
                ASSERT_TRUE(zvtest::waitFor([&] { return ordinaryRc.load() != -1; }));
            }
            zvtest::holdClockAt(START_MS + c.mAnswerAtMs);
            listener.releaseHeld();
            ASSERT_TRUE(zvtest::waitFor(
                [&] { return updateRc.load() != -1 && ordinaryRc.load() != -1; }));
            threads.join();
        }
        EXPECT_EQ(updateRc.load(), c.mUpdateRc);
        EXPECT_EQ(ordinaryRc.load(), c.mOrdinaryRc);
        EXPECT_EQ(heardOf(listener, EXEC_CMD), c.mHeard);
        lib.disconnect();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
    }
}

// A call that gave up (its answer held back by the server until its budget
// has run out), then a call of the same or of another type whose answer
// differs: the late answer, which comes while the second call is under way,
// is taken by no call and kept nowhere; each call gets its own answer, an
// update after it its own error.
struct LateAnswerCase {
    const char *mName;
    std::function<void(ScriptedListener &)> mScript;
    std::function<int(OpenClientLibrary &)> mFirstCall;
    int mFirstType;
    // The second call: its result, and the values it read ("" for none).
    std::function<std::pair<int, std::string>(OpenClientLibrary &)> mSecondCall;
    int mSecondRc;
    std::string mSecondValues;
};

std::vector<LateAnswerCase> lateAnswerCases() {
    const auto sens = [](int tra, int rot, bool isHeld) {
        ScriptedReply reply{DTA_SENS, 0};
        reply.mBody = zvtest::le32(tra) + zvtest::le32(rot);
        reply.mIsHeld = isHeld;
        return std::vector<ScriptedReply>{reply};
    };
    // As the daemon answers an exec command that reports its own result.
    const auto execAnswer = [](int error, bool isHeld) {
        ScriptedReply first{DTA_ERROR, error, 8};
        first.mIsHeld = isHeld;
        return std::vector<ScriptedReply>{first, ScriptedReply{DTA_OK, 0}};
    };
    const auto getSens = [](OpenClientLibrary &lib) {
        int tra = 0, rot = 0;
        return lib.getSens(0, &tra, &rot);
    };
    const auto getSensValues = [](OpenClientLibrary &lib) {
        int tra = 0, rot = 0;
        const int rc = lib.getSens(0, &tra, &rot);
        return std::make_pair(rc, std::to_string(tra) + " " + std::to_string(rot));
    };
    const auto blink = [](OpenClientLibrary &lib) { return lib.execCmd(0, "30000"); };
    return {
        {"GET_SENS, then GET_SENS",
         [=](ScriptedListener &l) {
             l.script(GET_SENS, {sens(3, 4, true), sens(7, 8, false)});
         },
         getSens, GET_SENS, getSensValues, ZV_OK, "7 8"},
        {"GET_SENS, then GET_DEV_NUM",
         [=](ScriptedListener &l) {
             l.script(GET_SENS, {sens(3, 4, true)});
             l.scriptAlways(GET_DEV_NUM, {devNum(2, 2, 1)});
         },
         getSens, GET_SENS,
         [](OpenClientLibrary &lib) {
             int n = 0, published = 0, maxIdx = 0;
             const int rc = lib.getDevNum(&n, &published, &maxIdx);
             return std::make_pair(rc, std::to_string(n) + " " + std::to_string(maxIdx));
         },
         ZV_OK, "2 1"},
        {"a command, then a command",
         [=](ScriptedListener &l) {
             l.script(EXEC_CMD, {execAnswer(0, true), execAnswer(2, false)});
         },
         blink, EXEC_CMD,
         [](OpenClientLibrary &lib) {
             return std::make_pair(lib.execCmd(0, "30000"), std::string());
         },
         ZV_FILE_IO_ERROR, ""},
        {"a command, then an update that fails",
         [=](ScriptedListener &l) {
             l.script(EXEC_CMD, {execAnswer(0, true), {ScriptedReply{DTA_OK, 12}}});
         },
         blink, EXEC_CMD,
         [](OpenClientLibrary &lib) {
             return std::make_pair(lib.execCmd(0, "10WSQ.hex"), std::string());
         },
         ZV_EXEC_ERROR, ""},
    };
}

TEST(ZvDllThreads, ALateAnswerOfACallThatGaveUpIsTakenByNoLaterCall) {
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::heldClock);
    for (const LateAnswerCase &c : lateAnswerCases()) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        c.mScript(listener);
        zvtest::holdClockAt(START_MS);
        ASSERT_EQ(lib.connect(), ZV_OK);

        std::atomic<int> firstRc{-1};
        std::atomic<bool> isSecondDone{false};
        std::pair<int, std::string> second{-1, ""};
        {
            CallThreads threads(lib);
            threads.start([&] { firstRc = c.mFirstCall(lib); });
            ASSERT_TRUE(zvtest::waitFor([&] { return heardOf(listener, c.mFirstType) == 1; }));
            zvtest::holdClockAt(START_MS + BUDGET_MS);
            ASSERT_TRUE(zvtest::waitFor([&] { return firstRc.load() != -1; }));
            const int looks = zvtest::heldClockLooks();
            threads.start([&] {
                second = c.mSecondCall(lib);
                isSecondDone = true;
            });
            // The late answer comes while the second call is under way: it
            // has looked at the clock for its wait.
            ASSERT_TRUE(zvtest::waitFor([&] { return zvtest::heldClockLooks() > looks + 8; }));
            listener.releaseHeld();
            ASSERT_TRUE(zvtest::waitFor([&] { return isSecondDone.load(); }));
            threads.join();
        }
        EXPECT_EQ(firstRc.load(), ZV_COMMUNICATION_ERROR);
        EXPECT_EQ(second.first, c.mSecondRc);
        EXPECT_EQ(second.second, c.mSecondValues);
        // Nothing of the late answer waits for a later call.
        EXPECT_EQ(lib.pendingCount(), 0);
        lib.disconnect();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
    }
}

// The daemon stalls (a debugger, a paused machine) while it holds the answer
// to a zvGetLed about LED 1, for less than a call's wait, for more, and for
// longer than every wait of the library; the calls after it ask about
// another LED, with zvGetLed or zvSetLed. A call that gives up leaves its
// answer owed for as long as the connection lives: the calls until the
// daemon goes on fail without sending, and the one under way then gets its
// own value, never LED 1's.
struct StallCase {
    const char *mName;
    int64_t mStallMs;  // from the first call's start to the daemon going on
    bool mIsSetNext;   // the calls after it: zvSetLed(3, 5), else zvGetLed(2)
};

TEST(ZvDllThreads, AfterADaemonStallEveryLedCallGetsItsOwnValueOrAnError) {
    const StallCase cases[] = {
        {"a stall within the wait, then a get", 1000, false},
        {"a stall beyond one wait, then a get", 3000, false},
        {"a stall beyond one wait, then a set", 3000, true},
        {"a stall of 7 s, then a get", 7000, false},
        {"a stall of 8 s, then a get", 8000, false},
        {"a stall of 8 s, then a set", 8000, true},
    };
    const auto led = [](int idx, int value, bool isHeld) {
        ScriptedReply reply = ledReply(idx, value);
        reply.mIsHeld = isHeld;
        return std::vector<ScriptedReply>{reply};
    };
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::heldClock);
    for (const StallCase &c : cases) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        listener.script(GET_LED, {led(1, 11, true), led(2, 22, false)});
        listener.script(SET_LED, {led(3, 5, false)});
        zvtest::holdClockAt(START_MS);
        ASSERT_EQ(lib.connect(), ZV_OK);
        const int nextType = c.mIsSetNext ? SET_LED : GET_LED;
        const int nextValue = c.mIsSetNext ? 5 : 22;

        std::atomic<int> firstRc{-1};
        int firstValue = -1;
        std::vector<std::pair<int, int>> next;  // the later calls' results and values
        {
            CallThreads threads(lib);
            threads.start([&] { firstRc = lib.getLed(0, 1, &firstValue); });
            ASSERT_TRUE(zvtest::waitFor([&] { return heardOf(listener, GET_LED) == 1; }));
            int64_t at = 0;  // when the next call starts
            if (c.mStallMs < BUDGET_MS) {
                zvtest::holdClockAt(START_MS + c.mStallMs);
                listener.releaseHeld();
                at = c.mStallMs;
            } else {
                zvtest::holdClockAt(START_MS + BUDGET_MS);
                at = BUDGET_MS;
            }
            ASSERT_TRUE(zvtest::waitFor([&] { return firstRc.load() != -1; }));
            threads.join();
            bool isReleased = c.mStallMs < BUDGET_MS;
            for (int i = 0; i < 10 && (next.empty() || next.back().first != ZV_OK); ++i) {
                std::atomic<bool> isDone{false};
                std::pair<int, int> result{-1, c.mIsSetNext ? 5 : -1};
                const int looks = zvtest::heldClockLooks();
                threads.start([&] {
                    result.first = c.mIsSetNext ? lib.setLed(0, 3, &result.second)
                                                : lib.getLed(0, 2, &result.second);
                    isDone = true;
                });
                ASSERT_TRUE(zvtest::waitFor(
                    [&] { return isDone.load() || zvtest::heldClockLooks() > looks + 8; }));
                if (!isReleased && c.mStallMs < at + BUDGET_MS) {
                    // The daemon goes on while this call waits.
                    zvtest::holdClockAt(START_MS + c.mStallMs);
                    listener.releaseHeld();
                    isReleased = true;
                } else if (!isReleased) {
                    zvtest::holdClockAt(START_MS + at + BUDGET_MS);
                }
                ASSERT_TRUE(zvtest::waitFor([&] { return isDone.load(); }));
                threads.join();
                next.push_back(result);
                at += BUDGET_MS;
            }
        }
        EXPECT_EQ(firstRc.load(), c.mStallMs < BUDGET_MS ? ZV_OK : ZV_COMMUNICATION_ERROR);
        if (c.mStallMs < BUDGET_MS) {
            EXPECT_EQ(firstValue, 11);
        }
        ASSERT_FALSE(next.empty());
        // Every call before the daemon went on failed; the last got its own.
        for (size_t i = 0; i + 1 < next.size(); ++i)
            EXPECT_EQ(next[i].first, ZV_COMMUNICATION_ERROR) << "call " << i;
        EXPECT_EQ(next.back(), std::make_pair(static_cast<int>(ZV_OK), nextValue));
        // The calls that failed sent nothing: LED 1's request and one more.
        EXPECT_EQ(heardOf(listener, GET_LED) + heardOf(listener, SET_LED), 2);
        EXPECT_EQ(heardOf(listener, nextType), nextType == GET_LED ? 2 : 1);
        lib.disconnect();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
    }
}

// A DTA_LED about another LED than the one asked about is dropped: the call
// takes the one about its own LED that follows.
TEST(ZvDllThreads, AnLedAnswerAboutAnotherLedIsNotTaken) {
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::stoodForClock);
    listener.clearScript();
    listener.script(GET_LED, {{ledReply(1, 11), ledReply(2, 22)}});
    ASSERT_EQ(lib.connect(), ZV_OK);
    int value = -1;
    EXPECT_EQ(lib.getLed(0, 2, &value), ZV_OK);
    EXPECT_EQ(value, 22);
    lib.disconnect();
    ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
}

// The only answer to a call about LED 2: the daemon's own error (the device
// did not answer in time, its queue was full), which names no LED, or an
// answer about LED 1 (a late answer of the device that the daemon paired
// with this request). The call fails: at once for the error, at the end of
// its wait for the other LED's answer. Either way no answer stays owed that
// never comes: the next call is sent and gets its own value.
TEST(ZvDllThreads, AnErrorOrAnAnswerAboutAnotherLedLeavesNoAnswerOwed) {
    constexpr int NO_DEVICE_ANSWER = 11;
    constexpr int DEVICE_BUSY = 12;
    struct Case {
        const char *mName;
        ScriptedReply mOnly;
        bool mIsWaitedOut;  // the call ends at the end of its wait
    };
    const Case cases[] = {
        {"no answer of the device", ScriptedReply{DTA_LED, NO_DEVICE_ANSWER}, false},
        {"a full queue", ScriptedReply{DTA_LED, DEVICE_BUSY}, false},
        {"an answer about another LED", ledReply(1, 11), true},
    };
    ScriptedListener &listener = sharedLibrary().mListener;
    OpenClientLibrary &lib = sharedLibrary().mLib;
    lib.setClock(&zvtest::heldClock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        listener.clearScript();
        listener.script(GET_LED, {{c.mOnly}, {ledReply(2, 22)}});
        zvtest::holdClockAt(START_MS);
        ASSERT_EQ(lib.connect(), ZV_OK);
        {
            CallThreads threads(lib);
            std::atomic<int> firstRc{-1};
            int value = -1;
            threads.start([&] { firstRc = lib.getLed(0, 2, &value); });
            if (c.mIsWaitedOut) {
                ASSERT_TRUE(zvtest::waitFor([&] { return heardOf(listener, GET_LED) == 1; }));
                const int looks = zvtest::heldClockLooks();
                ASSERT_TRUE(zvtest::waitFor([&] { return zvtest::heldClockLooks() > looks + 8; }));
                zvtest::holdClockAt(START_MS + BUDGET_MS);
            }
            ASSERT_TRUE(zvtest::waitFor([&] { return firstRc.load() != -1; }));
            threads.join();
            EXPECT_EQ(firstRc.load(), ZV_COMMUNICATION_ERROR);
        }
        int value = -1;
        EXPECT_EQ(lib.getLed(0, 2, &value), ZV_OK);
        EXPECT_EQ(value, 22);
        EXPECT_EQ(heardOf(listener, GET_LED), 2);
        lib.disconnect();
        ASSERT_TRUE(zvtest::waitFor([&] { return listener.endedCount() >= 1; }));
    }
}

}  // namespace
