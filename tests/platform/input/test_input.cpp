/*
 * Checks the simulated Win32 input calls from inside one process: what SendInput records, where
 * the cursor goes, which keys and buttons count as down, and what the system metrics report. Small
 * helpers build a single record, send it and read the state back. Records are looked up in two
 * places, the list of this process and the desktop's journal, and the tests match the two by
 * position. State carries on from one injected record to the next, so the step tables must run in
 * order, and the fixture clears the process's list around each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "zvplat/input_control.h"
#include "zvplat/win_system.h"

namespace {

INPUT key(WORD vk, WORD scan, DWORD flags, DWORD time = 0) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki = {vk, scan, flags, time, 0};
    return in;
}

// Takes the flags first, unlike MOUSEINPUT, so that a plain button record needs one argument. The
// data is unsigned, so a negative wheel turn has to be cast by the caller.
INPUT mouse(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0, DWORD time = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi = {dx, dy, data, flags, time, 0};
    return in;
}

// Returns the number of records accepted, 1 or 0. The record is taken by value so that a temporary
// from key() or mouse() can be passed and still has an address here.
UINT send(INPUT in) {
    return SendInput(1, &in, sizeof(in));
}

POINT cursor() {
    POINT p{-1, -1};
    EXPECT_TRUE(GetCursorPos(&p));
    return p;
}

// Tests the high bit alone, which means down at this moment; the low bit has another meaning and
// must not count.
bool isDown(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// Each test on a desktop of its own.
class Input : public testing::Test {
protected:
    void SetUp() override { zvplat::clearInjectedInputs(); }
    void TearDown() override { zvplat::clearInjectedInputs(); }
    // As a member it is built before SetUp and destroyed after TearDown, so both clears run while
    // the profile exists.
    zvtest::TempProfile mProfile{"zv_input"};
};

TEST_F(Input, RecordsReadBackExactlyInProcessAndFromTheJournal) {
    // The order matters below: the check on journal[5] relies on the wheel record being the sixth
    // entry.
    std::vector<INPUT> sent = {
        key('A', 0x1E, 0),
        key('A', 0x1E, KEYEVENTF_KEYUP, 1234),
        key(VK_RCONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY),
        key(0, 0x1D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP),
        key(0, 0x20AC, KEYEVENTF_UNICODE),
        mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-WHEEL_DELTA)),
        mouse(MOUSEEVENTF_HWHEEL, 0, 0, 2 * WHEEL_DELTA),
        mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 0, 0, 0xFFFFFFFF),
        mouse(MOUSEEVENTF_MOVE, -7, 3),
        mouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2),
        mouse(MOUSEEVENTF_XUP | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 0, XBUTTON2),
    };
    ASSERT_EQ(SendInput(static_cast<UINT>(sent.size()), sent.data(), sizeof(INPUT)), sent.size());

    const std::vector<INPUT> got = zvplat::injectedInputs();
    const std::vector<zvplat::JournalRecord> journal = zvplat::readInputJournal();
    ASSERT_EQ(got.size(), sent.size());
    ASSERT_EQ(journal.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const INPUT &s = sent[i];
        EXPECT_EQ(got[i].type, s.type);
        if (s.type == INPUT_KEYBOARD) {
            EXPECT_EQ(got[i].ki.wVk, s.ki.wVk);
            EXPECT_EQ(got[i].ki.wScan, s.ki.wScan);
            EXPECT_EQ(got[i].ki.dwFlags, s.ki.dwFlags);
            EXPECT_EQ(got[i].ki.time, s.ki.time);
            EXPECT_EQ(journal[i].vk, s.ki.wVk);
            EXPECT_EQ(journal[i].scan, s.ki.wScan);
            EXPECT_EQ(journal[i].flags, s.ki.dwFlags);
        } else {
            EXPECT_EQ(got[i].mi.dx, s.mi.dx);
            EXPECT_EQ(got[i].mi.dy, s.mi.dy);
            EXPECT_EQ(got[i].mi.mouseData, s.mi.mouseData);
            EXPECT_EQ(got[i].mi.dwFlags, s.mi.dwFlags);
            EXPECT_EQ(journal[i].dx, s.mi.dx);
            EXPECT_EQ(journal[i].dy, s.mi.dy);
            // The journal keeps this value signed while INPUT holds a DWORD, so it is cast back to
            // compare the bits: -120 and 4294967176 are the same record.
            EXPECT_EQ(static_cast<DWORD>(journal[i].mouseData), s.mi.mouseData);
            EXPECT_EQ(journal[i].flags, s.mi.dwFlags);
        }
        // The expected record is built with this process's id, which the field checks above do not
        // look at.
        EXPECT_EQ(journal[i], zvplat::journalRecordOf(s, GetCurrentProcessId()));
    }
    EXPECT_EQ(journal[5].mouseData, -120);  // a wheel turned towards the user reads as negative

    // The list and the journal have separate clearing calls, and each must read back empty.
    zvplat::clearInjectedInputs();
    zvplat::clearInputJournal();
    EXPECT_TRUE(zvplat::injectedInputs().empty());
    EXPECT_TRUE(zvplat::readInputJournal().empty());
}

// Covers a wrong structure size, an unsupported type within a batch, and a null array. Each must
// return 0 and leave the list, the journal and the key state as they were.
TEST_F(Input, RefusedRecordsInjectNothing) {
    INPUT good = key('B', 0x30, 0);
    INPUT hardware{};
    hardware.type = INPUT_HARDWARE;
    // The valid record comes first: a batch handled one record at a time would already have
    // pressed B before meeting the bad one, so this shows that a batch goes in whole or not at
    // all.
    INPUT pair[] = {good, hardware};
    // Cleared first so that the error code read below can only come from the refused call.
    SetLastError(0);
    EXPECT_EQ(SendInput(1, &good, sizeof(INPUT) - 1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SendInput(2, pair, sizeof(INPUT)), 0u);
    EXPECT_EQ(SendInput(1, nullptr, sizeof(INPUT)), 0u);
    EXPECT_TRUE(zvplat::injectedInputs().empty());
    EXPECT_TRUE(zvplat::readInputJournal().empty());
    EXPECT_FALSE(isDown('B'));
}

TEST_F(Input, JournalLinesParseBackAndGarbageIsRefused) {
    zvplat::JournalRecord extremes;
    extremes.type = INPUT_MOUSE;
    extremes.flags = 0xFFFFFFFF;
    extremes.mouseData = INT32_MIN;
    extremes.dx = INT32_MIN;
    extremes.dy = INT32_MAX;
    extremes.time = 0xFFFFFFFF;
    extremes.pid = 0xFFFFFFFF;
    // The fields not set here must default to 0, as the exact text expected below shows. The scan
    // code 0xE01D is printed in decimal, 57373.
    zvplat::JournalRecord keyRecord;
    keyRecord.type = INPUT_KEYBOARD;
    keyRecord.vk = 0xFFFF;
    keyRecord.scan = 0xE01D;
    for (const zvplat::JournalRecord &r : {extremes, keyRecord}) {
        zvplat::JournalRecord back;
        ASSERT_TRUE(zvplat::parseJournalLine(zvplat::journalLine(r), back))
            << zvplat::journalLine(r);
        EXPECT_EQ(back, r);
    }
    EXPECT_EQ(zvplat::journalLine(keyRecord),
              "key vk=65535 scan=57373 flags=0x0 data=0 dx=0 dy=0 time=0 pid=0");

    // Among the refused forms are an unknown first word, a key code one above the 16-bit range, a
    // missing last field, a trailing extra word, and flags without their 0x prefix.
    const char *garbage[] = {
        "",
        "pen vk=0 scan=0 flags=0x0 data=0 dx=0 dy=0 time=0 pid=0",
        "key vk=65536 scan=0 flags=0x0 data=0 dx=0 dy=0 time=0 pid=0",
        "key vk=1 scan=0 flags=0x0 data=0 dx=0 dy=0 time=0",
        "key vk=1 scan=0 flags=0x0 data=0 dx=0 dy=0 time=0 pid=0 extra",
        "mouse vk=0 scan=0 flags=0 data=0 dx=0 dy=0 time=0 pid=0",
    };
    for (const char *line : garbage) {
        // Starts from a filled record so that a partial write would show: a parser storing fields
        // as it goes would change vk from 65535 to 1 before finding that pid is missing.
        zvplat::JournalRecord r = keyRecord;
        EXPECT_FALSE(zvplat::parseJournalLine(line, r)) << line;
        EXPECT_EQ(r, keyRecord);
    }
}

TEST_F(Input, CursorFollowsRelativeAndAbsoluteMovesAndStaysOnTheScreen) {
    zvplat::setScreenSize(800, 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 800);
    // Here x and y are the position expected after the step, and each step starts where the
    // previous one ended. Absolute units scale by size / 65536, rounded down: 34768 * 800 / 65536
    // gives 424 and 30768 * 600 / 65536 gives 281. Results off the screen stop at its edge, 0 or
    // size - 1.
    struct Step {
        DWORD flags;
        LONG dx;
        LONG dy;
        LONG x;
        LONG y;
    } steps[] = {
        {0, 0, 0, 400, 300},  // starts in the middle
        {MOUSEEVENTF_MOVE, 10, -20, 410, 280},
        {MOUSEEVENTF_MOVE, -3, 0, 407, 280},
        {MOUSEEVENTF_MOVE, -10000, 0, 0, 280},
        {MOUSEEVENTF_MOVE, 1000000, 1000000, 799, 599},
        {MOUSEEVENTF_MOVE, INT32_MIN, INT32_MIN, 0, 0},
        {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 65535, 799, 599},
        {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0, 0, 0, 0},
        {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0x8000, 0x8000, 400, 300},
        {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0x8000 + 20 * 100, 0x8000 - 20 * 100, 424, 281},
        {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 100000, -5, 799, 0},
        {MOUSEEVENTF_ABSOLUTE, 0, 0, 799, 0},  // no MOVE flag: no move
        {MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 5, 5, 799, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << s.flags << std::dec << " " << s.dx << "," << s.dy);
        // The first step has no flags and sends nothing, so it checks the position that setting
        // the screen size left behind.
        if (s.flags != 0) {
            ASSERT_EQ(send(mouse(s.flags, s.dx, s.dy)), 1u);
        }
        const POINT p = cursor();
        EXPECT_EQ(p.x, s.x);
        EXPECT_EQ(p.y, s.y);
    }
}

TEST_F(Input, AbsoluteUnitsMapToPixelsByTheirSpan) {
    // Pixel p of a screen of size pixels spans the units from p * 65536 / size
    // (rounded up) to just below (p + 1) * 65536 / size.
    zvplat::setScreenSize(1920, 1080);
    for (int x : {0, 1, 959, 1000, 1918, 1919}) {
        for (int y : {0, 1, 539, 1079}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Rounding up gives the first unit inside the pixel. For x = 1 this is (65536 + 1919)
            // / 1920 = 35, since 34 units still map to pixel 0.
            const LONG firstX = (x * 65536 + 1919) / 1920;
            const LONG firstY = (y * 65536 + 1079) / 1080;
            send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, firstX, firstY));
            EXPECT_EQ(cursor().x, x);
            EXPECT_EQ(cursor().y, y);
            // Gives the last unit strictly below the next pixel's start. For x = 1 this is 131071
            // / 1920 = 68, so that pixel covers units 35 to 68.
            const LONG lastX = ((x + 1) * 65536 - 1) / 1920;
            const LONG lastY = ((y + 1) * 65536 - 1) / 1080;
            send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, lastX, lastY));
            EXPECT_EQ(cursor().x, x);
            EXPECT_EQ(cursor().y, y);
            // Pixel 0 has no pixel before it: its first unit is 0, and one less would be clamped
            // back to 0.
            if (x > 0 && y > 0) {
                send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, firstX - 1, firstY - 1));
                EXPECT_EQ(cursor().x, x - 1);
                EXPECT_EQ(cursor().y, y - 1);
            }
        }
    }
}

TEST_F(Input, VirtualDeskMovesAndClampsOverAllMonitors) {
    zvplat::setScreenSize(1000, 500);
    // The desk now runs from x = -600 to 999 and from y = 0 to 799, while the primary screen keeps
    // its own 1000 by 500 size.
    zvplat::setVirtualScreen(-600, 0, 1600, 800);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -600);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1000);
    // With the virtual desk flag the units span the whole desk, so 0 is its left edge at -600 and
    // 65535 its bottom row, 65535 * 800 / 65536 = 799.
    send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, 0, 65535));
    EXPECT_EQ(cursor().x, -600);
    EXPECT_EQ(cursor().y, 799);
    send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0, 0));  // the primary screen
    EXPECT_EQ(cursor().x, 0);
    // A relative move is limited by the whole desk rather than the primary screen, so it stops at
    // -600 and not at 0.
    send(mouse(MOUSEEVENTF_MOVE, -5000, 0));
    EXPECT_EQ(cursor().x, -600);
    // A position off the desk is accepted and clamped rather than refused: the last column is -600
    // + 1600 - 1 = 999.
    EXPECT_TRUE(SetCursorPos(5000, -5));
    EXPECT_EQ(cursor().x, 999);
    EXPECT_EQ(cursor().y, 0);
}

TEST_F(Input, KeysAndButtonsAreDownBetweenTheirDownAndUp) {
    // The steps build on each other, so a key stays in the lists until its own release. A generic
    // key such as VK_SHIFT stays down as long as either side is held.
    struct Step {
        INPUT input;
        std::vector<int> down;  // keys down afterwards
    } steps[] = {
        {key('A', 0x1E, 0), {'A'}},
        {key(VK_LSHIFT, 0x2A, 0), {'A', VK_LSHIFT, VK_SHIFT}},
        {key(VK_RSHIFT, 0x36, 0), {'A', VK_LSHIFT, VK_RSHIFT, VK_SHIFT}},
        {key(VK_LSHIFT, 0x2A, KEYEVENTF_KEYUP), {'A', VK_RSHIFT, VK_SHIFT}},
        {key(VK_RSHIFT, 0x36, KEYEVENTF_KEYUP), {'A'}},
        {key('A', 0x1E, KEYEVENTF_KEYUP), {}},
        // The generic keys press a side: extended Ctrl and Alt are the right ones.
        {key(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY), {VK_RCONTROL, VK_CONTROL}},
        {key(VK_MENU, 0x38, 0), {VK_RCONTROL, VK_CONTROL, VK_LMENU, VK_MENU}},
        {key(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP), {VK_LMENU, VK_MENU}},
        {key(VK_MENU, 0x38, KEYEVENTF_KEYUP), {}},
        // By scan code the virtual key is ignored.
        {key('Q', 0x1D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY), {VK_RCONTROL, VK_CONTROL}},
        {key('Q', 0x1D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP), {}},
        {key(0, 0x2A, KEYEVENTF_SCANCODE), {VK_LSHIFT, VK_SHIFT}},
        {key(0, 0x2A, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP), {}},
        // A typed character presses no key.
        {key(0, 'A', KEYEVENTF_UNICODE), {}},
        {mouse(MOUSEEVENTF_LEFTDOWN), {VK_LBUTTON}},
        {mouse(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN),
         {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}},
        {mouse(MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MIDDLEUP), {VK_RBUTTON}},
        {mouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2), {VK_RBUTTON, VK_XBUTTON2}},
        {mouse(MOUSEEVENTF_XUP, 0, 0, XBUTTON2), {VK_RBUTTON}},
        {mouse(MOUSEEVENTF_RIGHTUP), {}},
        // Down and up in one record: a click, up at the end.
        {mouse(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP), {}},
    };
    // Includes keys that must stay up throughout, such as Q, the left Ctrl and the right Alt, so
    // that a press credited to the wrong side or to an ignored key code shows.
    const int watched[] = {'A',         'Q',         VK_SHIFT,    VK_LSHIFT,  VK_RSHIFT, VK_CONTROL,
                           VK_LCONTROL, VK_RCONTROL, VK_MENU,     VK_LMENU,   VK_RMENU,  VK_LBUTTON,
                           VK_RBUTTON,  VK_MBUTTON,  VK_XBUTTON1, VK_XBUTTON2};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(send(steps[i].input), 1u);
        for (int vk : watched) {
            const bool isExpected =
                std::find(steps[i].down.begin(), steps[i].down.end(), vk) != steps[i].down.end();
            EXPECT_EQ(isDown(vk), isExpected) << "vk 0x" << std::hex << vk;
            // GetKeyState has to agree at once, with no message read in between.
            EXPECT_EQ((GetKeyState(vk) & 0x8000) != 0, isExpected) << "vk 0x" << std::hex << vk;
        }
    }
}

// The low bit of GetKeyState is the toggle. It flips when the key goes from up to down, and
// neither a repeat nor the release changes it.
TEST_F(Input, ToggleKeysFlipAtEachPress) {
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    send(key(VK_CAPITAL, 0x3A, 0));
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    send(key(VK_CAPITAL, 0x3A, 0));  // a repeat while held is no new press
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    send(key(VK_CAPITAL, 0x3A, KEYEVENTF_KEYUP));
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    send(key(VK_CAPITAL, 0x3A, 0));
    send(key(VK_CAPITAL, 0x3A, KEYEVENTF_KEYUP));
    // The whole value is compared here: after the second press the key is both released and
    // toggled off.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), 0);
}

TEST_F(Input, ResetReleasesEverythingAndKeepsTheScreen) {
    zvplat::setScreenSize(640, 480);
    send(key(VK_LSHIFT, 0x2A, 0));
    // Moves the cursor off the middle, so that its return to 320, 240 after the reset is visible.
    send(mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, -100, -100));
    zvplat::setSwapButtons(true);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 1);
    zvplat::resetInputState();
    EXPECT_FALSE(isDown(VK_LSHIFT));
    EXPECT_FALSE(isDown(VK_SHIFT));
    EXPECT_FALSE(isDown(VK_LBUTTON));
    EXPECT_EQ(cursor().x, 320);
    EXPECT_EQ(cursor().y, 240);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
}

// Expects the size of a desktop on which setScreenSize was not called, so sizes set by other tests
// must not carry over. Metric numbers that are not known read as 0.
TEST_F(Input, FixedMetricsOfTheDesktop) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // the default screen
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_MOUSEWHEELPRESENT), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(-1), 0);
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

TEST_F(Input, OlderSingleRecordFormsInjectTheSame) {
    keybd_event(VK_LMENU, 0x38, 0, 0);
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-WHEEL_DELTA), 0);
    // The parameter is unsigned, so -10 travels as a wrapped DWORD and must come back signed. From
    // the middle of the default screen, 960, 540, the cursor lands on 950, 545.
    mouse_event(MOUSEEVENTF_MOVE, static_cast<DWORD>(-10), 5, 0, 0);
    const std::vector<zvplat::JournalRecord> journal = zvplat::readInputJournal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(journal[0].vk, VK_LMENU);
    EXPECT_EQ(journal[0].scan, 0x38);
    EXPECT_EQ(journal[1].mouseData, -120);
    EXPECT_EQ(journal[2].dx, -10);
    EXPECT_TRUE(isDown(VK_MENU));
    EXPECT_EQ(cursor().x, 950);
    EXPECT_EQ(cursor().y, 545);
}

TEST_F(Input, WithoutAUsableDesktopFolderTheStateStaysInTheProcess) {
    zvtest::TempDir dir("zv_input_file");
    // The path names an ordinary file, so it cannot serve as the desktop folder.
    const std::string notAFolder = dir / "file";
    FILE *f = std::fopen(notAFolder.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    zvtest::ScopedEnv desktop("ZV_DESKTOP_DIR", notAFolder);
    // Starts from a fresh state under the new setting, with the cursor at 960, 540; the move below
    // then gives 965, 546.
    zvplat::resetInputState();
    send(mouse(MOUSEEVENTF_MOVE, 5, 6));
    send(key('Z', 0x2C, 0));
    EXPECT_EQ(cursor().x, 965);
    EXPECT_EQ(cursor().y, 546);
    EXPECT_TRUE(isDown('Z'));
    EXPECT_EQ(zvplat::readInputJournal().size(), 2u);
    // Runs while the variable still names the file, so that what is cleared is the state this test
    // left in the process.
    zvplat::clearInputJournal();
    zvplat::resetInputState();
}

// Threads that inject at once lose no record and no move: each thread's
// records keep their order, and the cursor has moved by all of them.
TEST_F(Input, ManyInjectingThreadsLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    // The width keeps the cursor far from the edges: it moves 8 * 60 = 480 pixels from the middle,
    // and clamping would hide lost moves.
    zvplat::setScreenSize(100000, 100);
    const LONG startX = cursor().x;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                // Each pair identifies itself: the key code and the mouse record's time carry the
                // thread, the scan code carries the round.
                INPUT pair[] = {key(static_cast<WORD>(0x41 + t), static_cast<WORD>(i), 0),
                                mouse(MOUSEEVENTF_MOVE, 1, 0, 0, static_cast<DWORD>(t))};
                SendInput(2, pair, sizeof(INPUT));
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(cursor().x, startX + kThreads * kRounds);
    const std::vector<INPUT> got = zvplat::injectedInputs();
    const std::vector<zvplat::JournalRecord> journal = zvplat::readInputJournal();
    ASSERT_EQ(got.size(), static_cast<size_t>(2 * kThreads * kRounds));
    ASSERT_EQ(journal.size(), got.size());
    std::vector<int> nextRound(kThreads, 0);
    // Stepping by two relies on pairs staying unbroken; a record from another thread in between
    // would fail the type check.
    for (size_t i = 0; i < got.size(); i += 2) {
        // The two records of one call stay together, in the journal too.
        ASSERT_EQ(got[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        const int t = got[i].ki.wVk - 0x41;
        // The key code becomes an index into nextRound, so the range has to be asserted before it
        // is used.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // Threads may interleave freely, but the rounds of one thread must appear as 0, 1, 2 and
        // so on.
        EXPECT_EQ(got[i].ki.wScan, nextRound[t]++);
        EXPECT_EQ(got[i + 1].mi.time, static_cast<DWORD>(t));
        EXPECT_EQ(journal[i], zvplat::journalRecordOf(got[i], GetCurrentProcessId()));
        EXPECT_EQ(journal[i + 1], zvplat::journalRecordOf(got[i + 1], GetCurrentProcessId()));
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextRound[t], kRounds);
}

}  // namespace
