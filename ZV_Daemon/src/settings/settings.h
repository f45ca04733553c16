// The daemon-wide settings: daemon.ini with its [PROGRAM] parameters, the
// application lists, the special-device lists and the [LOGGING] parameters,
// the settings folder with its version check and upgrade prompt, and the two
// parameter helpers that the parameter-set files share with daemon.ini.
//
// The same code serves the client API libraries, the SiApp library and the
// configuration upgrader; they differ only in the names of their files and in
// their program name (SettingsVariant).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cnfg.h"
#include "log_pars.h"
#include "settings_folder.h"

// Daemon parameter ids of GET_DAEMON_PAR (mVal) and SET_DAEMON_PAR (mVal1).
// Each names a [PROGRAM] key of daemon.ini (the id column of its row in
// settings_keys.h); booleans travel as 0 or 1.
enum DaemonParId : int {
    DMN_PAR_BAUD = 0,
    DMN_PAR_MAX_BYTES_IN_RX_QUEUE = 1,
    DMN_PAR_PORT = 2,
    DMN_PAR_EXPLORER_DELAY = 3,
    DMN_PAR_DEVICE_TIME_OUT = 4,
    DMN_PAR_SEND_MODE = 5,
    DMN_PAR_SEND_DELAY = 6,
    DMN_PAR_CAP_CHARACTERISTIC = 7,
    DMN_PAR_BLINK_PERIOD = 8,
    DMN_PAR_CFG_AUTO_CHANGE = 9,
    DMN_PAR_REMEMBER_LAST_CFG = 10,
    DMN_PAR_SINGLE_COM_PER_APPL = 11,
    DMN_PAR_ENABLE_LEGACY_COM1 = 12,
    DMN_PAR_ENABLE_LEGACY_COM2 = 13,
};
constexpr int DAEMON_PAR_NUM = 14;

// One entry of an application list ([SUPP_APPLS], [LEGACY_COM2_APPLS],
// [LEGACY_COM2_ERR_APPLS]).
class SuppAppl {
public:
    SuppAppl(int idx, const std::string &id, const std::string &name,
             const std::string &pluginName);

    int32_t mIdx;             // position in its list, 0-based
    std::string mId;          // process name, e.g. "acad"
    std::string mName;        // application name: the key of the line
    std::string mPluginName;  // plug-in file name, no blanks
    std::string mState;       // "unknown" until the daemon core sets it
};

std::string printSuppAppl(const SuppAppl &entry);
int getSuppApplIdx(const std::string &id, const std::vector<SuppAppl> &list);
std::string findXtopApplId(const std::vector<SuppAppl> &list);

// The list sections in the form the settings files of every version share.
// One application list: each line "name = pluginName processName" in file
// order; onKey (may be empty) sees every line's key before its value is
// looked at. A missing section gives an empty list. The number of lines
// rejected (each logged as logClass).
int readApplsSection(Cnfg &cnfg, const char *logClass, const std::string &section,
                     std::vector<SuppAppl> &list,
                     const std::function<void(const std::string &key)> &onKey);
void writeApplsSection(std::ostream &file, const std::string &section,
                       const std::vector<SuppAppl> &list, const char *comment);
// [SPECIAL_DEVICES]: the thinner-plate ("TP"), radio-module ("BT") and Q40
// ("Q40") serial numbers, in this order. The number of lines rejected, or -1
// when the section is missing (the lists are emptied either way).
inline constexpr int SPECIAL_DEVICE_TYPE_NUM = 3;
int readSpecialDevicesSection(Cnfg &cnfg, const char *logClass,
                              std::vector<std::string> *const lists[SPECIAL_DEVICE_TYPE_NUM]);
void writeSpecialDevicesSection(
    std::ostream &file, const std::vector<std::string> *const lists[SPECIAL_DEVICE_TYPE_NUM]);

// Text dump of the logging parameters; reading and writing the [LOGGING]
// section are LogPars::readLogParsSection and LogPars::writeLogParsSection.
std::string printLogPars(const LogPars &logPars, const std::string &prefix);

// What tells the settings of one deliverable from those of another.
struct SettingsVariant {
    const char *mProgName;          // default of [PROGRAM] name
    const char *mSettingsFileName;  // file in the settings folder
    const char *mLogFileName;       // default log file of [LOGGING]
    bool mIsChecking;               // whether doChecks is honoured (daemon only)
    // Whether numbers are checked against their ranges as they are read
    // (Settings::mValueComplaints); the upgrader converts what the files of
    // older versions hold, as those versions read them.
    bool mIsValueChecked;
};

enum class SettingsBuild {
    DAEMON,
    ZV_DLL,
    SIAPP_DLL,
    CFG_UPGRADER
};

const SettingsVariant &getSettingsVariant(SettingsBuild build);
// The variant this library was compiled for (ZV_SETTINGS_BUILD_* define; the daemon's by default).
SettingsBuild getDefaultSettingsBuild();

// The version this code writes, and the one whose files are read as current too.
extern const char *const CURRENT_SETTINGS_VERSION;     // "2.8.7"
extern const char *const COMPATIBLE_SETTINGS_VERSION;  // "2.8.6"
// The configuration upgrader's program name in the installation folder.
extern const char *const CFG_UPGRADER_NAME;

class Settings {
public:
    Settings(const std::string &exePath, bool doChecks);
    Settings(const std::string &exePath, bool doChecks, SettingsBuild build);
    ~Settings();

    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    // --- shared parameter helpers (also used by the parameter-set files) ---

