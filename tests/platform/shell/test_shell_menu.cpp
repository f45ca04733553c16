// Popup menus: a scripted choice arrives as WM_COMMAND (or is returned with
// TPM_RETURNCMD), the shown menu is recorded item by item, and a menu that
// waits for its choice keeps serving its thread's messages.
#include "shell_window.h"
#include "temp_profile.h"
#include "wait.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using shelltest::RecordingWindow;

constexpr UINT kOpen = 27705;
constexpr UINT kStop = 27704;
constexpr UINT kVersion = 27706;
constexpr UINT kGrey = 27707;

HMENU trayMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, kOpen, "Open &Panel");
    AppendMenuA(menu, MF_STRING, kStop, "Stop Driver");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kVersion, "Show Version Info");
    AppendMenuA(menu, MF_STRING | MF_GRAYED, kGrey, "Grey");
    return menu;
}

std::vector<UINT> commandsOf(const RecordingWindow &window) {
    std::vector<UINT> ids;
    for (const auto &s : window.seen()) {
        if (s.message == WM_COMMAND)
            ids.push_back(static_cast<UINT>(s.wParam));
    }
    return ids;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { zvplat::resetShellRecords(); }
    void TearDown() override { zvplat::resetShellRecords(); }
    zvtest::TempProfile mProfile{"zv_shell_menu"};
    RecordingWindow mWindow;
};

struct ChoiceCase {
    const char *name;
    const char *choice;  // as a queue line
    UINT flags;
    UINT command;   // the WM_COMMAND expected, 0 for none
    BOOL returned;  // what TrackPopupMenu returns
};

class MenuChoiceTest : public MenuTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MenuChoiceTest, ArrivesAsTheRightCommand) {
    const ChoiceCase &c = GetParam();
    zvplat::MenuChoice choice;
    ASSERT_TRUE(zvplat::MenuChoice::parse(c.choice, choice));
    zvplat::chooseMenuItem(choice);
    HMENU menu = trayMenu();
    EXPECT_EQ(c.returned, TrackPopupMenu(menu, c.flags, 3, 4, 0, mWindow.handle(), nullptr));
    EXPECT_TRUE(DestroyMenu(menu));
    mWindow.pump();
    std::vector<UINT> expected;
    if (c.command != 0)
        expected.push_back(c.command);
    EXPECT_EQ(expected, commandsOf(mWindow));
    auto shown = zvplat::shownMenus();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(c.choice, shown[0].choice);
    EXPECT_EQ("control", shown[0].source);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MenuChoiceTest,
    ::testing::Values(ChoiceCase{"ById", "id 27704", TPM_RIGHTBUTTON, kStop, TRUE},
                      ChoiceCase{"ByText", "text Show Version Info", 0, kVersion, TRUE},
                      ChoiceCase{"ByTextWithoutMark", "text Open Panel", 0, kOpen, TRUE},
                      ChoiceCase{"GreyItem", "id 27707", 0, 0, TRUE},
                      ChoiceCase{"NoSuchItem", "text Nothing", 0, 0, TRUE},
                      ChoiceCase{"ReturnCmd", "id 27705", TPM_RETURNCMD, 0, kOpen},
                      ChoiceCase{"ReturnCmdGrey", "id 27707", TPM_RETURNCMD, 0, 0}),
    [](const auto &info) { return info.param.name; });

