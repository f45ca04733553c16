// The settings folder: its creation, the check of its version and, for the
// folder of an earlier version, the upgrade prompt and the run of the
// configuration upgrader. Every failure here ends the daemon (exit code 0),
// as a rule after telling the user why: it is reported to the daemon's
// program as a ProcessEnd that leaves the Settings constructor.
//
// The folder handling itself is SettingsFolder, which the settings code of
// older versions shares; the Settings members below hand it their folder and
// texts.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include "cnfg.h"
#include "daemon_lock.h"
#include "logging.h"
#include "zvplat/process_stop.h"
#include "process_end.h"
#include "settings.h"
#include "settings_folder.h"
#include "settings_internal.h"
#include "translation.h"
#include "util.h"
#include "windows.h"
#include "zvplat/file_read.h"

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
// How far the search for a free "<path>_removed_<n>" goes (as Util::removeFolders).
constexpr int MAX_REMOVED_NAMES = 10000;

// The upgrader's chain as daemon.ini shows it: each version the chain
// converts from, and the version its step leaves in daemon.ini. That is the
// step's target, but where a settings writer puts its own version: the 2.4.x
// writer's "2.4.2" after the step from 2.3.0, and the current writer's
// "2.8.7" after the last step.
struct ChainStep {
    const char *mFrom;
    const char *mLeaves;
};
const ChainStep UPGRADE_CHAIN[] = {
    {"2.0.0", "2.2.0"}, {"2.1.1", "2.2.0"}, {"2.2.0", "2.3.0"}, {"2.3.0", "2.4.2"},
    {"2.4.0", "2.5.0"}, {"2.4.1", "2.5.0"}, {"2.4.2", "2.5.0"}, {"2.5.0", "2.6.3"},
    {"2.5.1", "2.6.3"}, {"2.5.2", "2.6.3"}, {"2.6.0", "2.6.3"}, {"2.6.1", "2.6.3"},
    {"2.6.2", "2.6.3"}, {"2.6.3", "2.8.5"}, {"2.7.0", "2.8.5"}, {"2.8.0", "2.8.5"},
    {"2.8.1", "2.8.5"}, {"2.8.2", "2.8.5"}, {"2.8.3", "2.8.5"}, {"2.8.4", "2.8.5"},
    {"2.8.5", "2.8.7"},
};

const SettingsFolderTexts &currentFolderTexts() {
    static const SettingsFolderTexts texts = {"Settings", "Zelvane", CURRENT_SETTINGS_VERSION};
    return texts;
}

bool isLinkPath(const std::string &path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

// The version in the [PROGRAM] section of the daemon.ini in folder (or of
// the file path itself when isFolder is false), or empty.
std::string iniVersionIn(const std::string &folder, bool isFolder = true) {
    int openCode = 0;
    Cnfg cnfg(isFolder ? folder + pathSep() + "daemon.ini" : folder, &openCode);
    std::string version;
    if (openCode != 0 || Settings::readParameter(&cnfg, nullptr, "version", version, "PROGRAM") != 0)
        return std::string();
    return version;
}

// The version a mark's text names: the text less a byte-order mark and the
// blanks around it, when that is one line that can be part of a folder name.
std::string markedVersionOf(std::string text) {
    const std::string bom = "\xEF\xBB\xBF";
    if (text.compare(0, bom.size(), bom) == 0)
        text.erase(0, bom.size());
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (SettingsFolder::versionForFolderName(text) != text)
        return std::string();
    return text;
}

// "d.d.d", the first five characters by which versions are compared, as
// three numbers; false for any other text.
bool parseVersion(const std::string &text, int (&parts)[3]) {
    if (text.size() < 5)
        return false;
    for (int i = 0; i < 3; ++i) {
        const auto digit = static_cast<unsigned char>(text[2 * i]);
        if (!std::isdigit(digit) || (i < 2 && text[2 * i + 1] != '.'))
            return false;
        parts[i] = digit - '0';
    }
    return true;
}

// Whether version is later than than; false when either is no version.
bool isLaterVersion(const std::string &version, const std::string &than) {
    int have[3];
    int other[3];
    return parseVersion(version, have) && parseVersion(than, other) &&
           std::lexicographical_compare(other, other + 3, have, have + 3);
}

bool isCfgName(const std::string &name) {
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".cfg";
}

// The bytes of a regular file of a sane size; false for anything else.
bool readSettingsBytes(const std::string &path, std::string &bytes) {
    return zvplat::readRegularFile(path, Cnfg::MAX_FILE_SIZE, bytes) == zvplat::FileReadResult::OK;
}

// Whether backup holds the unchanged form of every file of folder that the
// upgrader converts (daemon.ini and the .cfg files): a file of the same
// bytes at the same place or, for a .cfg with a version later than version,
// a file at the same place (a step of the upgrade that made backup converted
// it before the run ended). Then the folder is what backup was taken from,
// and going on with backup loses nothing of it.
bool isTakenFrom(const std::string &folder, const std::string &backup, const std::string &version) {
    namespace fs = std::filesystem;
    const fs::path root = SettingsFolder::copySource(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        const bool isIni = rel == "daemon.ini";
        if (ec || !(isIni || isCfgName(rel)) || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        std::string mine;
        std::string kept;
        if (!readSettingsBytes(backup + "/" + rel, kept))
            return false;
        if (readSettingsBytes(it->path().string(), mine) && mine == kept)
            continue;
        if (isIni || !isLaterVersion(iniVersionIn(it->path().string(), false), version))
            return false;
    }
    return !ec;
}

// A settings file that is text: no NUL and no control byte but the blanks
// and line ends an INI file holds (a form feed and the old end-of-file mark
// included).
bool isText(const std::string &bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A;
    });
}

