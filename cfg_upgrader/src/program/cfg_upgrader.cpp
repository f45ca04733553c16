// The upgrader's driver: runs the chain from the version in daemon.ini to the
// current one, watches that every step makes progress, makes sure of the
// backup before the first step, and asks the user what to do when something
// failed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "cfg_upgrader.h"
#include "file_replace.h"
#include "logging.h"
#include "settings.h"
#include "settings_folder.h"
#include "translation.h"
#include "util.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

const char *const INI_FILE_NAME = "daemon.ini";
// The version text of daemon.ini names the backup folder.
constexpr size_t MAX_VERSION_NAME_LEN = 64;

bool isBackupName(const std::string &version) {
    return Util::isSafeName(version, MAX_VERSION_NAME_LEN,
                            Util::NAME_NO_DOUBLE_DOT | Util::NAME_NO_COLON);
}

std::string tr(const char *text) {
    return translate(text, 0);
}

// The five characters a version is compared by.
std::string cutVersion(const std::string &version) {
    return version.substr(0, 5);
}

// Whether err says that the disk takes nothing now: full, read-only, or not
// writable by this user.
bool isDiskCause(int err) {
    return CfgUpgrader::isDiskRefusal(err) || err == EACCES || err == EPERM;
}

// Why the settings folder takes no file now when the disk is the cause (a
// file of daemon.ini's size tried beside it and removed; named as a working
// copy, so that no backup takes it); 0 when it takes one, or fails for
// another reason.
int writeProblem(const std::string &iniPath) {
    const std::string probe = iniPath + ".probe" + CfgUpgrader::WORK_SUFFIX;
    std::error_code ec;
    fs::remove(probe, ec);
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return isDiskCause(errno) ? errno : 0;
    const std::uintmax_t iniSize = fs::file_size(iniPath, ec);
    const std::string bytes(ec ? 1 : std::clamp<std::uintmax_t>(iniSize, 1, 65536), ' ');
    int err = 0;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0)
        err = errno;
    else if (static_cast<size_t>(written) != bytes.size())
        err = ENOSPC;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    ::unlink(probe.c_str());
    return isDiskCause(err) ? err : 0;
}

// The box of a folder that takes no file, the cause named. backupText says
// what became of the backup, folderText what became of the folder.
int diskErrorBox(const std::string &folder, const std::string &iniPath, int err,
                 const std::string &folderText, const std::string &backupText,
                 const std::vector<std::string> &notBack) {
    std::string text = tr("Upgrading") + "\n" + "  '" + iniPath + "'\n" + tr("failed!") + "\n" +
                       tr("Cause:") + " '" + std::strerror(err) + "'.\n" + "\n" + tr("Folder") +
                       "  '" + folder + "'\n" + folderText + "\n" + backupText +
                       tr("Make sure the folder can be written to (free space, write access)") +
                       "\n" + tr("and start the driver again to upgrade it.");
    if (!notBack.empty()) {
        text += "\n\n" + tr("These files could not be put back; copy them from the backup:") + "\n";
        for (const std::string &path : notBack)
            text += "  '" + path + "'\n";
    }
    ZV_LOG(ERR, "CfgUpgrader", "convertToCurrentVersion") << text << LOG_END;
    Util::showMessage(nullptr, text, tr("Zelvapad - Upgrade Error"), MB_OK);
    return -1;
}

// The upgrade error of a folder that takes no file: the cause named, the
// folder kept (nothing moved aside, no defaults in its place), so that the
// next start offers the upgrade again once the disk takes files. Files that
// could be written before the cause was met (earlier steps, the step's files
// before the one the disk refused, a subfolder that takes files where
// daemon.ini's folder takes none) are put back from the backup (empty: none
// was made, and no step ran), which the next run goes on with (the mark
// stays): the folder is the one the upgrade started from, never a mixture of
// versions.
int diskError(const std::string &folder, const std::string &backup, const std::string &iniPath,
              int err) {
    const std::vector<std::string> notBack = backup.empty()
                                                 ? std::vector<std::string>()
                                                 : CfgUpgrader::restoreFromBackup(folder, backup);
    const std::string backupText =
        backup.empty() ? std::string()
                       : tr("Its unchanged files are kept in the backup") + "\n" + "  '" + backup +
                             "'\n" + tr("which the next upgrade goes on with.") + "\n";
    return diskErrorBox(folder, iniPath, err, tr("was kept; nothing was moved aside or deleted."),
                        backupText, notBack);
}

