// The tray icon of a daemon built in this process: its records and images,
// its mouse events, its menu with the items chosen by script, and the
// version box.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_daemon_test.h"
#include "file_util.h"
#include "translation.h"

namespace {

using daemon_test::DesktopDaemonTest;

// Right and bottom alignment put the menu's lower right corner at the cursor, so it opens up and
// to the left, away from a tray at the screen's lower edge. TPM_RIGHTBUTTON lets either mouse
// button choose an item.
constexpr UINT MENU_FLAGS = TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN;

// The tests drive the tray in two ways. Some queue clicks and then a stop command and run the loop
// on the test's own thread, which handles them in that order; the others pass runLoopWith a script
// that acts and waits while the loop runs. Results are read from the recorded icons, menus and
// boxes and from the log.
class TrayTest : public DesktopDaemonTest {
protected:
    // The tray icons of this process's windows.
    std::vector<zvplat::TrayIconState> ownIcons() {
        std::vector<zvplat::TrayIconState> own;
        // Icons of other processes can stand in the same list, so the process id picks ours; a
        // check for exactly one icon then counts this process alone.
        for (const zvplat::TrayIconState &icon : zvplat::trayIcons())
            if (icon.pid == static_cast<long>(GetCurrentProcessId()))
                own.push_back(icon);
        return own;
    }
    int menusShown() { return static_cast<int>(zvplat::shownMenus().size()); }
    // The window procedure's line for a mouse message of the tray icon.
    std::string taskBarLine(UINT mouseMessage) {
        // The event id is assigned at run time, so it is read from the handler and a daemon must
        // exist first. For mouse message 517 the line ends in "wParam: 0, lParam: 517".
        return "msgId: " + std::to_string(handler().mTaskBarEventId) +
               ", wParam: 0, lParam: " + std::to_string(mouseMessage);
    }
};

TEST_F(TrayTest, IconStartsWithTheNoDeviceImageAndFollowsTheDevices) {
    makeQuietDaemon();

    std::vector<zvplat::TrayIconState> icons = ownIcons();
    ASSERT_EQ(icons.size(), 1u);
    // The record keeps the window as a DWORD, so the handle is narrowed the same way before the
    // two are compared.
    EXPECT_EQ(icons[0].window, static_cast<DWORD>(reinterpret_cast<uintptr_t>(mainWindow())));
    EXPECT_EQ(icons[0].id, 0u);
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icons[0].callbackMessage, handler().mTaskBarEventId);
    // Registering a name again returns the id it already has, so this call checks the id and does
    // not make a new one.
    EXPECT_EQ(icons[0].callbackMessage, RegisterWindowMessageA("TaskBarEvent"));
    EXPECT_EQ(icons[0].tip, "Zelvane Driver is running ...");
    EXPECT_EQ(icons[0].icon, "zv_daemon.2.ico 16x16");
    EXPECT_EQ(mProfile.countInLog("Magellan Window created. ret: 1"), 1);

    // Both records name the same icon and differ in the image only.
    const NOTIFYICONDATAA &devs = handler().mTrayDataDevs;
    const NOTIFYICONDATAA &noDevs = handler().mTrayDataNoDevs;
    // The size ends just before hBalloonIcon, which tells the shell that the record has the layout
    // without that member.
    EXPECT_EQ(devs.cbSize, offsetof(NOTIFYICONDATAA, hBalloonIcon));
    EXPECT_EQ(devs.cbSize, noDevs.cbSize);
    // The shell knows an icon by its window and id, so records with different windows would stand
    // for two icons, not for two images of one.
    EXPECT_EQ(devs.hWnd, noDevs.hWnd);
    EXPECT_EQ(devs.hIcon, handler().mIconDevs);
    EXPECT_EQ(noDevs.hIcon, handler().mIconNoDevs);
    EXPECT_EQ(zvplat::iconDescription(handler().mIconDevs), "zv_daemon.1.ico 16x16");

    // The repeated true shows that an update without a change keeps the one icon and its image;
    // the last row goes back to the image the daemon started with.
    const struct {
        bool mIsDevicesPresent;
        const char *mIcon;
    } updates[] = {{true, "zv_daemon.1.ico 16x16"},
                   {true, "zv_daemon.1.ico 16x16"},
                   {false, "zv_daemon.2.ico 16x16"}};
    for (const auto &update : updates) {
        SCOPED_TRACE(update.mIsDevicesPresent);
        handler().updateTrayIcon(update.mIsDevicesPresent);
        // ownIcons() returns a snapshot, so it has to be taken again after each update.
        icons = ownIcons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].icon, update.mIcon);
        EXPECT_EQ(icons[0].tip, "Zelvane Driver is running ...");
    }
}

