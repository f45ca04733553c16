// The upgrader tests' private profile with a settings folder as an earlier
// version left it, scripted message-box answers, and a small chain of test
// steps to put in place of the built-in table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_upgrader.h"
#include "file_util.h"
#include "scoped_env.h"
#include "temp_profile.h"
#include "text_forms.h"
#include "zvplat/system_control.h"

namespace upgrader_test {

using zvtest::readFile;
using zvtest::writeFile;

// Lines joined with CR LF, as the settings files are stored.
// The fixture folders of the legacy settings and of the upgrader.
inline const std::string CFG_FIXTURES = std::string(ZV_FIXTURES_DIR) + "/cfg_upgrader/";
inline const std::string UPGRADER_FIXTURES = CFG_FIXTURES + "upgrader/";
inline const std::string STEP_FIXTURES = UPGRADER_FIXTURES + "steps/";

// text with every occurrence of from replaced by to.
inline std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

using zvtest::crlf;

inline std::string iniText(const std::string &version) {
    return crlf({"# daemon settings", "", "[PROGRAM]", "\tname = Zelvane daemon",
                 "\tversion = " + version + "   # version of these settings", "", "[LOGGING]",
                 "\tlogToFile = off"});
}

inline std::string cfgText(const std::string &version, const std::string &extra = "") {
    return crlf({"[PROGRAM]", "\tname = set", "\tversion = " + version, "", "[BASIC]",
                 "\ttraSens = 4" + extra});
}

// A test converter of its own version step: a file holding "readFails" + id
// cannot be read, one holding "writeFails" + id cannot be written; any other
// gets the line "step<id> = done" appended.
template <char Id> CfgFileResult convertMarked(const std::string &path) {
    std::string text = readFile(path);
    const std::string id(1, Id);
    if (text.empty() || text.find("readFails" + id) != std::string::npos)
        return {-1, 0};
    if (text.find("writeFails" + id) != std::string::npos)
        return {0, -2};
    writeFile(path, text + "\tstep" + id + " = done\r\n");
    return {0, 0};
}

// Daemon.ini work on the working copy.
inline int iniWorkDone(const std::string &workPath) {
    writeFile(workPath, readFile(workPath) + "# converted\r\n");
    return 0;
}
// Leaves a copy without [PROGRAM]: the stamp that follows cannot be set.
inline int iniWorkDropsProgram(const std::string &workPath) {
    writeFile(workPath, crlf({"[LOGGING]", "\tlogToFile = off"}));
    return 0;
}
inline int iniWorkFails(const std::string &workPath) {
    writeFile(workPath, "half written");
    return -1;
}

// 2.2.0 -> 2.3.0 (lists unreadable files) -> 2.8.7 (does not).
inline const CfgStep STEP_A = {"A: ", convertMarked<'A'>, true, "2.3.0", iniWorkDone, "2.3.0"};
inline const CfgStep STEP_B = {"B: ", convertMarked<'B'>, false, "2.4.0", nullptr, "2.8.7"};
inline const CfgStep STEP_A_STAMP_FAILS = {"A: ",   convertMarked<'A'>,  true,
                                           "2.3.0", iniWorkDropsProgram, "2.3.0"};
inline const CfgStep STEP_A_INI_FAILS = {"A: ",   convertMarked<'A'>, true,
                                         "2.3.0", iniWorkFails,       "2.3.0"};
inline const CfgStep STEP_A_NO_STAMP = {"A: ", convertMarked<'A'>, true, "2.3.0", nullptr, nullptr};
inline const CfgStep STEP_BACK = {"back: ", nullptr, true, nullptr, nullptr, "2.2.0"};

inline const CfgStepTable TWO_STEPS = {{"2.2.0", "2.3.0", &STEP_A}, {"2.3.0", "2.8.7", &STEP_B}};

// A private profile with the settings folder, no scripted answers, no
// terminal, empty file lists and the built-in table at the end.
class UpgraderTest : public ::testing::Test {
protected:
    UpgraderTest() {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
        gCfgFiles.clear();
        gFailedFiles.clear();
    }
    ~UpgraderTest() override {
        CfgUpgrader::setStepTable(nullptr);
        CfgUpgrader::setSettings({});
        gCfgFiles.clear();
        gFailedFiles.clear();
        zvplat::clearMsgBoxAnswers();
        zvplat::setTerminalOverride(-1);
    }

    std::string folder() const { return mProfile.settingsDir(); }
    std::string iniPath() const { return folder() + "/daemon.ini"; }
    std::string backupPath(const std::string &version) const { return folder() + "_" + version; }
    std::string file(const std::string &rel) const { return folder() + "/" + rel; }

    zvtest::TempProfile mProfile{"zv_upgrader"};
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

}  // namespace upgrader_test
