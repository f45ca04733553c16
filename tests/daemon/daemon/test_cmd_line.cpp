// The daemon's program as a one-shot client: each option sends its one
// message to the port of daemon.ini and ends with exit code 0, or with 1 when
// no daemon took it. A small listener records the bytes of each connection.
// A command line it does not take is refused before anything is read,
// written or sent; --help and -h print the usage.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "args_answer.h"
#include "byte_listener.h"
#include "daemon_profile.h"
#include "loopback.h"
#include "program_run.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tree_snapshot.h"

namespace {

// The head of a message as the wire has it: seven little-endian int32.
struct WireHead {
    int32_t mType, mBodyLen, mDevIdx, mTrnIdx, mErrCode, mSec, mUsec;
};

WireHead headOf(const std::string &bytes) {
    WireHead head{};
    int32_t *fields[] = {&head.mType,    &head.mBodyLen, &head.mDevIdx, &head.mTrnIdx,
                         &head.mErrCode, &head.mSec,     &head.mUsec};
    for (size_t i = 0; i < 7; ++i) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | static_cast<uint8_t>(bytes[i * 4 + b]);
        *fields[i] = static_cast<int32_t>(v);
    }
    return head;
}

// One run of the program with its arguments and what it must send: nothing
// (an empty type), or one message with that head and body.
struct CmdCase {
    const char *mName;
    std::vector<std::string> mArgs;
    int mType;
    int mDevIdx;
    std::string mBody;
};

// Short names in test listings instead of the bytes of the record.
void PrintTo(const CmdCase &c, std::ostream *os) {
    *os << c.mName;
}

std::string execBody(const std::string &text) {
    std::string body = text.substr(0, 255);
    body.resize(256, '\0');
    return body;
}

const std::string LONG_TEXT(300, 'k');

const CmdCase CMD_CASES[] = {
    {"Stop", {"-s"}, 173, -1, ""},
    {"SilentStop", {"-ss"}, 173, -1, ""},
    {"Reload", {"-r"}, 174, -1, ""},
    {"RemoveSeparateNumber", {"-d", "2"}, 176, 2, ""},
    {"RemoveJoinedNumber", {"-d7"}, 176, 7, ""},
    {"ExecDigit", {"-c5"}, 177, 0, execBody("5")},
    {"ExecWords", {"-c", "run", "it"}, 177, 0, execBody(" run it")},
    {"RemoveHighestSlot", {"-d15"}, 176, 15, ""},
    {"ExecLongTextIsCut", {"-c" + LONG_TEXT}, 177, 0, execBody(LONG_TEXT)},
};

