// A parameter set that is still bound to a file when the program ends writes
// itself back from its destructor, after every ordinary static object of the
// program may be gone: the tables it needs must still be there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dev_pars.h"
#include "file_util.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char *const DIR_VAR = "ZV_TEST_EXIT_DEVPARS_DIR";

// Runs in a process of its own: a static set made before the key tables are
// first used, bound to a file afterwards, and a normal end of the program.
[[noreturn]] void bindStaticSetAndExit() {
    static DevPars pars("", "", "", 7);  // default-set constructor: reads no file
    const std::string dir = std::getenv(DIR_VAR);
    pars.mSettingsDirPath = dir;
    if (pars.readSettingsFile(dir + "/acad.cfg", true, true) != 0)
        std::exit(3);
    pars.mBs.mTraSens = 11;
    std::exit(0);
}

TEST(DevParsAtExit, StaticSetBoundToAFileWritesBackAtTheEnd) {
    // A fresh process runs this test again up to the statement; it finds the
    // folder the first one made and must not make one of its own.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    if (std::getenv(DIR_VAR) != nullptr) {
        EXPECT_EXIT(bindStaticSetAndExit(), ::testing::ExitedWithCode(0), "");
        return;
    }
    zvtest::TempDir dir("zvexit");
    const fs::path src = fs::path(ZV_FIXTURES_DIR) / "devpars/devices/crlf";
    fs::copy_file(src / "acad.cfg", dir / "acad.cfg");
    fs::copy_file(src / "common.cfg", dir / "common.cfg");
    {
        zvtest::ScopedEnv dirVar(DIR_VAR, dir.path());
        // Under the address sanitizer a read of a freed table ends the process
        // with a report and a nonzero code.
        EXPECT_EXIT(bindStaticSetAndExit(), ::testing::ExitedWithCode(0), "");
    }

    DevPars check("", "", "", 8);
    check.mSettingsDirPath = dir.path();
    ASSERT_EQ(check.readSettingsFile(dir / "acad.cfg", false, true), 0);
    EXPECT_EQ(check.mBs.mTraSens, 11);
}

}  // namespace
