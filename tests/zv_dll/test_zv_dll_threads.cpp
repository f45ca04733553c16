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
constexpr int GET_DEV_NUM = 95;
constexpr int DTA_OK = 124;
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
        ScriptedReply done{DTA_OK, 0};
        (c.mIsOrdinaryFirst ? done : failed).mIsHeld = true;
        listener.script(EXEC_CMD, c.mIsOrdinaryFirst ? std::vector<std::vector<ScriptedReply>>{
                                                           {done}, {failed}}
                                                     : std::vector<std::vector<ScriptedReply>>{
                                                           {failed}, {done}});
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

}  // namespace
