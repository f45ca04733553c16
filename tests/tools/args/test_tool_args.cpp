// The faces of the tools and of the demo script: --help and -h give the
// usage with exit code 0; an unknown option, a missing value, a value that is
// no number or out of its range, and a path that is not there or not what it
// should be give one line naming the option and the value, and exit code 2,
// with nothing made or written in the profile. And the script lines of the
// hosts and the simulator that are not understood: the line's number, a
// failing exit code, no abort and no endless wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_answer.h"
#include "file_util.h"
#include "program_run.h"
#include "temp_profile.h"
#include "tree_snapshot.h"

namespace {

using zvtest::ArgsRow;

// A row of one program's table. The arguments and words may name paths of
// the test's profile: "@dir" a folder that is there, "@file" a file that is
// there, "@none" a path where nothing is.
struct ToolRow {
    std::string mExe;
    std::vector<std::string> mLead;  // arguments before the row's own
    ArgsRow mRow;
    // The program carries the client library, which makes its settings file
    // when it is loaded, before the program reads a single argument.
    bool mIsLoadMakingSettings = false;
};

void PrintTo(const ToolRow &row, std::ostream *os) {
    zvtest::PrintTo(row.mRow, os);
}

std::vector<ToolRow> rowsOf(const std::string &exe, const std::vector<std::string> &lead,
                            const std::vector<ArgsRow> &rows, bool isLoadMakingSettings = false) {
    std::vector<ToolRow> tool;
    for (const ArgsRow &row : rows)
        tool.push_back({exe, lead, row, isLoadMakingSettings});
    return tool;
}

std::vector<ToolRow> rowsOf(const std::string &exe, const std::vector<ArgsRow> &rows) {
    return rowsOf(exe, {}, rows);
}

class ProfileTest {
protected:
    ProfileTest() { zvtest::writeFile(path("@file"), "text\n"); }

    // text with the profile's paths put in for "@dir", "@file" and "@none".
    std::string path(std::string text) const {
        const std::pair<const char *, std::string> names[] = {
            {"@dir", mProfile.dir() + "/folder"},
            {"@file", mProfile.dir() + "/file.txt"},
            {"@none", mProfile.dir() + "/none"}};
        for (const auto &[name, value] : names)
            for (size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, std::string(name).size(), value);
        return text;
    }
    std::vector<std::string> paths(const std::vector<std::string> &texts) const {
        std::vector<std::string> out;
        for (const std::string &t : texts)
            out.push_back(path(t));
        return out;
    }

