// Helpers of the settings tests: a temporary profile folder (USERPROFILE and
// the registry redirected into it) and small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "logging.h"
#include "zvplat/registry_control.h"
#include "zvplat/system_control.h"

namespace settings_test {

// Gives the settings tests file access without text conversion, and two scope objects that change
// process-wide state and undo it at the end of their scope. TempProfile points USERPROFILE and the
// registry at a fresh temporary folder, so it has to be built before the settings code that is to
// work there. ConsoleLog switches the global logger to the console and captures stdout until take
// or its destructor ends the capture.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lines joined with CR LF, as the settings files are stored.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    return text;
}

// Collects what the logger writes to the console (ERR entries pass with every
// switch off) while it lives.
class ConsoleLog {
public:
    ConsoleLog() {
        LogPars pars;
        pars.mIsLogToCnsl = true;
        gLogging.init(pars);
        ::testing::internal::CaptureStdout();
    }
    // A stdout capture has to be ended exactly once. If take has not done so, the destructor ends
    // it and drops the text; otherwise the next capture could not start.
    ~ConsoleLog() {
        if (!mIsTaken)
            ::testing::internal::GetCapturedStdout();
        gLogging.init(LogPars());
    }
    std::string take() {
        mIsTaken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool mIsTaken = false;
};

class TempProfile {
public:
    TempProfile() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zv_settings_XXXXXX").string();
        char *dir = mkdtemp(tmpl.data());
        mDir = dir != nullptr ? std::string(dir) : tmpl;
        const char *old = std::getenv("USERPROFILE");
        mHadProfile = old != nullptr;
        // The old value is copied because the pointer from getenv may no longer hold it after the
        // setenv below.
        if (mHadProfile)
            mOldProfile = old;
        setenv("USERPROFILE", mDir.c_str(), 1);
        std::filesystem::create_directories(mDir + "/registry");
        zvplat::setRegistryDir(mDir + "/registry");
        zvplat::resetSystemRecords();
        unsetenv("ZV_MSGBOX_ANSWERS");
        zvplat::setTerminalOverride(0);
    }
    ~TempProfile() {
        zvplat::clearMsgBoxAnswers();
        zvplat::setRegistryDir("");
        if (mHadProfile)
            setenv("USERPROFILE", mOldProfile.c_str(), 1);
        else
            unsetenv("USERPROFILE");
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    const std::string &dir() const { return mDir; }
    std::string settingsDir() const { return mDir + "/Zelvapad"; }
    std::string iniPath() const { return settingsDir() + "/daemon.ini"; }

private:
    std::string mDir;
    std::string mOldProfile;
    bool mHadProfile = false;
};

}  // namespace settings_test
