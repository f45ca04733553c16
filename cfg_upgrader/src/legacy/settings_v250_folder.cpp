// The settings folder of a 2.5.x driver: the version check of daemon.ini, the
// upgrade prompt, the renaming of a folder of another version and the
// creation of the folders. The handling is the shared folder code
// (settings_folder.h) with the texts of 2.5.x.
#include "cnfg.h"
#include "logging.h"
#include "settings_v250.h"

namespace V250 {

namespace {

const SettingsFolderTexts &folderTexts() {
    static const SettingsFolderTexts texts = {"V250::Settings", "Zelvapad", SETTINGS_VERSION};
    return texts;
}

}  // namespace

SettingsFolder Settings::folder() const {
    return SettingsFolder(folderTexts(), getSettingsDir(), mDevicesDirName, mApplicationsDirName);
}

void Settings::checkVersion() {
    std::string version;
    int openCode = 0;
    Cnfg cnfg(mIniFilePath, &openCode);
    if (openCode == 0) {
        // A version key that cannot be read counts as none.
        if (readParameter(cnfg, nullptr, "version", version, "PROGRAM") != 0)
            version.clear();
    } else {
        ZV_LOG(ERR, "V250::Settings", "checkVersion")
            << "readParameter('version') returned with ec = " << 0 << LOG_END;
    }
    if (!isOtherVersion(version))
        return;
    // A version that cannot name the backup folder is handled as an unknown one.
    const int isUpgraded = folder().handleFolderOfVersion(version, isKnownVersion(version));
    ZV_LOG(DBG, "V250::Settings", "checkVersion") << "isUpgraded: " << isUpgraded << LOG_END;
}

int Settings::askForUpgradingCfgFiles(const std::string &settingsDir, const std::string &backupDir,
                                      const std::string &oldVersion) {
    return folder().askForUpgradingCfgFiles(settingsDir, backupDir, oldVersion);
}

void Settings::renameSettingsDir(const std::string &from, const std::string &to) {
    folder().renameSettingsDir(from, to);
}

bool Settings::createDir(const std::string &dir) {
    return folder().createDir(dir);
}

void Settings::createSettingsDirs() {
    folder().createSettingsDirs();
}

void Settings::handleOtherVersion(const std::string &settingsDir, const std::string &backupDir,
                                  const std::string &version) {
    folder().handleOtherVersion(settingsDir, backupDir, version);
}

}  // namespace V250