    zvtest::TempProfile mProfile{"zv_tool_args"};
};

class ToolArgsTest : public ProfileTest, public ::testing::TestWithParam<ToolRow> {
protected:
    ToolArgsTest() { zvtest::writeFile(path("@dir") + "/inside.txt", "x\n"); }
};

TEST_P(ToolArgsTest, UsageOrOneLineNamingTheProblemAndNothingDone) {
    const ToolRow &tool = GetParam();
    std::vector<std::string> args = tool.mLead;
    for (const std::string &a : paths(tool.mRow.mArgs))
        args.push_back(a);
    const ArgsRow row{args, tool.mRow.mExitCode, paths(tool.mRow.mWords)};
    if (tool.mIsLoadMakingSettings) {
        ASSERT_EQ(zvtest::runProgram(tool.mExe, {"--help"}).exitCode, 0);
    }
    const auto before = zvtest::treeSnapshot(mProfile.dir());

    zvtest::expectArgsAnswer(zvtest::runProgram(tool.mExe, args), row);
    EXPECT_EQ(zvtest::treeSnapshot(mProfile.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, ToolArgsTest,
    ::testing::ValuesIn(
        rowsOf(ZV_MONITOR_EXE, {},
               {{{"--help"}, 0, {"--seconds S"}},
                {{"-h"}, 0, {"--seconds S"}},
                {{"--seconds", "abc"}, 2, {"--seconds 'abc'", "whole number"}},
                {{"--seconds", "-1"}, 2, {"--seconds '-1'"}},
                {{"--seconds", "0"}, 2, {"--seconds '0'"}},
                {{"--seconds", "2x"}, 2, {"--seconds '2x'"}},
                {{"--seconds", "99999999999999999999"}, 2, {"'99999999999999999999'"}},
                {{"--seconds"}, 2, {"--seconds needs a value"}},
                {{"--bogus"}, 2, {"unknown option '--bogus'"}}},
               true)));

INSTANTIATE_TEST_SUITE_P(Panel, ToolArgsTest,
                         ::testing::ValuesIn(rowsOf(ZV_GUI_EXE,
                                                    {{{"--help"}, 0, {"Zelvane Panel"}},
                                                     {{"-h"}, 0, {"Zelvane Panel"}},
                                                     {{"--bogus"}, 2, {"unknown option '--bogus'"}},
                                                     {{"x"}, 2, {"unexpected argument 'x'"}}})));

INSTANTIATE_TEST_SUITE_P(
    LegacyClient, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(ZV_LEGACY_CLIENT_EXE,
                               {{{"--help"}, 0, {"--count N"}},
                                {{"-h"}, 0, {"--wait MS"}},
                                {{"--count", "abc"}, 2, {"--count 'abc'"}},
                                {{"--wait", "abc"}, 2, {"--wait 'abc'"}},
                                {{"--count", "0"}, 2, {"--count '0'"}},
                                {{"--wait", "-1"}, 2, {"--wait '-1'"}},
                                {{"--count", "5", "--wait"}, 2, {"--wait needs a value"}},
                                {{"--bogus"}, 2, {"unknown option '--bogus'"}}})));

INSTANTIATE_TEST_SUITE_P(
    TestServer, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(ZV_TESTSERVER_EXE,
                               {{{"--help"}, 0, {"--port N", "--answer-all"}},
                                {{"-h"}, 0, {"--port N"}},
                                {{"--port", "abc"}, 2, {"--port 'abc'", "0 to 65535"}},
                                {{"--port", "99999"}, 2, {"--port '99999'"}},
                                {{"--port", "-1"}, 2, {"--port '-1'"}},
                                {{"--interval-ms", "x"}, 2, {"--interval-ms 'x'"}},
                                {{"--count", "-2"}, 2, {"--count '-2'"}},
                                {{"--lifetime-ms", "1.5"}, 2, {"--lifetime-ms '1.5'"}},
                                {{"--err-code", "9999999999"}, 2, {"--err-code '9999999999'"}},
                                {{"--addr"}, 2, {"--addr needs a value"}},
                                {{"--bogus"}, 2, {"unknown option '--bogus'"}}})));

INSTANTIATE_TEST_SUITE_P(
    DevSim, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(
        ZV_DEVSIM_EXE,
        {{{"--help"}, 0, {"--serial S"}},
         {{"-h"}, 0, {"--serial S"}},
         {{}, 2, {"--serial is needed"}},
         {{"--serial"}, 2, {"--serial needs a value"}},
         {{"--serial", "A", "--id", "abc"}, 2, {"--id 'abc'"}},
         {{"--serial", "A", "--id", "0x1FFFFFFFF"}, 2, {"--id '0x1FFFFFFFF'"}},
         {{"--serial", "A", "--protocol", "foo"}, 2, {"--protocol 'foo'", "byte or ascii"}},
         {{"--serial", "A", "--versions", "1,2"}, 2, {"--versions '1,2'"}},
         {{"--serial", "A", "--versions", "1,2,3,4,5"}, 2, {"--versions '1,2,3,4,5'"}},
         {{"--serial", "A", "--versions", "128,1,1,1"}, 2, {"--versions '128,1,1,1'"}},
         {{"--serial", "A", "--versions", "1,2,3,x"}, 2, {"--versions '1,2,3,x'"}},
         {{"--serial", "A", "--line-speed", "-1"}, 2, {"--line-speed '-1'"}},
         {{"--serial", "A", "--line-speed", "fast"}, 2, {"--line-speed 'fast'"}},
         {{"--serial", "A", "--line-speed", ""}, 2, {"--line-speed ''"}},
         {{"--serial", "A", "--line-speed", "2x"}, 2, {"--line-speed '2x'"}},
         {{"--serial", "A", "--line-speed", "nan"}, 2, {"--line-speed 'nan'"}},
         {{"--serial", "A", "--script", "@dir"}, 2, {"--script '@dir' is a folder"}},
         {{"--serial", "A", "--script", "@none"}, 2, {"--script '@none' is not there"}},
         {{"--serial", "A", "--bus", "@none"}, 2, {"--bus '@none' is not there"}},
         {{"--serial", "A", "--bus", "@file"}, 2, {"--bus '@file' is not a folder"}},
         {{"--serial", "A", "--log", "@dir"}, 2, {"--log '@dir' is a folder"}},
         {{"--serial", "A", "--log", "@none/sim.log"}, 2, {"--log '@none/sim.log'", "not there"}},
         {{"--serial", "A", "--pty", "@none/tty"}, 2, {"--pty '@none/tty'", "not there"}},
         {{"--serial", "A", "--bogus"}, 2, {"unknown option '--bogus'"}}})));