TEST_F(TrayTest, DestroyedDaemonLeavesNoIconAndFreesItsImages) {
    makeQuietDaemon();
    handler().updateTrayIcon(true);
    // Both handles are copied now because the handler that holds them goes away with the daemon.
    HICON devs = handler().mIconDevs;
    HICON noDevs = handler().mIconNoDevs;

    mDaemon.reset();

    EXPECT_TRUE(ownIcons().empty());
    // A live image is described by its file and size, such as "zv_daemon.1.ico 16x16"; the empty
    // description shows that the handle no longer names one.
    EXPECT_EQ(zvplat::iconDescription(devs), "");
    EXPECT_EQ(zvplat::iconDescription(noDevs), "");
}

TEST_F(TrayTest, MissingIconFilesLeaveTheIconWithoutAnImage) {
    // The files must go before the daemon is made, since it loads its images while it is being
    // built. The icon is still added, with its tip and callback but no image, and the log reports
    // 0 instead of 1.
    std::filesystem::remove(binDir() + "/zv_daemon.1.ico");
    std::filesystem::remove(binDir() + "/zv_daemon.2.ico");
    makeQuietDaemon();

    EXPECT_EQ(handler().mIconDevs, nullptr);
    EXPECT_EQ(handler().mIconNoDevs, nullptr);
    EXPECT_EQ(mProfile.countInLog("Magellan Window created. ret: 0"), 1);
    std::vector<zvplat::TrayIconState> icons = ownIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon, "");
    EXPECT_EQ(icons[0].tip, "Zelvane Driver is running ...");
}

TEST_F(TrayTest, LeftClickLogsBothButtonMessagesAndDoesNothingElse) {
    makeQuietDaemon();
    ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Left));
    // Moving over the icon and pressing the right button say nothing.
    PostMessageA(mainWindow(), handler().mTaskBarEventId, 0, WM_MOUSEMOVE);
    PostMessageA(mainWindow(), handler().mTaskBarEventId, 0, WM_RBUTTONDOWN);
    // Posted last, the stop is fetched only after the click and the two posts above, so all of
    // them are handled before readMessages() returns.
    handler().postStopDriverCommand();

    handler().readMessages();

    EXPECT_EQ(mProfile.countInLog("Unknown lParam: 513"), 1);
    EXPECT_EQ(mProfile.countInLog("Unknown lParam: 514"), 1);
    // Two lines in all, those for button down (513) and button up (514), prove that the move and
    // the right button's press added none of this kind.
    EXPECT_EQ(mProfile.countInLog("Unknown lParam:"), 2);
    EXPECT_EQ(mProfile.countInLog(taskBarLine(WM_MOUSEMOVE)), 1);
    EXPECT_EQ(mProfile.countInLog(taskBarLine(WM_RBUTTONDOWN)), 1);
    EXPECT_EQ(menusShown(), 0);
    EXPECT_EQ(mProfile.countInLog("Opening/closing control panel ..."), 0);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
}

// A double click arrives as down 513, up 514, double click 515 and up 514. That is why 513 is
// counted once and 514 twice, while 515 is known to the handler and never reported.
TEST_F(TrayTest, DoubleClickTogglesThePanelOnceAndSwallowsTheNextRightClick) {
    makeQuietDaemon();

    // A failed ASSERT inside the script leaves the lambda only, so the checks after the loop still
    // run.
    runLoopWith([&] {
        ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Double));
        // The toggle runs on the loop's next pass, through the command.
        ASSERT_TRUE(waitForLogCount("Opening/closing control panel ...", 1));
        ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Right));
        // The first right click must be seen handled before the second is sent: it opens no menu,
        // and only its log line shows that it was taken.
        ASSERT_TRUE(waitForLogCount(taskBarLine(517), 1));
        ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Right));
        ASSERT_TRUE(zvtest::waitFor([&] { return menusShown() == 1; }));
    });

    EXPECT_EQ(mProfile.countInLog("Opening/closing control panel ..."), 1);
    // 273 is WM_COMMAND. One such line with 27705 shows that the toggle was posted as the panel
    // item's command, and only once.
    EXPECT_EQ(mProfile.countInLog("msgId: 273, wParam: 27705, lParam: 0"), 1);
    EXPECT_EQ(mProfile.countInLog("Unknown lParam: 513"), 1);
    EXPECT_EQ(mProfile.countInLog("Unknown lParam: 514"), 2);
    EXPECT_EQ(mProfile.countInLog("Unknown lParam: 515"), 0);
    EXPECT_EQ(menusShown(), 1);
    // The swallowed right click clears the flag; if it stayed set, the second one would open no
    // menu either.
    EXPECT_FALSE(gIsTrayDoubleClicked);
}