// What stands at path, said as the reason why it is no usable folder.
std::string notAFolderKind(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    if (fs::is_symlink(own)) {
        const std::string target = fs::read_symlink(path, ec).string();
        const fs::file_status led = fs::status(path, ec);
        if (!fs::exists(led))
            return "a link to nothing ('" + target + "')";
        if (fs::is_directory(led))
            return "a link to a folder that cannot be opened ('" + target + "')";
        return "a link to something that is no folder ('" + target + "')";
    }
    if (fs::is_directory(own))
        return "a folder that cannot be opened";
    if (fs::is_regular_file(own))
        return "a file";
    if (fs::is_fifo(own))
        return "a FIFO";
    if (fs::is_socket(own))
        return "a socket";
    return "a device or other special file";
}

// What is found of the mark beside the settings folder.
enum class UpgradeMarkFound {
    NONE,          // nothing at its name
    TRUSTED,       // it names a backup folder holding its version's files, taken from this folder
    OTHER_FOLDER,  // as TRUSTED, but the folder is not what that backup was taken from
    UNTRUSTED,     // anything else at its name
};

}  // namespace

struct SettingsFolder::Found {
    IniFound mIni;
    std::string mVersion;     // daemon.ini's version text
    std::string mFolder;      // the settings folder (a folder or a link to one)
    std::string mBackupPath;  // the backup's name after daemon.ini's version
    bool mIsBackupNameTaken;  // something, of any kind, has that name
    UpgradeMarkFound mMark;
    std::string mMarkPath;
    std::string mMarkedBackup;  // the backup that a trusted mark names
    std::string mIniCause;      // why daemon.ini cannot be read (UNREADABLE_INI)
};

// ---------------------------------------------------------------------------
// The table: what is found -> what is asked -> what each answer does
// ---------------------------------------------------------------------------
//
// A mark stays only while the upgrader goes on with its backup (GO_ON); in
// every other row that has one, it is taken away once the answer is given
// (Cancel changes nothing). A folder that a mark was found beside may be
// half converted: it never takes a backup's name, it goes aside whole to
// "<folder>_removed_<n>". Nothing is ever deleted or written over: a name in
// the way goes aside too, and a link is moved as a link, never followed.

namespace {

enum class MarkMatch {
    ANY,
    NONE,
    TRUSTED,
    OTHER_FOLDER,
    UNTRUSTED,
    SOME
};
enum class NameMatch { ANY, FREE, TAKEN };
enum class Ask {
    NOTHING,
    PROMPT,
    NOTICE,
    CAUSE_NOTICE,  // a line naming daemon.ini and what is wrong with it, then the notice
};
enum class FolderAction {
    NONE,              // the folder stays as it is
    SET_ASIDE,         // what is at its name goes aside as it is, a new folder is made
    RENAME_TO_BACKUP,  // it takes the backup's name (free), new default files are made
    MOVE_ASIDE,        // it goes aside to "<folder>_removed_<n>", new default files are made
    BACKUP_UPGRADE,    // a backup copy under the backup's name (free), then the upgrader
    CLEAR_UPGRADE,     // what has the backup's name goes aside, then as BACKUP_UPGRADE
    GO_ON,             // the upgrader goes on with the marked backup
};

}  // namespace

struct SettingsFolder::Plan {
    IniFound mIni;
    MarkMatch mMark;
    NameMatch mName;  // the backup's name after daemon.ini's version
    Ask mAsk;
    FolderAction mOnYes;
    FolderAction mOnNo;  // also the notice's OK
};

