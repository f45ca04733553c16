// The settings folder's start-up handling, shared by the current settings and
// the settings code of older versions that the configuration upgrader
// carries: folder creation, the prompt for a folder of an earlier version
// (backup, then the upgrader), the renaming of a folder of another version.
// A version differs only in its texts (SettingsFolderTexts).
//
// Every failure ends the program (exit code 0) after its box: it is reported
// as a ProcessEnd (process_end.h), as the rest of the settings code does.
#pragma once

#include <string>

struct SettingsFolderTexts {
    const char *mLogClass;  // the class that log entries name
    const char *mProduct;   // captions read "<product> - <what>"
    const char *mVersion;   // the version the upgrade prompt offers
};

class SettingsFolder {
public:
    SettingsFolder(const SettingsFolderTexts &texts, const std::string &settingsDir,
                   const std::string &devicesDirName, const std::string &applsDirName);

    // The version text of a daemon.ini as a part of the backup folder's name:
    // itself when it is a harmless name part (none at all is one), else
    // "invalid".
    static std::string versionForFolderName(const std::string &version);

    // The configuration upgrader's mark of an upgrade under way, beside the
    // settings folder: one line, the version its backup folder
    // "<folder>_<version>" is named after.
    static std::string upgradeMarkPath(const std::string &settingsDir);
    // The version of that mark when the mark is a small regular file naming a
    // backup folder that exists, else empty.
    static std::string readUpgradeMark(const std::string &settingsDir);

    // The folder of another version: the prompt when isKnown and the version
    // can name the backup folder, else the notice and the renaming. The
    // prompt's result (0), or 0 for the other way.
    int handleFolderOfVersion(const std::string &version, bool isKnown) const;

    // Creates the settings folder and its two subfolders where missing.
    void createSettingsDirs() const;
    // True, or the box and the end of the program.
    bool createDir(const std::string &path) const;
    int askForUpgradingCfgFiles(const std::string &folder, const std::string &backupPath,
                                const std::string &version) const;
    void handleOtherVersion(const std::string &folder, const std::string &backupPath,
                            const std::string &version) const;
    void renameSettingsDir(const std::string &oldPath, const std::string &newPath) const;

private:
    // The backup folder of an upgrade that ended early, as the upgrader's
    // mark beside the settings folder names it, or empty when there is none.
    std::string backupOfUnfinishedUpgrade() const;
    void runUpgrader(const std::string &folder, const std::string &backupPath) const;
    // "No" after an upgrade that ended early: the half-converted folder goes
    // aside whole as Util::removeFolders moves it ("<folder>_removed_<n>"),
    // the backup stays as it is, the mark goes, and new empty folders are
    // made. Where the folder went is logged and written to standard error.
    void setAsideHalfConverted(const std::string &folder, const std::string &backupPath) const;
    // The first "<folder>_removed_<n>" that names nothing, for telling the
    // user where a failed move aside was going.
    static std::string freeRemovedName(const std::string &folder);
    // The box of a renaming that failed with the error number err, then the
    // end of the program.
    [[noreturn]] void failRenaming(const std::string &oldPath, const std::string &newPath,
                                   int err) const;
    int showBox(const std::string &text, const char *what, unsigned type) const;

    const SettingsFolderTexts &mTexts;
    std::string mSettingsDir;
    std::string mDevicesDirName;
    std::string mApplsDirName;
};
