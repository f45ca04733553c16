// The settings folder: its creation, the check of its version and, for the
// folder of an earlier version, the upgrade prompt and the run of the
// configuration upgrader. Every failure here ends the daemon (exit code 0),
// as a rule after telling the user why: it is reported to the daemon's
// program as a ProcessEnd that leaves the Settings constructor.
//
// The folder handling itself is SettingsFolder, which the settings code of
// older versions shares; the Settings members below hand it their folder and
// texts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "logging.h"
#include "process_end.h"
#include "settings.h"
#include "settings_folder.h"
#include "settings_internal.h"
#include "translation.h"
#include "util.h"
#include "windows.h"

using namespace settings_detail;

const char *const CFG_UPGRADER_NAME = "cfg_upgrader";

namespace {

std::string tr(const char *text) {
    return translate(text, 0);
}

[[noreturn]] void exitDriver() {
    throw ProcessEnd(0);
}

bool isDirPresent(const std::string &path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool isPathPresent(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The version text of daemon.ini ends up in a folder name.
constexpr size_t MAX_VERSION_NAME_LEN = 64;

// The upgrader's mark of an upgrade under way lies beside the settings folder
// and holds, on one line, the version its backup folder is named after.
const char *const UPGRADE_MARK_SUFFIX = ".upgrade";
constexpr std::uintmax_t MAX_UPGRADE_MARK_SIZE = 256;

const SettingsFolderTexts &currentFolderTexts() {
    static const SettingsFolderTexts texts = {"Settings", "Zelvane", CURRENT_SETTINGS_VERSION};
    return texts;
}

}  // namespace

// ---------------------------------------------------------------------------
// SettingsFolder
// ---------------------------------------------------------------------------

SettingsFolder::SettingsFolder(const SettingsFolderTexts &texts, const std::string &settingsDir,
                               const std::string &devicesDirName, const std::string &applsDirName)
    : mTexts(texts), mSettingsDir(settingsDir), mDevicesDirName(devicesDirName),
      mApplsDirName(applsDirName) {}

std::string SettingsFolder::versionForFolderName(const std::string &version) {
    // Used as it is only when it is a harmless name part (none at all, from a
    // daemon.ini without a version, is one); anything else is replaced.
    if (version.empty() || Util::isSafeName(version, MAX_VERSION_NAME_LEN,
                                            Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON))
        return version;
    return "invalid";
}

int SettingsFolder::showBox(const std::string &text, const char *what, unsigned type) const {
    return Util::showMessage(nullptr, text,
                             tr((std::string(mTexts.mProduct) + " - " + what).c_str()), type);
}

int SettingsFolder::handleFolderOfVersion(const std::string &version, bool isKnown) const {
    std::string nameVersion = versionForFolderName(version);
    if (nameVersion != version) {
        ZV_LOG(ERR, mTexts.mLogClass, "checkVersion")
            << "Version text '" << version << "' cannot be part of a folder name." << LOG_END;
    }
    std::string backupPath = mSettingsDir + "_" + nameVersion;
    if (nameVersion == version && isKnown) {
        // An upgrade that ended early already holds the unchanged files in
        // its backup; the half-converted folder is no backup of them.
        std::string earlierBackup = backupOfUnfinishedUpgrade();
        return askForUpgradingCfgFiles(mSettingsDir,
                                       earlierBackup.empty() ? backupPath : earlierBackup, version);
    }
    handleOtherVersion(mSettingsDir, backupPath, nameVersion);
    return 0;
}

std::string SettingsFolder::upgradeMarkPath(const std::string &settingsDir) {
    return settingsDir + UPGRADE_MARK_SUFFIX;
}

std::string SettingsFolder::readUpgradeMark(const std::string &settingsDir) {
    const std::string markPath = upgradeMarkPath(settingsDir);
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::symlink_status(markPath, ec);
    if (ec || !std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(markPath, ec) > MAX_UPGRADE_MARK_SIZE || ec)
        return std::string();
    std::ifstream in(markPath, std::ios::binary);
    std::string version;
    std::getline(in, version);
    if (!version.empty() && version.back() == '\r')
        version.pop_back();
    if (version.empty() || versionForFolderName(version) != version)
        return std::string();
    if (!std::filesystem::is_directory(
            std::filesystem::symlink_status(settingsDir + "_" + version, ec)))
        return std::string();
    return version;
}

std::string SettingsFolder::backupOfUnfinishedUpgrade() const {
    std::string version = readUpgradeMark(mSettingsDir);
    if (version.empty())
        return std::string();
    std::string backupPath = mSettingsDir + "_" + version;
    ZV_LOG(INF, mTexts.mLogClass, "checkVersion")
        << "An upgrade that ended early made the backup '" << backupPath << "'." << LOG_END;
    return backupPath;
}

bool SettingsFolder::createDir(const std::string &path) const {
    if (Util::createDir(path))
        return true;
    std::string cause = std::strerror(errno);
    std::string text = tr("Folder") + "\n" + "'" + path + "'\n" + tr("could not be created!") +
                       "\n" + tr("Cause:") + " '" + cause + "'.\n" + "\n" +
                       tr("Driver will exit now.");
    ZV_LOG(ERR, mTexts.mLogClass, "createDir") << text << LOG_END;
    int ret = showBox(text, "File Error", MB_OK);
    ZV_LOG(INF, mTexts.mLogClass, "createDir") << "ret: " << ret << LOG_END;
    exitDriver();
}

void SettingsFolder::createSettingsDirs() const {
    for (const std::string &dir : {mSettingsDir, mSettingsDir + pathSep() + mDevicesDirName,
                                   mSettingsDir + pathSep() + mApplsDirName})
        if (!isDirPresent(dir))
            createDir(dir);
}

int SettingsFolder::askForUpgradingCfgFiles(const std::string &folder,
                                            const std::string &backupPath,
                                            const std::string &version) const {
    std::string text =
        tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
        tr("from previous version") + " " + version + " " + tr("was found.") + "\n" + "\n" +
        tr("Do you want me to upgrade the configuration files to version") + " " + mTexts.mVersion +
        "?\n" + "\n" + tr("'Yes' means the files will be converted.") + "\n" +
        tr("'No' means new default files will be created.") + "\n" +
        tr("'Cancel' means the driver will exit immediately.") + "\n" + "\n" +
        tr("In case of 'Yes' or 'No' a backup of the unchanged files will be made here:") + "\n" +
        "  '" + backupPath + "'\n";
    int answer = showBox(text, "Upgrade configuration files?", MB_YESNOCANCEL | MB_TOPMOST);
    if (answer == IDYES) {
        runUpgrader(folder, backupPath);
        return 0;
    }
    if (answer == IDCANCEL)
        exitDriver();
    if (backupPath == backupOfUnfinishedUpgrade()) {
        // The unchanged files are in the backup of the upgrade that ended
        // early, which stays as it is; the half-converted folder is no backup
        // and must not take a backup's name (at the mark's version that name
        // is the backup's own).
        setAsideHalfConverted(folder, backupPath);
        return 0;
    }
    renameSettingsDir(folder, backupPath);
    return 0;
}

void SettingsFolder::setAsideHalfConverted(const std::string &folder,
                                           const std::string &backupPath) const {
    std::string movedTo;
    int err = Util::removeFolders(folder, movedTo);
    if (err != 0)
        failRenaming(folder, freeRemovedName(folder), err);
    // Standard error too: at this point of a start the daemon's own log is
    // not open yet.
    std::string text = "The half-converted folder '" + folder + "' of an upgrade that ended early" +
                       " was moved to '" + movedTo + "'; the unchanged files stay in '" +
                       backupPath + "'. New default files will be created.";
    ZV_LOG(WRN, mTexts.mLogClass, "askForUpgradingCfgFiles") << text << LOG_END;
    std::cerr << text << std::endl;

    // Nothing is left to go on with: without its mark, the next start sees
    // only the new folder.
    const std::string markPath = upgradeMarkPath(mSettingsDir);
    std::error_code ec;
    std::filesystem::remove(markPath, ec);
    if (ec) {
        std::string failure =
            "The upgrade mark '" + markPath + "' could not be removed: " + ec.message() + ".";
        ZV_LOG(ERR, mTexts.mLogClass, "askForUpgradingCfgFiles") << failure << LOG_END;
        std::cerr << failure << std::endl;
    }
    createSettingsDirs();
}

std::string SettingsFolder::freeRemovedName(const std::string &folder) {
    // The name Util::removeFolders takes: the first "<folder>_removed_<n>",
    // n from 1, that names nothing.
    std::string candidate;
    for (int n = 1; n <= 10000; ++n) {
        candidate = folder + "_removed_" + std::to_string(n);
        if (!isPathPresent(candidate))
            break;
    }
    return candidate;
}

void SettingsFolder::runUpgrader(const std::string &folder, const std::string &backupPath) const {
    // The upgrader is taken only from the installation folder and only by an
    // absolute path: a relative one would run whatever lies in the current folder.
    std::string installDir = Util::getInstallDir();
    std::string upgraderPath = installDir + pathSep() + CFG_UPGRADER_NAME;
    bool isAbsolute = !installDir.empty() && std::filesystem::path(installDir).is_absolute();
    if (!isAbsolute || !Util::fileExists(upgraderPath)) {
        std::string text = tr("The configuration upgrader") + "\n" + "  '" + upgraderPath + "'\n" +
                           tr("could not be found!") + "\n" + "\n" + tr("Driver will exit now.");
        ZV_LOG(ERR, mTexts.mLogClass, "askForUpgradingCfgFiles") << text << LOG_END;
        showBox(text, "Driver Start Error", MB_OK);
        exitDriver();
    }

    // One upgrade makes one backup: going on with one that ended early, the
    // upgrader takes the backup it made then.
    if (backupPath == backupOfUnfinishedUpgrade()) {
        ZV_LOG(INF, mTexts.mLogClass, "askForUpgradingCfgFiles")
            << "Going on with the backup '" << backupPath << "'." << LOG_END;
    } else {
        createDir(backupPath);
        // The backup is the user's only way back: without it nothing is converted.
        if (!Util::xcopy(folder, backupPath)) {
            std::error_code ec;
            std::filesystem::remove_all(backupPath, ec);
            std::string text = tr("The backup of the configuration files") + "\n" + "  '" + folder +
                               "'\n" + tr("to") + "\n" + "  '" + backupPath + "'\n" +
                               tr("failed!") + "\n" + tr("Nothing was converted.") + "\n" + "\n" +
                               tr("Driver will exit now.");
            ZV_LOG(ERR, mTexts.mLogClass, "askForUpgradingCfgFiles") << text << LOG_END;
            showBox(text, "File Error", MB_OK);
            exitDriver();
        }
    }

    int status = Util::startProgram(upgraderPath, "", true);
    ZV_LOG(TRC, mTexts.mLogClass, "askForUpgradingCfgFiles")
        << "'" << upgraderPath << "' returned with " << status << "." << LOG_END;
    // A negative status is the upgrader declining, cancelling or failing (it
    // shows its own box), or the program not starting at all.
    if (status < 0)
        exitDriver();
}

void SettingsFolder::handleOtherVersion(const std::string &folder, const std::string &backupPath,
                                        const std::string &version) const {
    std::string text = tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
                       tr("from version") + " " + version + " " + tr("was found.") + "\n" + "\n" +
                       tr("The folder will be renamed to") + "\n" + "  '" + backupPath + "'\n" +
                       tr("and new default files will be created.");
    showBox(text, "Another Version Found", MB_OK);
    renameSettingsDir(folder, backupPath);
}

void SettingsFolder::renameSettingsDir(const std::string &oldPath,
                                       const std::string &newPath) const {
    // An existing target is refused as the renaming of folders refuses it
    // elsewhere; an empty folder would otherwise be silently replaced.
    int rc;
    if (isPathPresent(newPath)) {
        errno = EEXIST;
        rc = -1;
    } else {
        rc = std::rename(oldPath.c_str(), newPath.c_str());
    }
    if (rc == 0) {
        createSettingsDirs();
        return;
    }
    failRenaming(oldPath, newPath, errno);
}

void SettingsFolder::failRenaming(const std::string &oldPath, const std::string &newPath,
                                  int err) const {
    std::string cause = std::strerror(err);
    std::string text = tr("Renaming") + "\n  '" + oldPath + "'\n" + tr("to") + "\n  '" + newPath +
                       "'\n" + tr("failed!") + "\n" + tr("Cause:") + " '" + cause + "'." + "\n\n" +
                       tr("Close all applications accessing this folder") + "\n" +
                       tr("or delete an existing one and try again.") + "\n" +
                       tr("Driver will exit now.");
    ZV_LOG(ERR, mTexts.mLogClass, "renameSettingsDir") << text << LOG_END;
    showBox(text, "Driver Start Error", MB_OK);
    exitDriver();
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

SettingsFolder Settings::folder() const {
    return SettingsFolder(currentFolderTexts(), getSettingsDir(), mDevicesDirName, mApplsDirName);
}

bool Settings::isOtherVersion(std::string version) {
    std::string head = version.substr(0, 5);
    return head != CURRENT_SETTINGS_VERSION && head != COMPATIBLE_SETTINGS_VERSION;
}

bool Settings::isKnownVersion(const std::string &version) {
    for (const std::string &v : mKnownVersions)
        if (v == version)
            return true;
    return false;
}

bool Settings::createDir(const std::string &path) {
    return folder().createDir(path);
}

void Settings::createSettingsDirs() {
    folder().createSettingsDirs();
}

void Settings::checkVersion() {
    std::string version;
    int ec = 0;
    int openCode = 0;
    Cnfg cnfg(mSettingsFilePath, &openCode);
    if (openCode == 0) {
        ec = readParameter(&cnfg, nullptr, "version", version, "PROGRAM");
        if (ec != 0)
            version.clear();
    }
    if (!isOtherVersion(version))
        return;
    int isUpgraded = folder().handleFolderOfVersion(version, isKnownVersion(version));
    ZV_LOG(INF, "Settings", "checkVersion")
        << "isUpgraded: " << isUpgraded << ", ec: " << ec << LOG_END;
}

int Settings::askForUpgradingCfgFiles(const std::string &folder, const std::string &backupPath,
                                      const std::string &version) {
    return this->folder().askForUpgradingCfgFiles(folder, backupPath, version);
}

void Settings::handleOtherVersion(const std::string &folder, const std::string &backupPath,
                                  const std::string &version) {
    this->folder().handleOtherVersion(folder, backupPath, version);
}

void Settings::renameSettingsDir(const std::string &oldPath, const std::string &newPath) {
    folder().renameSettingsDir(oldPath, newPath);
}
