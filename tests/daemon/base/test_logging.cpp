/*
 * Drives the one global logger, gLogging, from its parameter record to the text it writes. Tests
 * of the LogTest fixture fill a LogPars, hand it to init(), log through ZV_LOG or by throwing an
 * exception, then read the lines back from a temporary folder or from captured output. Nothing a
 * test sets in the record counts until init() gets it. The logger and gLoggingMagic outlive each
 * test, so the fixture resets the first and checks the second. Defaults, prefix and time texts are
 * checked without the fixture.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "exceptions.h"
#include "logging.h"

using zvtest::readLines;
using zvtest::TempDir;

namespace {

// The column widths here are those of an entry: 12 for the time, 3 for the type, 6 for the thread,
// 16 for the file, then a blank with 4 for the line and a blank with 32 for the method.
const char *const kHeaderTitles =
    "    Time    |Typ|  TID |      File      | Line|        Class And Method         | LogText";
const char *const kHeaderRule =
    "------------+---+------+----------------+-----+---------------------------------+---------";
// The index is the numeric value of the LogType, 0 for ERR up to 8 for TMP. TypeSwitches relies on
// this order, so a new type must go in at its own number.
const char *const kTags[] = {"ERR", "WRN", "CRT", "TRC", "DCM", "ICM", "INF", "DBG", "TMP"};

// The file column of this test file's statements: its path from the top of
// the tree is longer than 16 characters.
const std::string kThisFileColumn = "*est_logging.cpp";

std::string pad(std::string s, size_t width, bool right) {
    // Text that fills the width goes back whole. This also keeps the unsigned subtraction below
    // from wrapping round to a huge count.
    if (s.size() >= width)
        return s;
    // "right" means right-aligned, so the blanks go in front: 7 with width 4 gives three blanks
    // and the 7.
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// The columns of a line of this file up to the text, with the time as a pattern.
std::string linePattern(const char *tag, int line, const std::string &method) {
    // The thread id is that of the caller, so the pattern fits only entries logged by the same
    // thread. The star that starts the shortened file column is escaped, or the regex would read
    // it as a repeat sign. The end is left open for the caller to add the expected text.
    return "^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}\\|" + std::string(tag) + "\\|" +
           pad(std::to_string(Util::getThreadId()), 6, true) + "\\|" +
           std::regex_replace(kThisFileColumn, std::regex("\\*"), "\\*") + "\\| " +
           pad(std::to_string(line), 4, true) + "\\| " + pad(method, 32, false) + "\\| ";
}

// Googletest builds a new fixture for each test, so each one starts with its own folder and the
// same file name can be used again without finding old lines.
class LogTest : public testing::Test {
protected:
    // Some tests set the magic to 0 for a while. A fatal failure here keeps the test body from
    // running, so a value that was not put back shows up at once and not as missing lines.
    void SetUp() override { ASSERT_EQ(gLoggingMagic, ZV_LOGGING_MAGIC); }
    // Runs before the members are destroyed, so the logger already has its default record, with
    // file logging off, when the temporary folder goes.
    void TearDown() override { gLogging.init(LogPars()); }

    // Local times of the log in a fixed zone.
    zvtest::ScopedTimeZone mUtc{"UTC"};

    // Only the file is switched on. All type switches stay off, so a test that uses this record
    // unchanged gets ERR entries and nothing else.
    LogPars filePars(const std::string &name = "t_log.txt") {
        LogPars p;
        p.mSettingsDirPath = mDir.path();
        p.mLogFile = name;
        p.mIsLogToFile = true;
        return p;
    }
    // Returns the raw file, header included: each init() with an open file adds five header lines,
    // which tests must count in.
    std::vector<std::string> logLines(const std::string &name = "t_log.txt") {
        return readLines(mDir / name);
    }
    // Lines of the log file that are entries, not header lines.
    std::vector<std::string> entries(const std::string &name = "t_log.txt") {
        // An entry is known by the time text at its start, so the result does not depend on how
        // often init() wrote a header. Further lines of an entry, such as the rows of a hex dump,
        // are left out as well.
        std::vector<std::string> out;
        std::regex entry("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\|");
        for (const auto &l : logLines(name)) {
            if (std::regex_search(l, entry))
                out.push_back(l);
        }
        return out;
    }

    TempDir mDir;
};

}  // namespace

TEST(LogParsDefaults, DaemonDefaults) {
    LogPars p;
    EXPECT_EQ(p.mSectionName, "LOGGING");
    EXPECT_EQ(p.mSettingsDirPath, "");
    EXPECT_EQ(p.mLogFile, "zv_daemon_log.txt");
    // The limit counts in units of 1000 bytes, as LargeLimitDoesNotWrap shows, so the default is
    // 5,000,000 bytes.
    EXPECT_EQ(p.mMaxSize, 5000);
    // With both sinks off by default, a logger given an untouched record drops even errors. A
    // failure here reports only "flag", so the switch at fault has to be found by hand.
    for (bool flag : {p.mIsLogToFile, p.mIsLogToCnsl, p.mIsWarning, p.mIsCreation, p.mIsTrace,
                      p.mIsDevCom, p.mIsIntCom, p.mIsInfo, p.mIsDebug, p.mIsTmp}) {
        EXPECT_FALSE(flag);
    }
    EXPECT_EQ(p.mExclFileToLog, "");
}

// The prefix is the file right-aligned in 16 places, the line right-aligned in 4 and class::method
// left-aligned in 32. Texts that are too long lose their front, since the end of a path or method
// name tells more; a line number is never cut.
TEST(LogPrefix, Columns) {
    struct {
        const char *file;
        int line;
        const char *cls;
        const char *fn;
        std::string expected;
    } cases[] = {
        {"src/daemon", 2768, "Daemon", "reloadIniFile",
         "      src/daemon| 2768| Daemon::reloadIniFile           "},
        // Only a backslash cuts the path.
        {"C:\\proj\\src\\auto.cpp", 7, "A", "b",
         "        auto.cpp|    7| A::b                            "},
        // 17 characters become "*" and the last 15.
        {"abcdefghijklmnopq", 1, "C", "f",
         "*cdefghijklmnopq|    1| C::f                            "},
        {"abcdefghijklmnop", 1, "C", "f",
         "abcdefghijklmnop|    1| C::f                            "},
        // A five-digit line widens its column.
        {"f", 12345, "C", "f", "               f| 12345| C::f                            "},
        // A method text of 33 characters becomes "*" and its last 31.
        {"f", 1, "ClassNameOf15Ch", "functionNameOf16",
         "               f|    1| *assNameOf15Ch::functionNameOf16"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Util::makeLogPrefix(c.file, c.line, c.cls, c.fn), c.expected) << c.file;
    }
}

TEST(LogTime, TextsOfTheTimeColumn) {
    {
        // In the POSIX notation a minus sign means east of Greenwich, so CET-1 is one hour ahead
        // of UTC and second 0 reads 01:00:00. The inner block ends this zone before the next one
        // is set.
        const zvtest::ScopedTimeZone cet("CET-1");
        EXPECT_EQ(Util::timeToStr(0, 123456), "01:00:00.123");
        // 3661 seconds are 1 h 1 min 1 s, plus the hour of the zone. 5000 microseconds are 5 ms
        // and must keep their leading zeros.
        EXPECT_EQ(Util::timeToStr(3661, 5000), "02:01:01.005");
        // Microseconds are cut and not rounded: 999999 stays .999 and does not carry into the next
        // second.
        EXPECT_EQ(Util::timeToStr(59, 999999), "01:00:59.999");
    }
    const zvtest::ScopedTimeZone utc("UTC");
    // The last second of a day, just before the hour would turn to 24.
    EXPECT_EQ(Util::timeToStr(86399, 0), "23:59:59.000");
    EXPECT_TRUE(std::regex_match(Util::getTimeStr(),
                                 std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}")));
    EXPECT_TRUE(std::regex_match(
        Util::getDateStr(),
        std::regex(
            "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
            "[ 1-3][0-9] [0-9]{4}")))
        << Util::getDateStr();
    int32_t a = Util::getTimeMs();
    Util::sleepMs(30);
    int32_t diff = Util::getTimeMs() - a;
    EXPECT_GE(diff, 30);
    // The upper bound is wide so that a busy machine passes, yet a clock counting microseconds
    // would give about 30000 and fail.
    EXPECT_LT(diff, 5000);
}

// The expected line number is taken from __LINE__ + 1, so each ZV_LOG statement must stay directly
// below the line that computes it. Even a comment put between the two breaks the match.
TEST_F(LogTest, HeaderAndGoldenLine) {
    gLogging.init(filePars());
    const int line = __LINE__ + 1;
    ZV_LOG(TRC, "Daemon", "reloadIniFile") << "Invoked." << LOG_END;  // TRC is off: dropped
    // The type switch takes effect only through the second init(), which opens the same file again
    // and appends to it.
    LogPars p = filePars();
    p.mIsTrace = true;
    gLogging.init(p);
    const int line2 = __LINE__ + 1;
    ZV_LOG(TRC, "Daemon", "reloadIniFile") << "Invoked." << LOG_END;
    (void)line;

    auto lines = logLines();
    // Two headers of five lines and one entry. Ten lines would mean the TRC entry was lost, twelve
    // that the first one got through, and six that the second init() emptied the file.
    ASSERT_EQ(lines.size(), 11u);
    for (int block = 0; block < 2; ++block) {
        const auto *h = &lines[static_cast<size_t>(block) * 5];
        EXPECT_EQ(h[0], std::string(90, '-'));
        EXPECT_TRUE(
            std::regex_match(h[1], std::regex("Zelvane logfile 't_log\\.txt' opened at "
                                              "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
            << h[1];
        EXPECT_EQ(h[2], std::string(90, '-'));
        EXPECT_EQ(h[3], kHeaderTitles);
        EXPECT_EQ(h[4], kHeaderRule);
    }
    // The pattern is anchored at both ends, so extra text before the time or after the message
    // fails too.
    EXPECT_TRUE(std::regex_match(
        lines[10], std::regex(linePattern("TRC", line2, "Daemon::reloadIniFile") + "Invoked\\.$")))
        << lines[10];
    // The columns line up with the header's titles.
    EXPECT_EQ(lines[10].find("| Invoked."), std::string(kHeaderTitles).find("| LogText"));
}

TEST_F(LogTest, TypeSwitches) {
    // For each switch alone: which types pass.
    for (int on = 0; on <= 8; ++on) {
        SCOPED_TRACE(on);
        // Each round gets a file of its own, so entries of earlier rounds do not count.
        LogPars p = filePars("types_" + std::to_string(on) + ".txt");
        // The order must be that of the LogType numbers, as in kTags. Index 0 has no switch
        // because errors have none; that round shows what passes with all switches off.
        bool *switches[] = {nullptr,      &p.mIsWarning, &p.mIsCreation, &p.mIsTrace, &p.mIsDevCom,
                            &p.mIsIntCom, &p.mIsInfo,    &p.mIsDebug,    &p.mIsTmp};
        if (switches[on] != nullptr)
            *switches[on] = true;
        gLogging.init(p);
        // -1 and 9 lie just outside the range of types and must be dropped whatever is switched
        // on.
        for (int t = -1; t <= 9; ++t) {
            ZV_LOG(t, "T", "f") << "type " << t << LOG_END;  // a plain int names the type too
        }
        auto got = entries("types_" + std::to_string(on) + ".txt");
        // ERR comes first because the loop logs the types in rising order and type 0 passes in
        // every round.
        std::vector<std::string> want = {"ERR"};
        if (on != 0)
            want.push_back(kTags[on]);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i].substr(13, 3), want[i]);
        // Starts at 2 because ERR and WRN are asked in NothingIsFormattedWithoutASink.
        for (int t = 2; t <= 8; ++t)
            EXPECT_EQ(gLogging.isLogTypeOn(static_cast<LogType>(t)), t == on);
        EXPECT_FALSE(gLogging.isLogTypeOn(static_cast<LogType>(9)));
        EXPECT_FALSE(gLogging.isLogTypeOn(static_cast<LogType>(-1)));
    }
}

TEST_F(LogTest, FileFilter) {
    // The filter is compared with the base name of the file. For "C:\src\sub/" that name is empty,
    // so "daemon.cpp" rejects it, while an empty filter compares nothing and lets it through.
    struct {
        const char *filter;
        const char *file;
        bool passes;
    } cases[] = {
        {"daemon.cpp", "src/daemon.cpp", true},
        {"daemon.cpp", "C:\\src\\daemon.cpp", true},
        {"daemon.cpp", "daemon.cpp", true},
        {"daemon.cpp", "src/device.cpp", false},
        {"daemon.cpp", "src/Daemon.cpp", false},  // exact comparison
        {"", "src/anything.cpp", true},
        // With a "/" in the name only the last "/" cuts; a backslash behind it
        // stays in the base name.
        {"daemon.cpp", "C:\\src/daemon.cpp", true},
        {"sub\\daemon.cpp", "src/sub\\daemon.cpp", true},
        {"daemon.cpp", "src/sub\\daemon.cpp", false},
        {"daemon.cpp", "C:\\src\\sub/", false},
        {"", "C:\\src\\sub/", true},
    };
    size_t passing = 1;  // "kept" below
    for (const auto &c : cases)
        passing += c.passes ? 1 : 0;
    // All rows write to the same file, which grows from init() to init(). Only the total is
    // checked at the end: seven rows pass, and with "kept" that makes eight.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.file);
        LogPars p = filePars();
        p.mExclFileToLog = c.filter;
        gLogging.init(p);
        // ERR is filtered too.
        bool passed = gLogging.isToLog(ERR, c.file, Util::makeLogPrefix(c.file, 1, "C", "f"));
        // The prefix went in through isToLog(), so only the text and LOG_END are needed to
        // complete the entry. A rejected file must not stream anything.
        if (passed)
            gLogging << "x" << LOG_END;
        EXPECT_EQ(passed, c.passes);
    }
    // The same filter once more, now through the macro, which passes the path of this source file
    // by itself.
    LogPars p = filePars();
    p.mExclFileToLog = "other.cpp";
    gLogging.init(p);
    ZV_LOG(ERR, "T", "f") << "dropped" << LOG_END;
    p.mExclFileToLog = "test_logging.cpp";
    gLogging.init(p);
    ZV_LOG(ERR, "T", "f") << "kept" << LOG_END;
    auto got = entries();
    ASSERT_EQ(got.size(), passing);  // the passing cases of the table and "kept"
    EXPECT_NE(got.back().find("| kept"), std::string::npos);
}

// Callers may stream costly expressions, or ones with side effects, because a dropped statement
// never runs them. The counter in the lambda proves it.
TEST_F(LogTest, ValuesAreNotEvaluatedWhenDropped) {
    int calls = 0;
    auto value = [&] {
        ++calls;
        return std::string("v");
    };
    gLogging.init(filePars());
    ZV_LOG(TRC, "T", "f") << value() << LOG_END;
    // A number beyond the known types is dropped like a type that is switched off.
    ZV_LOG(static_cast<LogType>(9), "T", "f") << value() << LOG_END;
    EXPECT_EQ(calls, 0);
    // A logger that does not live (before construction, after destruction).
    gLoggingMagic = 0;
    ZV_LOG(ERR, "T", "f") << value() << LOG_END;
    // Has to be put back before the next statement, and before the test ends, or SetUp() of the
    // following test fails.
    gLoggingMagic = ZV_LOGGING_MAGIC;
    EXPECT_EQ(calls, 0);
    ZV_LOG(ERR, "T", "f") << value() << LOG_END;
    EXPECT_EQ(calls, 1);
    // In an if without braces the statement still binds as one statement.
    bool flag = false;
    if (flag)
        ZV_LOG(ERR, "T", "f") << value() << LOG_END;
    else
        ++calls;
    // The else branch made this 2. If the macro opened an if that could take the else for itself,
    // nothing would have run and the count would still be 1.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(entries().size(), 1u);
}

// Errors have no switch, but a line is formatted (its values evaluated) only
// when the console or an open log file takes it.
TEST_F(LogTest, NothingIsFormattedWithoutASink) {
    // isTaken is true when the console is on, or when the file is both wanted and openable.
    // Wanting a file is not enough.
    struct Row {
        const char *name;
        bool isFile;
        bool isFileOpenable;
        bool isConsole;
        bool isTaken;
    } rows[] = {
        {"no sink", false, false, false, false},
        {"a file that cannot be opened", true, false, false, false},
        {"an open file", true, true, false, true},
        {"the console", false, false, true, true},
        {"the console and a file that cannot be opened", true, false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogPars p = filePars(std::string("sink_") + (row.isFileOpenable ? "open" : "none") +
                             ".txt");
        p.mIsLogToFile = row.isFile;
        p.mIsLogToCnsl = row.isConsole;
        p.mIsWarning = true;
        // This folder is never created, so opening the log file in it fails.
        if (!row.isFileOpenable)
            p.mSettingsDirPath = mDir / "missing_folder";
        int calls = 0;
        auto value = [&] {
            ++calls;
            return std::string("v");
        };
        // Capture starts before init() so that all the logger prints in this row is collected and
        // none of it spills into the test output.
        testing::internal::CaptureStdout();
        gLogging.init(p);
        ZV_LOG(ERR, "T", "f") << "err " << value() << LOG_END;
        ZV_LOG(WRN, "T", "f") << "wrn " << value() << LOG_END;
        // Asked while the row's settings still hold. Without a sink the answer is false even for
        // ERR, which is how the macro can skip the formatting.
        const bool isErrOn = gLogging.isLogTypeOn(ERR);
        const bool isWrnOn = gLogging.isLogTypeOn(WRN);
        std::string out = testing::internal::GetCapturedStdout();
        // One call for each of the two statements, or none at all. With console and file both open
        // a value would still be formatted just once.
        EXPECT_EQ(calls, row.isTaken ? 2 : 0);
        EXPECT_EQ(isErrOn, row.isTaken);
        EXPECT_EQ(isWrnOn, row.isTaken);
        EXPECT_EQ(out.find("| err v\n") != std::string::npos, row.isConsole);
        if (row.isFileOpenable) {
            EXPECT_EQ(entries("sink_open.txt").size(), 2u);
        }
    }
    // The same logger takes lines again once a sink is back, and drops them
    // again without one.
    int calls = 0;
    // Three rounds: no sink, a file, no sink. The increment sits in the streamed value itself, so
    // only the middle statement may run it.
    gLogging.init(LogPars());
    ZV_LOG(ERR, "T", "f") << ++calls << LOG_END;
    gLogging.init(filePars("back.txt"));
    ZV_LOG(ERR, "T", "f") << ++calls << LOG_END;
    gLogging.init(LogPars());
    ZV_LOG(ERR, "T", "f") << ++calls << LOG_END;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(entries("back.txt").size(), 1u);
}

// Any integer streamed into an entry must come out as its digits. One taken for a control marker
// would end the entry early or change how the next value is written, and the text or the number of
// entries would differ.
TEST_F(LogTest, MarkerNumbersAreData) {
    gLogging.init(filePars());
    ZV_LOG(ERR, "T", "f") << 314159 << " and " << 271828 << " and " << std::string("text")
                          << LOG_END;
    ZV_LOG(ERR, "T", "f") << std::hex << 255 << LOG_END;
    ZV_LOG(ERR, "T", "f") << 255 << " " << 2.5 << " " << 'c' << " " << 7u << " " << -3L << LOG_END;
    auto got = entries();
    ASSERT_EQ(got.size(), 3u);
    // The text starts behind the last "| ", which works as long as the logged text does not
    // contain that pair itself.
    EXPECT_EQ(got[0].substr(got[0].rfind("| ") + 2), "314159 and 271828 and text");
    EXPECT_EQ(got[1].substr(got[1].rfind("| ") + 2), "ff");
    // Formatting set in one entry does not carry into the next.
    EXPECT_EQ(got[2].substr(got[2].rfind("| ") + 2), "255 2.5 c 7 -3");
}

TEST_F(LogTest, HexDump) {
    gLogging.init(filePars());
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and be empty.
    std::string bytes("\x00\x01\x0a\x7f\xff\x10\x20\x30\x40\x50\x60\x70", 12);
    ZV_LOG(ERR, "T", "f") << "dump:" << LOG_HEX << bytes << " after" << LOG_END;
    ZV_LOG(ERR, "T", "f") << LOG_HEX << std::string() << LOG_END;
    auto lines = logLines();
    // Five header lines, then four for the first entry (its text, the column titles, two rows) and
    // two for the second (an empty text and the titles). Rows do not start with a time, so
    // entries() would miss them.
    ASSERT_EQ(lines.size(), 5u + 4u + 2u);
    EXPECT_TRUE(lines[5].ends_with("| dump:"));
    EXPECT_EQ(lines[6], "       0  1  2  3  4  5  6  7  8  9");
    // Ten bytes make a row, each in hex without a leading zero. The number in front is the decimal
    // offset of the first byte, so the twelve bytes give rows 0 and 10.
    EXPECT_EQ(lines[7], "   0: 0 1 a 7f ff 10 20 30 40 50 ");
    // Only the next string is dumped.
    EXPECT_EQ(lines[8], "  10: 60 70  after");
    EXPECT_EQ(lines[10], "       0  1  2  3  4  5  6  7  8  9");
}

TEST_F(LogTest, RotationKeepsTheLastStateAsBackup) {
    LogPars p = filePars("zv_daemon_log.txt");
    p.mMaxSize = 0;  // rotate before every line
    gLogging.init(p);
    // Each line first moves the file to the backup and starts a new one with a header. "two"
    // pushes out the header and "one"; "three" then replaces that backup with the header and
    // "two", so "one" is gone.
    for (const char *text : {"one", "two", "three"})
        ZV_LOG(ERR, "T", "f") << text << LOG_END;
    auto log = logLines("zv_daemon_log.txt");
    auto bak = logLines("zv_daemon_log.bak");
    // A new file has its own header of five lines and then the one entry that caused the rotation.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3], kHeaderTitles);
    EXPECT_TRUE(log[5].ends_with("| three"));
    ASSERT_EQ(bak.size(), 6u);
    EXPECT_TRUE(bak[5].ends_with("| two"));

    LogPars q = filePars("nodot");
    q.mMaxSize = 0;
    gLogging.init(q);
    ZV_LOG(ERR, "T", "f") << "a" << LOG_END;
    // The extension is replaced by .bak, as in the first half; a name without a dot gets .bak
    // added.
    EXPECT_TRUE(std::filesystem::exists(mDir / "nodot.bak"));
}

TEST_F(LogTest, LargeLimitDoesNotWrap) {
    LogPars p = filePars();
    p.mMaxSize = 3000000;  // 3e9 bytes: beyond 32 bits
    gLogging.init(p);
    for (int i = 0; i < 3; ++i)
        ZV_LOG(ERR, "T", "f") << i << LOG_END;
    // 3,000,000 times 1000 is above 2,147,483,647. In signed 32 bits it would become
    // -1,294,967,296, every file would look too large, and the first entry would already leave a
    // backup.
    EXPECT_FALSE(std::filesystem::exists(mDir / "t_log.bak"));
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(LogTest, FailedRotationKeepsLoggingAndSaysSoOnce) {
    // A backup name taken by a folder that cannot be removed.
    std::filesystem::create_directories(mDir / "t_log.bak/inside");
    // The folder is not empty, so a plain remove of the backup name fails and the log cannot be
    // moved there.
    LogPars p = filePars();
    p.mMaxSize = 0;
    testing::internal::CaptureStderr();
    gLogging.init(p);
    for (const char *text : {"a", "b", "c"})
        ZV_LOG(ERR, "T", "f") << text << LOG_END;
    std::string err = testing::internal::GetCapturedStderr();
    // Compared for equality: with limit 0 each of the three lines tries to rotate, yet the message
    // may appear only once.
    EXPECT_EQ(err, "'" + (mDir / "t_log.bak") + "' couldn't be removed!\n");
    auto got = entries();
    // With no rotation possible the file just grows past its limit, and no entry is lost.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[2].ends_with("| c"));
}

TEST_F(LogTest, ReinitConsoleAndDefaultName) {
    // Console on, file off: lines without a header.
    LogPars p;
    p.mIsLogToCnsl = true;
    testing::internal::CaptureStdout();
    gLogging.init(p);
    ZV_LOG(ERR, "T", "f") << "to the console" << LOG_END;
    std::string out = testing::internal::GetCapturedStdout();
    // The header belongs to the log file, so a logger with only the console on prints none.
    EXPECT_EQ(out.find("Zelvane logfile"), std::string::npos);
    EXPECT_NE(out.find("| to the console\n"), std::string::npos);
    EXPECT_TRUE(gLogging.isLogToCnsl());

    // An empty name gets the name that says so.
    LogPars q = filePars("");
    gLogging.init(q);
    ZV_LOG(ERR, "T", "f") << "x" << LOG_END;
    EXPECT_EQ(entries("forgot_to_name_this_file_log.txt").size(), 1u);

    // A name with a folder is the path itself.
    LogPars r = filePars(mDir / "sub_log.txt");
    // This folder does not exist, so the entry can reach its file only if the settings folder is
    // ignored for a name that has a folder of its own.
    r.mSettingsDirPath = "/nonexistent";
    gLogging.init(r);
    ZV_LOG(ERR, "T", "f") << "y" << LOG_END;
    EXPECT_EQ(entries("sub_log.txt").size(), 1u);
    EXPECT_EQ(gLogging.mLogFilePath, mDir / "sub_log.txt");

    // A file that cannot be opened: lines reach the console only, nothing fails.
    LogPars bad = filePars(std::string(5000, 'b'));
    // Both the overlong name and the missing folder keep the file from opening. The console has to
    // be on, or the line would be dropped as in NothingIsFormattedWithoutASink.
    bad.mIsLogToCnsl = true;
    bad.mSettingsDirPath = "/nonexistent";
    testing::internal::CaptureStdout();
    gLogging.init(bad);
    ZV_LOG(ERR, "T", "f") << "console only" << LOG_END;
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("| console only\n"), std::string::npos);

    // The logger handed to itself as its parameter record.
    gLogging.mLogFile = "self_log.txt";
    // Source and target are the same object, so init() must not clear a field before it has read
    // it. The settings folder is still the one from the record before, hence the path expected
    // below.
    gLogging.init(gLogging);
    // The console is still on from the last record and nothing is captured here, so this line
    // shows up in the output of the test run.
    ZV_LOG(ERR, "T", "f") << "z" << LOG_END;
    EXPECT_EQ(gLogging.mLogFilePath, "/nonexistent/self_log.txt");
}

TEST_F(LogTest, ThreadsNeverInterleaveOrLose) {
    LogPars p = filePars();
    p.mIsDebug = true;
    // The 12000 entries take less than 2 MB, far below this limit of 100 million bytes, so no
    // rotation moves any of them out of the file that is read.
    p.mMaxSize = 100000;
    gLogging.init(p);
    const int kThreads = 8, kEntries = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i) {
                // Each thread writes its own letter forty times, so a piece of another thread's
                // line inside an entry can be told by its letters.
                ZV_LOG(DBG, "Worker", "run")
                    << "t" << t << " i" << i << " " << std::string(40, char('a' + t)) << LOG_END;
            }
        });
    }
    // Re-initialising while others log is safe.
    for (int k = 0; k < 20; ++k)
        gLogging.init(p);
    // The file is read only after every writer has finished, or the count would depend on timing.
    for (auto &th : threads)
        th.join();
    // Holds the thread and entry number of every well-formed line. A lost entry leaves it smaller
    // than 12000.
    std::set<std::pair<int, int>> seen;
    // All columns are checked at their full width: Worker::run has 11 characters, and 21 blanks
    // fill it up to 32.
    std::regex entry("^[0-9:.]{12}\\|DBG\\|[ 0-9]{6}\\|.{16}\\| [ 0-9]{4}\\| Worker::run {21}\\| "
                     "t([0-7]) i([0-9]+) ([a-h]{40})$");
    int bad = 0;
    for (const auto &l : entries()) {
        std::smatch m;
        if (!std::regex_match(l, m, entry)) {
            ++bad;
            // After a failed match the groups are empty and std::stoi would throw on them.
            continue;
        }
        int t = std::stoi(m[1]);
        // The pattern accepts any mix of the letters a to h, so the letters still have to be
        // compared with the thread number of the line.
        if (m[3].str() != std::string(40, char('a' + t)))
            ++bad;
        seen.insert({t, std::stoi(m[2])});
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEntries));
}

// The constructor of the exception writes the entry, from the type, prefix and text it is given.
// The handlers are empty, so each entry found must come from the throw.
TEST_F(LogTest, ExceptionsWriteTheirReason) {
    LogPars p = filePars();
    p.mIsInfo = true;
    gLogging.init(p);
    std::string prefix = Util::makeLogPrefix("src/trncv_com", 321, "TcpIpCom", "connect");
    try {
        throw FtdiError(ERR, prefix, "time-out not set");
    } catch (ComError &) {
    }
    try {
        throw DscnctError(ERR, prefix, "gone");
    } catch (ZvError &) {
    }
    bool caughtAsZvError = false;
    try {
        // The inner handler must not match: a TermSignal is no ZvError, so code that catches
        // errors lets it pass on to the outer handler.
        try {
            throw TermSignal(INF, prefix, "Connection terminated by client.");
        } catch (ZvError &) {
            caughtAsZvError = true;
        }
    } catch (TermSignal &) {
    }
    EXPECT_FALSE(caughtAsZvError);
    auto got = entries();
    ASSERT_EQ(got.size(), 3u);
    // The thrower's columns, not the exception unit's.
    EXPECT_NE(got[0].find("|   src/trncv_com|  321| TcpIpCom::connect"), std::string::npos)
        << got[0];
    EXPECT_TRUE(got[0].ends_with("| time-out not set"));
    // The type given to the exception is the type of the entry, so this one passes only because
    // mIsInfo was set above.
    EXPECT_EQ(got[2].substr(13, 3), "INF");

    // The file filter compares with the exception unit's own file.
    p.mExclFileToLog = "trncv_com";
    // The prefix names src/trncv_com, but the filter does not look at the prefix, so the next
    // throw leaves no entry.
    gLogging.init(p);
    try {
        throw ParseError(ERR, prefix, "short");
    } catch (ZvError &) {
    }
    p.mExclFileToLog = "exceptions.cpp";
    gLogging.init(p);
    try {
        throw ParseError(ERR, prefix, "short too");
    } catch (ZvError &) {
    }
    got = entries();
    // The three from before and "short too"; "short" was filtered out.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[3].ends_with("| short too"));

    // Without a living logger nothing is written, and the throw goes on.
    gLoggingMagic = 0;
    // Logging is only a side effect of the constructor, and the exception must reach its handler
    // even when the logger takes nothing.
    EXPECT_THROW(throw ComError(ERR, prefix, "silent"), ComError);
    gLoggingMagic = ZV_LOGGING_MAGIC;
    EXPECT_EQ(entries().size(), 4u);
}
