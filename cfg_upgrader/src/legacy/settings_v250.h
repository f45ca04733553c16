// The daemon-wide settings of versions 2.5.x: daemon.ini as versions 2.5.0 to
// 2.5.2 wrote it (its own key table on the settings files' table engine, its
// own default lists), the parameter reader and writer that the 2.5.x
// parameter sets share with it, and the settings-folder handling of a 2.5.x
// driver on the shared folder code.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ini_table.h"
#include "log_pars_v250.h"
#include "settings.h"

class Cnfg;

namespace V250 {

class Settings {
public:
    // Reads daemon.ini of the user's settings folder, or writes the 2.5.x
    // defaults there when it cannot be opened. doChecks is not looked at.
    explicit Settings(bool doChecks);
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    // ---- parameter access shared with the 2.5.x parameter sets ----

    // One value by key; a "-" is taken from the second (common) file.
    // 0 or the INI reader's error code.
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, const std::string &key,
                             std::string &value, const std::string &section);
    // The index-th parameter line of the section (from 0), key and value.
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index);
    // One value into the loaded lines of cnfg, or of commonCnfgP where cnfg
    // holds "-"; lineInSection < 0 by key, else by position. 0, -1 .. -4.
    static int8_t writeParameter(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                 const std::string &value, const std::string &section,
                                 int lineInSection);

    // ---- daemon.ini ----

    // 0 read; -1 the file cannot be opened (nothing changed); -2 a key, a
    // section or a list line failed (the members keep what was read).
    int readSettingsFile(const std::string &path);
    // Through a temporary file and a rename. 0 written; -1 not (the old file
    // stays as it was).
    int writeSettingsFile(const std::string &path);
    void setDefaults();

    int readSectionProgram(Cnfg &cnfg);
    int readSectionAppls(Cnfg &cnfg, int errCount, const std::string &section,
                         std::vector<SuppAppl> &list);
    int readSectionSpecialDevices(Cnfg &cnfg, int errCount);
    // The process name of the only [SUPP_APPLS] entry beginning with "xtop".
    std::string containsXtopAppl() const;
    void writeSectionSuppAppls(std::ostream &file) const;
    void writeSectionLegacyCom2Appls(std::ostream &file) const;
    void writeSectionLegacyCom2ErrAppls(std::ostream &file) const;
    void writeSectionSpecialDevices(std::ostream &file) const;
    void setDefaultSuppAppls();
    void setDefaultLegacyCom2Appls();
    void setDefaultLegacyCom2ErrAppls();
    void setDefaultSpecialDevices();
    void collectSpecialSerNos();

    // ---- version helpers ----

    // False for every version text beginning with this module's "2.5.2".
    static bool isOtherVersion(std::string version);
    bool isKnownVersion(const std::string &version) const;
    static int getSuppApplIdx(const std::string &id, const std::vector<SuppAppl> &list);
    // The application name of a process from the three lists (the last list
    // holding it wins), and in which lists it stands.
    std::string getApplInfo(const std::string &id, bool &isSuppAppl, bool &isLegacyCom2Appl,
                            bool &isLegacyCom2ErrAppl, int &suppApplIdx) const;
    // Sets one parameter of an existing daemon-ini-style file. 0; -1 not
    // readable; -2 not set; -3 not written back.
    static int writeDaemonIniParam(const std::string &file, const std::string &section,
                                   const std::string &key, const std::string &value);
    // true keeps a process-wide copy of the names, paths and [PROGRAM] texts;
    // false puts the kept copy back.
    void saveOrRestoreStrings(bool save);

    // ---- the settings folder of a 2.5.x driver ----
    // Where these end the program they report a ProcessEnd (exit code 0).

    void checkVersion();
    int askForUpgradingCfgFiles(const std::string &settingsDir, const std::string &backupDir,
                                const std::string &oldVersion);
    void renameSettingsDir(const std::string &from, const std::string &to);
    bool createDir(const std::string &dir);
    void createSettingsDirs();
    void handleOtherVersion(const std::string &settingsDir, const std::string &backupDir,
                            const std::string &version);

    // ---- data ----
    std::string mSettingsDirName;
    std::string mIniFileName;
    std::string mDevicesDirName;
    std::string mApplicationsDirName;
    int32_t keyColumnWidth;
    int32_t valueColumnWidth;
    std::string mUserProfileDir;
    std::string mIniFilePath;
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
    int32_t mSkipTimeout;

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
    std::string getSettingsDir() const;
    SettingsFolder folder() const;
};

// The 2.5.x [PROGRAM] rows of daemon.ini, in file order, on the members of
// V250::Settings.
IniTable getProgramKeyTable();
// The version every 2.5.x daemon.ini is written with, "2.5.2 beta 2".
extern const char *const SETTINGS_VERSION;

std::string printSettings(const Settings &settings);
// The dump line of one list entry (the current settings' form).
std::string printSuppAppl(const SuppAppl &entry);

}  // namespace V250
