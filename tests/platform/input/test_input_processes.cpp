/*
 * Checks that input state is shared between processes, by running the probe program against the
 * same desktop as the test. In one direction the test injects and the probe prints the journal; in
 * the other the probe injects and the test reads the cursor, keys and journal. Journal lines are
 * the exchange format both ways, and the process id in each record tells who injected it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "program_run.h"
#include "temp_profile.h"
#include "zvplat/input_control.h"
#include "zvplat/win_system.h"

namespace {

// A final newline adds no empty entry, so the number of lines equals the number of records
// printed.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

class InputProcesses : public testing::Test {
protected:
    void SetUp() override { zvplat::clearInjectedInputs(); }
    zvtest::TempProfile mProfile{"zv_input_procs"};
};

TEST_F(InputProcesses, AnotherProcessReadsTheJournalExactly) {
    INPUT in[3] = {};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki = {VK_RMENU, 0x38, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 77, 0};
    in[1].type = INPUT_MOUSE;
    in[1].mi = {-12, 34, static_cast<DWORD>(-WHEEL_DELTA), MOUSEEVENTF_WHEEL | MOUSEEVENTF_MOVE,
                5,   0};
    in[2].type = INPUT_MOUSE;
    in[2].mi = {40000, 123, XBUTTON1, MOUSEEVENTF_XDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE,
                0,     0};
    ASSERT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);

    const zvtest::RunResult run = zvtest::runProgram(ZV_INPUT_PROBE, {"journal"});
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        zvplat::JournalRecord r;
        ASSERT_TRUE(zvplat::parseJournalLine(lines[i], r)) << lines[i];
        // The id expected is that of the injecting process, not of the probe that printed the
        // line.
        EXPECT_EQ(r, zvplat::journalRecordOf(in[i], GetCurrentProcessId())) << lines[i];
    }
}

TEST_F(InputProcesses, InputOfAnotherProcessMovesTheSharedCursorAndKeys) {
    zvplat::setScreenSize(1000, 800);
    // A fixed start makes the probe's result exact: 100 + 25 = 125 and 100 - 30 = 70.
    ASSERT_TRUE(SetCursorPos(100, 100));
    zvplat::JournalRecord move;
    move.type = INPUT_MOUSE;
    move.flags = MOUSEEVENTF_MOVE;
    move.dx = 25;
    move.dy = -30;
    zvplat::JournalRecord shift;
    shift.type = INPUT_KEYBOARD;
    shift.vk = VK_LSHIFT;
    shift.scan = 0x2A;
    const zvtest::RunResult run = zvtest::runProgram(
        ZV_INPUT_PROBE, {"inject", zvplat::journalLine(move), zvplat::journalLine(shift)});
    // The probe exits with 2 for a line it cannot parse and 3 for a record SendInput refuses.
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "cursor 125 70\nlshift 1\n");

    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 125);
    EXPECT_EQ(p.y, 70);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_TRUE(zvplat::injectedInputs().empty());  // the probe's, not ours

    const std::vector<zvplat::JournalRecord> journal = zvplat::readInputJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[0].pid, GetCurrentProcessId());
    EXPECT_EQ(journal[1].pid, journal[0].pid);
    // The probe's id is not known beforehand, so it is copied from the journal and the comparison
    // rests on the other fields.
    zvplat::JournalRecord expected = move;
    expected.pid = journal[0].pid;
    EXPECT_EQ(journal[0], expected);
    expected = shift;
    expected.pid = journal[1].pid;
    EXPECT_EQ(journal[1], expected);
}

}  // namespace