TEST_F(TrayTest, MenuHoldsTheThreeItemsAtTheCursor) {
    makeQuietDaemon();
    POINT cursor{};
    GetCursorPos(&cursor);
    ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Right));
    handler().postStopDriverCommand();

    handler().readMessages();

    std::vector<zvplat::ShownMenu> menus = zvplat::shownMenus();
    ASSERT_EQ(menus.size(), 1u);
    const zvplat::ShownMenu &menu = menus[0];
    EXPECT_EQ(menu.owner, static_cast<DWORD>(reinterpret_cast<uintptr_t>(mainWindow())));
    EXPECT_EQ(menu.flags, MENU_FLAGS);
    EXPECT_EQ(menu.x, cursor.x);
    EXPECT_EQ(menu.y, cursor.y);
    // No choice was scripted, so the menu closes with 0 and no command follows from it.
    EXPECT_EQ(menu.chosen, 0u);
    // Four entries are three commands and a separator at index 2, which puts the version item at
    // index 3.
    ASSERT_EQ(menu.items.size(), 4u);
    EXPECT_EQ(menu.items[0].id, 27705u);
    EXPECT_EQ(menu.items[0].text, "Open Zelvane Panel");
    EXPECT_EQ(menu.items[1].id, 27704u);
    EXPECT_EQ(menu.items[1].text, "Stop Zelvane Driver");
    EXPECT_TRUE(menu.items[2].flags & MF_SEPARATOR);
    EXPECT_EQ(menu.items[3].id, 27706u);
    EXPECT_EQ(menu.items[3].text, "Show Version Info");
    // The menu made the hidden main window the foreground window.
    EXPECT_EQ(GetForegroundWindow(), mainWindow());
}

TEST_F(TrayTest, MenuTextsAreTranslatedForAGermanUser) {
    // Language and translations are globals shared with the other tests. They are put back right
    // after the menu call and before the first ASSERT, because a failing ASSERT leaves the test at
    // once.
    std::string savedLanguage = gLanguage;
    std::map<std::string, std::string> savedTranslations = gTranslations;
    makeQuietDaemon();
    gLanguage = "de";
    gTranslations["Open Zelvane Panel"] = "Zelvane Panel öffnen";
    gTranslations["Stop Zelvane Driver"] = "Zelvane Treiber beenden";
    gTranslations["Show Version Info"] = "Version anzeigen";

    // Called directly, without the loop. The texts are looked up when the menu is built, so
    // translations set after the daemon was made still count.
    handler().createContextMenu();

    gLanguage = savedLanguage;
    gTranslations = savedTranslations;
    std::vector<zvplat::ShownMenu> menus = zvplat::shownMenus();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 4u);
    EXPECT_EQ(menus[0].items[0].text, "Zelvane Panel öffnen");
    EXPECT_EQ(menus[0].items[1].text, "Zelvane Treiber beenden");
    EXPECT_EQ(menus[0].items[3].text, "Version anzeigen");
}

// A menu item chosen by script, and what shows that its command ran.
struct MenuCase {
    const char *mName;
    zvplat::MenuChoice mChoice;
    std::string mEffect;  // a log line
};