namespace {

using IF = SettingsFolder::IniFound;
using FA = FolderAction;

// clang-format off
const SettingsFolder::Plan SETTLE_TABLE[] = {
    // daemon.ini    mark                name              ask           Yes                 No
    {IF::NO_FOLDER,  MarkMatch::ANY,       NameMatch::ANY,   Ask::NOTHING, FA::NONE,           FA::NONE},
    {IF::CURRENT,    MarkMatch::ANY,       NameMatch::ANY,   Ask::NOTHING, FA::NONE,           FA::NONE},
    {IF::KNOWN,      MarkMatch::NONE,      NameMatch::FREE,  Ask::PROMPT,  FA::BACKUP_UPGRADE, FA::RENAME_TO_BACKUP},
    {IF::KNOWN,      MarkMatch::NONE,      NameMatch::TAKEN, Ask::PROMPT,  FA::CLEAR_UPGRADE,  FA::MOVE_ASIDE},
    {IF::KNOWN,      MarkMatch::TRUSTED,   NameMatch::ANY,   Ask::PROMPT,  FA::GO_ON,          FA::MOVE_ASIDE},
    // The marked backup holds other files than this folder's: its own backup first.
    {IF::KNOWN,      MarkMatch::OTHER_FOLDER, NameMatch::FREE,  Ask::PROMPT, FA::BACKUP_UPGRADE, FA::MOVE_ASIDE},
    {IF::KNOWN,      MarkMatch::OTHER_FOLDER, NameMatch::TAKEN, Ask::PROMPT, FA::CLEAR_UPGRADE,  FA::MOVE_ASIDE},
    {IF::KNOWN,      MarkMatch::UNTRUSTED, NameMatch::FREE,  Ask::PROMPT,  FA::BACKUP_UPGRADE, FA::MOVE_ASIDE},
    {IF::KNOWN,      MarkMatch::UNTRUSTED, NameMatch::TAKEN, Ask::PROMPT,  FA::CLEAR_UPGRADE,  FA::MOVE_ASIDE},
    // As OTHER (no version to read), and the user is told why.
    {IF::UNREADABLE_INI, MarkMatch::NONE,  NameMatch::FREE,  Ask::CAUSE_NOTICE, FA::RENAME_TO_BACKUP, FA::RENAME_TO_BACKUP},
    {IF::UNREADABLE_INI, MarkMatch::NONE,  NameMatch::TAKEN, Ask::CAUSE_NOTICE, FA::MOVE_ASIDE, FA::MOVE_ASIDE},
    {IF::UNREADABLE_INI, MarkMatch::SOME,  NameMatch::ANY,   Ask::CAUSE_NOTICE, FA::MOVE_ASIDE, FA::MOVE_ASIDE},
    // No usable folder at the folder's name (a link to nothing or to a file, a file, a FIFO).
    {IF::NOT_A_FOLDER, MarkMatch::ANY,     NameMatch::ANY,   Ask::NOTHING, FA::SET_ASIDE,      FA::SET_ASIDE},
    {IF::OTHER,      MarkMatch::NONE,      NameMatch::FREE,  Ask::NOTICE,  FA::RENAME_TO_BACKUP, FA::RENAME_TO_BACKUP},
    {IF::OTHER,      MarkMatch::NONE,      NameMatch::TAKEN, Ask::NOTICE,  FA::MOVE_ASIDE,     FA::MOVE_ASIDE},
    {IF::OTHER,      MarkMatch::SOME,      NameMatch::ANY,   Ask::NOTICE,  FA::MOVE_ASIDE,     FA::MOVE_ASIDE},
};
// clang-format on

bool matches(const SettingsFolder::Plan &row, const SettingsFolder::Found &found) {
    if (row.mIni != found.mIni)
        return false;
    switch (row.mMark) {
        case MarkMatch::ANY: break;
        case MarkMatch::NONE:
            if (found.mMark != UpgradeMarkFound::NONE)
                return false;
            break;
        case MarkMatch::TRUSTED:
            if (found.mMark != UpgradeMarkFound::TRUSTED)
                return false;
            break;
        case MarkMatch::OTHER_FOLDER:
            if (found.mMark != UpgradeMarkFound::OTHER_FOLDER)
                return false;
            break;
        case MarkMatch::UNTRUSTED:
            if (found.mMark != UpgradeMarkFound::UNTRUSTED)
                return false;
            break;
        case MarkMatch::SOME:
            if (found.mMark == UpgradeMarkFound::NONE)
                return false;
            break;
    }
    return row.mName == NameMatch::ANY ||
           (row.mName == NameMatch::TAKEN) == found.mIsBackupNameTaken;
}

const SettingsFolder::Plan &planFor(const SettingsFolder::Found &found) {
    for (const SettingsFolder::Plan &row : SETTLE_TABLE)
        if (matches(row, found))
            return row;
    // Every combination has its row; the last one is the most careful.
    return SETTLE_TABLE[std::size(SETTLE_TABLE) - 1];
}

bool needsAsideName(FolderAction action) {
    return action == FA::MOVE_ASIDE || action == FA::CLEAR_UPGRADE;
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

std::string SettingsFolder::copySource(const std::string &folder) {
    return isLinkPath(folder) ? folder + "/." : folder;
}

namespace {

// A regular file copied with its mode; 0, or the error number of the step
// that failed, as the system gave it (a full disk, the user's file size
// limit), which the library's copy would report as an I/O error.
int copyFileBytes(const std::string &from, const std::string &to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    char buf[65536];
    for (ssize_t n; err == 0 && (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        for (ssize_t done = 0; err == 0 && done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
    }
    if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        err = errno;
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    return err;
}

// The entries of from into the folder to (see copyBackup); 0, or the error
// number of the step that failed.
int copyEntries(const std::filesystem::path &from, const std::filesystem::path &to,
                const std::string &leaveOut) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::directory_iterator(from, ec); it != fs::directory_iterator();
         it.increment(ec)) {
        if (ec)
            return ec.value();
        const std::string name = it->path().filename().string();
        if (!leaveOut.empty() && name.size() > leaveOut.size() &&
            name.compare(name.size() - leaveOut.size(), leaveOut.size(), leaveOut) == 0)
            continue;
        const fs::path target = to / name;
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return ec.value();
        if (fs::is_regular_file(status)) {
            if (const int err = copyFileBytes(it->path().string(), target.string()); err != 0)
                return err;
            continue;
        }
        if (!fs::is_directory(status)) {
            fs::copy(it->path(), target,
                     fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
            if (ec)
                return ec.value();
            continue;
        }
        // Writable for the copy of its entries, whatever its source's mode;
        // that mode once they are in.
        fs::create_directory(target, ec);
        if (!ec && !fs::is_directory(fs::symlink_status(target, ec)))
            return ENOTDIR;
        if (ec)
            return ec.value();
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, ec);
        if (ec)
            return ec.value();
        if (const int err = copyEntries(it->path(), target, leaveOut); err != 0)
            return err;
        fs::permissions(target, status.permissions(), fs::perm_options::replace, ec);
        if (ec)
            return ec.value();
    }
    return ec ? ec.value() : 0;
}

// Removes a copy that could not be completed, its read-only folders made
// writable first (a link in it is removed, never followed).
void removeCopy(const std::string &to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(to, ec)))
        return;
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(to, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(to, ec);
}

}  // namespace

bool SettingsFolder::copyBackup(const std::string &from, const std::string &to,
                                const std::string &leaveOut, int *errP) {
    std::error_code ec;
    int err = 0;
    if (!std::filesystem::is_directory(from, ec)) {
        err = ec ? ec.value() : ENOTDIR;
    } else {
        std::filesystem::create_directories(to, ec);
        err = ec ? ec.value() : copyEntries(from, to, leaveOut);
    }
    if (errP != nullptr)
        *errP = err;
    if (err == 0)
        return true;
    removeCopy(to);
    return false;
}

std::string SettingsFolder::unreadableIniCause(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return std::string();
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        return "it is a link to nothing";
    if (fs::is_directory(status))
        return "it is a folder";
    std::string bytes;
    errno = 0;
    switch (zvplat::readRegularFile(path, Cnfg::MAX_FILE_SIZE, bytes)) {
        case zvplat::FileReadResult::OK: break;
        case zvplat::FileReadResult::NOT_OPENED:
            return errno != 0 ? std::string(std::strerror(errno)) : "it cannot be opened";
        case zvplat::FileReadResult::NOT_REGULAR:
            return fs::is_fifo(status)     ? "it is a FIFO, not a file"
                   : fs::is_socket(status) ? "it is a socket, not a file"
                                           : "it is a device, not a file";
        case zvplat::FileReadResult::TOO_LARGE:
            return "it is larger than " + std::to_string(Cnfg::MAX_FILE_SIZE) + " bytes";
    }
    if (bytes.empty())
        return "it is empty";
    if (!isText(bytes))
        return "it is not text";
    return std::string();
}

int SettingsFolder::showBox(const std::string &text, const char *what, unsigned type) const {
    return Util::showMessage(nullptr, text,
                             tr((std::string(mTexts.mProduct) + " - " + what).c_str()), type);
}

void SettingsFolder::tell(const char *function, const std::string &text) const {
    ZV_LOG(WRN, mTexts.mLogClass, function) << text << LOG_END;
    std::cerr << text << std::endl;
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
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string version = markedVersionOf(text);
    if (version.empty())
        return std::string();
    // Only a folder that holds that version's files is a backup of them; a
    // link to one is read through, and never renamed or written.
    const std::string backup = settingsDir + "_" + version;
    if (!std::filesystem::is_directory(backup, ec) || iniVersionIn(backup) != version)
        return std::string();
    return version;
}

std::vector<std::string> SettingsFolder::versionsOnTheWay(const std::string &version) {
    std::vector<std::string> versions;
    std::string at = version.substr(0, 5);
    for (size_t n = 0; n < std::size(UPGRADE_CHAIN); ++n) {
        const auto it = std::find_if(std::begin(UPGRADE_CHAIN), std::end(UPGRADE_CHAIN),
                                     [&](const ChainStep &step) { return at == step.mFrom; });
        if (it == std::end(UPGRADE_CHAIN))
            break;
        at = it->mLeaves;
        versions.push_back(at);
    }
    return versions;
}

SettingsFolder::Found SettingsFolder::find(IniFound ini, const std::string &version,
                                           const std::string &folder,
                                           const std::string &backupPath) const {
    Found found{ini,
                version,
                folder,
                backupPath,
                isPathPresent(backupPath),
                UpgradeMarkFound::NONE,
                upgradeMarkPath(mSettingsDir),
                std::string(),
                std::string()};
    if (ini == IniFound::NO_FOLDER && isPathPresent(folder))
        found.mIni = IniFound::NOT_A_FOLDER;
    if (ini == IniFound::OTHER && version.empty()) {
        found.mIniCause = unreadableIniCause(folder + pathSep() + "daemon.ini");
        if (!found.mIniCause.empty())
            found.mIni = IniFound::UNREADABLE_INI;
    }
    if (isPathPresent(found.mMarkPath)) {
        std::string marked = readUpgradeMark(mSettingsDir);
        found.mMark = marked.empty() ? UpgradeMarkFound::UNTRUSTED : UpgradeMarkFound::TRUSTED;
        if (!marked.empty())
            found.mMarkedBackup = mSettingsDir + "_" + marked;
        // Gone on with only when the folder can be the work of the upgrade
        // that made that backup: its daemon.ini is at a version a step of
        // the chain from the mark's version leaves, or none has yet and its
        // files are those of the backup. A later version that no step from
        // there leaves is another folder's, with nothing of it in the backup.
        const std::vector<std::string> onTheWay = versionsOnTheWay(marked);
        const bool isStepLeft =
            std::find(onTheWay.begin(), onTheWay.end(), version) != onTheWay.end();
        if (!marked.empty() && ini == IniFound::KNOWN && !isStepLeft &&
            !(version == marked && isTakenFrom(folder, found.mMarkedBackup, marked)))
            found.mMark = UpgradeMarkFound::OTHER_FOLDER;
    }
    return found;
}

int SettingsFolder::settle(IniFound ini, const std::string &version) const {
    return settle(find(ini, version, mSettingsDir, mSettingsDir + "_" + versionForFolderName(version)));
}

int SettingsFolder::handleFolderOfVersion(const std::string &version, bool isKnown) const {
    std::string nameVersion = versionForFolderName(version);
    if (nameVersion != version) {
        ZV_LOG(ERR, mTexts.mLogClass, "checkVersion")
            << "Version text '" << version << "' cannot be part of a folder name." << LOG_END;
    }
    IniFound ini = nameVersion == version && isKnown ? IniFound::KNOWN : IniFound::OTHER;
    return settle(find(ini, nameVersion, mSettingsDir, mSettingsDir + "_" + nameVersion));
}

int SettingsFolder::handleFolderWithoutIni(const std::string &cause) const {
    Found found = find(IniFound::OTHER, std::string(), mSettingsDir, mSettingsDir + "_");
    found.mIni = IniFound::UNREADABLE_INI;
    found.mIniCause = cause;
    return settle(found);
}

int SettingsFolder::askForUpgradingCfgFiles(const std::string &folder,
                                            const std::string &backupPath,
                                            const std::string &version) const {
    return settle(find(IniFound::KNOWN, version, folder, backupPath));
}

void SettingsFolder::handleOtherVersion(const std::string &folder, const std::string &backupPath,
                                        const std::string &version) const {
    settle(find(IniFound::OTHER, version, folder, backupPath));
}

int SettingsFolder::settle(const Found &found) const {
    const Plan &plan = planFor(found);
    if (found.mMark == UpgradeMarkFound::TRUSTED) {
        ZV_LOG(INF, mTexts.mLogClass, "checkVersion")
            << "An upgrade that ended early made the backup '" << found.mMarkedBackup << "'."
            << LOG_END;
    }
    // Where every answer but Cancel leads to a name "_removed_<n>", there
    // must be one to offer.
    if (plan.mAsk != Ask::NOTHING) {
        if (needsAsideName(plan.mOnNo) && freeRemovedName(found.mFolder).empty())
            failNoFreeName(found.mFolder);
        if (needsAsideName(plan.mOnYes) && freeRemovedName(found.mBackupPath).empty())
            failNoFreeName(found.mBackupPath);
    }
    if (plan.mAsk == Ask::CAUSE_NOTICE)
        tell("checkVersion", "The settings file '" + found.mFolder + pathSep() +
                                 "daemon.ini' cannot be read: " + found.mIniCause + ".");
    const int answer = ask(found, plan);
    if (answer == IDCANCEL && plan.mAsk == Ask::PROMPT)
        exitDriver();
    const FolderAction action = answer == IDYES ? plan.mOnYes : plan.mOnNo;
    act(found, static_cast<int>(action));
    return 0;
}

int SettingsFolder::ask(const Found &found, const Plan &plan) const {
    if (plan.mAsk == Ask::NOTHING)
        return IDOK;
    const std::string &folder = found.mFolder;
    if (plan.mAsk == Ask::NOTICE || plan.mAsk == Ask::CAUSE_NOTICE) {
        const std::string target = plan.mOnNo == FA::RENAME_TO_BACKUP
                                       ? found.mBackupPath
                                       : freeRemovedName(folder);
        std::string text = tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
                           tr("from version") + " " + found.mVersion + " " + tr("was found.") +
                           "\n" + "\n" + tr("The folder will be renamed to") + "\n" + "  '" +
                           target + "'\n" + tr("and new default files will be created.");
        showBox(text, "Another Version Found", MB_OK);
        return IDOK;
    }
    std::string text =
        tr("A configuration file folder") + "\n" + "  '" + folder + "'\n" +
        tr("from previous version") + " " + found.mVersion + " " + tr("was found.") + "\n" + "\n" +
        tr("Do you want me to upgrade the configuration files to version") + " " + mTexts.mVersion +
        "?\n" + "\n" + tr("'Yes' means the files will be converted.") + "\n" +
        tr("'No' means new default files will be created.") + "\n" +
        tr("'Cancel' means the driver will exit immediately.") + "\n" + "\n";
    if (plan.mOnYes == FA::BACKUP_UPGRADE && plan.mOnNo == FA::RENAME_TO_BACKUP) {
        text += tr("In case of 'Yes' or 'No' a backup of the unchanged files will be made here:") +
                "\n" + "  '" + found.mBackupPath + "'\n";
    } else {
        if (plan.mOnYes == FA::GO_ON) {
            text += tr("The unchanged files are kept in the backup of an upgrade that ended early:") +
                    "\n" + "  '" + found.mMarkedBackup + "'\n" +
                    tr("In case of 'Yes' the conversion goes on with it.") + "\n";
        } else {
            text += tr("In case of 'Yes' a backup of the unchanged files will be made here:") +
                    "\n" + "  '" + found.mBackupPath + "'\n";
            if (plan.mOnYes == FA::CLEAR_UPGRADE)
                text += tr("What has this name now will be moved to") + "\n" + "  '" +
                        freeRemovedName(found.mBackupPath) + "'\n";
        }
        text += tr("In case of 'No' the folder will be moved to") + "\n" + "  '" +
                freeRemovedName(folder) + "'\n";
    }
    return showBox(text, "Upgrade configuration files?", MB_YESNOCANCEL | MB_TOPMOST);
}

void SettingsFolder::act(const Found &found, int actionValue) const {
    const auto action = static_cast<FolderAction>(actionValue);
    const bool isMarked = found.mMark != UpgradeMarkFound::NONE;
    const std::string &folder = found.mFolder;
    // Why a mark goes, in the words of its state.
    const std::string markWhy =
        found.mIni == IniFound::NO_FOLDER || found.mIni == IniFound::NOT_A_FOLDER
            ? "there is no settings folder"
        : found.mIni == IniFound::CURRENT ? "the settings folder is at the current version"
        : found.mMark == UpgradeMarkFound::OTHER_FOLDER
            ? "the settings folder is not what its backup '" + found.mMarkedBackup +
                  "' was taken from; the upgrade it marks does not go on"
        : found.mMark == UpgradeMarkFound::TRUSTED
            ? "the upgrade it marks does not go on; its backup '" + found.mMarkedBackup + "' stays"
            : "it names no backup folder holding the files of its version";
    switch (action) {
        case FA::NONE:
            if (isMarked)
                dropMark(found, markWhy);
            return;
        case FA::SET_ASIDE: {
            const std::string kind = notAFolderKind(folder);
            const std::string movedTo = moveAside(folder);
            tell("checkVersion", "'" + folder + "' is " + kind + ", not a settings folder: it was" +
                                     " moved to '" + movedTo + "' as it is." +
                                     " New default files will be created.");
            if (isMarked)
                dropMark(found, markWhy);
            createSettingsDirs();
            return;
        }
        case FA::RENAME_TO_BACKUP:
            renameSettingsDir(folder, found.mBackupPath);
            return;
        case FA::MOVE_ASIDE: {
            const bool isLink = isLinkPath(folder);
            std::error_code ec;
            const std::string target =
                isLink ? std::filesystem::read_symlink(folder, ec).string() : std::string();
            const std::string movedTo = moveAside(folder);
            std::string text;
            if (found.mMark == UpgradeMarkFound::TRUSTED)
                text = "The half-converted folder '" + folder + "' of an upgrade that ended early" +
                       " was moved to '" + movedTo + "'; the unchanged files stay in '" +
                       found.mMarkedBackup + "'.";
            else
                text = "The settings folder '" + folder + "' was moved to '" + movedTo + "'.";
            if (isLink)
                text += " It is a link, moved as it is: its files stay in '" + target + "'.";
            tell("askForUpgradingCfgFiles", text + " New default files will be created.");
            if (isMarked)
                dropMark(found, markWhy);
            createSettingsDirs();
            return;
        }
        case FA::CLEAR_UPGRADE: {
            if (isMarked)
                dropMark(found, markWhy);
            const std::string movedTo = moveAside(found.mBackupPath);
            tell("askForUpgradingCfgFiles", "'" + found.mBackupPath + "' was moved to '" +
                                                movedTo + "' to make room for the backup.");
            runUpgrader(folder, found.mBackupPath, false);
            return;
        }
        case FA::BACKUP_UPGRADE:
            if (isMarked)
                dropMark(found, markWhy);
            runUpgrader(folder, found.mBackupPath, false);
            return;
        case FA::GO_ON:
            runUpgrader(folder, found.mMarkedBackup, true);
            return;
    }
}

void SettingsFolder::dropMark(const Found &found, const std::string &why) const {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(found.mMarkPath, ec))) {
        // Not the upgrader's: whatever it holds is kept.
        const std::string movedTo = moveAside(found.mMarkPath);
        tell("checkVersion", "The folder '" + found.mMarkPath + "' at the upgrade mark's name was" +
                                 " moved to '" + movedTo + "'.");
        return;
    }
    std::filesystem::remove(found.mMarkPath, ec);
    if (ec) {
        tell("checkVersion", "The upgrade mark '" + found.mMarkPath +
                                 "' could not be removed: " + ec.message() + ".");
        return;
    }
    tell("checkVersion", "The upgrade mark '" + found.mMarkPath + "' was removed: " + why + ".");
}

