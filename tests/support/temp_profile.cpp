#include "temp_profile.h"

#include <sys/stat.h>

#include <filesystem>

namespace zvtest {

namespace {

// The bus and the desktop hold sockets; the platform layer accepts only
// folders of this user that nobody else may enter.
std::string privateFolder(const std::string &path) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

}  // namespace

TempProfile::TempProfile(const std::string &prefix, bool isSettingsDirMade)
    : mDir(prefix), mProfileEnv("USERPROFILE", mDir.path()),
      mRegistryEnv("ZV_REGISTRY_DIR", privateFolder(mDir / "registry")),
      mBusEnv("ZV_FTDI_BUS", privateFolder(mDir / "bus")),
      mDesktopEnv("ZV_DESKTOP_DIR", privateFolder(mDir / "desktop")) {
    if (isSettingsDirMade)
        std::filesystem::create_directories(settingsDir());
}

}  // namespace zvtest