INSTANTIATE_TEST_SUITE_P(
    Desktop, ToolArgsTest,
    ::testing::ValuesIn(
        rowsOf(ZV_DESKTOP_EXE,
               {{{"--help"}, 0, {"--desktop DIR", "Commands:"}},
                {{"-h"}, 0, {"--desktop DIR"}},
                {{"--desktop"}, 2, {"--desktop needs a value"}},
                {{"--desktop", "@none", "list"}, 2, {"--desktop '@none' is not there"}},
                {{"--desktop", "@file", "list"}, 2, {"--desktop '@file' is not a folder"}}})));

INSTANTIATE_TEST_SUITE_P(
    SiAppHost, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(SIAPP_HOST_EXE,
                               {{{"--help"}, 0, {"LIBRARY [SCRIPT]"}},
                                {{"-h"}, 0, {"LIBRARY [SCRIPT]"}},
                                {{}, 2, {"no library named"}},
                                {{"--bogus"}, 2, {"unknown option '--bogus'"}},
                                {{ZV_SIAPP_LIB, "@dir"}, 2, {"script '@dir' is a folder"}},
                                {{ZV_SIAPP_LIB, "@none"}, 2, {"script '@none' is not there"}},
                                {{ZV_SIAPP_LIB, "@file", "x"}, 2, {"unexpected argument 'x'"}}})));

INSTANTIATE_TEST_SUITE_P(
    AcadHost, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(
        ACAD_HOST_EXE,
        {{{"--help"}, 0, {"PLUGIN [SCRIPT]"}},
         {{"-h"}, 0, {"PLUGIN [SCRIPT]"}},
         {{}, 2, {"no plug-in named"}},
         {{"--bogus", ZV_ACAD_PLUGIN}, 2, {"unknown option '--bogus'"}},
         {{ZV_ACAD_PLUGIN, "@dir"}, 2, {"script '@dir' is a folder"}},
         {{"--transcript", "@none/t.txt", ZV_ACAD_PLUGIN}, 2, {"--transcript '@none/t.txt'"}},
         {{"--printed", "@dir", ZV_ACAD_PLUGIN}, 2, {"--printed '@dir' is a folder"}},
         {{ZV_ACAD_PLUGIN, "--printed"}, 2, {"--printed needs a value"}}})));

// The script's own checks only: every row ends before anything is built or
// started.
INSTANTIATE_TEST_SUITE_P(
    DemoScript, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(
        "/bin/bash", {ZV_DEMO_SCRIPT},
        {{{"--help"}, 0, {"--seconds S", "--check"}},
         {{"-h"}, 0, {"--seconds S"}},
         {{"--seconds"}, 2, {"--seconds needs a value"}},
         {{"--seconds", "abc"}, 2, {"--seconds 'abc'"}},
         {{"--seconds", "-5"}, 2, {"--seconds '-5'"}},
         {{"--seconds", "2.5"}, 2, {"--seconds '2.5'"}},
         {{"--check"}, 2, {"--check needs --seconds"}},
         {{"--check", "--seconds", "3", "--bogus"}, 2, {"unknown option '--bogus'"}},
         {{"--check", "--seconds", "4"}, 2, {"--check needs --seconds 5 or more", "of 4 s"}},
         {{"--build-dir"}, 2, {"--build-dir needs a value"}},
         {{"--build-dir", "@file", "--no-build"}, 2, {"--build-dir '@file' is not a folder"}}})));

