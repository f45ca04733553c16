// Many threads post to one window thread at once: every message arrives, each
// thread's messages in their order.
#include <windows.h>

#include <gtest/gtest.h>

#include "desktop_fixture.h"

#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 500;

// Posted numbers by sending thread, in arrival order. Only countingProc adds to it, on the
// window's own thread, which is also the test's, so it needs no lock.
std::map<WPARAM, std::vector<LPARAM>> gReceived;

LRESULT CALLBACK countingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) {
        gReceived[wParam].push_back(lParam);
        return 0;
    }
    // Echoes lParam, so a sender can tell its own answer from another thread's.
    if (msg == WM_USER + 1)
        return static_cast<LRESULT>(lParam);
    return DefWindowProcA(h, msg, wParam, lParam);
}

class PostingThreadsTest : public zvtest::DesktopTest {};

TEST_F(PostingThreadsTest, EveryPostArrivesInEachSendersOrder) {
    gReceived.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = countingProc;
    wc.lpszClassName = "Counter";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND h = CreateWindowExA(0, "Counter", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);

    std::vector<std::thread> posters;
    // One slot for each thread, so the posters count without a lock.
    std::vector<int> sendErrors(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([h, t, &sendErrors] {
            for (int i = 0; i < kPerThread; ++i) {
                PostMessageA(h, WM_USER, WPARAM(t), LPARAM(i));
                // A send now and then, interleaved with the posts.
                if (i % 100 == 0 && SendMessageA(h, WM_USER + 1, 0, LPARAM(i)) != i)
                    ++sendErrors[t];
            }
        });
    int received = 0;
    MSG m;
    // Sent messages are served inside GetMessageA and not returned, so only the 8 * 500 = 4000
    // posts are counted. Each poster's last send is at i = 400, before its last post at 499; once
    // all posts are in, no poster still waits for an answer and the joins below cannot hang.
    while (received < kThreads * kPerThread && GetMessageA(&m, h, 0, 0) > 0) {
        DispatchMessageA(&m);
        received += m.message == WM_USER ? 1 : 0;
    }
    for (auto &p : posters)
        p.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(sendErrors[t], 0);
        std::vector<LPARAM> expected(kPerThread);
        for (int i = 0; i < kPerThread; ++i)
            expected[i] = i;
        EXPECT_EQ(gReceived[WPARAM(t)], expected);
    }
}

}  // namespace