std::string bytesOf(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the tree at copy holds nothing that the tree at original does not
// hold alike (every file of the same bytes, every link to the same place,
// every folder there too): losing copy then loses nothing.
bool holdsNothingElse(const fs::path &copy, const fs::path &original) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(copy, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const fs::path there = original / fs::relative(it->path(), copy, ec);
        const fs::file_status status = it->symlink_status(ec);
        const fs::file_status thereStatus = fs::symlink_status(there, ec);
        if (ec || status.type() != thereStatus.type())
            return false;
        if (fs::is_symlink(status)) {
            if (fs::read_symlink(it->path(), ec) != fs::read_symlink(there, ec) || ec)
                return false;
        } else if (fs::is_regular_file(status)) {
            if (fs::file_size(it->path(), ec) != fs::file_size(there, ec) || ec ||
                bytesOf(it->path()) != bytesOf(there))
                return false;
        } else if (!fs::is_directory(status)) {
            return false;
        }
    }
    return !ec;
}

// The upgrade error of a run whose mark could not be written after its
// backup: no step ran, the folder is as it was. Without a mark the backup
// could not be told from a folder of its own at the next start, which would
// move it aside and make another: a backup of the same files is not needed
// and goes (renamed out of the way first, so that what a removal cut short
// is taken for a partial copy and cleared); any other is kept as it is.
int markError(const std::string &folder, const std::string &backup, const std::string &iniPath,
              int err) {
    const std::string source = SettingsFolder::copySource(folder);
    bool isRemoved = false;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(backup, ec)) && holdsNothingElse(backup, source)) {
        const std::string partial = backup + SettingsFolder::PARTIAL_BACKUP_SUFFIX;
        fs::remove_all(partial, ec);
        fs::rename(backup, partial, ec);
        isRemoved = !ec;
        if (isRemoved)
            fs::remove_all(partial, ec);
    }
    const std::string backupText =
        isRemoved ? tr("No file was converted, so its backup") + "\n" + "  '" + backup + "'\n" +
                        tr("held the same files and was removed.") + "\n"
                  : tr("No file was converted; the backup") + "\n" + "  '" + backup + "'\n" +
                        tr("was kept as it was and is not needed for it.") + "\n";
    return diskErrorBox(folder, iniPath, err,
                        isRemoved ? tr("was kept; nothing in it was moved aside or deleted.")
                                  : tr("was kept; nothing was moved aside or deleted."),
                        backupText, {});
}

int upgradeError(UpgradeContext &context, const std::string &folder, const std::string &backup,
                 const std::string &iniPath, const std::string &oldVersion,
                 const std::string &targetVersion) {
    ZV_LOG(ERR, "CfgUpgrader", "convertToCurrentVersion")
        << "Converting version " << oldVersion << " to " << targetVersion << " failed!" << LOG_END;
    // A disk that takes nothing is no reason to give the user's settings up:
    // the cause the run met, or the one the folder shows now.
    int diskErr = isDiskCause(context.mWriteError) ? context.mWriteError : 0;
    if (diskErr == 0)
        diskErr = writeProblem(iniPath);
    if (diskErr != 0)
        return diskError(folder, backup, iniPath, diskErr);
    std::string text = tr("Upgrading") + "\n" + "  '" + iniPath + "'\n" + tr("failed!") + "\n" +
                       tr("Folder") + "  '" + folder + "'\n" +
                       tr("will be deleted and new default files will be created.") + "\n" + "\n" +
                       tr("If you answer with 'No' the program will exit instead.");
    int answer = Util::showMessage(nullptr, text, tr("Zelvapad - Upgrade Error"), MB_YESNO);
    if (answer != IDYES)
        return -2;
    context.mFailedFiles.clear();
    // The folder goes aside whole, never deleted: the user's files stay at
    // hand, and the daemon finds no folder and makes the default settings.
    std::string movedTo;
    int err = Util::removeFolders(folder, movedTo);
    if (err == 0) {
        std::cout << "The settings folder '" << folder << "' was moved to '" << movedTo << "'."
                  << std::endl;
        ZV_LOG(INF, "CfgUpgrader", "convertToCurrentVersion")
            << "Settings folder '" << folder << "' moved to '" << movedTo << "'." << LOG_END;
        return 0;
    }
    std::string fileText = tr("Deleting folder '") + folder + tr("' failed!") + "\n" +
                           tr("Cause:") + " '" + std::strerror(err) + "'.\n" + "\n" +
                           tr("Close all applications accessing this folder") + "\n" +
                           tr("and try again. Program will exit now.");
    ZV_LOG(ERR, "CfgUpgrader", "convertToCurrentVersion") << fileText << LOG_END;
    Util::showMessage(nullptr, fileText, tr("Zelvapad - File Error"), MB_OK);
    return -1;
}

