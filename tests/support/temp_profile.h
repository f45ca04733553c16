// A private user profile for one test: a fresh folder with the settings,
// registry, device-bus and desktop folders, and the environment that points
// the platform layer at them (USERPROFILE, ZV_REGISTRY_DIR, ZV_FTDI_BUS,
// ZV_DESKTOP_DIR). At the end the variables get their old values back and
// the folder is removed with everything in it.
#pragma once

#include <string>

#include "scoped_env.h"
#include "temp_dir.h"

namespace zvtest {

class TempProfile {
public:
    // isSettingsDirMade false: the settings folder is left for the code under
    // test to make (first-start tests).
    explicit TempProfile(const std::string &prefix = "zv_profile", bool isSettingsDirMade = true);
    TempProfile(const TempProfile &) = delete;
    TempProfile &operator=(const TempProfile &) = delete;

    const std::string &dir() const { return mDir.path(); }
    std::string settingsDir() const { return dir() + "/Zelvapad"; }
    std::string registryDir() const { return dir() + "/registry"; }
    std::string busDir() const { return dir() + "/bus"; }
    std::string desktopDir() const { return dir() + "/desktop"; }

private:
    // Declared first: the folder outlives the variables that name it.
    TempDir mDir;
    ScopedEnv mProfileEnv;
    ScopedEnv mRegistryEnv;
    ScopedEnv mBusEnv;
    ScopedEnv mDesktopEnv;
};

}  // namespace zvtest
