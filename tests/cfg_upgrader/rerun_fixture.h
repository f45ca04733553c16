// Runs of the real upgrader over a step fixture folder: the folder copied
// fresh into the profile, a run to the end, and the profile that one clean
// run leaves, for the runs that end early and the run after them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"
#include "upgrader_support.h"

namespace upgrader_test {

class RerunTest : public UpgraderTest, public testing::WithParamInterface<const char *> {
protected:
    // The profile as before the first run: the settings folder of the
    // fixture, no backup, no mark of an upgrade under way.
    void copyFixture() {
        for (const auto &entry : std::filesystem::directory_iterator(mProfile.dir())) {
            std::string name = entry.path().filename().string();
            if (name.rfind("Zelvapad", 0) == 0)
                std::filesystem::remove_all(entry.path());
        }
        std::filesystem::copy(STEP_FIXTURES + GetParam(), folder(),
                              std::filesystem::copy_options::recursive);
    }
    zvtest::RunResult runToTheEnd() { return zvtest::runProgram(ZV_CFG_UPGRADER, {}); }
    // The whole profile: the settings folder, its backup and anything else
    // a run leaves beside them.
    Tree profileTree() const { return settingsTree(mProfile.dir()); }

    // One clean run: the profile it leaves and its number of output lines.
    void cleanRun() {
        copyFixture();
        zvtest::RunResult r = runToTheEnd();
        mClean = profileTree();
        mLines = 0;
        for (char c : r.out)
            mLines += c == '\n';
    }

    zvtest::ScopedEnv mAnswers{"ZV_MSGBOX_ANSWERS", "IDOK"};
    Tree mClean;
    int mLines = 0;
};

// The step fixture folders, one instance of each test.
inline auto rerunFolders() {
    return testing::Values("from_200", "from_211", "from_220", "from_230", "from_242", "from_252",
                           "from_261", "from_285");
}

}  // namespace upgrader_test