// Per-file flushing off for the run, back on at its end.
struct DurabilityScope {
    DurabilityScope() { setReplaceDurable(false); }
    ~DurabilityScope() { setReplaceDurable(true); }
    DurabilityScope(const DurabilityScope &) = delete;
    DurabilityScope &operator=(const DurabilityScope &) = delete;
};

int conversionError(const UpgradeContext &context, const std::string &folder,
                    const std::string &startVersion) {
    std::string text = tr("The following files in folder") + " '" + folder + "'\n" +
                       tr("could not successfully be upgraded:") + "\n" + "\n";
    for (const std::string &path : context.mFailedFiles) {
        bool isBelow = path.compare(0, folder.size(), folder) == 0;
        text += (isBelow ? path.substr(folder.size()) : path) + "\n";
    }
    text += "\n" + tr("Make sure the files are not in use or write protected!") + "\n" + "\n" +
            tr("The folder") + " '" + folder + "' " + tr("seems to be") + "\n" +
            tr("inconsistent now but a copy of your unchanged files") + "\n" +
            tr("has been saved in this folder:") + "\n" + "'" + folder + "_" + startVersion +
            "'.\n" + "\n" + tr("'OK' will proceed, 'Cancel' will exit the driver.");
    int answer = Util::showMessage(nullptr, text, tr("Zelvapad - Convert Error"), MB_OKCANCEL);
    return answer == IDCANCEL ? -3 : 0;
}

}  // namespace

bool CfgUpgrader::ensureBackup(const std::string &folder, const std::string &startVersion) {
    if (!isBackupName(startVersion)) {
        std::cerr << "The version '" << startVersion
                  << "' cannot name a backup folder; nothing was converted." << std::endl;
        ZV_LOG(ERR, "CfgUpgrader", "ensureBackup")
            << "Version '" << startVersion << "' cannot name a backup folder." << LOG_END;
        return false;
    }
    std::string backup = folder + "_" + startVersion;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(backup, ec);
    // Copied under a name of its own and renamed when whole: a run that ends
    // during the copy leaves no half backup under the backup's name. What
    // such a run left is the upgrade's own and goes, whoever made the backup
    // since.
    fs::remove_all(backup + SettingsFolder::PARTIAL_BACKUP_SUFFIX, ec);
    // The daemon's prompt made it just before it started the upgrader.
    if (fs::is_directory(status))
        return true;
    // What a run that ended early left under the working copies' names is
    // the upgrader's, never the user's: it stays out of the backup.
    const int err = fs::exists(status)
                        ? EEXIST
                        : SettingsFolder::makeBackup(folder, backup, CfgUpgrader::WORK_SUFFIX);
    if (err != 0) {
        std::cerr << "The backup of '" << folder << "' to '" << backup
                  << "' failed: " << std::strerror(err) << "; nothing was converted." << std::endl;
        ZV_LOG(ERR, "CfgUpgrader", "ensureBackup") << "Backup of '" << folder << "' to '" << backup
                                                   << "' failed: " << std::strerror(err) << LOG_END;
        return false;
    }
    ZV_LOG(TRC, "CfgUpgrader", "ensureBackup") << "Backup '" << backup << "' made." << LOG_END;
    return true;
}

