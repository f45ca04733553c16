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
#include <vector>

struct SettingsFolderTexts {
    const char *mLogClass;  // the class that log entries name
    const char *mProduct;   // captions read "<product> - <what>"
    const char *mVersion;   // the version the upgrade prompt offers
};

class SettingsFolder {
public:
    SettingsFolder(const SettingsFolderTexts &texts, const std::string &settingsDir,
                   const std::string &devicesDirName, const std::string &applsDirName);

    // What daemon.ini says of the settings folder at start.
    enum class IniFound {
        NO_FOLDER,  // there is no settings folder
        CURRENT,    // the current version, or the one taken as current
        KNOWN,      // a version the upgrader converts
        OTHER,      // any other version, none, or no readable daemon.ini
        // Found by settle() itself, never passed in: something that is no
        // usable folder stands at the folder's name (given NO_FOLDER), or
        // daemon.ini is there and cannot be read (given OTHER, no version).
        NOT_A_FOLDER,
        UNREADABLE_INI,
    };

    // The version text of a daemon.ini as a part of the backup folder's name:
    // itself when it is a harmless name part (none at all is one), else
    // "invalid".
    static std::string versionForFolderName(const std::string &version);

    // The configuration upgrader's mark of an upgrade under way, beside the
    // settings folder: one line, the version its backup folder
    // "<folder>_<version>" is named after.
    static std::string upgradeMarkPath(const std::string &settingsDir);
    // The version of that mark when it can be trusted: a small regular file
    // whose text (less a byte-order mark and blanks around it) is one
    // version that can name a folder, whose backup "<folder>_<version>" is a
    // folder (or a link to one) holding a daemon.ini of that very version.
    // Else empty.
    static std::string readUpgradeMark(const std::string &settingsDir);
    // The versions that daemon.ini holds after each step of the upgrader's
    // chain from version (read by its first five characters, as the chain
    // reads it), in their order, the current one last; empty for a version
    // the chain does not convert. An upgrade from version that ended early
    // leaves daemon.ini at version itself or at one of these.
    static std::vector<std::string> versionsOnTheWay(const std::string &version);
    // What a copy of the folder is taken from: the folder, or, for a symbolic
    // link, the folder it leads to (its contents, never the link itself).
    static std::string copySource(const std::string &folder);
    // Copies the entries of the folder from into the folder to (made when
    // missing), the entries of a link as the link itself, leaving out every
    // entry whose name ends in leaveOut (when not empty). Each folder it
    // makes is writable for the copy and takes its source's mode once its
    // entries are in, so read-only folders are copied whole. False on any
    // failure, and to is removed (it is always a new folder of the caller's);
    // errP then takes the error number of the step that failed.
    static bool copyBackup(const std::string &from, const std::string &to,
                           const std::string &leaveOut = std::string(), int *errP = nullptr);
    // Makes backupPath (a name that holds nothing) a copy of folder (of where
    // it leads, for a link), leaving out what copyBackup leaves out: copied
    // under backupPath + PARTIAL_BACKUP_SUFFIX, whatever a run that ended
    // left there removed first, and renamed once whole. 0, or the error
    // number of the step that failed; nothing is then left under either name.
    static int makeBackup(const std::string &folder, const std::string &backupPath,
                          const std::string &leaveOut = std::string());
    static constexpr const char *PARTIAL_BACKUP_SUFFIX = ".incomplete";
    // Why the settings file at path cannot be read ("it is a folder", "it is
    // empty", "it is not text", the system's error, ...), or empty when it can
    // be read or nothing is at its name.
    static std::string unreadableIniCause(const std::string &path);

    // Settles the settings folder, its upgrade mark and the backup's name as
    // the one table of settings_folder.cpp says for what is found: nothing,
    // the upgrade prompt or the notice, then the action of the answer. The
    // prompt's result (0), or 0; every failure ends the program.
    int settle(IniFound ini, const std::string &version) const;
    // The folder of a version that is not current: settle() as KNOWN when
    // isKnown and the version can name the backup folder, else as OTHER.
    int handleFolderOfVersion(const std::string &version, bool isKnown) const;
    // The folder whose daemon.ini is missing and that holds files of another
    // version (what, in cause's words): the notice, after a line naming
    // the cause, as for a daemon.ini that cannot be read.
    int handleFolderWithoutIni(const std::string &cause) const;

    // Creates the settings folder and its two subfolders where missing.
    void createSettingsDirs() const;
    // True, or the box and the end of the program.
    bool createDir(const std::string &path) const;
    // The prompt and the notice for the given folder and backup path, each
    // settled as the table says for a KNOWN and an OTHER version.
    int askForUpgradingCfgFiles(const std::string &folder, const std::string &backupPath,
                                const std::string &version) const;
    void handleOtherVersion(const std::string &folder, const std::string &backupPath,
                            const std::string &version) const;
    void renameSettingsDir(const std::string &oldPath, const std::string &newPath) const;

    struct Found;
    struct Plan;

private:
    Found find(IniFound ini, const std::string &version, const std::string &folder,
               const std::string &backupPath) const;
    int settle(const Found &found) const;
    int ask(const Found &found, const Plan &plan) const;
    void act(const Found &found, int action) const;
    // Takes the settings mark away, telling why; a folder at its name goes
    // aside whole instead.
    void dropMark(const Found &found, const std::string &why) const;
    // Moves path aside whole under the first free "<path>_removed_<n>" (a
    // link itself, never its target): that name, or the box and the end.
    std::string moveAside(const std::string &path) const;
    void runUpgrader(const std::string &folder, const std::string &backupPath,
                     bool isBackupMade) const;
    // The first "<path>_removed_<n>" (n from 1 to 10000) that names nothing,
    // or empty when every one is taken.
    static std::string freeRemovedName(const std::string &path);
    // The box of a renaming that failed with the error number err, then the
    // end of the program.
    [[noreturn]] void failRenaming(const std::string &oldPath, const std::string &newPath,
                                   int err) const;
    [[noreturn]] void failNoFreeName(const std::string &path) const;
    // A line of what was done: the log and standard error (at this point of
    // a start the daemon's own log is not open yet).
    void tell(const char *function, const std::string &text) const;
    int showBox(const std::string &text, const char *what, unsigned type) const;

    const SettingsFolderTexts &mTexts;
    std::string mSettingsDir;
    std::string mDevicesDirName;
    std::string mApplsDirName;
};
