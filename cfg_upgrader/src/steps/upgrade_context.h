// What one run of the upgrader works on, handed to the driver, the chain and
// every step: the settings objects built at start-up, the run's lists of
// .cfg files, and the chain in use.
#pragma once

#include <string>
#include <vector>

#include "cfg_step_table.h"

class Settings;
namespace V220 {
class Settings;
}
namespace V230 {
class Settings;
}
namespace V240 {
class Settings;
}
namespace V250 {
class Settings;
}

// The settings objects built at start-up, which the steps use again to
// convert daemon.ini. The current one also names the settings folder.
struct UpgraderSettings {
    V220::Settings *mV220P = nullptr;
    V230::Settings *mV230P = nullptr;
    V240::Settings *mV240P = nullptr;
    V250::Settings *mV250P = nullptr;
    Settings *mCurrentP = nullptr;
};

// What one run works on, made by the program and handed to the driver, the
// chain and every step; nothing of it lives anywhere else.
struct UpgradeContext {
    UpgraderSettings mSettings;
    // The full paths of the .cfg files below the settings folder, made once
    // before the first step; every step walks it.
    std::vector<std::string> mCfgFiles;
    // The .cfg files that a step could not convert, in the order of the
    // failures.
    std::vector<std::string> mFailedFiles;
    // The system's error number of the first write of the run that failed
    // (a working copy that could not be made or put in place, or a file the
    // disk took no bytes of), 0 for none.
    int mWriteError = 0;
    // The file that write was for; empty when not known.
    std::string mRefusedPath;
    // The chain in use; nullptr: the built-in one.
    const CfgStepTable *mTableP = nullptr;

    const CfgStepTable &table() const;
    // The user's settings folder; empty when the profile folder is not an
    // absolute path.
    std::string settingsDir() const;
};
