// The rules of the per-thread message queues, as a table of cases on one
// window class whose procedure records what it gets.
#include <windows.h>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "wait.h"
#include "zvplat/desktop_control.h"
#include "zvplat/desktop_internal.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    // The thread the procedure ran on, which for a sent message must be the window's thread and
    // not the sender's.
    DWORD threadId;
};

// Guards gSeen, which the procedures of windows on several threads append to.
std::mutex gSeenMutex;
std::vector<Seen> gSeen;
// What recordingProc answers to WM_CREATE; a rule sets it before it makes its window, and -1
// refuses the creation.
LRESULT gCreateAnswer = 0;
LPVOID gCreateParam = nullptr;
std::atomic<int> gTimerProcCalls{0};
UINT_PTR gTimerProcId = 0;

// Gives a copy taken under the lock, so callers can walk it while other threads go on recording.
std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(gSeenMutex);
    return gSeen;
}

std::vector<UINT> seenMsgs(HWND h) {
    std::vector<UINT> out;
    for (const Seen &s : seen())
        if (s.hwnd == h)
            out.push_back(s.msg);
    return out;
}

bool hasSeen(HWND h, UINT msg) {
    for (const Seen &s : seen())
        if (s.hwnd == h && s.msg == msg)
            return true;
    return false;
}

// Records first, then answers. The lock is let go before the switch because DefWindowProcA can
// call this procedure again on the same thread: WM_CLOSE leads to WM_DESTROY and WM_NCDESTROY, and
// std::mutex cannot be locked twice by one thread.
LRESULT CALLBACK recordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(gSeenMutex);
        gSeen.push_back({h, msg, wParam, lParam, GetCurrentThreadId()});
    }
    switch (msg) {
        case WM_CREATE:
            gCreateParam = reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams;
            return gCreateAnswer;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint marks the window as painted; without it the loop would be given WM_PAINT
            // again and again.
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            DrawTextA(dc, "---", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
            EndPaint(h, &ps);
            return 0;
        }
        // An answer that depends on the message, 41 giving 42, so it cannot be mistaken for the 0
        // that DefWindowProcA gives for unknown messages.
        case WM_USER + 1: return static_cast<LRESULT>(wParam + 1);
        default: return DefWindowProcA(h, msg, wParam, lParam);
    }
}

void CALLBACK countingTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    gTimerProcId = id;
    ++gTimerProcCalls;
}

HWND makeWindow(DWORD style = 0, LPVOID param = nullptr) {
    return CreateWindowExA(0, "Recorder", "recorder", style, 10, 10, 250, 100, nullptr, nullptr,
                           nullptr, param);
}

class QueueRulesTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        gSeen.clear();
        gCreateAnswer = 0;
        gTimerProcCalls = 0;
        WNDCLASSA wc{};
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "Recorder";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
};

// A thread that owns a window and serves its queue until the window goes.
class WindowThread {
public:
    // Comes back once the window exists. The thread sets mIsReady last, and as it is atomic,
    // whoever sees it true also sees the plain mHwnd and mThreadId written before it.
    WindowThread() {
        mThread = std::thread([this] {
            mHwnd = makeWindow();
            mThreadId = GetCurrentThreadId();
            mIsReady = true;
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
        });
        zvtest::waitFor([this] { return mIsReady.load(); });
    }
    // WM_CLOSE destroys the window on its own thread through DefWindowProcA. recordingProc posts
    // no quit on WM_DESTROY, so the loop needs the separate WM_QUIT to end, and without that the
    // join would wait for good.
    ~WindowThread() {
        PostMessageA(mHwnd, WM_CLOSE, 0, 0);
        // To the thread, not the window: the window may be gone by now.
        PostThreadMessageA(mThreadId, WM_QUIT, 0, 0);
        mThread.join();
    }
    HWND hwnd() const { return mHwnd; }

private:
    std::atomic<bool> mIsReady{false};
    HWND mHwnd = nullptr;
    DWORD mThreadId = 0;
    std::thread mThread;
};

struct QueueRule {
    const char *rule;
    // Runs on the test's thread. A failed ASSERT inside returns from this function only, so the
    // rules after it still run.
    std::function<void()> check;
};

