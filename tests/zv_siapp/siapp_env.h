// The test program's one load of the SiApp library: a private profile with a
// daemon.ini (free loopback port) and a siapp_dll.ini that names the same
// port and logs every type into siapp_dll_log.txt; the library is loaded
// after the profile exists, so that its settings are read from it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon_profile.h"
#include "file_util.h"
#include "scoped_env.h"
#include "siapp_library.h"

namespace siapptest {

class SiAppEnv : public ::testing::Environment {
public:
    // Once per process: a library is not unloaded for certain (its unique
    // symbols may pin it), so a repeated run keeps the first load and its
    // profile. Both go at the end of the process, the library first.
    void SetUp() override {
        if (libraryP())
            return;
        profileP() = std::make_unique<zvtest::DaemonProfile>("zv_siapp_profile");
        std::string ini = zvtest::readFile(profileP()->iniPath());
        const std::string daemonLog = "zv_daemon_log.txt";
        ini.replace(ini.find(daemonLog), daemonLog.size(), "siapp_dll_log.txt");
        zvtest::writeFile(iniPath(), ini);
        libraryP() = std::make_unique<SiAppLibrary>(ZV_SIAPP_LIB);
    }
    static std::unique_ptr<zvtest::DaemonProfile> &profileP() {
        static std::unique_ptr<zvtest::DaemonProfile> profile;
        return profile;
    }
    static std::unique_ptr<SiAppLibrary> &libraryP() {
        static std::unique_ptr<SiAppLibrary> library;
        return library;
    }
    static std::string iniPath() { return profileP()->settingsDir() + "/siapp_dll.ini"; }
    static std::string logText() {
        return zvtest::readFile(profileP()->settingsDir() + "/siapp_dll_log.txt");
    }
};

// Set once a test of this process has let the library connect: the picture
// names then stay filled.
inline bool gHasConnected = false;

inline SiAppLibrary &lib() {
    return *SiAppEnv::libraryP();
}
inline zvtest::DaemonProfile &profile() {
    return *SiAppEnv::profileP();
}

}  // namespace siapptest
