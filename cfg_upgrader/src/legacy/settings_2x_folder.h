// The settings folder's start-up handling of the 2.0.0 to 2.2.0 daemons: the
// version check of daemon.ini, their prompts, the renaming of the folder and
// the creation of the folders. Unlike the later versions (which share the
// current SettingsFolder), a folder that cannot be created is only logged and
// a fatal failure ends the driver with exit code -1; 2.2.0 translates its
// texts, 2.1.1 and 2.0.0 do not.
//
// What all versions keep from the current daemon: no program is taken from
// the working folder (the upgrader only by its absolute path in the install
// folder), a version text names a folder only when it is a harmless name
// part, and nothing is converted without a checked backup.
#pragma once

#include <string>
#include <vector>

struct LegacyFolderTexts {
    const char *mLogClass;       // "V220::Settings"
    const char *mOwnVersion;     // the version that leaves the folder alone
    bool mIsTranslated;          // box texts through translate()
    const char *mStartErrorBox;  // caption of the fatal boxes
    int mExitCode;               // of every fatal path
};

class LegacyFolder {
public:
    LegacyFolder(const LegacyFolderTexts &texts, const std::string &settingsDir,
                 const std::string &devicesDirName, const std::string &applsDirName,
                 const std::string &iniPath);

    // The version of daemon.ini, trimmed; empty when the file does not open
    // or the key cannot be read. ec: the read's code (0 when not opened).
    static std::string readVersion(const std::string &iniPath, int &ec);
    // The backup or renamed folder for a version: the settings folder + "_" +
    // the version, or "invalid" for a version that is no harmless name part.
    std::string backupDirFor(const std::string &version) const;
    static bool isSafeVersionName(const std::string &version);

    // 2.2.0: the version check with its Yes/No upgrade question.
    void checkVersionWithUpgrade(const std::vector<std::string> &knownVersions) const;
    // 2.1.1, 2.0.0: the question whether to put the folder aside.
    void checkVersionWithRename() const;

    // Yes: the backup into renamed (isBackedUpP set), then the upgrader;
    // true when it ended with 0.
    bool askForUpgradingCfgFiles(const std::string &folder, const std::string &renamed,
                                 bool *isBackedUpP = nullptr) const;
    void renameSettingsDir(const std::string &from, const std::string &to) const;
    bool createDir(const std::string &dir) const;
    void createSettingsDirs() const;

    // -1 unreadable; else the version as a comparable number.
    static long versionNumber(const std::string &version);

private:
    std::string tr(const char *text) const;
    [[noreturn]] void fatal(const std::string &text, const char *function) const;
    void renameFailed(const std::string &from, const std::string &to, int rc) const;
    void stampOwnVersion(const std::string &found) const;

    const LegacyFolderTexts &mTexts;
    std::string mSettingsDir;
    std::string mDevicesDirName;
    std::string mApplsDirName;
    std::string mIniPath;
};