TEST_F(TrayTest, ChosenMenuItemsRunTheirCommands) {
    zvplat::MenuChoice byText;
    byText.isById = false;
    byText.text = "Show Version Info";
    zvplat::MenuChoice open;
    open.id = 27705;
    zvplat::MenuChoice stop;
    stop.id = 27704;
    const MenuCase cases[] = {
        {"version box by text", byText, "'" + binDir() + "/buildno.txt' could not be opened!"},
        {"control panel by id", open, "Opening/closing control panel ..."},
        {"stop by id", stop, "About to stop daemon ..."},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.mName);
        makeQuietDaemon();
        zvplat::resetShellRecords();
        zvplat::chooseMenuItem(c.mChoice);
        // Earlier rounds can have left the same lines in the log, so each round counts from where
        // it starts.
        int effects = mProfile.countInLog(c.mEffect);
        int stops = mProfile.countInLog("About to stop daemon ...");

        runLoopWith([&] {
            ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Right));
            ASSERT_TRUE(waitForLogCount(c.mEffect, effects + 1));
        });

        std::vector<zvplat::ShownMenu> menus = zvplat::shownMenus();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].source, "control");
        EXPECT_EQ(mProfile.countInLog(c.mEffect), effects + 1);
        // In the stop row the menu's own command writes this line, in the other rows the stop that
        // ends the script's loop does. Either way it is exactly one more.
        EXPECT_EQ(mProfile.countInLog("About to stop daemon ..."), stops + 1);
        mDaemon.reset();
        // The next daemon starts on a thread whose queue holds nothing of this one.
        zvplat::resetDesktop();
    }
}

// The version box, by the build file in the program folder.
struct VersionCase {
    const char *mName;
    bool mIsFileThere;
    const char *mFile;
    const char *mBuild;
};

// Only the text before the first line end is shown, so "4711\r\nsecond line\r\n" gives "4711"
// without the CR. An empty file gives an empty build number; only a missing one gives "unknown".
TEST_F(TrayTest, VersionBoxShowsTheFirstLineOfTheBuildFile) {
    const VersionCase cases[] = {
        {"CR LF", true, "4711\r\nsecond line\r\n", "4711"},
        {"LF", true, "815\n", "815"},
        {"no line end", true, "2.8.7-23", "2.8.7-23"},
        {"empty", true, "", ""},
        {"missing", false, "", "unknown"},
    };
    makeQuietDaemon();
    std::string path = binDir() + "/buildno.txt";
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.mName);
        zvplat::resetSystemRecords();
        // The file of the round before is removed first, or the "missing" row would find the empty
        // one.
        std::filesystem::remove(path);
        if (c.mIsFileThere)
            zvtest::writeFile(path, c.mFile);
        int missingLines = mProfile.countInLog("'" + path + "' could not be opened!");

        WinMsgHandler::showVersionInfo();

        std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string("Zelvane Driver Version 2.8.7, Build ") + c.mBuild);
        EXPECT_EQ(boxes[0].caption, "Zelvane Driver");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        EXPECT_TRUE(zvplat::recordedBeeps().empty());
        // An empty file can be opened and adds no line; only the missing one adds 1.
        EXPECT_EQ(mProfile.countInLog("'" + path + "' could not be opened!"),
                  missingLines + (c.mIsFileThere ? 0 : 1));
        EXPECT_FALSE(gIsVersionInfoShown);
    }
}

TEST_F(TrayTest, SecondVersionRequestWhileTheBoxIsOpenShowsNoSecondBox) {
    makeQuietDaemon();
    // Held without a time limit, the box stays open until the script answers it, which leaves time
    // for the second request to arrive.
    zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT);
    PostMessageA(mainWindow(), WM_COMMAND, 27706, 0);
    PostMessageA(mainWindow(), WM_COMMAND, 27706, 0);

    runLoopWith([&] {
        // The box serves the loop's messages: the second request arrives
        // while the first box is open.
        ASSERT_TRUE(zvtest::waitFor([] { return zvplat::openMsgBoxes().size() == 1; }));
        // Two command lines prove that the second request was handled; only then does a count of
        // one open box mean that it was turned away.
        ASSERT_TRUE(waitForLogCount("msgId: 273, wParam: 27706", 2));
        EXPECT_EQ(zvplat::openMsgBoxes().size(), 1u);
        ASSERT_TRUE(zvplat::queueDesktopBoxAnswer(IDOK));
        ASSERT_TRUE(zvtest::waitFor([] { return zvplat::openMsgBoxes().empty(); }));
    });

    std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zelvane Driver");
    EXPECT_EQ(boxes[0].answer, IDOK);
    EXPECT_FALSE(gIsVersionInfoShown);

    // Closed, the box can be opened again.
    zvplat::resetMsgBoxHold();
    // The records were not reset, so this box is the second one in the list.
    WinMsgHandler::showVersionInfo();
    EXPECT_EQ(zvplat::shownMsgBoxes().size(), 2u);
}

}  // namespace
