// Queries on a small tree of windows: the window order, the window under a
// point, the foreground, texts, scroll state and the reported process.
#include <windows.h>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "zvplat/desktop_control.h"
#include "zvplat/desktop_internal.h"

#include <string>
#include <vector>

namespace {

// Each test builds the same six windows through make() and compares what the Win32 queries answer
// with positions and an order worked out by hand. SetUp registers the class, then creates parents
// before children, because a child needs its parent's handle. Some tests go on to change the tree
// by raising, moving, minimizing or destroying windows, so the order of the checks inside a test
// matters. The last tests also set or read state through zvplat calls and compare it with the
// Win32 view.
LRESULT CALLBACK plainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(h, msg, wParam, lParam);
}

// Two visible top-level windows (B above A), a hidden one above both, and
// children of A: a1 above a2 (creation order), a11 inside a1.
//   A   (0,0)-(400,300)      a1 (10,10)-(110,110)   a11 (15,15)-(35,35)
//   B (100,100)-(300,200)    a2 (50,50)-(150,150)   C hidden (0,0)-(1000,1000)
class WindowTreeTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "TreeWindow";
        // A fatal failure here ends SetUp before any window is made, and the test body is then not
        // run.
        ASSERT_NE(RegisterClassA(&wc), 0);
        // Order matters: a new top-level window goes above the earlier ones, giving C, B, A from
        // the top, while a new child goes below its siblings.
        mA = make("A", WS_VISIBLE, 0, 0, 400, 300, nullptr);
        mB = make("B", WS_VISIBLE, 100, 100, 200, 100, nullptr);
        mC = make("C", 0, 0, 0, 1000, 1000, nullptr);
        mA1 = make("a1", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, mA);
        mA2 = make("a2", WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, mA);
        // Child positions are relative to the parent: 5 here plus a1's 10 puts a11 at 15 on the
        // screen.
        mA11 = make("a11", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, mA1);
    }

    HWND make(const char *title, DWORD style, int x, int y, int w, int h, HWND parent) {
        HWND hwnd = CreateWindowExA(0, "TreeWindow", title, style, x, y, w, h, parent, nullptr,
                                    nullptr, nullptr);
        // Not fatal: a failed creation is reported with its title and the null handle is still
        // returned.
        EXPECT_NE(hwnd, nullptr) << title;
        return hwnd;
    }

    HWND mA = nullptr, mB = nullptr, mC = nullptr, mA1 = nullptr, mA2 = nullptr, mA11 = nullptr;
};

TEST_F(WindowTreeTest, TopWindowAndGetWindowWalkTheOrder) {
    // C heads the order although it is hidden; visibility plays no part in this walk.
    EXPECT_EQ(GetTopWindow(nullptr), mC);
    EXPECT_EQ(GetWindow(mC, GW_HWNDNEXT), mB);
    EXPECT_EQ(GetWindow(mB, GW_HWNDNEXT), mA);
    EXPECT_EQ(GetWindow(mA, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(mA, GW_HWNDPREV), mB);
    EXPECT_EQ(GetWindow(mB, GW_HWNDFIRST), mC);
    EXPECT_EQ(GetWindow(mC, GW_HWNDLAST), mA);

    EXPECT_EQ(GetTopWindow(mA), mA1);
    EXPECT_EQ(GetWindow(mA, GW_CHILD), mA1);
    EXPECT_EQ(GetWindow(mA1, GW_HWNDNEXT), mA2);
    EXPECT_EQ(GetWindow(mA2, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(mA2, GW_HWNDFIRST), mA1);
    EXPECT_EQ(GetTopWindow(mA1), mA11);
    EXPECT_EQ(GetTopWindow(mA11), nullptr);

    EXPECT_EQ(GetParent(mA11), mA1);
    EXPECT_EQ(GetParent(mA1), mA);
    EXPECT_EQ(GetParent(mA), nullptr);
    EXPECT_EQ(GetAncestor(mA11, GA_ROOT), mA);

    // The foreground comes to the top of the order.
    ASSERT_TRUE(SetForegroundWindow(mA));
    EXPECT_EQ(GetTopWindow(nullptr), mA);
    // Only A moved, so C, B, A became A, C, B.
    EXPECT_EQ(GetWindow(mA, GW_HWNDNEXT), mC);

    // A destroyed window is no longer anywhere; GW_HWNDFIRST tells whether it exists.
    ASSERT_TRUE(DestroyWindow(mA1));
    EXPECT_EQ(GetTopWindow(mA), mA2);
    // Destroying a1 took its child a11 with it. A living window gets at least itself as the first
    // sibling, as a2 does below, so null means gone.
    EXPECT_EQ(GetWindow(mA11, GW_HWNDFIRST), nullptr);
    EXPECT_NE(GetWindow(mA2, GW_HWNDFIRST), nullptr);
}

TEST_F(WindowTreeTest, WindowFromPointFindsTheTopmostVisibleAndItsDeepestChild) {
    struct Case {
        POINT pt;
        HWND *expected;
    };
    HWND none = nullptr;
    const Case cases[] = {
        {{20, 20}, &mA11},    // inside a11 inside a1
        {{60, 60}, &mA1},     // a1 lies above a2
        {{140, 140}, &mB},    // B lies above A
        {{350, 250}, &mA},    // A alone
        {{500, 500}, &none},  // only the hidden C
        {{400, 10}, &none},   // the right edge is outside
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
        EXPECT_EQ(WindowFromPoint(c.pt), *c.expected);
    }
    ASSERT_TRUE(SetForegroundWindow(mA));
    // With A raised above B, the point falls to A's children: a1 ends at 110, a2 reaches 150.
    EXPECT_EQ(WindowFromPoint(POINT{140, 140}), mA2);
    ShowWindow(mA, SW_MINIMIZE);
    // Minimizing A takes its children out of the search too, and B starts only at 100.
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), nullptr);
}

