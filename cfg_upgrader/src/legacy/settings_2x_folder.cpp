// The settings folder of the 2.0.0 to 2.2.0 daemons (settings_2x_folder.h).
#include "settings_2x_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cnfg.h"
#include "logging.h"
#include "process_end.h"
#include "settings.h"
#include "settings_folder.h"
#include "translation.h"
#include "util.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Joined to the install folder in askForUpgradingCfgFiles. It is not meant to be started by this
// bare name.
const char *const UPGRADER_NAME = "cfg_upgrader";

// Looks at the entry itself without following a symbolic link, so a dangling link also counts as
// present and its name as taken. With the error_code overload a failed query does not throw; it
// yields false, the same as a missing path.
bool isPathPresent(const std::string &path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// The strings are copied, but texts is kept as a reference: the struct passed in must outlive this
// object, so never pass a temporary.
LegacyFolder::LegacyFolder(const LegacyFolderTexts &texts, const std::string &settingsDir,
                           const std::string &devicesDirName, const std::string &applsDirName,
                           const std::string &iniPath)
    : mTexts(texts), mSettingsDir(settingsDir), mDevicesDirName(devicesDirName),
      mApplsDirName(applsDirName), mIniPath(iniPath) {}

std::string LegacyFolder::tr(const char *text) const {
    return mTexts.mIsTranslated ? translate(text, 0) : std::string(text);
}

// Logs before the box is shown, so the text is on record while the box waits for the user. The
// throw means that no caller's code after a fatal() call runs, apart from handlers and
// destructors.
void LegacyFolder::fatal(const std::string &text, const char *function) const {
    ZV_LOG(ERR, mTexts.mLogClass, function) << text << LOG_END;
    Util::showMessage(nullptr, text, tr(mTexts.mStartErrorBox), MB_OK);
    throw ProcessEnd(mTexts.mExitCode);
}

std::string LegacyFolder::readVersion(const std::string &iniPath, int &ec) {
    std::string version;
    ec = 0;
    int openCode = 0;
    Cnfg cnfg(iniPath, &openCode);
    if (openCode == 0) {
        // A text left behind by a failed read is dropped, so that it can neither match a version
        // nor name a folder.
        ec = ::Settings::readParameter(cnfg, nullptr, "version", version, "PROGRAM");
        if (ec != 0)
            version.clear();
    }
    return version;
}

// The version is a harmless name part exactly when the clean-up for folder names leaves it
// unchanged.
bool LegacyFolder::isSafeVersionName(const std::string &version) {
    return SettingsFolder::versionForFolderName(version) == version;
}

// The suffix is appended to the path itself, so the result lies beside the settings folder:
// ".../cfg" and "2.0.0" give ".../cfg_2.0.0". A renaming therefore stays within the same parent
// folder.
std::string LegacyFolder::backupDirFor(const std::string &version) const {
    return mSettingsDir + "_" + SettingsFolder::versionForFolderName(version);
}

// "2.1.1" gives 2*100 + 1*10 + 1 = 211, and "2.1.1-x" gives the same. "10.0.0" gives -1, because
// its second character is no dot. With single digits the numbers sort as the versions do.
long LegacyFolder::versionNumber(const std::string &version) {
    // "a.b.c" with one digit each, anything after the fifth character aside.
    if (version.size() < 5)
        return -1;
    for (size_t i : {0u, 2u, 4u})
        if (version[i] < '0' || version[i] > '9')
            return -1;
    if (version[1] != '.' || version[3] != '.')
        return -1;
    return (version[0] - '0') * 100L + (version[2] - '0') * 10L + (version[4] - '0');
}

// There are three ways on from a foreign version: upgraded in place, started anew after a failed
// upgrader whose backup exists, or renamed. An unknown version is renamed without the upgrade
// question. A fatal failure on the way leaves by exception, so the closing log line is not
// reached.
void LegacyFolder::checkVersionWithUpgrade(const std::vector<std::string> &knownVersions) const {
    int ec = 0;
    const std::string version = readVersion(mIniPath, ec);
    if (version == mTexts.mOwnVersion)
        return;
    // The same name serves as the backup target and as the target of the renaming, so the old
    // files end up in one place whichever way is taken.
    const std::string renamed = backupDirFor(version);
    bool isKnown = false;
    for (const std::string &known : knownVersions)
        isKnown = isKnown || known == version;
    // A version that cannot name the folder is no known one: no upgrade.
    bool isUpgraded = false;
    // Tells a failed upgrader (true) from a No (false). Both make askForUpgradingCfgFiles return
    // false, but after a backup the renaming would be refused, since its target already exists.
    bool isBackedUp = false;
    if (isKnown && isSafeVersionName(version))
        isUpgraded = askForUpgradingCfgFiles(mSettingsDir, renamed, &isBackedUp);
    if (!isUpgraded && isBackedUp) {
        // The upgrader failed on the folder after its backup: the backup
        // holds the unchanged files (the name a renaming would have given
        // them), so the folder starts anew instead.
        std::error_code rmEc;
        // The error_code overload reports a failed deletion through rmEc instead of throwing.
        fs::remove_all(mSettingsDir, rmEc);
        createSettingsDirs();
    } else if (!isUpgraded) {
        renameSettingsDir(mSettingsDir, renamed);
    }
    ZV_LOG(INF, mTexts.mLogClass, "checkVersion")
        << "isUpgraded: " << (isUpgraded ? 1 : 0) << ", ec: " << ec << LOG_END;
}

bool LegacyFolder::askForUpgradingCfgFiles(const std::string &folder, const std::string &renamed,
                                           bool *isBackedUpP) const {
    const std::string text = tr("A configuration file folder") + "\n  '" + folder + "'\n" +
                             tr("from a previous version was found.") + "\n\n" +
                             tr("Do you want me to upgrade the configuration files?") + "\n\n" +
                             tr("(If you answer with 'No' the folder will be renamed to") +
                             "\n  '" + renamed + "'\n" +
                             tr("and a new folder with default settings will be created.)");
    // Any answer but Yes returns before a folder is touched and leaves *isBackedUpP as it was;
    // checkVersionWithUpgrade then does the renaming announced in the text.
    const int answer =
        Util::showMessage(nullptr, text, tr("Zelvapad - Upgrade configuration files?"), MB_YESNO);
    if (answer != IDYES)
        return false;

    // Only the upgrader of the installation, by its absolute path: a bare name
    // would run whatever lies in the working folder.
    const std::string installDir = Util::getInstallDir();
    const std::string upgraderPath = installDir + Util::PATH_SEP + UPGRADER_NAME;
    // The install folder is tested as well as the file, because an empty folder name would turn
    // the path into a separator plus the bare name.
    if (installDir.empty() || !fs::path(installDir).is_absolute() ||
        !Util::fileExists(upgraderPath)) {
        fatal(tr("The configuration upgrader") + "\n  '" + upgraderPath + "'\n" +
                  tr("could not be found!"),
              "askForUpgradingCfgFiles");
    }
    // The backup is the user's only way back: without it nothing is converted.
    const bool isBackupNew = !isPathPresent(renamed) && createDir(renamed);
    // createDir runs only when nothing has the name yet, so an earlier backup is never mixed with
    // or overwritten by the new copy.
    if (!isBackupNew || !Util::xcopy(folder, renamed)) {
        std::error_code ec;
        // Only a folder created by this call is removed again. One that existed before may hold an
        // older backup and stays.
        if (isBackupNew)
            fs::remove_all(renamed, ec);
        fatal(tr("The backup of the configuration files") + "\n  '" + folder + "'\n" + tr("to") +
                  "\n  '" + renamed + "'\n" + tr("failed!") + "\n" + tr("Nothing was converted."),
              "askForUpgradingCfgFiles");
    }
    // Set before the upgrader starts, because from here on the files in folder may be changed and
    // only the copy is sure to hold the old state.
    if (isBackedUpP != nullptr)
        *isBackedUpP = true;
    const int32_t rc = Util::startProgram(upgraderPath, "", true);
    ZV_LOG(TRC, mTexts.mLogClass, "askForUpgradingCfgFiles")
        << "startProcess('" << upgraderPath << "') returned with " << rc << "." << LOG_END;
    return rc == 0;
}

// Does not return: both branches end in fatal(). rc appears only in the untranslated text.
void LegacyFolder::renameFailed(const std::string &from, const std::string &to, int rc) const {
    // errno is read first, since the translating and string building below could overwrite it.
    const std::string cause = std::strerror(errno);
    if (mTexts.mIsTranslated) {
        fatal(tr("Renaming") + "\n'" + from + "'\n" + tr("to") + "\n'" + to + "'\n" +
                  tr("failed!") + "\n" + tr("Cause:") + " " + cause + "\n\n" +
                  tr("Close all applications accessing this folder") + "\n" +
                  tr("or delete an existing one and try again."),
              "renameSettingsDir");
    }
    fatal("Renaming\n'" + from + "'\nto\n'" + to + "'\nfailed! ec: " + std::to_string(rc) +
              ", errno: " + cause +
              "\n\nClose all applications accessing this folder and try again. ",
          "checkVersion");
}

// errno is set by hand for an existing target, so that renameFailed names a fitting cause although
// rename was never called.
void LegacyFolder::renameSettingsDir(const std::string &from, const std::string &to) const {
    // An existing target is refused: an empty folder would be replaced silently.
    int rc = -1;
    if (isPathPresent(to))
        errno = EEXIST;
    else
        rc = std::rename(from.c_str(), to.c_str());
    // renameFailed throws, so the new folders are created only after a successful renaming.
    if (rc != 0)
        renameFailed(from, to, rc);
    // Works on mSettingsDir, not on from: the renamed folder is replaced only when from was the
    // settings folder.
    createSettingsDirs();
}

// A failure is logged, not fatal; what it means is left to the caller. For the backup folder it
// stops the upgrade, for the settings folders it does not end the start.
bool LegacyFolder::createDir(const std::string &dir) const {
    if (Util::createDir(dir))
        return true;
    ZV_LOG(ERR, mTexts.mLogClass, "createDir")
        << "Folder '" << dir << "' could not be created!" << LOG_END;
    return false;
}

void LegacyFolder::createSettingsDirs() const {
    // The two subfolders need their parent, so without it they are not tried.
    if (!Util::isDirThere(mSettingsDir) && !createDir(mSettingsDir))
        return;
    // Existing folders are left alone, which makes repeated calls harmless. A failure with the
    // first subfolder does not keep the second from being tried.
    for (const std::string &dir : {mSettingsDir + Util::PATH_SEP + mDevicesDirName,
                                   mSettingsDir + Util::PATH_SEP + mApplsDirName})
        if (!Util::isDirThere(dir))
            createDir(dir);
}

// The question is asked for every version text other than the own one, an empty one included; no
// list of known versions is consulted here.
void LegacyFolder::checkVersionWithRename() const {
    int ec = 0;
    const std::string version = readVersion(mIniPath, ec);
    if (version == mTexts.mOwnVersion)
        return;
    const std::string newName = backupDirFor(version);
    const std::string text = "A configuration file folder\n  '" + mSettingsDir + "'\n" +
                             "from a previous version was found.\n\n" +
                             "Do you want me to rename it to \n" + "  '" + newName + "'\n" +
                             "and create a new one for further usage?\n\n" +
                             "(If you answer with 'No' the old configurations will tried\n" +
                             "to be used. Delete the folder manually if problems arise.)";
    // Yes puts the folder aside and creates a new one. Any other answer keeps the folder in use
    // and goes on to stampOwnVersion.
    if (Util::showMessage(nullptr, text, "Using new default configurations?", MB_YESNO) == IDYES) {
        renameSettingsDir(mSettingsDir, newName);
        return;
    }
    stampOwnVersion(version);
}

// Once the own version is written, the next check finds it and asks no more. A version left as it
// is brings the question up again at the next start.
void LegacyFolder::stampOwnVersion(const std::string &found) const {
    int openCode = 0;
    Cnfg cnfg(mIniPath, &openCode);
    std::cout << openCode << "string(VERSION): " << mTexts.mOwnVersion << std::endl;
    if (openCode != 0) {
        ZV_LOG(ERR, mTexts.mLogClass, "checkVersion")
            << "'" << mIniPath << "' could not be opened!" << LOG_END;
        return;
    }
    // Only an older version is overwritten: a newer or unreadable one stays,
    // so that a later upgrade still sees what wrote the folder.
    const long foundNumber = versionNumber(found);
    // With the own version "2.1.1" (211), a found "2.0.0" (200) is overwritten, while "2.2.0"
    // (220) and an empty text (-1) are not.
    if (foundNumber < 0 || foundNumber >= versionNumber(mTexts.mOwnVersion)) {
        ZV_LOG(INF, mTexts.mLogClass, "checkVersion")
            << "Version '" << found << "' left as it is." << LOG_END;
        return;
    }
    // The file is written only after the parameter was accepted in cnfg; otherwise it is left
    // untouched and the failure is logged.
    if (::Settings::writeParameter(cnfg, nullptr, "version", mTexts.mOwnVersion, "PROGRAM", -1) ==
        0) {
        cnfg.writeFile();
        return;
    }
    ZV_LOG(ERR, mTexts.mLogClass, "checkVersion")
        << "Parameter 'version' could not be updated with value '" << mTexts.mOwnVersion << "'!"
        << LOG_END;
}