std::string SettingsFolder::moveAside(const std::string &path) const {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    std::string movedTo;
    int err = 0;
    if (std::filesystem::is_directory(status) || std::filesystem::is_symlink(status)) {
        err = Util::removeFolders(path, movedTo);
    } else {
        // A file at a folder's name: renamed as it is, never written over.
        movedTo = freeRemovedName(path);
        if (movedTo.empty())
            err = EEXIST;
        else if (std::rename(path.c_str(), movedTo.c_str()) != 0)
            err = errno;
    }
    if (err == EEXIST && freeRemovedName(path).empty())
        failNoFreeName(path);
    if (err != 0)
        failRenaming(path, movedTo.empty() ? freeRemovedName(path) : movedTo, err);
    return movedTo;
}

std::string SettingsFolder::freeRemovedName(const std::string &path) {
    for (int n = 1; n <= MAX_REMOVED_NAMES; ++n) {
        std::string candidate = path + "_removed_" + std::to_string(n);
        if (!isPathPresent(candidate))
            return candidate;
    }
    return std::string();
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
    // The daemon's lock of the folder itself goes to the folder made now.
    DaemonLock::keep();
}

namespace {

// Why an upgrade that a start ran ended the start, and what the next start
// does, in one line. The next start goes on from where the upgrade stopped
// only when the upgrader's mark is there; without it (a disk with no room
// for it) nothing was converted and the next start begins anew.
std::string upgraderEndLine(const std::string &upgraderPath, const std::string &folder,
                            int waitStatus, bool isMarkKept) {
    const std::string head = "zv_daemon: the configuration upgrader ";
    const std::string resumed =
        isMarkKept
            ? "; '" + folder +
                  "' stays as it stopped, and the next start offers the upgrade again "
                  "and goes on from there."
            : "; '" + folder + "' stays as it was, and the next start offers the upgrade again.";
    if (waitStatus == -1)
        return head + "'" + upgraderPath + "' could not be run" +
               (zvplat::isStopping() ? " (the daemon was told to stop)" : std::string()) +
               "; nothing was converted, and the next start offers the upgrade again.";
    if (WIFSIGNALED(waitStatus)) {
        const int signo = WTERMSIG(waitStatus);
        const char *name = signo == SIGKILL   ? "SIGKILL"
                           : signo == SIGTERM ? "SIGTERM"
                           : signo == SIGINT  ? "SIGINT"
                                              : "a signal";
        return head + "was ended by " + name + " (" + std::to_string(signo) + ")" +
               (zvplat::isStopping() ? " as the daemon was told to stop" : " before it ended") +
               resumed;
    }
    const int code = WIFEXITED(waitStatus) ? static_cast<int8_t>(WEXITSTATUS(waitStatus)) : -1;
    switch (code) {
        case -2: return head + "was answered No; the next start asks again.";
        case -3: return head + "was cancelled" + resumed;
        case 127:
            return head + "'" + upgraderPath +
                   "' could not be run; nothing was converted, and the next start offers the "
                   "upgrade again.";
        default:
            return head + "failed (exit code " + std::to_string(code) + ")" + resumed;
    }
}

}  // namespace