TEST_F(WindowTreeTest, RectanglesOfChildrenAreOnTheScreen) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(mA11, &r));
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{15, 15, 35, 35}));
    // Client coordinates start at the window's own corner, so only the size 20 by 20 remains.
    ASSERT_TRUE(GetClientRect(mA11, &r));
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{0, 0, 20, 20}));
    ASSERT_TRUE(MoveWindow(mA, 100, 0, 400, 300, TRUE));
    ASSERT_TRUE(GetWindowRect(mA11, &r));
    // The move of A carries through a1 to a11: 15 + 100.
    EXPECT_EQ(r.left, 115);
}

TEST_F(WindowTreeTest, ForegroundGivesActiveAndFocusWindowsOfItsThread) {
    // Naming a nested child brings its root A to the foreground, while the focus stays on the
    // child itself.
    ASSERT_TRUE(SetForegroundWindow(mA11));
    EXPECT_EQ(GetForegroundWindow(), mA);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    if (sizeof(void *) == 8) {
        // Two 4-byte fields, six 8-byte handles and a 16-byte rectangle: 8 + 48 + 16 = 72.
        EXPECT_EQ(gui.cbSize, 72u);
    }
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    EXPECT_EQ(tid, GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    ASSERT_TRUE(GetGUIThreadInfo(tid, &gui));
    EXPECT_EQ(gui.hwndActive, mA);
    EXPECT_EQ(gui.hwndFocus, mA11);
    EXPECT_FALSE(GetGUIThreadInfo(tid + 100000, &gui));

    ASSERT_TRUE(zvplat::setForegroundWindow(mB));
    EXPECT_EQ(GetForegroundWindow(), mB);
    DestroyWindow(mB);
    // No other window takes over, though A still exists.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTreeTest, TextsClassesScrollStateAndReportedProcess) {
    // Room for two characters and the terminator, so "a11" is cut to "a1" and the count is 2.
    char text[3];
    EXPECT_EQ(GetWindowTextA(mA11, text, sizeof text), 2);
    EXPECT_STREQ(text, "a1");
    wchar_t cls[32];
    EXPECT_EQ(GetClassNameW(mA2, cls, 32), 10);
    EXPECT_EQ(std::wstring(cls), L"TreeWindow");
    // The class name matches regardless of case.
    EXPECT_EQ(FindWindowW(L"treewindow", L"B"), mB);
    EXPECT_EQ(FindWindowA(nullptr, "a1"), nullptr);  // children are not found

    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // Fails until a state has been set for this bar; the horizontal one still fails below, as each
    // bar has its own.
    EXPECT_FALSE(GetScrollInfo(mA2, SB_VERT, &si));
    SCROLLINFO state{sizeof state, SIF_ALL, 0, 300, 50, 20, 0};
    ASSERT_TRUE(zvplat::setScrollState(mA2, SB_VERT, state));
    ASSERT_TRUE(GetScrollInfo(mA2, SB_VERT, &si));
    EXPECT_EQ((std::vector<int>{si.nMin, si.nMax, int(si.nPage), si.nPos}),
              (std::vector<int>{0, 300, 50, 20}));
    EXPECT_FALSE(GetScrollInfo(mA2, SB_HORZ, &si));

    ASSERT_TRUE(zvplat::setReportedProcessId(mA, 4242));
    DWORD pid = 0;
    // Only the process id is replaced; the thread id stays the real one.
    EXPECT_EQ(GetWindowThreadProcessId(mA, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, 4242u);
    EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(uintptr_t(2)), &pid), 0u);
    // For a handle that is no window the id is overwritten with 0, so 4242 does not linger.
    EXPECT_EQ(pid, 0u);
}

TEST_F(WindowTreeTest, ControlListsTheDesktopDepthFirst) {
    std::vector<std::string> titles;
    for (const zvplat::DesktopWindow &w : zvplat::desktopWindows())
        titles.push_back(w.title);
    // Each parent precedes its children and siblings run from top to bottom, so a11 comes before
    // a2; hidden C is listed as well.
    EXPECT_EQ(titles, (std::vector<std::string>{"C", "B", "A", "a1", "a11", "a2"}));
    EXPECT_EQ(zvplat::desktopTopLevelWindows(), (std::vector<HWND>{mC, mB, mA}));
    EXPECT_TRUE(zvplat::threadHasWindows());
}

}  // namespace
