// How a program answers its command line, as a row of a table: the usage on
// standard output with exit code 0, or one line on standard error that holds
// the row's words (the option and the value it names) with the row's
// non-zero exit code, and nothing on standard output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "program_run.h"

namespace zvtest {

struct ArgsRow {
    std::vector<std::string> mArgs;
    int mExitCode;
    std::vector<std::string> mWords;  // each one in the answer
};

inline std::string joinArgs(const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &a : args)
        text += (text.empty() ? "" : " ") + ("'" + a + "'");
    return text;
}

// Test listings name a row by its arguments.
inline void PrintTo(const ArgsRow &row, std::ostream *os) {
    *os << joinArgs(row.mArgs);
}

inline void expectArgsAnswer(const RunResult &run, const ArgsRow &row) {
    EXPECT_EQ(run.exitCode, row.mExitCode) << "out: " << run.out << "\nerr: " << run.err;
    const std::string &answer = row.mExitCode == 0 ? run.out : run.err;
    for (const std::string &word : row.mWords)
        EXPECT_NE(answer.find(word), std::string::npos) << "'" << word << "' not in: " << answer;
    if (row.mExitCode == 0) {
        EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
        return;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(!run.err.empty() && run.err.back() == '\n') << run.err;
}

}  // namespace zvtest