    // One parameter by key; "-" is resolved from the second (common) file.
    // 0 or the INI reader's error code.
    static int readParameter(Cnfg *cnfg, Cnfg *scndCnfgP, const std::string &key,
                             std::string &value, const std::string &section);
    static int readParameter(Cnfg &cnfg, Cnfg *scndCnfgP, const std::string &key,
                             std::string &value, const std::string &section) {
        return readParameter(&cnfg, scndCnfgP, key, value, section);
    }
    // The index-th parameter line of a section, key and value.
    static int readParameter(Cnfg *cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index);
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index) {
        return readParameter(&cnfg, secondCnfgP, key, value, section, index);
    }
    // Sets one parameter in the loaded lines of cnfg, or of commonCnfg where cnfg
    // holds "-". lineInSection < 0: by key, else by position. 0, -1, -2, -3, -4.
    static int writeParameter(Cnfg *cnfg, Cnfg *commonCnfg, const std::string &key,
                              const std::string &value, const std::string &section,
                              int lineInSection);
    static int writeParameter(Cnfg &cnfg, Cnfg *commonCnfg, const std::string &key,
                              const std::string &value, const std::string &section,
                              int lineInSection) {
        return writeParameter(&cnfg, commonCnfg, key, value, section, lineInSection);
    }

    // --- the settings file ---
    int readSettingsFile(const std::string &path);
    // 0, or -1 with errno saying why.
    int writeSettingsFile(const std::string &path);
    void setDefaults();
    int readSectionProgram(Cnfg &cnfg);
    // The values of the last read that were not what their keys take, one
    // line each (key, text, the value used instead), and their telling: the
    // log, and for the daemon standard error too.
    std::vector<std::string> mValueComplaints;
    void tellValueComplaints() const;
    // A line of the settings file's own: the log (ERR, or WRN), and for the
    // daemon standard error too.
    void tellSettingsFile(const std::string &line, bool isError) const;
    int writeDaemonIniParam(const std::string &section, const std::string &key,
                            const std::string &value);

    // --- application lists ---
    int readSectionAppls(Cnfg &cnfg, int errCount, const std::string &section,
                         std::vector<SuppAppl> &list);
    void writeSectionSuppAppls(std::ostream &file);
    void writeSectionLegacyCom2Appls(std::ostream &file);
    void writeSectionLegacyCom2ErrAppls(std::ostream &file);
    void setDefaultSuppAppls();
    void setDefaultLegacyCom2Appls();
    void setDefaultLegacyCom2ErrAppls();
    std::string getApplInfo(const std::string &id, bool &isSuppAppl, bool &isLegacyCom2Appl,
                            bool &isLegacyCom2ErrAppl, int &suppApplIdx);

    // --- special devices ---
    int readSectionSpecialDevices(Cnfg &cnfg, int errCount);
    void collectSpecialSerNos();
    void writeSectionSpecialDevices(std::ostream &file);
    void setDefaultSpecialDevices();

    // --- settings folder, version check, upgrade ---
    // Where these end the daemon they throw ProcessEnd (exit code 0), which
    // leaves the constructor.
    void checkVersion();
    void createSettingsDirs();
    bool createDir(const std::string &path);
    bool isOtherVersion(std::string version);
    bool isKnownVersion(const std::string &version);
    // What in the folder dir is of another version than this one, said as
    // "'Devices/C3/app.cfg' is of version 2.0.0" (a .cfg anywhere, an ini
    // file beside daemon.ini, by the version it names), or empty.
    std::string fileOfOtherVersion(const std::string &dir);
    // The folder was kept without its daemon.ini: the default one written
    // for it is said.
    bool mIsKeptWithoutIni = false;
    int askForUpgradingCfgFiles(const std::string &folder, const std::string &backupPath,
                                const std::string &version);
    void handleOtherVersion(const std::string &folder, const std::string &backupPath,
                            const std::string &version);
    void renameSettingsDir(const std::string &oldPath, const std::string &newPath);

    // The settings folder (also where mLogPars puts the log, defaults or not).
    std::string getSettingsDir() const;

    // --- data: public, read directly by the daemon's subsystems ---
    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplsDirName;
    int32_t mKeyWidth;
    int32_t mValueWidth;
    std::string mUserProfileDir;
    std::string mSettingsFilePath;
    std::string mProgDir;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorSuppAppl;
    bool mIsNxSuppAppl;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mMaxBytesInRxQueue;
    std::string mRemoteSoftware;
    bool mIsRemoteSoftwareSet;
    std::string mIpv4Addr;
    bool mIsRemoteDaemon;
    int32_t mPort;
    bool mIsCfgAutoChange;
    std::string mExclAppl;
    bool mIsLastCfgToRem;
    bool mIsPrismDemoDisabled;
    int32_t mExplorerDelay;
    int32_t mDeviceTimeOut;
    int32_t mSendMode;
    int32_t mSendDelay;
    int32_t mCapCharacteristik;
    bool mIsSingleComPerAppl;
    bool mIsLegacyCom1;
    bool mIsLegacyCom2;
    std::string mExclusiveDevice;
    int32_t mBlinkPeriod;
    bool mIsTopWndSearch;
    int32_t mSkipTimeout;
    int32_t mTimeBeforeSleeping;
    int32_t mWheelAccelerator;

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<SuppAppl> mLegacyCom2ApplsList;
    std::vector<SuppAppl> mLegacyCom2ErrApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
    std::string mXtopApplId;
    std::vector<std::string> mKnownVersions;

private:
    void init(const std::string &exePath, bool doChecks);
    void writeSectionAppls(std::ostream &file, const std::string &section,
                           const std::vector<SuppAppl> &list, const char *comment);
    // The folder handling (settings_folder.h) with this object's folder and texts.
    SettingsFolder folder() const;

    const SettingsVariant *mVariantP;
};

std::string printSettings(const Settings &settings);