TEST_F(MenuTest, RecordsItemsFlagsAndTheDefault) {
    HMENU menu = trayMenu();
    SetMenuDefaultItem(menu, kStop, FALSE);
    EXPECT_EQ(static_cast<DWORD>(MF_UNCHECKED), CheckMenuItem(menu, kVersion, MF_CHECKED));
    EXPECT_EQ(MF_GRAYED, EnableMenuItem(menu, kGrey, MF_ENABLED));
    EXPECT_EQ(-1, EnableMenuItem(menu, 4711, MF_GRAYED));
    EXPECT_TRUE(InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, 1, "First"));
    EXPECT_EQ(6, GetMenuItemCount(menu));
    TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 30, 40, 0, mWindow.handle(), nullptr);
    DestroyMenu(menu);
    auto shown = zvplat::shownMenus();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(30, shown[0].x);
    EXPECT_EQ(40, shown[0].y);
    EXPECT_EQ(0u, shown[0].chosen);  // nothing chosen, no wait: closed at once
    const auto &items = shown[0].items;
    ASSERT_EQ(6u, items.size());
    EXPECT_EQ("First", items[0].text);
    EXPECT_EQ("Stop Driver", items[2].text);
    EXPECT_TRUE(items[2].isDefault);
    EXPECT_FALSE(items[1].isDefault);
    EXPECT_TRUE(items[3].flags & MF_SEPARATOR);
    EXPECT_TRUE(items[4].flags & MF_CHECKED);
    EXPECT_EQ(0u, items[5].flags & MF_GRAYED);
    mWindow.pump();
    EXPECT_TRUE(commandsOf(mWindow).empty());
}

TEST_F(MenuTest, NotifiesTheOwnerAroundTheMenuUnlessTold) {
    for (UINT flags : {0u, static_cast<UINT>(TPM_NONOTIFY)}) {
        SCOPED_TRACE(flags);
        size_t before = mWindow.seen().size();
        HMENU menu = trayMenu();
        TrackPopupMenu(menu, flags, 0, 0, 0, mWindow.handle(), nullptr);
        DestroyMenu(menu);
        std::vector<UINT> messages;
        auto seen = mWindow.seen();
        for (size_t i = before; i < seen.size(); ++i)
            messages.push_back(seen[i].message);
        std::vector<UINT> expected;
        if (flags == 0)
            expected = {WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP};
        EXPECT_EQ(expected, messages);
    }
}

TEST_F(MenuTest, AStaleMenuOrWindowIsRefused) {
    HMENU menu = trayMenu();
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_FALSE(AppendMenuA(menu, MF_STRING, 1, "x"));
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, mWindow.handle(), nullptr));
    HMENU other = trayMenu();
    EXPECT_FALSE(TrackPopupMenu(other, 0, 0, 0, 0, nullptr, nullptr));
    DestroyMenu(other);
}

// The menu stays open, listed on the desktop, serves a message sent by
// another thread, and takes the choice queued on the desktop later.
TEST_F(MenuTest, AnOpenMenuServesItsThreadAndTakesALaterChoice) {
    zvplat::setMenuWait(zvplat::INFINITE_WAIT);
    mWindow.mAnswer = [](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == WM_USER + 5 ? static_cast<LRESULT>(wParam * 2) : 0;
    };
    LRESULT sentResult = 0;
    std::vector<zvplat::ShownMenu> open;
    std::thread helper([&]() {
        zvtest::waitFor([&]() { return !(open = zvplat::openMenus()).empty(); });
        sentResult = SendMessageA(mWindow.handle(), WM_USER + 5, 21, 0);
        zvplat::MenuChoice choice;
        choice.isById = false;
        choice.text = "Stop Driver";
        zvplat::queueDesktopMenuChoice(choice);
    });
    HMENU menu = trayMenu();
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 0, 0, 0, mWindow.handle(), nullptr));
    helper.join();
    DestroyMenu(menu);
    EXPECT_EQ(42, sentResult);
    ASSERT_EQ(1u, open.size());
    ASSERT_EQ(5u, open[0].items.size());
    EXPECT_EQ("Stop Driver", open[0].items[1].text);
    EXPECT_EQ(kStop, open[0].items[1].id);
    EXPECT_TRUE(zvplat::openMenus().empty());
    mWindow.pump();
    EXPECT_EQ(std::vector<UINT>{kStop}, commandsOf(mWindow));
    EXPECT_EQ("desktop", zvplat::shownMenus().at(0).source);
}

}  // namespace