int SettingsFolder::makeBackup(const std::string &folder, const std::string &backupPath,
                               const std::string &leaveOut) {
    // Copied under a name of its own and renamed when whole: a copy that
    // fails (a full disk, the user's file size limit) or a start that ends
    // during it leaves nothing under the backup's name that a later start
    // would take for a backup or move aside. What a start that ended left
    // there is the upgrade's own and goes (the upgrader clears it the same
    // way).
    const std::string partial = backupPath + PARTIAL_BACKUP_SUFFIX;
    removeCopy(partial);
    int err = 0;
    // A folder that is a link is copied from where it leads.
    if (!copyBackup(copySource(folder), partial, leaveOut, &err))
        return err != 0 ? err : EIO;
    if (std::rename(partial.c_str(), backupPath.c_str()) != 0) {
        err = errno;
        removeCopy(partial);
        return err;
    }
    return 0;
}

void SettingsFolder::runUpgrader(const std::string &folder, const std::string &backupPath,
                                 bool isBackupMade) const {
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
    if (isBackupMade) {
        ZV_LOG(INF, mTexts.mLogClass, "askForUpgradingCfgFiles")
            << "Going on with the backup '" << backupPath << "'." << LOG_END;
    } else if (const int err = makeBackup(folder, backupPath); err != 0) {
        // The backup is the user's only way back: without it nothing is
        // converted.
        std::string text = tr("The backup of the configuration files") + "\n" + "  '" + folder +
                           "'\n" + tr("to") + "\n" + "  '" + backupPath + "'\n" + tr("failed!") +
                           "\n" + tr("Cause:") + " '" + std::strerror(err) + "'.\n" +
                           tr("Nothing was converted.") + "\n" + "\n" + tr("Driver will exit now.");
        ZV_LOG(ERR, mTexts.mLogClass, "askForUpgradingCfgFiles") << text << LOG_END;
        showBox(text, "File Error", MB_OK);
        exitDriver();
    }

    // The upgrader is one with the daemon: it holds the daemon's lock of
    // the folder with it, ends with it (a kill included; the next start
    // takes the folder as that leaves it and goes on), and a stop of the
    // daemon tells it to end.
    int waitStatus = -1;
    int status = zvplat::runTiedProgram(upgraderPath, DaemonLock::heldFd(), &waitStatus);
    ZV_LOG(TRC, mTexts.mLogClass, "askForUpgradingCfgFiles")
        << "'" << upgraderPath << "' returned with " << status << "." << LOG_END;
    // A negative status is the upgrader declining, cancelling or failing (it
    // shows its own box), or the program not starting at all; the start ends,
    // and says in a line what happened and what the next start does.
    if (status < 0) {
        const std::string line = upgraderEndLine(upgraderPath, folder, waitStatus,
                                                 !readUpgradeMark(folder).empty());
        std::cerr << line << std::endl;
        ZV_LOG(ERR, mTexts.mLogClass, "askForUpgradingCfgFiles") << line << LOG_END;
        exitDriver();
    }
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
                       "'\n" + tr("failed!") + "\n" + tr("Cause:") + " '" + cause + "'." + "\n\n";
    if (err == EACCES || err == EPERM || err == EROFS) {
        // No name is in the way: the folder around it cannot be changed.
        std::string parent = std::filesystem::path(oldPath).parent_path().string();
        text += tr("Make sure that the folder") + "\n  '" + parent + "'\n" +
                tr("can be written to and try again.") + "\n" + tr("Driver will exit now.");
    } else {
        text += tr("Close all applications accessing this folder") + "\n" +
                tr("or delete an existing one and try again.") + "\n" + tr("Driver will exit now.");
    }
    ZV_LOG(ERR, mTexts.mLogClass, "renameSettingsDir") << text << LOG_END;
    showBox(text, "Driver Start Error", MB_OK);
    exitDriver();
}

