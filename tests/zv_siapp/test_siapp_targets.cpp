// The window that a sample is posted to, chosen on the replacement desktop
// from the foreground, its focus, the window tree and the registered windows.
#include <map>
#include <string>
#include <vector>

#include "siapp_open_library.h"

namespace {

constexpr const char *TARGET_CLASS = "SiAppTargetWindow";

struct TreeWindow {
    const char *name;
    const char *parent;  // nullptr: a top-level window
    bool isVisible;
    bool isRegistered;  // SiOpenWinInit, in the order of the rows
};

struct TargetCase {
    const char *name;
    bool isMastercam;
    std::vector<TreeWindow> windows;
    const char *fg;          // nullptr: no foreground window
    const char *focus;       // nullptr: the foreground window itself
    const char *lastTarget;  // the previous sample's window
    const char *expected;    // nullptr: none
};

class SiAppTargetTest : public siapptest::OpenSiAppTest {
protected:
    void SetUp() override {
        OpenSiAppTest::SetUp();
        WNDCLASSA cls{};
        cls.lpfnWndProc = DefWindowProcA;
        cls.lpszClassName = TARGET_CLASS;
        RegisterClassA(&cls);
    }

    // Makes the windows of a case and registers those it names.
    void build(const std::vector<TreeWindow> &windows) {
        for (const TreeWindow &w : windows) {
            HWND parent = w.parent != nullptr ? mWindows.at(w.parent) : nullptr;
            const DWORD style = (w.isVisible ? WS_VISIBLE : 0) | (parent ? WS_CHILD : 0);
            mWindows[w.name] = CreateWindowExA(0, TARGET_CLASS, w.name, style, 0, 0, 50, 50, parent,
                                               nullptr, nullptr, nullptr);
            if (w.isRegistered)
                lib().openWinInit(nullptr, mWindows[w.name]);
        }
    }

    HWND window(const char *name) const { return name != nullptr ? mWindows.at(name) : nullptr; }

    std::string nameOf(HWND hWnd) const {
        for (const auto &[name, w] : mWindows)
            if (w == hWnd)
                return name;
        return hWnd == nullptr ? "null" : "unknown";
    }

    void clear() {
        for (const auto &[name, w] : mWindows)
            lib().close(w);
        for (const auto &[name, w] : mWindows)
            DestroyWindow(w);
        mWindows.clear();
    }

    std::map<std::string, HWND> mWindows;
};

TEST_F(SiAppTargetTest, TheTopWindowSearchChoosesByRule) {
    load({true, 100});
    const TargetCase cases[] = {
        {"a Mastercam host: the registered foreground before the focus",
         true,
         {{"F", nullptr, true, true}, {"C", "F", true, true}},
         "F",
         "C",
         nullptr,
         "F"},
        {"another host: the registered focus window",
         false,
         {{"F", nullptr, true, true}, {"C", "F", true, true}},
         "F",
         "C",
         nullptr,
         "C"},
        {"a Mastercam host whose foreground is not registered",
         true,
         {{"F", nullptr, true, false}, {"C", "F", true, true}},
         "F",
         "C",
         nullptr,
         "C"},
        {"a visible registered child deep in the tree",
         false,
         {{"F", nullptr, true, false}, {"C1", "F", true, false}, {"C11", "C1", true, true}},
         "F",
         nullptr,
         nullptr,
         "C11"},
        {"a hidden registered child without children ends its row",
         false,
         {{"F", nullptr, true, false}, {"H", "F", false, true}},
         "F",
         nullptr,
         nullptr,
         "H"},
        {"a hidden registered child with children of its own is not taken",
         false,
         {{"F", nullptr, true, false},
          {"H", "F", false, true},
          {"G", "H", true, false},
          {"R", nullptr, true, true}},
         "F",
         nullptr,
         nullptr,
         "R"},
        {"no foreground: the search starts at the desktop's top windows",
         false,
         {{"T", nullptr, true, true}},
         nullptr,
         nullptr,
         nullptr,
         "T"},
        {"no rule finds one: the previous sample's window",
         false,
         {{"A", nullptr, true, true}, {"B", nullptr, true, true}, {"F", nullptr, true, false}},
         "F",
         nullptr,
         "A",
         "A"},
        {"no rule and no previous window: the newest registered",
         false,
         {{"A", nullptr, true, true}, {"B", nullptr, true, true}, {"F", nullptr, true, false}},
         "F",
         nullptr,
         nullptr,
         "B"},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.windows);
        lib().isMastercamP->store(c.isMastercam);
        ASSERT_TRUE(zvplat::setForegroundWindow(window(c.fg), window(c.focus)));
        *lib().lastTargetP = window(c.lastTarget);
        const HWND chosen = lib().targetWindow();
        EXPECT_EQ(nameOf(chosen), c.expected != nullptr ? c.expected : "null");
        EXPECT_EQ(*lib().lastTargetP, chosen);
        clear();
    }
}

TEST_F(SiAppTargetTest, WithoutTheSearchTheNewestRegisteredWindowIsTaken) {
    load({false, 100});
    build({{"A", nullptr, true, true}, {"B", nullptr, true, true}, {"F", nullptr, true, false}});
    ASSERT_TRUE(zvplat::setForegroundWindow(window("A")));
    EXPECT_EQ(nameOf(lib().targetWindow()), "B");
    lib().close(window("B"));
    lib().close(window("A"));
    EXPECT_EQ(nameOf(lib().targetWindow()), "null");
    EXPECT_NE(logText().find("Sending data to HWND "), std::string::npos);
}

}  // namespace