// A relative --build-dir is the caller's: called from the profile, the name
// of the profile's file is no folder (taken from the checkout, it would name
// nothing, and the run would go on to look for programs there).
INSTANTIATE_TEST_SUITE_P(
    DemoScriptCalledFromElsewhere, ToolArgsTest,
    ::testing::ValuesIn(rowsOf(
        "/bin/bash",
        {{{"-c", "cd \"${1%/*}\" && exec /bin/bash \"$0\" --build-dir file.txt --no-build",
           ZV_DEMO_SCRIPT, "@file"},
          2,
          {"--build-dir 'file.txt' is not a folder"}}})));

// A script whose line is not understood: the run ends with the program's
// failing exit code and names the line.
struct ScriptRow {
    std::string mExe;
    std::vector<std::string> mArgs;  // "@script" stands for the script's path
    std::string mScript;
    int mExitCode;
    std::vector<std::string> mWords;  // each one on standard error
};

void PrintTo(const ScriptRow &row, std::ostream *os) {
    *os << row.mScript;
}

class ScriptLineTest : public ProfileTest, public ::testing::TestWithParam<ScriptRow> {};

TEST_P(ScriptLineTest, NamesTheLineAndEndsWithoutAbortOrEndlessWait) {
    const ScriptRow &row = GetParam();
    const std::string script = mProfile.dir() + "/lines.txt";
    zvtest::writeFile(script, row.mScript);
    std::vector<std::string> args;
    for (const std::string &a : row.mArgs)
        args.push_back(a == "@script" ? script : a);

    const zvtest::RunResult run = zvtest::runProgram(row.mExe, args);
    EXPECT_EQ(run.exitCode, row.mExitCode) << run.err;
    for (const std::string &word : row.mWords)
        EXPECT_NE(run.err.find(word), std::string::npos) << "'" << word << "' not in: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    SiAppHost, ScriptLineTest,
    ::testing::ValuesIn(std::vector<ScriptRow>{
        {SIAPP_HOST_EXE, {ZV_SIAPP_LIB, "@script"}, "wait abc\n", 3, {"line 1", "wait abc"}},
        {SIAPP_HOST_EXE, {ZV_SIAPP_LIB, "@script"}, "pid\nwait -5\n", 3, {"line 2", "wait -5"}},
        {SIAPP_HOST_EXE, {ZV_SIAPP_LIB, "@script"}, "wait 1\nevents 1\n", 3, {"line 2"}},
        {SIAPP_HOST_EXE, {ZV_SIAPP_LIB, "@script"}, "events x 10\n", 3, {"line 1"}},
        {SIAPP_HOST_EXE, {ZV_SIAPP_LIB, "@script"}, "# c\n\nfetch\n", 3, {"line 3", "fetch"}}}));

INSTANTIATE_TEST_SUITE_P(
    AcadHost, ScriptLineTest,
    ::testing::ValuesIn(std::vector<ScriptRow>{
        {ACAD_HOST_EXE, {ZV_ACAD_PLUGIN, "@script"}, "pump -5\n", 3, {"line 1", "pump -5"}},
        {ACAD_HOST_EXE, {ZV_ACAD_PLUGIN, "@script"}, "note a\npump 5x\n", 3, {"line 2"}},
        {ACAD_HOST_EXE, {ZV_ACAD_PLUGIN, "@script"}, "message abc\n", 3, {"line 1"}},
        {ACAD_HOST_EXE, {ZV_ACAD_PLUGIN, "@script"}, "layout x\n", 3, {"line 1"}},
        {ACAD_HOST_EXE, {ZV_ACAD_PLUGIN, "@script"}, "sysvar A 1x\n", 3, {"line 1"}}}));

INSTANTIATE_TEST_SUITE_P(
    DevSim, ScriptLineTest,
    ::testing::ValuesIn(std::vector<ScriptRow>{
        {ZV_DEVSIM_EXE,
         {"--serial", "ZVARG1", "--exit", "--line-speed", "0", "--script", "@script"},
         "wait-open -5\n",
         1,
         {"line 1", "wait-open -5"}},
        {ZV_DEVSIM_EXE,
         {"--serial", "ZVARG2", "--exit", "--line-speed", "0", "--script", "@script"},
         "sleep 1\nwait-frame 0x80 -1\n",
         1,
         {"line 2"}}}));

}  // namespace
