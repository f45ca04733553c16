// The numbers of daemon.ini checked as they are read: a value outside its
// key's range or no number at all is named in one line on standard error
// (key, text, the value used instead) and the default is used; a key that is
// missing takes its default where 0 means nothing for it. The file is never
// rewritten by the reading.
#include <gtest/gtest.h>

#include <string>

#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// A short daemon.ini as a user or a script writes one: the version, a port
// and a send mode, then the line of the case.
std::string shortIni(const std::string &line) {
    return crlf({"[PROGRAM]", "\tversion = 2.8.7", "\tsendMode = 0", line, "[LOGGING]",
                 "\tlogToFile = off"});
}

struct ValueCase {
    const char *mLine;  // the line added to the short file
    int32_t (*mValue)(const Settings &);
    int32_t mUsed;
    const char *mTold;  // the line on standard error; empty: none
};

int32_t port(const Settings &s) {
    return s.mPort;
}
int32_t baud(const Settings &s) {
    return s.mBaud;
}
int32_t maxSize(const Settings &s) {
    return s.mLogPars.mMaxSize;
}
int32_t deviceTimeOut(const Settings &s) {
    return s.mDeviceTimeOut;
}
int32_t capCharacteristic(const Settings &s) {
    return s.mCapCharacteristik;
}
int32_t sendDelay(const Settings &s) {
    return s.mSendDelay;
}

const ValueCase CASES[] = {
    {"\tport = abc", port, 31415,
     "daemon.ini: port = 'abc' is not a number from 1 to 65535; 31415 is used instead."},
    {"\tport = 99999", port, 31415,
     "daemon.ini: port = '99999' is not a number from 1 to 65535; 31415 is used instead."},
    {"\tport = -1", port, 31415,
     "daemon.ini: port = '-1' is not a number from 1 to 65535; 31415 is used instead."},
    {"\tport = 0", port, 31415,
     "daemon.ini: port = '0' is not a number from 1 to 65535; 31415 is used instead."},
    {"\tport = 4711x", port, 31415,
     "daemon.ini: port = '4711x' is not a number from 1 to 65535; 31415 is used instead."},
    {"\tport = 4711", port, 4711, ""},
    {"\tport = 65535", port, 65535, ""},
    {"# no port", port, 31415, ""},
    {"# no baud", baud, 38400, ""},
    {"\tbaud = 0", baud, 38400,
     "daemon.ini: baud = '0' is not a number from 9600 to 115200; 38400 is used instead."},
    {"\tbaud = 9600", baud, 9600, ""},
    {"# no maxSize", maxSize, 5000, ""},
    {"[LOGGING]\r\n\tmaxSize = 0", maxSize, 5000,
     "daemon.ini: maxSize = '0' is not a number from 10 to 2147483647; 5000 is used instead."},
    {"# no deviceTimeOut", deviceTimeOut, 1000, ""},
    {"\tdeviceTimeOut = 5", deviceTimeOut, 1000,
     "daemon.ini: deviceTimeOut = '5' is not a number from 10 to 60000; 1000 is used instead."},
    {"\tcapCharacteristic = 7", capCharacteristic, 3,
     "daemon.ini: capCharacteristic = '7' is not a number from 1 to 6; 3 is used instead."},
    // 0 means something here (no hold-back): a missing key stays 0.
    {"# no sendDelay", sendDelay, 0, ""},
    {"\tsendDelay = -25", sendDelay, 0,
     "daemon.ini: sendDelay = '-25' is not a number from 0 to 60000; 0 is used instead."},
};

class SettingsValuesTest : public ::testing::Test {
protected:
    SettingsProfile mProfile;
};

TEST_F(SettingsValuesTest, EachValueIsTakenOrNamedAndReplacedByItsDefault) {
    Settings s(mProfile.dir() + "/prog/zv_daemon", false);
    const std::string path = mProfile.dir() + "/values.ini";
    for (const ValueCase &c : CASES) {
        SCOPED_TRACE(c.mLine);
        const std::string text = shortIni(c.mLine);
        writeFile(path, text);
        ::testing::internal::CaptureStderr();
        s.readSettingsFile(path);
        const std::string told = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(c.mValue(s), c.mUsed);
        EXPECT_EQ(told, *c.mTold == '\0' ? std::string() : std::string(c.mTold) + "\n");
        EXPECT_EQ(readFile(path), text);
    }
}

// A client library reads its file the same way but keeps the line to its
// log: its host's standard error is not its to write.
TEST_F(SettingsValuesTest, ClientLibraryTellsOnlyItsLog) {
    Settings s(mProfile.dir() + "/prog/host", false, SettingsBuild::ZV_DLL);
    const std::string path = mProfile.dir() + "/zv_api_dll.ini";
    writeFile(path, shortIni("\tport = abc"));
    ConsoleLog log;
    LogPars warnings;
    warnings.mIsLogToCnsl = true;
    warnings.mIsWarning = true;
    gLogging.init(warnings);
    ::testing::internal::CaptureStderr();
    s.readSettingsFile(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.mPort, 31415);
    EXPECT_NE(log.take().find("zv_api_dll.ini: port = 'abc' is not a number from 1 to 65535; "
                              "31415 is used instead."),
              std::string::npos);
}

}  // namespace
