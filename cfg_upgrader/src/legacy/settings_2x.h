// The daemon-wide settings of versions 2.0.0 to 2.4.x, one class per
// version with the members as that version named them, all on the one
// daemon.ini engine (settings_2x_engine.h): read daemon.ini of the user's
// settings folder, or, only when it cannot be opened, set the version's
// defaults and write them there. None makes a folder or checks a version.
//
// What the versions differ in: [PROGRAM] has 9 keys in 2.0.0 to 2.2.0, 13 in
// 2.3.0 and 19 in 2.4.x; 2.4.x has two more application lists and the
// "xtop" scan; the version line carries the version's own literal (2.1.1:
// the member); the default lists are appended (2.0.0 to 2.2.0) or replace
// the lists; 2.0.0 and 2.1.1 log into "zv_dll_log.txt".
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "legacy_read_2x.h"
#include "log_pars_2x.h"
#include "settings.h"
#include "settings_2x_engine.h"

namespace V200 {

using SuppAppl = ::SuppAppl;

class Settings : public LegacyDaemonSettings, public SettingsLookups {
public:
    // The version's own look-ups and writer of parameter-set values.
    using SettingsLookups::readParameter;
    using SettingsLookups::writeParameter;
    // doChecks is not looked at.
    explicit Settings(bool doChecks);

    // The settings folder at start-up (nothing calls it in the upgrader):
    // another version's folder may be renamed to the folder + "_" + version.
    void checkVersion();
    bool createDir(std::string dir);
    void createSettingsDirs();

    // The position of the first [SUPP_APPLS] entry of the process id; -1
    // for none.
    int getSuppApplIdx(const std::string &id) const;
    // Its application name; id itself for none.
    std::string getApplName(const std::string &id) const;
    // true keeps a copy, shared by every object of the class, of the file
    // name, profile folder, path, program name, version and the logging
    // section's name; false puts the copy back.
    void backupStringMembers(bool save);

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplsDirName;
    int32_t mKeyWidth;
    int32_t mValueWidth;
    std::string mUserProfileDir;
    std::string mSettingsFilePath;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorInSuppAppls;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mPort;
    bool mIsCfgAutoChange;
    bool mIsLastCfgToRem;
    bool mIsPrismDemoDisabled;
    int32_t mExplorerDelay;
    int32_t mDeviceTimeOut;

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
};

IniTable getProgramKeyTable();
// The application list prints as "mSuppApplsList[i]: name".
std::string printSettings(const Settings &settings);

}  // namespace V200

namespace V211 {

using SuppAppl = ::SuppAppl;

// The 2.0.0 settings; the file is written with the version member as it
// stands, the defaults say "2.1.1".
class Settings : public LegacyDaemonSettings, public SettingsLookups {
public:
    // The version's own look-ups and writer of parameter-set values.
    using SettingsLookups::readParameter;
    using SettingsLookups::writeParameter;
    explicit Settings(bool doChecks);

    // The settings folder at start-up, as in 2.0.0.
    void checkVersion();
    bool createDir(const std::string &dir);
    void createSettingsDirs();
    // The copy kept by backupStringMembers.
    void saveOrRestoreRawMembers(bool isToSave);
    std::string getSuppApplName(const std::string &processName) const;

    // The position of the first [SUPP_APPLS] entry of the process id; -1
    // for none.
    int getSuppApplIdx(const std::string &id) const;
    // Its application name; id itself for none.
    std::string getApplName(const std::string &id) const;
    // true keeps a copy, shared by every object of the class, of the file
    // name, profile folder, path, program name, version and the logging
    // section's name; false puts the copy back.
    void backupStringMembers(bool save);

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplsDirName;
    int32_t mKeyWidth;
    int32_t mValueWidth;
    std::string mUserProfileDir;
    std::string mSettingsFilePath;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorInSuppAppls;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mPort;
    bool mIsCfgAutoChange;
    bool mIsLastCfgToRem;
    bool mIsPrismDemoDisabled;
    int32_t mExplorerDelay;
    int32_t mDeviceTimeOut;

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
};

IniTable getProgramKeyTable();
std::string printSettings(const Settings &settings);
// The 2.2.0 line: no widths.
std::string printSuppAppl(const SuppAppl &entry);

}  // namespace V211

namespace V220 {

using SuppAppl = ::SuppAppl;

class Settings : public LegacyDaemonSettings, public SettingsLookups {
public:
    // The version's own look-ups and writer of parameter-set values.
    using SettingsLookups::readParameter;
    using SettingsLookups::writeParameter;
    explicit Settings(bool doChecks);

    // The settings folder at start-up: the Yes/No upgrade question for a
    // known older version, else the renaming of the folder.
    void checkVersion();
    bool isKnownVersion(const std::string &version) const;
    bool askForUpgradingCfgFiles(const std::string &folder, const std::string &renamedFolder,
                                 const std::string &oldVersion);
    void renameSettingsDir(const std::string &from, const std::string &to);
    bool createDir(const std::string &dir);
    void createSettingsDirs();
    // true keeps a copy, shared by every object of the class, of the file
    // name, profile folder, path, program name, version and the logging
    // section's name; false puts back what was kept.
    void saveOrRestoreRawMembers(bool isToSave);
    int getSuppApplIdx(const std::string &processName) const;
    std::string getSuppApplName(const std::string &processName) const;

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplicationsDirName;
    int32_t mKeyWidth;
    int32_t mValueWidth;
    std::string mUserProfileDir;
    std::string mSettingsFilePath;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorListed;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mPort;
    bool mIsCfgAutoChange;
    bool mIsLastCfgToRem;
    bool mIsPrismDemoDisabled;
    int32_t mExplorerDelay;
    int32_t mDeviceTimeOut;

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
    // "2.0.0", "2.1.1"
    std::vector<std::string> mKnownVersions;
};

IniTable getProgramKeyTable();
std::string printSettings(const Settings &settings);
// No widths.
std::string printSuppAppl(const SuppAppl &entry);

}  // namespace V220

