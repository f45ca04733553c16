// The version steps from 2.5.0 to 2.8.6. All ini work goes through the one
// current settings object of the run, taken from the context: reading a file
// fills it from that file, and what the step sets is written back to it.
#include "cfg_step_25x_286.h"

#include <iostream>

#include "cfg_upgrader_files.h"
#include "dev_pars_v250.h"
#include "func_type.h"
#include "settings.h"
#include "upgrade_context.h"
#include "util.h"

namespace {

const char *const DAEMON_INI_NAME = "daemon.ini";
const char *const DAEMON_PROGRAM_NAME = "Zelvane Daemon";
// The ini files of the client libraries, after daemon.ini.
const char *const LIBRARY_INI_NAMES[] = {"siapp_dll.ini", "zv_api_dll.ini"};

const int SLEEP_TIME_263 = 10;
const int WHEEL_ACCELERATOR_263 = 180;
const int LOG_MAX_SIZE_285 = 5000;

// The functions that 2.8.6 gives the reserved entries 46 to 49.
struct NewFunctionName {
    int mEntry;
    const char *mName;
};
const NewFunctionName NEW_FUNCTION_NAMES_286[] = {
    {SWITCH_KEY_SHIFT_LEVEL, "SwitchKeyShiftLevel"},
    {BACK, "Back"},
    {LEFT, "Left"},
    {BOTTOM, "Bottom"},
};

// The second-level keys 2.8.6 fills with a fixed function.
struct SecondLevelKey {
    int16_t ZvKeyAssignment::*mKey;
    FuncType mFunction;
};
const SecondLevelKey SECOND_LEVEL_KEYS_286[] = {
    {&ZvKeyAssignment::m6B, SWITCH_KEY_SHIFT_LEVEL},
    {&ZvKeyAssignment::mCtrlB, CTRL},
    {&ZvKeyAssignment::mAltB, ALT},
    {&ZvKeyAssignment::mShiftB, SHIFT},
    {&ZvKeyAssignment::mEscB, ESC},
    {&ZvKeyAssignment::mFrontB, BACK},
    {&ZvKeyAssignment::mRightB, LEFT},
    {&ZvKeyAssignment::mTopB, BOTTOM},
    {&ZvKeyAssignment::mFitB, FIT},
    {&ZvKeyAssignment::m2D3DB, D2D3},
};

std::string folderPath(const UpgradeContext &context, const std::string &fileName) {
    return context.settingsDir() + Util::PATH_SEP + fileName;
}

CfgFileResult checkCfgFile(const std::string &path) {
    V250::DevPars pars("", "", "");
    return {pars.readSettingsFile(path, false, true), 0};
}

// Reads one ini file into the settings object and writes the progress line.
// path is where it is read; shownPath names it in the line (the working copy
// of daemon.ini stands for daemon.ini).
bool readIni(Settings &settings, const std::string &path, const std::string &shownPath,
             const std::string &fileName, const char *fromVersion, const char *toVersion) {
    if (settings.readSettingsFile(path) == -1) {
        std::cout << fromVersion << " -> " << toVersion << ": " << fileName << ": Error (File '"
                  << shownPath << "' not found)!" << std::endl;
        return false;
    }
    std::cout << settings.mVersion << " -> " << toVersion << ": " << fileName << std::endl;
    return true;
}

int upgradeIniFileTo285(UpgradeContext &context, const std::string &path,
                        const std::string &fileName, const std::string &programName) {
    Settings *settingsP = context.mSettings.mCurrentP;
    if (settingsP == nullptr ||
        !readIni(*settingsP, path, folderPath(context, fileName), fileName, "x.x.x", "2.8.5"))
        return -1;
    if (!programName.empty())
        settingsP->mName = programName;
    settingsP->mRemoteSoftware.clear();
    settingsP->mIpv4Addr = "localhost";
    settingsP->setDefaultSuppAppls();
    settingsP->setDefaultLegacyCom2Appls();
    settingsP->mLogPars.mMaxSize = LOG_MAX_SIZE_285;
    if (settingsP->writeSettingsFile(path) != 0)
        return -1;
    return CfgUpgrader::writeVersionInFile(path, "2.8.5");
}

int upgradeIniFileTo286(UpgradeContext &context, const std::string &path,
                        const std::string &fileName) {
    Settings *settingsP = context.mSettings.mCurrentP;
    if (settingsP == nullptr ||
        !readIni(*settingsP, path, folderPath(context, fileName), fileName, "2.8.5", "2.8.6"))
        return -1;
    settingsP->setDefaultLegacyCom2Appls();
    return settingsP->writeSettingsFile(path);
}

void fillSecondLevel(ZvDevPars &pars) {
    ZvKeyAssignment &keys = pars.mKa;
    if (keys.m6 == INACTIVE)
        keys.m6 = SWITCH_KEY_SHIFT_LEVEL;
    for (const SecondLevelKey &key : SECOND_LEVEL_KEYS_286)
        keys.*key.mKey = static_cast<int16_t>(key.mFunction);
    keys.mPanelB = keys.mPanel;
    for (const NewFunctionName &entry : NEW_FUNCTION_NAMES_286)
        pars.mFuncList[entry.mEntry].setName(entry.mName);
}

}  // namespace

