// The [LOGGING] section: writing, reading back, odd values, the dump.
#include <gtest/gtest.h>

#include <sstream>

#include "cnfg.h"
#include "log_pars.h"
#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Checks the [LOGGING] section of LogPars as text and as fields, and the dump made for printing.
// read() stores a text as log.ini, opens it as a Cnfg and lets the given LogPars fill itself from
// it. Since the writer's output can be passed straight to read(), writing and reading are also
// tested against each other. The caller supplies the LogPars, so fields set beforehand show what a
// read overwrites and what it leaves.
class LogParsTest : public ::testing::Test {
protected:
    int read(const std::string &text, LogPars &pars) {
        std::string path = mProfile.dir() + "/log.ini";
        writeFile(path, text);
        int ec = 0;
        Cnfg cnfg(path, &ec);
        // Starts at 0, so the result is the sum of the codes from this read alone.
        return pars.readLogParsSection(cnfg, 0);
    }

    SettingsProfile mProfile;
};

// Builds one expected line: TAB and key filled to 32 characters, " = ", the value filled to 34,
// the comment and CRLF. For "tmp" and "off" that means 28 and 31 blanks of filling.
std::string line(const std::string &key, const std::string &value, const std::string &comment) {
    std::string k = "\t" + key;
    // Without the maximum, resize would cut a longer key.
    k.resize(std::max<size_t>(k.size(), 32), ' ');
    std::string v = value;
    v.resize(std::max<size_t>(v.size(), 34), ' ');
    return k + " = " + v + comment + "\r\n";
}

TEST_F(LogParsTest, DefaultSectionAsWritten) {
    LogPars pars;
    std::ostringstream out;
    // Streams put the filling in front of the text by default; line() expects it behind.
    out << std::left;
    pars.writeLogParsSection(out, 32, 34);
    // The whole text is compared, so the order of the keys counts too. An empty value such as
    // fileToLog still fills its column.
    std::string expected = "[LOGGING]\r\n" +
                           line("logFile", "zv_daemon_log.txt", "# name of log file") +
                           line("maxSize", "5000", "# max. size of log file (kB)") +
                           line("logToFile", "off", "# log into log file:               off/on") +
                           line("logToCnsl", "off", "# log to console:                  off/on") +
                           line("warning", "off", "# log warnings:                    off/on") +
                           line("creation", "off", "# log creation etc.:               off/on") +
                           line("trace", "off", "# log trace data:                  off/on") +
                           line("devcom", "off", "# log device   communication data: off/on") +
                           line("intcom", "off", "# log internal communication data: off/on") +
                           line("info", "off", "# log info data:                   off/on") +
                           line("debug", "off", "# log debug data:                  off/on") +
                           line("tmp", "off", "# log data of temporal interest:   off/on") +
                           line("fileToLog", "", "# name of the exclusively logged file");
    EXPECT_EQ(out.str(), expected);
}

TEST_F(LogParsTest, EverySwitchReadsBackItsOwnValue) {
    // Each switch on alone: the written file must carry it on its own line.
    bool LogPars::*switches[] = {
        &LogPars::mIsLogToFile, &LogPars::mIsLogToCnsl, &LogPars::mIsWarning, &LogPars::mIsCreation,
        &LogPars::mIsTrace,     &LogPars::mIsDevCom,    &LogPars::mIsIntCom,  &LogPars::mIsInfo,
        &LogPars::mIsDebug,     &LogPars::mIsTmp};
    for (size_t on = 0; on < std::size(switches); ++on) {
        // The defaults have all switches off, so exactly one is on in each round.
        LogPars pars;
        pars.*switches[on] = true;
        // This value and the two names below differ from the defaults that back starts with, so
        // finding them there proves they were read.
        pars.mMaxSize = 77;
        pars.mLogFile = "other_log.txt";
        pars.mExclFileToLog = "device.cpp";
        std::ostringstream out;
        pars.writeLogParsSection(out, 32, 34);
        LogPars back;
        // The directory is not a key of the section, so reading must leave it alone.
        back.mSettingsDirPath = "kept";
        EXPECT_EQ(read(out.str(), back), 0);
        for (size_t i = 0; i < std::size(switches); ++i)
            EXPECT_EQ(back.*switches[i], i == on) << "switch " << i << " with " << on << " on";
        EXPECT_EQ(back.mMaxSize, 77);
        EXPECT_EQ(back.mLogFile, "other_log.txt");
        EXPECT_EQ(back.mExclFileToLog, "device.cpp");
        EXPECT_EQ(back.mSettingsDirPath, "kept");
        EXPECT_EQ(back.mSectionName, "LOGGING");
    }
}

TEST_F(LogParsTest, OddValuesAndMissingKeys) {
    LogPars pars;
    // The result is a sum of codes, not a count of errors: one missing key adds 3.
    EXPECT_EQ(
        read(crlf({"[LOGGING]", "\tlogFile =", "\tmaxSize = 12kB", "\tlogToFile = only",
                   "\tlogToCnsl = ON", "\twarning = -", "\tcreation = on", "\ttrace = off",
                   "\tdevcom = on", "\tintcom = on", "\tinfo = on", "\tdebug = on", "\ttmp = on"}),
             pars),
        3);  // fileToLog missing
    // A key that is present but empty replaces the default name.
    EXPECT_EQ(pars.mLogFile, "");
    // The leading digits of "12kB" are taken and the rest is ignored.
    EXPECT_EQ(pars.mMaxSize, 12);
    // "only" is not the exact word but counts as on, while "ON" and "-" below leave their switches
    // off.
    EXPECT_TRUE(pars.mIsLogToFile);
    EXPECT_FALSE(pars.mIsLogToCnsl);
    EXPECT_FALSE(pars.mIsWarning);
    EXPECT_TRUE(pars.mIsCreation);
    EXPECT_FALSE(pars.mIsTrace);
    EXPECT_EQ(pars.mExclFileToLog, "");

    LogPars none;
    none.mIsDebug = true;
    // Without the section each of the 13 keys adds 2, which gives 26.
    EXPECT_EQ(read(crlf({"[PROGRAM]", "\tname = x"}), none), 13 * 2);
    // Set to true before the read, so this shows that a missing key switches it off instead of
    // keeping the old value.
    EXPECT_FALSE(none.mIsDebug);
    EXPECT_EQ(none.mLogFile, "");
}

TEST_F(LogParsTest, Dump) {
    LogPars pars;
    pars.mSettingsDirPath = "/home/u/Zelvapad";
    pars.mIsDebug = true;
    // The second argument is put before each name. Names are right-aligned to 16 characters, the
    // length of mSettingsDirPath, switches appear as 0 or 1, and the last line has no line end.
    std::string text = printLogPars(pars, "  ");
    std::string expected = "      mSectionName: LOGGING\n"
                           "  mSettingsDirPath: /home/u/Zelvapad\n"
                           "          mLogFile: zv_daemon_log.txt\n"
                           "          mMaxSize: 5000\n"
                           "      mIsLogToFile: 0\n"
                           "      mIsLogToCnsl: 0\n"
                           "        mIsWarning: 0\n"
                           "       mIsCreation: 0\n"
                           "          mIsTrace: 0\n"
                           "         mIsDevCom: 0\n"
                           "         mIsIntCom: 0\n"
                           "           mIsInfo: 0\n"
                           "          mIsDebug: 1\n"
                           "            mIsTmp: 0\n"
                           "    mExclFileToLog: ";
    EXPECT_EQ(text, expected);
}

}  // namespace