class CmdLineTest : public ::testing::TestWithParam<CmdCase> {
protected:
    zvtest::ByteListener mListener;
    zvtest::DaemonProfile mProfile{"zv_cmd_line", mListener.port()};
    zvtest::TempDir mOut{"zv_cmd_line_out"};
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

TEST_P(CmdLineTest, SendsItsOneMessageAndEndsWithZero) {
    const CmdCase &c = GetParam();
    int32_t before = static_cast<int32_t>(std::time(nullptr));
    zvtest::ProgramProcess program(ZV_DAEMON_EXE, c.mArgs, mOut.path());

    ASSERT_EQ(program.waitForExit(), 0) << program.stderrText();
    ASSERT_TRUE(mListener.waitForClosed(1));
    // time() may trail the clock of the time stamps by up to a tick.
    int32_t after = static_cast<int32_t>(std::time(nullptr)) + 1;
    std::vector<std::string> sent = mListener.closedConnections();
    ASSERT_EQ(sent.size(), 1u);
    const std::string &bytes = sent[0];

    ASSERT_EQ(bytes.size(), 28 + c.mBody.size());
    WireHead head = headOf(bytes);
    EXPECT_EQ(head.mType, c.mType);
    EXPECT_EQ(head.mBodyLen, static_cast<int32_t>(c.mBody.size()));
    EXPECT_EQ(head.mDevIdx, c.mDevIdx);
    EXPECT_EQ(head.mTrnIdx, 127);
    EXPECT_EQ(head.mErrCode, 0);
    EXPECT_GE(head.mSec, before);
    EXPECT_LE(head.mSec, after);
    EXPECT_EQ(bytes.substr(28), c.mBody);
    // No box when the message went out.
    EXPECT_EQ(program.stderrText().find("Stopping Daemon failed."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Options, CmdLineTest, ::testing::ValuesIn(CMD_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

// Without a daemon on the port every command ends with exit code 1: "-s"
// tells the user in its box (which has no answer source here and is written
// to standard error), "-ss" stays silent, the others say so in a line.
struct NoDaemonCase {
    const char *mOption;
    bool mIsBoxShown;
    bool mIsLineShown;
};

void PrintTo(const NoDaemonCase &c, std::ostream *os) {
    *os << c.mOption;
}

class CmdLineNoDaemonTest : public ::testing::TestWithParam<NoDaemonCase> {
protected:
    zvtest::DaemonProfile mProfile{"zv_cmd_line_none"};
    zvtest::TempDir mOut{"zv_cmd_line_none_out"};
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

TEST_P(CmdLineNoDaemonTest, EndsWithOneAndOnlyTheLoudStopShowsItsBox) {
    const NoDaemonCase &c = GetParam();
    zvtest::ProgramProcess program(ZV_DAEMON_EXE, {c.mOption}, mOut.path());

    ASSERT_EQ(program.waitForExit(), 1);
    std::string err = program.stderrText();
    EXPECT_EQ(err.find("Stopping Daemon failed.") != std::string::npos, c.mIsBoxShown) << err;
    const std::string line = "no running daemon was reached on port " +
                             std::to_string(mProfile.port()) + "; '" + c.mOption +
                             "' was not delivered.";
    EXPECT_EQ(err.find(line) != std::string::npos, c.mIsLineShown) << err;
    EXPECT_NE(mProfile.logText().find("Error connecting with server"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Commands, CmdLineNoDaemonTest,
                         ::testing::Values(NoDaemonCase{"-s", true, false},
                                           NoDaemonCase{"-ss", false, false},
                                           NoDaemonCase{"-r", false, true},
                                           NoDaemonCase{"-d3", false, true},
                                           NoDaemonCase{"-c5", false, true}),
                         [](const auto &info) {
                             std::string name = info.param.mOption + 1;
                             return name == "s" ? "LoudStop" : name == "ss" ? "SilentStop" : name;
                         });

// What the program does not take, and the usage: one line (or the usage)
// and the exit code, with nothing sent and the settings folder as it was.
class CmdLineArgsTest : public ::testing::TestWithParam<zvtest::ArgsRow> {
protected:
    zvtest::ByteListener mListener;
    zvtest::DaemonProfile mProfile{"zv_cmd_line_args", mListener.port()};
    zvtest::TempDir mOut{"zv_cmd_line_args_out"};
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

TEST_P(CmdLineArgsTest, RefusedOrUsageWithNothingReadWrittenOrSent) {
    const auto before = zvtest::treeStamps(mProfile.dir());

    zvtest::expectArgsAnswer(zvtest::runProgram(ZV_DAEMON_EXE, GetParam().mArgs), GetParam());
    EXPECT_EQ(zvtest::treeStamps(mProfile.dir()), before);
    EXPECT_TRUE(mListener.closedConnections().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Args, CmdLineArgsTest,
    ::testing::Values(
        zvtest::ArgsRow{{"--help"}, 0, {"-ss", "-d<n>", "-c<text>", "-sm"}},
        zvtest::ArgsRow{{"-h"}, 0, {"-ss", "-d<n>"}},
        zvtest::ArgsRow{{"--bogus"}, 2, {"unknown command '--bogus'"}},
        zvtest::ArgsRow{{"-x"}, 2, {"unknown command '-x'"}},
        zvtest::ArgsRow{{"-x", "-i"}, 2, {"unknown command '-x -i'"}},
        zvtest::ArgsRow{{"-s", "x"}, 2, {"unknown command '-s x'"}},
        zvtest::ArgsRow{{"-d"}, 2, {"-d needs a device number from 0 to 15"}},
        zvtest::ArgsRow{{"-dabc"}, 2, {"-d needs a device number", "'abc'"}},
        zvtest::ArgsRow{{"-d16"}, 2, {"'16'"}}, zvtest::ArgsRow{{"-d-1"}, 2, {"'-1'"}},
        zvtest::ArgsRow{{"-d2x"}, 2, {"'2x'"}}, zvtest::ArgsRow{{"-d", "2", "3"}, 2, {"'2 3'"}},
        zvtest::ArgsRow{{"-i", "--bogus"}, 2, {"unknown option '--bogus' after '-i'"}},
        zvtest::ArgsRow{{"-sm", "-i", "x"}, 2, {"unknown option 'x'"}}));

// The daemon's port held by a listener of the user's own or of another
// user: the loud stop reaches the first; to the second it sends nothing and
// shows the box of a missing daemon.
TEST(CmdLineServerOwner, OnlyADaemonPortOfTheOwnUserIsSpokenTo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    zvtest::ScopedEnv noAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    for (const uid_t uid : {::getuid(), (uid_t)65534}) {
        SCOPED_TRACE(uid);
        const bool isOwn = uid == ::getuid();
        zvtest::UserListener listener(uid);
        ASSERT_GT(listener.port(), 0);
        zvtest::DaemonProfile profile("zv_cmd_line_owner", listener.port());
        zvtest::TempDir out("zv_cmd_line_owner_out");
        zvtest::ProgramProcess program(ZV_DAEMON_EXE, {"-s"}, out.path());

        ASSERT_EQ(program.waitForExit(), isOwn ? 0 : 1) << program.stderrText();
        const zvtest::UserListener::Heard heard = listener.heard();
        EXPECT_EQ(heard.mConnections, 1);
        EXPECT_EQ(heard.mBytes, isOwn ? 28 : 0);
        EXPECT_EQ(program.stderrText().find("Stopping Daemon failed.") != std::string::npos, !isOwn)
            << program.stderrText();
        EXPECT_EQ(profile.logText().find("belongs to user 65534") != std::string::npos, !isOwn);
    }
}

}  // namespace