// Each rule may count on a fresh desktop with the class "Recorder" registered, which
// EveryRuleHolds sets up before each check. Rules that look for a message by number alone rely on
// gSeen being emptied there too.
const QueueRule kQueueRules[] = {
    {"posted messages come first, then WM_QUIT gives 0 with its exit code",
     [] {
         HWND h = makeWindow();
         ASSERT_TRUE(PostMessageA(h, WM_USER, 1, 2));
         PostQuitMessage(3);
         MSG m{};
         // Compared with 0 rather than taken as true, since the error answer -1 would also count
         // as true.
         EXPECT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
         EXPECT_EQ(m.hwnd, h);
         EXPECT_EQ(m.message, UINT(WM_USER));
         EXPECT_EQ(m.wParam, WPARAM(1));
         EXPECT_EQ(m.lParam, LPARAM(2));
         EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
         EXPECT_EQ(m.message, UINT(WM_QUIT));
         EXPECT_EQ(m.wParam, WPARAM(3));
     }},
    {"WM_QUIT posted to a window ends a loop filtered on that window",
     [] {
         HWND h = makeWindow();
         // Posted like any other message and carrying the window's handle, so the filter on h lets
         // it through; PostQuitMessage is not involved.
         PostMessageA(h, WM_QUIT, 0, 0);
         MSG m{};
         EXPECT_EQ(GetMessageA(&m, h, 0, 0), 0);
     }},
    {"GetMessageA for a window that was destroyed gives -1",
     [] {
         HWND h = makeWindow();
         PostMessageA(h, WM_CLOSE, 0, 0);
         MSG m{};
         ASSERT_GT(GetMessageA(&m, h, 0, 0), 0);
         DispatchMessageA(&m);  // DefWindowProcA destroys it
         EXPECT_FALSE(IsWindow(h));
         // The answer is -1 and not 0, so a loop that only tests for non-zero would never end
         // here. That is why the loops in these tests compare with > 0.
         EXPECT_EQ(GetMessageA(&m, h, 0, 0), -1);
         EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
     }},
    {"a message sent from another thread is served while GetMessageA waits",
     [] {
         HWND h = makeWindow();
         std::atomic<LRESULT> answer{0};
         std::thread sender([&] {
             answer = SendMessageA(h, WM_USER + 1, 41, 0);
             // The send alone does not make GetMessageA return: it is served inside the wait. This
             // post is what brings the waiting call back, and it comes after the answer has been
             // stored.
             PostMessageA(h, WM_USER, 0, 0);
         });
         MSG m{};
         EXPECT_GT(GetMessageA(&m, h, 0, 0), 0);
         sender.join();
         EXPECT_EQ(m.message, UINT(WM_USER));
         EXPECT_EQ(answer.load(), 42);
         for (const Seen &s : seen()) {
             if (s.msg == WM_USER + 1) {
                 EXPECT_EQ(s.threadId, GetCurrentThreadId());
             }
         }
     }},
    {"a sender waiting for an answer serves what is sent to its own thread",
     [] {
         WindowThread other;
         HWND mine = makeWindow();
         // The other window's procedure cannot call back here; a third
         // thread sends to this thread while it waits for the other one.
         std::thread third([&] {
             // Once the other window has seen its message, this test's thread has entered its
             // SendMessageA, so the send below can reach it while it waits there.
             zvtest::waitFor([&] { return hasSeen(other.hwnd(), WM_USER + 1); });
             EXPECT_EQ(SendMessageA(mine, WM_USER + 1, 99, 0), 100);
         });
         EXPECT_EQ(SendMessageA(other.hwnd(), WM_USER + 1, 1, 0), 2);
         // The third thread may still be waiting: this thread serves it.
         zvtest::waitFor([&] {
             MSG m;
             while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                 DispatchMessageA(&m);
             return hasSeen(mine, WM_USER + 1);
         });
         third.join();
     }},
    {"DestroyWindow from another thread fails and the window stays",
     [] {
         HWND h = makeWindow();
         BOOL result = TRUE;
         DWORD error = 0;
         std::thread([&] {
             result = DestroyWindow(h);
             // Read inside the thread, because the last error is kept for each thread separately.
             error = GetLastError();
         }).join();
         EXPECT_FALSE(result);
         EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
         EXPECT_TRUE(IsWindow(h));
         EXPECT_TRUE(DestroyWindow(h));
         EXPECT_FALSE(IsWindow(h));
     }},
    {"creation messages arrive before CreateWindowExA returns; the window starts hidden",
     [] {
         int param = 5;
         HWND h = makeWindow(0, &param);
         ASSERT_NE(h, nullptr);
         // The whole list is compared, so a further message sent to the window during creation
         // would fail this too.
         EXPECT_EQ(seenMsgs(h), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
         EXPECT_EQ(gCreateParam, &param);
         EXPECT_FALSE(IsWindowVisible(h));
         HWND shown = makeWindow(WS_VISIBLE);
         EXPECT_TRUE(IsWindowVisible(shown));
     }},
    {"WM_CREATE answering -1 destroys the window and gives null",
     [] {
         gCreateAnswer = -1;
         HWND h = makeWindow();
         EXPECT_EQ(h, nullptr);
         // The caller never gets a handle for the refused window, so the records are searched by
         // message alone.
         bool isDestroyed = false;
         for (const Seen &s : seen())
             isDestroyed = isDestroyed || s.msg == WM_DESTROY;
         EXPECT_TRUE(isDestroyed);
         EXPECT_EQ(FindWindowA("Recorder", nullptr), nullptr);
     }},
    {"WM_CLOSE passed to DefWindowProcA destroys the window",
     [] {
         HWND h = makeWindow();
         EXPECT_EQ(SendMessageA(h, WM_CLOSE, 0, 0), 0);
         EXPECT_FALSE(IsWindow(h));
         std::vector<UINT> msgs = seenMsgs(h);
         // The three creation messages come before these, so only the end of the list is compared.
         EXPECT_EQ(std::vector<UINT>(msgs.end() - 3, msgs.end()),
                   (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
     }},
    {"DefWindowProcA lets the session end and answers 0 to what it does not know",
     [] {
         HWND h = makeWindow();
         EXPECT_EQ(SendMessageA(h, WM_QUERYENDSESSION, 0, 0), TRUE);
         EXPECT_EQ(SendMessageA(h, WM_USER + 2, 5, 6), 0);
         EXPECT_TRUE(IsWindow(h));
         DestroyWindow(h);
     }},
    {"a window timer sends WM_TIMER to its window until killed",
     [] {
         HWND h = makeWindow();
         EXPECT_EQ(SetTimer(h, 7, 10, nullptr), UINT_PTR(7));
         MSG m{};
         ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
         EXPECT_EQ(m.hwnd, h);
         EXPECT_EQ(m.message, UINT(WM_TIMER));
         EXPECT_EQ(m.wParam, WPARAM(7));
         EXPECT_TRUE(KillTimer(h, 7));
         EXPECT_FALSE(KillTimer(h, 7));
         // More than two periods of 10 ms: a timer still running would have left a WM_TIMER by
         // now.
         Sleep(25);
         EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
     }},
    {"a timer without a window calls its procedure from the loop",
     [] {
         // Without a window the id passed in is not used; the call gives back a new one, which the
         // procedure must be told and KillTimer needs.
         UINT_PTR id = SetTimer(nullptr, 0, 10, countingTimerProc);
         ASSERT_NE(id, UINT_PTR(0));
         MSG m{};
         ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
         EXPECT_EQ(m.message, UINT(WM_TIMER));
         // There is no window procedure to go to: the dispatch itself calls the timer procedure
         // carried by the message.
         DispatchMessageA(&m);
         EXPECT_EQ(gTimerProcCalls.load(), 1);
         EXPECT_EQ(gTimerProcId, id);
         EXPECT_TRUE(KillTimer(nullptr, id));
     }},
    {"a message sent to a thread that ends without answering gives 0",
     [] {
         std::atomic<HWND> h{nullptr};
         std::atomic<bool> isToEnd{false};
         std::thread owner([&] {
             h = makeWindow();
             // Waits without reading its queue, then ends with its window still there, so nobody
             // answers the send.
             zvtest::waitFor([&] { return isToEnd.load(); });
         });
         zvtest::waitFor([&] { return h.load() != nullptr; });
         // Starts at -1 so that the 0 expected below must come from SendMessageA. Had the
         // procedure answered, it would be 1 + 1 = 2. The send may begin before or after the owner
         // ends, and the rule expects 0 either way.
         std::atomic<LRESULT> answer{-1};
         std::thread sender([&] { answer = SendMessageA(h, WM_USER + 1, 1, 0); });
         isToEnd = true;
         owner.join();
         sender.join();
         EXPECT_EQ(answer.load(), 0);
         EXPECT_FALSE(IsWindow(h));
     }},
    {"showing a window paints it from the loop; a sent WM_PAINT paints at once",
     [] {
         HWND h = makeWindow();
         // ShowWindow tells whether the window was visible before, not whether the call worked:
         // false here for a hidden window, true at the SW_HIDE below.
         EXPECT_FALSE(ShowWindow(h, SW_SHOW));
         MSG m{};
         ASSERT_GT(GetMessageA(&m, h, 0, 0), 0);
         EXPECT_EQ(m.message, UINT(WM_PAINT));
         DispatchMessageA(&m);
         EXPECT_EQ(zvplat::paintedTexts(h), std::vector<std::string>{"---"});
         SendMessageA(h, WM_PAINT, 0, 0);
         // One painting from the dispatched message and one from the sent one.
         EXPECT_EQ(zvplat::paintCount(h), 2);
         EXPECT_TRUE(ShowWindow(h, SW_HIDE));
         EXPECT_FALSE(IsWindowVisible(h));
         // CloseWindow minimizes the window and does not destroy it, so the handle can still be
         // asked about.
         EXPECT_TRUE(CloseWindow(h));
         EXPECT_TRUE(IsIconic(h));
     }},
    {"a modal loop serves the thread's messages until done and leaves the quit",
     [] {
         HWND h = makeWindow();
         // The quit is asked for before the post, so the modal loop has to get past it to serve
         // WM_USER, and has to leave it for the GetMessageA at the end.
         PostQuitMessage(0);
         PostMessageA(h, WM_USER, 0, 0);
         // Another thread answers the box once the message was served, and
         // wakes the loop to look again.
         std::atomic<bool> isDone{false};
         // Taken here, since inside the answerer the call would give the answerer's own id.
         const DWORD self = GetCurrentThreadId();
         std::thread answerer([&] {
             zvtest::waitFor([&] { return hasSeen(h, WM_USER); });
             isDone = true;
             zvplat::wakeModalLoop(self);
         });
         zvplat::runModalLoop([&] { return isDone.load(); });
         answerer.join();
         EXPECT_TRUE(hasSeen(h, WM_USER));
         MSG m{};
         EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
     }},
};

// A queue that is never read takes the system's quota of posts; the next post
// fails at once with the quota error, for a window and for its thread alike,
// and posts go in again once the queue has been read.
TEST_F(QueueRulesTest, AFullQueueRefusesPostsWithTheQuotaError) {
    HWND h = makeWindow();
    const DWORD thread = GetCurrentThreadId();
    size_t taken = 0;
    // The bound lets the loop end even if no post is refused: taken would then reach the limit
    // plus one and fail the check below. Each post carries its number in wParam.
    while (taken <= zvplat::kPostedQueueLimit && PostMessageA(h, WM_APP, taken, 0))
        ++taken;
    EXPECT_EQ(taken, zvplat::kPostedQueueLimit);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_FALSE(PostThreadMessageA(thread, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));

    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // The oldest post, number 0, comes out first, and taking it makes room for exactly the one
    // post that follows.
    EXPECT_EQ(m.wParam, WPARAM(0));
    EXPECT_TRUE(PostMessageA(h, WM_APP, 1, 0));
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(QueueRulesTest, EveryRuleHolds) {
    for (const QueueRule &rule : kQueueRules) {
        SCOPED_TRACE(rule.rule);
        // SetUp has already registered "Recorder", and a second registration of the same name
        // fails, so the reset has to come before RegisterClassA on every round. It also keeps one
        // rule's windows and messages from the next.
        zvplat::resetDesktop();
        gSeen.clear();
        gCreateAnswer = 0;
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "Recorder";
        ASSERT_NE(RegisterClassA(&wc), 0);
        rule.check();
    }
}

TEST_F(QueueRulesTest, RegisteredNamesShareOneIdFromC000) {
    UINT motion = RegisterWindowMessageA("MotionEvent");
    UINT command = RegisterWindowMessageA("CommandEvent");
    EXPECT_GE(motion, 0xC000u);
    EXPECT_NE(motion, command);
    // Names are matched without regard to case, so this gives the id already handed out. An empty
    // name gets no id, which 0 stands for.
    EXPECT_EQ(RegisterWindowMessageA("commandevent"), command);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(QueueRulesTest, ClassesAreUniqueAndStayWhileTheyHaveWindows) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    // Differs only in case from the class that SetUp registered, and so counts as the same name.
    wc.lpszClassName = "RECORDER";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    HWND h = makeWindow();
    EXPECT_FALSE(UnregisterClassA("Recorder", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    // The class can go only after its last window has.
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassA("Recorder", nullptr));
    EXPECT_EQ(CreateWindowExA(0, "Recorder", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

}  // namespace