void SettingsFolder::failNoFreeName(const std::string &path) const {
    // No name of the search is given as if it were free: the pattern says
    // which names are taken.
    std::string text = tr("Moving") + "\n  '" + path + "'\n" + tr("aside failed!") + "\n" +
                       tr("Every name") + "\n  '" + path + "_removed_<n>'\n" + tr("from n = 1 to") +
                       " " + std::to_string(MAX_REMOVED_NAMES) + " " + tr("is taken.") + "\n\n" +
                       tr("Move older ones of these folders elsewhere and try again.") + "\n" +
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
    // By its first five characters, as the upgrader's chain reads daemon.ini:
    // "2.5.2 beta 2", which every 2.5.x program writes, is converted as 2.5.2.
    const std::string head = version.substr(0, 5);
    for (const std::string &v : mKnownVersions)
        if (v == head)
            return true;
    return false;
}

std::string Settings::fileOfOtherVersion(const std::string &dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string rel = fs::relative(it->path(), dir, ec).generic_string();
        // The files the upgrader converts: every .cfg, and the ini files
        // beside daemon.ini.
        const bool isIni = it.depth() == 0 && it->path().extension() == ".ini";
        if (ec || !(isIni || isCfgName(rel)) || !it->is_regular_file(ec))
            continue;
        const std::string version = iniVersionIn(it->path().string(), false);
        if (version.empty())
            return "'" + rel + "' names no version";
        if (isOtherVersion(version))
            return "'" + rel + "' is of version " + version;
    }
    if (ec)
        return "the folder cannot be looked through (" + ec.message() + ")";
    return std::string();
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
    if (openCode != 0 && !isPathPresent(mSettingsFilePath)) {
        // No daemon.ini at all: a folder of this version keeps its files and
        // gets a default daemon.ini; one that holds another version's files
        // is no folder to read as this version's.
        const std::string other = fileOfOtherVersion(getSettingsDir());
        if (other.empty()) {
            mIsKeptWithoutIni = true;
            folder().settle(SettingsFolder::IniFound::CURRENT, version);
            return;
        }
        folder().handleFolderWithoutIni("daemon.ini is missing, and " + other);
        ZV_LOG(INF, "Settings", "checkVersion") << "isUpgraded: 0, ec: 0" << LOG_END;
        return;
    }
    if (!isOtherVersion(version)) {
        // Nothing is asked; only an upgrade mark left beside the folder goes.
        folder().settle(SettingsFolder::IniFound::CURRENT, version);
        return;
    }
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
