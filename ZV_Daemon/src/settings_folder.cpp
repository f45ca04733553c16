// The settings folder: its creation, the check of its version and, for the
// folder of an earlier version, the upgrade prompt and the run of the
// configuration upgrader. Every failure here ends the daemon (exit code 0),
// as a rule after telling the user why: it is reported to the daemon's
// program as a ProcessEnd that leaves the Settings constructor.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "logging.h"
#include "process_end.h"
#include "settings.h"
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

int showBox(const std::string &text, const char *caption, UINT type) {
    return Util::showMessage(nullptr, text, tr(caption), type);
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

// The version text of daemon.ini ends up in a folder name. It is used as it
// is only when it is a harmless name part (none at all, from a daemon.ini
// without a version, is one); anything else is replaced.
constexpr size_t MAX_VERSION_NAME_LEN = 64;

std::string versionForFolderName(const std::string &version) {
    if (version.empty() || Util::isSafeName(version, MAX_VERSION_NAME_LEN,
                                            Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON))
        return version;
    return "invalid";
}

}  // namespace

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
    if (Util::createDir(path))
        return true;
    std::string cause = std::strerror(errno);
    std::string text = tr("Folder") + "\n" + "'" + path + "'\n" + tr("could not be created!") +
                       "\n" + tr("Cause:") + " '" + cause + "'.\n" + "\n" +
                       tr("Driver will exit now.");
    ZV_LOG(ERR, "Settings", "createDir") << text << LOG_END;
    int ret = showBox(text, "Zelvane - File Error", MB_OK);
    ZV_LOG(INF, "Settings", "createDir") << "ret: " << ret << LOG_END;
    exitDriver();
}

void Settings::createSettingsDirs() {
    std::string settingsDir = getSettingsDir();
    for (const std::string &dir : {settingsDir, settingsDir + pathSep() + mDevicesDirName,
                                   settingsDir + pathSep() + mApplsDirName})
        if (!isDirPresent(dir))
            createDir(dir);
}

void Settings::checkVersion() {
    std::string settingsDir = getSettingsDir();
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

    std::string nameVersion = versionForFolderName(version);
    if (nameVersion != version) {
        ZV_LOG(ERR, "Settings", "checkVersion")
            << "Version text '" << version << "' cannot be part of a folder name." << LOG_END;
    }
    std::string backupPath = settingsDir + "_" + nameVersion;
    int isUpgraded = 0;
    if (nameVersion == version && isKnownVersion(version))
        isUpgraded = askForUpgradingCfgFiles(settingsDir, backupPath, version);
    else
        handleOtherVersion(settingsDir, backupPath, nameVersion);
    ZV_LOG(INF, "Settings", "checkVersion")
        << "isUpgraded: " << isUpgraded << ", ec: " << ec << LOG_END;
}

int Settings::askForUpgradingCfgFiles(const std::string &folder, const std::string &backupPath,
                                      const std::string &version) {
    std::string text =
        tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
        tr("from previous version") + " " + version + " " + tr("was found.") + "\n" + "\n" +
        tr("Do you want me to upgrade the configuration files to version") + " " +
        CURRENT_SETTINGS_VERSION + "?\n" + "\n" + tr("'Yes' means the files will be converted.") +
        "\n" + tr("'No' means new default files will be created.") + "\n" +
        tr("'Cancel' means the driver will exit immediately.") + "\n" + "\n" +
        tr("In case of 'Yes' or 'No' a backup of the unchanged files will be made here:") + "\n" +
        "  '" + backupPath + "'\n";
    int answer =
        showBox(text, "Zelvane - Upgrade configuration files?", MB_YESNOCANCEL | MB_TOPMOST);
    if (answer == IDYES) {
        runUpgrader(folder, backupPath);
        return 0;
    }
    if (answer == IDCANCEL)
        exitDriver();
    renameSettingsDir(folder, backupPath);
    return 0;
}

void Settings::runUpgrader(const std::string &folder, const std::string &backupPath) {
    // The upgrader is taken only from the installation folder and only by an
    // absolute path: a relative one would run whatever lies in the current folder.
    std::string installDir = Util::getInstallDir();
    std::string upgraderPath = installDir + pathSep() + CFG_UPGRADER_NAME;
    bool isAbsolute = !installDir.empty() && std::filesystem::path(installDir).is_absolute();
    if (!isAbsolute || !Util::fileExists(upgraderPath)) {
        std::string text = tr("The configuration upgrader") + "\n" + "  '" + upgraderPath + "'\n" +
                           tr("could not be found!") + "\n" + "\n" + tr("Driver will exit now.");
        ZV_LOG(ERR, "Settings", "askForUpgradingCfgFiles") << text << LOG_END;
        showBox(text, "Zelvane - Driver Start Error", MB_OK);
        exitDriver();
    }

    createDir(backupPath);
    // The backup is the user's only way back: without it nothing is converted.
    if (!Util::xcopy(folder, backupPath)) {
        std::error_code ec;
        std::filesystem::remove_all(backupPath, ec);
        std::string text = tr("The backup of the configuration files") + "\n" + "  '" + folder +
                           "'\n" + tr("to") + "\n" + "  '" + backupPath + "'\n" + tr("failed!") +
                           "\n" + tr("Nothing was converted.") + "\n" + "\n" +
                           tr("Driver will exit now.");
        ZV_LOG(ERR, "Settings", "askForUpgradingCfgFiles") << text << LOG_END;
        showBox(text, "Zelvane - File Error", MB_OK);
        exitDriver();
    }

    int status = Util::startProgram(upgraderPath, "", true);
    ZV_LOG(TRC, "Settings", "askForUpgradingCfgFiles")
        << "'" << upgraderPath << "' returned with " << status << "." << LOG_END;
    // A negative status is the upgrader declining, cancelling or failing (it
    // shows its own box), or the program not starting at all.
    if (status < 0)
        exitDriver();
}

void Settings::handleOtherVersion(const std::string &folder, const std::string &backupPath,
                                  const std::string &version) {
    std::string text = tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
                       tr("from version") + " " + version + " " + tr("was found.") + "\n" + "\n" +
                       tr("The folder will be renamed to") + "\n" + "  '" + backupPath + "'\n" +
                       tr("and new default files will be created.");
    showBox(text, "Zelvane - Another Version Found", MB_OK);
    renameSettingsDir(folder, backupPath);
}

void Settings::renameSettingsDir(const std::string &oldPath, const std::string &newPath) {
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
    std::string cause = std::strerror(errno);
    std::string text = tr("Renaming") + "\n  '" + oldPath + "'\n" + tr("to") + "\n  '" + newPath +
                       "'\n" + tr("failed!") + "\n" + tr("Cause:") + " '" + cause + "'." + "\n\n" +
                       tr("Close all applications accessing this folder") + "\n" +
                       tr("or delete an existing one and try again.") + "\n" +
                       tr("Driver will exit now.");
    ZV_LOG(ERR, "Settings", "renameSettingsDir") << text << LOG_END;
    showBox(text, "Zelvane - Driver Start Error", MB_OK);
    exitDriver();
}