int CfgUpgrader::writeUpgradeMark(const std::string &folder, const std::string &version) {
    const std::string path = SettingsFolder::upgradeMarkPath(folder);
    // Whatever stood at its name (a link too) goes; the mark is written
    // whole or not at all: an empty mark would name no backup.
    std::error_code ec;
    fs::remove(path, ec);
    const int err = replaceFile(path, version + "\n");
    if (err != 0) {
        ZV_LOG(ERR, "CfgUpgrader", "writeUpgradeMark")
            << "'" << path << "' could not be written: " << std::strerror(err) << LOG_END;
    }
    return err;
}

void CfgUpgrader::removeUpgradeMark(const std::string &folder) {
    std::error_code ec;
    fs::remove(SettingsFolder::upgradeMarkPath(folder), ec);
}

int CfgUpgrader::convertToCurrentVersion(UpgradeContext &context) {
    std::string folder = context.settingsDir();
    if (folder.empty()) {
        std::cerr << "The user's profile folder '" << Util::getUserProfileDir()
                  << "' is not an absolute path; nothing was converted." << std::endl;
        return -1;
    }
    std::string iniPath = folder + Util::PATH_SEP + INI_FILE_NAME;
    std::string oldVersion = readCfgVersion(iniPath);
    const std::string startVersion = oldVersion;
    const std::string currentVersion = cutVersion(CURRENT_SETTINGS_VERSION);
    std::cout << "Converting configuration files of version " << oldVersion << " to "
              << currentVersion << " ..." << std::endl;

    readFolders(folder, context.mCfgFiles);
    // Each step's files reach the disk in one sync before daemon.ini takes
    // the step's version (convertIni), not one file at a time.
    DurabilityScope durability;

    std::string targetVersion;
    // One upgrade makes one backup: a run that follows one that ended early
    // goes on with the backup of the version that upgrade started from.
    std::string backupVersion = SettingsFolder::readUpgradeMark(folder);
    bool isBackedUp = false;
    // A step that led back to a version already passed would go round forever.
    std::set<std::string> passed;
    while (oldVersion != currentVersion) {
        passed.insert(oldVersion);
        if (!isBackedUp && findStepRow(context, oldVersion) != nullptr) {
            if (backupVersion.empty()) {
                if (!ensureBackup(folder, startVersion))
                    return -1;
                backupVersion = startVersion;
                // Without its mark, a run that ended early could not be told
                // from a folder of its own: no step runs unmarked.
                if (const int err = writeUpgradeMark(folder, backupVersion); err != 0)
                    return markError(folder, folder + "_" + backupVersion, iniPath, err);
            }
            isBackedUp = true;
        }
        convertFromTo(context, iniPath, oldVersion, targetVersion);
        std::string reachedVersion = cutVersion(readCfgVersion(iniPath));
        // A write the disk refused ends the chain, whatever the step left.
        if (reachedVersion == oldVersion || passed.count(reachedVersion) != 0 ||
            CfgUpgrader::isDiskRefusal(context.mWriteError)) {
            const std::string backup =
                backupVersion.empty() ? std::string() : folder + "_" + backupVersion;
            int result = upgradeError(context, folder, backup, iniPath, oldVersion, targetVersion);
            // Moved aside: the next start begins afresh, with nothing to go on
            // with. Kept (a disk that took nothing): the mark and the backup
            // are what the next run goes on with.
            if (result == 0)
                removeUpgradeMark(folder);
            return result;
        }
        oldVersion = reachedVersion;
        ZV_LOG(TRC, "CfgUpgrader", "convertToCurrentVersion")
            << "currentVersion: " << currentVersion << ", oldVersion: " << oldVersion << LOG_END;
    }
    removeUpgradeMark(folder);
    if (context.mFailedFiles.empty())
        return 0;
    return conversionError(context, folder, backupVersion.empty() ? startVersion : backupVersion);
}
