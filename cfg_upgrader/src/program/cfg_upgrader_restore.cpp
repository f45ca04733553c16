// Putting the settings folder back as its backup holds it, after a step that
// the disk could not finish: the upgrade is all or nothing, and the files
// converted so far must not stay beside files of older versions.
//
// Each file is put back at once by a rename over it, so that a run ended
// during the restore leaves every file whole (daemon.ini first: a folder
// whose daemon.ini names an older version than some of its files is one the
// chain goes on with, as after a run that was stopped). A full disk takes no
// copy, but a second name of the backup's file costs no space; such a file
// is made a copy of its own as soon as the converted files it replaced have
// given their space back, so that the backup never shares a file with the
// folder where the disk allows.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "cfg_upgrader.h"
#include "logging.h"

namespace fs = std::filesystem;

namespace {

// daemon.ini goes back before the files whose version it names.
const char *const RESTORED_FIRST = "daemon.ini";

// The files a run writes: parameter sets and the settings files of the
// daemon and the libraries. Its log and anything else stay as they are.
bool isSettingsFile(const fs::path &path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cfg" || extension == ".ini";
}

bool isRegular(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool sameBytes(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    const std::uintmax_t sizeA = fs::file_size(a, ec);
    if (ec)
        return false;
    const std::uintmax_t sizeB = fs::file_size(b, ec);
    if (ec || sizeA != sizeB)
        return false;
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    if (!inA || !inB)
        return false;
    return std::equal(std::istreambuf_iterator<char>(inA), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(inB), std::istreambuf_iterator<char>());
}

// The backup's settings files below it, relative to it, daemon.ini first.
std::vector<fs::path> backupFiles(const fs::path &backup) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(backup, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->symlink_status(typeEc).type() == fs::file_type::regular &&
            isSettingsFile(it->path()))
            files.push_back(it->path().lexically_relative(backup));
    }
    std::stable_partition(files.begin(), files.end(),
                          [](const fs::path &rel) { return rel == RESTORED_FIRST; });
    return files;
}

// What make writes at the working name of to, renamed over to; false (no
// working file left) when make or the rename failed.
template <class Make> bool replaceBy(const fs::path &to, Make make) {
    const std::string work = to.string() + CfgUpgrader::WORK_SUFFIX;
    CfgUpgrader::WorkNote note(work);
    std::error_code ec;
    fs::remove(work, ec);
    make(work, ec);
    if (!ec)
        fs::rename(work, to, ec);
    if (!ec)
        return true;
    fs::remove(work, ec);
    return false;
}

// from's bytes under the name to, by a working copy renamed over it, with
// to's permissions.
bool copyOver(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    const fs::perms perms = fs::status(to, ec).permissions();
    const bool hasPerms = !ec;
    return replaceBy(to, [&](const std::string &work, std::error_code &err) {
        fs::copy_file(from, work, err);
        if (!err && hasPerms)
            fs::permissions(work, perms, err);
    });
}

// The backup's file under the name to as a second name of it: no space needed.
bool linkOver(const fs::path &from, const fs::path &to) {
    return replaceBy(to, [&](const std::string &work, std::error_code &err) {
        fs::create_hard_link(from, work, err);
    });
}

void syncAll(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace

std::vector<std::string> CfgUpgrader::restoreFromBackup(const std::string &folder,
                                                        const std::string &backup) {
    std::vector<std::string> notBack;
    std::vector<fs::path> linked;
    int putBack = 0;
    for (const fs::path &rel : backupFiles(backup)) {
        const fs::path from = fs::path(backup) / rel;
        const fs::path to = fs::path(folder) / rel;
        if (!isRegular(to) || sameBytes(from, to))
            continue;
        if (copyOver(from, to)) {
            ++putBack;
        } else if (linkOver(from, to)) {
            ++putBack;
            linked.push_back(to);
        } else {
            notBack.push_back(to.string());
            ZV_LOG(ERR, "CfgUpgrader", "restoreFromBackup")
                << "'" << to.string() << "' could not be put back from '" << from.string() << "'."
                << LOG_END;
        }
    }
    // The converted files are gone: their space makes the shared files
    // copies of their own again.
    for (const fs::path &to : linked) {
        if (!copyOver(to, to)) {
            ZV_LOG(WRN, "CfgUpgrader", "restoreFromBackup")
                << "'" << to.string() << "' shares its bytes with the backup until it is written."
                << LOG_END;
        }
    }
    syncAll(folder);
    ZV_LOG(INF, "CfgUpgrader", "restoreFromBackup")
        << putBack << " files of '" << folder << "' put back from '" << backup << "'." << LOG_END;
    return notBack;
}
