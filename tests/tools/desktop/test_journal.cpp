// zv_desktop journal: the input that the desktop's processes injected, one
// line per record in the journal's own format, oldest first.
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "program_run.h"
#include "zvplat/input_control.h"

namespace {

// Injects keyboard and mouse input through SendInput in the test process, runs the desktop program
// as a child with the journal command, and compares the printed lines with what was injected.
// Clearing the journal in the set-up gives each test an empty one to start from. The printed text
// is checked against literal prefixes and then against journalLine applied to the records read in
// this process.
class JournalTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        zvplat::clearInputJournal();
    }

    zvtest::RunResult desk(const std::vector<std::string> &args) {
        return zvtest::runProgram(ZV_DESKTOP_PATH, args);
    }
    // A newline at the end of the text adds no empty last element, so three printed records give a
    // size of exactly 3.
    static std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
    static INPUT key(WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = flags;
        return input;
    }
};

TEST_F(JournalTest, EmptyJournalPrintsNothing) {
    zvtest::RunResult run = desk({"journal"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(JournalTest, PrintsEveryInjectedRecordInOrder) {
    INPUT wheel{};
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // mouseData is unsigned, so -120 is stored as 4294967176; the printed line has to turn it back
    // into a signed number.
    wheel.mi.mouseData = static_cast<DWORD>(-120);
    INPUT inputs[] = {key('A', 0), key('A', KEYEVENTF_KEYUP), wheel};
    ASSERT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);

    zvtest::RunResult run = desk({"journal"});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> printed = lines(run.out);
    ASSERT_EQ(printed.size(), 3u) << run.out;
    // Key records: "key vk=65 ..."; the wheel towards the user reads -120.
    EXPECT_EQ(printed[0].rfind("key vk=65 scan=0 flags=0x0 data=0 dx=0 dy=0 time=", 0), 0u)
        << printed[0];
    EXPECT_EQ(printed[1].rfind("key vk=65 scan=0 flags=0x2 data=0 ", 0), 0u) << printed[1];
    EXPECT_EQ(printed[2].rfind("mouse vk=0 scan=0 flags=0x800 data=-120 dx=0 dy=0 time=", 0), 0u)
        << printed[2];
    // The pid closes the line and names the injecting process, which is this test and not the
    // child that prints.
    std::string pid = " pid=" + std::to_string(::getpid());
    for (const std::string &line : printed) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(line.size() - pid.size()), pid);
    }
    // The same lines as the journal read in this process.
    std::vector<zvplat::JournalRecord> records = zvplat::readInputJournal();
    // Equal sizes are required first, because the loop indexes both vectors.
    ASSERT_EQ(records.size(), printed.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(printed[i], zvplat::journalLine(records[i]));
}

TEST_F(JournalTest, ArgumentsAreAUsageError) {
    zvtest::RunResult run = desk({"journal", "extra"});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("wrong arguments for journal"), std::string::npos) << run.err;
    EXPECT_NE(desk({"--help"}).out.find("journal"), std::string::npos);
}

}  // namespace