CfgFileResult convertFrom25xTo263Cfg(const std::string &path) {
    return checkCfgFile(path);
}

CfgFileResult convertTo285Cfg(const std::string &path) {
    return checkCfgFile(path);
}

CfgFileResult convertFrom285To286Cfg(const std::string &path) {
    V250::DevPars pars("", "", "");
    CfgFileResult result;
    result.mReadResult = pars.readSettingsFile(path, false, true);
    if (result.mReadResult != 0)
        return result;
    fillSecondLevel(pars);
    result.mWriteResult = pars.writeSettingsFileFirstTime(path);
    return result;
}

int convertFrom25xTo263(UpgradeContext &context, const std::string &workIniPath) {
    Settings *settingsP = context.mSettings.mCurrentP;
    if (settingsP == nullptr)
        return -1;
    settingsP->readSettingsFile(workIniPath);
    settingsP->mTimeBeforeSleeping = SLEEP_TIME_263;
    settingsP->mWheelAccelerator = WHEEL_ACCELERATOR_263;
    settingsP->setDefaultSuppAppls();
    return settingsP->writeSettingsFile(workIniPath);
}

int upgradeIniTo285(UpgradeContext &context, const std::string &fileName,
                    const std::string &programName) {
    return upgradeIniFileTo285(context, folderPath(context, fileName), fileName, programName);
}

int upgradeIniTo286(UpgradeContext &context, const std::string &fileName) {
    return upgradeIniFileTo286(context, folderPath(context, fileName), fileName);
}

int convertTo285(UpgradeContext &context, const std::string &workIniPath) {
    int result = upgradeIniFileTo285(context, workIniPath, DAEMON_INI_NAME, DAEMON_PROGRAM_NAME);
    for (const char *name : LIBRARY_INI_NAMES)
        upgradeIniTo285(context, name, "");
    return result;
}

int convertFrom285To286(UpgradeContext &context, const std::string &workIniPath) {
    int result = upgradeIniFileTo286(context, workIniPath, DAEMON_INI_NAME);
    for (const char *name : LIBRARY_INI_NAMES)
        upgradeIniTo286(context, name);
    return result;
}

// A file that the 2.5.x reader refuses (a value out of range, a key
// missing) is listed like in every other step: no later step can take it.
const CfgStep STEP_25X_TO_263 = {
    "2.5.x -> 2.6.3: ", convertFrom25xTo263Cfg, true, "2.6.3", convertFrom25xTo263, "2.6.3"};
const CfgStep STEP_TO_285 = {
    "2.6.x, 2.7.x, 2.8.x -> 2.8.5: ", convertTo285Cfg, true, "2.8.5", convertTo285, nullptr};
const CfgStep STEP_285_TO_286 = {
    "2.8.5 -> 2.8.6: ", convertFrom285To286Cfg, true, "2.8.6", convertFrom285To286, nullptr};
