// The settings tests' fixture, shared with the upgrader's folder tests: a
// private profile with a fresh settings folder, CR LF texts and the console
// log.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "file_util.h"
#include "logging.h"
#include "scoped_env.h"
#include "temp_profile.h"
#include "text_forms.h"
#include "zvplat/system_control.h"

namespace settings_test {

using zvtest::readFile;
using zvtest::writeFile;

using zvtest::crlf;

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

// A private profile whose settings folder the code under test makes, with
// the platform's records and message-box answers reset and no terminal.
class SettingsProfile : public zvtest::TempProfile {
public:
    SettingsProfile() : TempProfile("zv_settings", false) {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    ~SettingsProfile() { zvplat::clearMsgBoxAnswers(); }
    std::string iniPath() const { return settingsDir() + "/daemon.ini"; }

private:
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

}  // namespace settings_test