namespace V230 {

using SuppAppl = ::SuppAppl;

class Settings : public LegacyDaemonSettings, public SettingsLookups {
public:
    // The version's own look-ups and writer of parameter-set values.
    using SettingsLookups::readParameter;
    using SettingsLookups::writeParameter;
    explicit Settings(bool doChecks);

    // The settings folder at start-up: the Yes/No/Cancel upgrade prompt for
    // a known older version, else the notice and the renaming.
    void checkVersion();
    bool isKnownVersion(const std::string &version) const;
    bool askForUpgradingCfgFiles(std::string settingsDir, std::string backupDir,
                                 std::string version);
    void renameSettingsDir(std::string settingsDir, std::string backupDir);
    bool createDir(std::string dir);
    void createSettingsDirs();
    void handleOtherVersion(std::string settingsDir, std::string backupDir, std::string version);
    int getSuppApplIdx(const std::string &name) const;
    std::string getApplName(const std::string &id) const;
    // As saveOrRestoreRawMembers of 2.2.0; a member never kept stays.
    void keepStringMembers(bool isToSave);

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplicationsDirName;
    int32_t keyColumnWidth;
    int32_t valueColumnWidth;
    std::string mUserProfileDir;
    std::string mSettingsPath;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorInSuppAppls;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mPort;
    bool mIsCfgAutoChange;
    bool mIsLastCfgToRem;
    bool mIsPrismDemoDisabled;
    int32_t mExplorerDelay;
    int32_t mDeviceTimeOut;
    int32_t mCapCharacteristik;
    bool mIsLegacyCom1;
    bool mIsLegacyCom2;
    std::string mExclusiveDevice;

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
    // "2.0.0", "2.1.1", "2.2.0"
    std::vector<std::string> mKnownVersions;
};

IniTable getProgramKeyTable();
std::string printSettings(const Settings &settings);
// mIdx in 2, mId in 10, mName in 15, mPluginName in 25 columns.
std::string printSuppAppl(const SuppAppl &entry);

}  // namespace V230

namespace V240 {

using SuppAppl = ::SuppAppl;

class Settings : public LegacyDaemonSettings, public SettingsLookups {
public:
    // The version's own look-ups and writer of parameter-set values.
    using SettingsLookups::readParameter;
    using SettingsLookups::writeParameter;
    explicit Settings(bool doChecks);

    // The settings folder at start-up, as in 2.3.0; every 2.4.x counts as
    // current.
    void checkVersion();
    static bool isCurrentVersion(std::string version);
    bool isKnownVersion(const std::string &version) const;
    bool askForUpgradingCfgFiles(std::string settingsDir, std::string backupDir,
                                 std::string version);
    void renameSettingsDir(std::string settingsDir, std::string backupDir);
    bool createDir(std::string dir);
    void createSettingsDirs();
    void handleOtherVersion(std::string settingsDir, std::string backupDir, std::string version);
    void keepStringMembers(bool isToSave);
    static int getSuppApplIdx(const std::string &name, const std::vector<SuppAppl> &list);
    // The application name of a process: from [LEGACY_COM2_APPLS] before
    // [SUPP_APPLS] before [LEGACY_COM2_ERR_APPLS]; the process name itself
    // when no list holds it.
    std::string getApplInfo(const std::string &processName, bool &isInSuppAppls,
                            bool &isInLegacyCom2Appls, bool &isInLegacyCom2ErrAppls,
                            int32_t &suppApplIdx) const;
    // One parameter of daemon.ini set in place: 0 done, -1 not readable, -2
    // not set, -3 not written.
    int32_t writeDaemonIniParam(const std::string &section, const std::string &key,
                                const std::string &value);

    // The process name of the only [SUPP_APPLS] entry beginning with "xtop";
    // empty for none or several.
    std::string containsXtopAppl() const;
    void writeSectionLegacyCom2Appls(std::ostream &out) const;
    void writeSectionLegacyCom2ErrAppls(std::ostream &out) const;
    // Each replaces its list.
    void setDefaultLegacyCom2Appls();
    void setDefaultLegacyCom2ErrAppls();

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mDevicesDirName;
    std::string mApplicationsDirName;
    int32_t keyColumnWidth;
    int32_t valueColumnWidth;
    std::string mUserProfileDir;
    std::string mSettingsPath;
    std::vector<std::string> mSpecialSerNos;
    bool mIsInventorInSuppAppls;

    // [PROGRAM]
    std::string mName;
    std::string mVersion;
    int32_t mBaud;
    int32_t mMaxBytesInRxQueue;
    int32_t mPort;
    bool mIsCfgAutoChange;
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

    std::vector<SuppAppl> mSuppApplsList;
    std::vector<SuppAppl> mLegacyCom2ApplsList;
    std::vector<SuppAppl> mLegacyCom2ErrApplsList;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    LogPars mLogPars;
    // The "xtop" scan of the last read without errors.
    std::string mXtopApplId;
    // "2.0.0", "2.1.1", "2.2.0", "2.3.0", "2.4.0"
    std::vector<std::string> mKnownVersions;
};

IniTable getProgramKeyTable();
std::string printSettings(const Settings &settings);
// mIdx in 2, mId in 10, mName in 25, mPluginName in 25 columns.
std::string printSuppAppl(const SuppAppl &entry);

}  // namespace V240
