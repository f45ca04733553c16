// A library made from the base group the way a deliverable is made keeps its
// own logger: loaded into a host that carries the base group too (and shows
// its symbols to loaded libraries, as a program may), the library's gLogging,
// its log file name and its log file are its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "file_util.h"
#include "temp_dir.h"
#include "logging.h"

namespace {

class HiddenSymbolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLib = dlopen(ZV_VIS_PROBE_LIB, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mLib, nullptr) << dlerror();
        mLogger = reinterpret_cast<const void *(*)()>(dlsym(mLib, "zvVisProbeLogger"));
        mLogFile = reinterpret_cast<const char *(*)()>(dlsym(mLib, "zvVisProbeLogFile"));
        mLog = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(mLib, "zvVisProbeLog"));
        ASSERT_NE(mLogger, nullptr);
        ASSERT_NE(mLogFile, nullptr);
        ASSERT_NE(mLog, nullptr);
    }
    void TearDown() override {
        if (mLog != nullptr)
            mLog("", "");
        gLogging.init(LogPars());
        if (mLib != nullptr)
            dlclose(mLib);
    }

    void *mLib = nullptr;
    const void *(*mLogger)() = nullptr;
    const char *(*mLogFile)() = nullptr;
    void (*mLog)(const char *, const char *) = nullptr;
};

TEST_F(HiddenSymbolsTest, TheLibraryHasALoggerOfItsOwn) {
    EXPECT_NE(mLogger(), static_cast<const void *>(&gLogging));
    EXPECT_EQ(std::string(mLogFile()), "zv_vis_probe_log.txt");
    EXPECT_EQ(LogPars().mLogFile, "zv_daemon_log.txt");
}

TEST_F(HiddenSymbolsTest, EachLogsToItsOwnFile) {
    zvtest::TempDir dir;
    LogPars pars;
    pars.mSettingsDirPath = dir.path();
    pars.mIsLogToFile = true;
    pars.mIsInfo = true;
    gLogging.init(pars);
    ZV_LOG(INF, "HiddenSymbolsTest", "log") << "line of the host" << LOG_END;
    mLog(dir.path().c_str(), "line of the library");

    const std::string host = zvtest::readFile(dir / "zv_daemon_log.txt");
    const std::string lib = zvtest::readFile(dir / "zv_vis_probe_log.txt");
    EXPECT_NE(host.find("line of the host"), std::string::npos);
    EXPECT_EQ(host.find("line of the library"), std::string::npos);
    EXPECT_NE(lib.find("line of the library"), std::string::npos);
    EXPECT_EQ(lib.find("line of the host"), std::string::npos);
    // Both files closed before the folder goes.
    mLog("", "");
    gLogging.init(LogPars());
}

}  // namespace
