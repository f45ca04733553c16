// Every state that an upgrade which ended early can leave beside the daemon's
// settings folder, as one table: the folder (a folder, a link to one, none,
// or something else at its name: a link to nothing or to a file, a file, a
// FIFO), the upgrader's mark (none, a version, text that is none, a folder),
// its backup (a folder of the mark's version with the folder's files or with
// others, of another version, a file, a link, none) and daemon.ini (the
// mark's version, another, the current one, none, or one that cannot be
// read: a folder, a FIFO, empty, binary, a link to nothing). Each
// row is answered No and Yes, on the terminal and through ZV_MSGBOX_ANSWERS,
// and Cancel where a prompt is shown; the daemon's settings start runs in this
// process with the real upgrader installed. Each run is checked the same way:
// the start goes on and the next one asks nothing, every file that was there
// is still there with its bytes, no mark is left, and every line telling that
// something was moved names a place that holds what was moved. The same
// checks then run over a few hundred generated states.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "arg_parse.h"
#include "cnfg.h"
#include "install_folder.h"
#include "ordinary_user.h"
#include "process_end_support.h"
#include "settings.h"
#include "settings_folder.h"
#include "tree_snapshot.h"
#include "typed_input.h"
#include "upgrader_support.h"
#include "util.h"
#include "windows.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

enum class FolderKind {
    DIR,
    LINK,
    NONE,
    STEP_BEGUN,  // a folder with one .cfg converted already, daemon.ini not yet
    EXTRA_CFG,   // a folder with a .cfg of a later version beside its own
    LINK_TO_NOTHING,
    LINK_TO_FILE,
    FILE,
    FIFO,
};
// OTHER_FOLDER: a folder of another version than its name's; OTHER_FILES: of
// its name's version, with other files than the settings folder's.
enum class BackupKind {
    MISSING,
    FOLDER,
    OTHER_FOLDER,
    OTHER_FILES,
    FILE,
    LINK
};

// What an upgrade under way (or a user) left. The backup's name is the
// settings folder's, "_" and mBackupVersion.
struct StateRow {
    const char *mName;
    FolderKind mFolder;
    // daemon.ini's version; "" no version key; or one that cannot be read:
    // "<dir>", "<fifo>", "<empty>", "<binary>", "<link to nothing>".
    const char *mIni;
    const char *mMark;  // the mark's text; null: none; "<dir>": a folder with a file
    BackupKind mBackup;
    const char *mBackupVersion;
    // A prompt is shown (Cancel matters), else a notice or nothing.
    bool mIsAsked;
    // The folder holds files that an earlier run converted; Yes converts
    // them on, and their unchanged form is what the backup holds.
    bool mIsHalfConverted;
    // A text the run shows in its box or on standard error ("<folder>" the
    // settings folder's path), or null.
    const char *mTold = nullptr;
    // A 2.5.x folder's .cfg files stamped with this instead of daemon.ini's
    // "2.5.2 beta 2" (the file set of 2.5.0 or 2.5.1), or null.
    const char *mCfgStamp = nullptr;
};

using FK = FolderKind;
using BK = BackupKind;
const std::string LONG_MARK = std::string(300, '2') + "\n";

// clang-format off
const StateRow STATE_ROWS[] = {
    // name                                              folder    ini      mark                     backup           name     asked  half
    {"no mark, no backup",                               FK::DIR,  "2.0.0", nullptr,                 BK::MISSING,     "2.0.0", true,  false},
    {"no mark, an older backup at the backup's name",    FK::DIR,  "2.0.0", nullptr,                 BK::FOLDER,      "2.0.0", true,  false},
    {"no mark, a file at the backup's name",             FK::DIR,  "2.0.0", nullptr,                 BK::FILE,        "2.0.0", true,  false},
    {"mark, backup, daemon.ini at the mark's version",   FK::DIR,  "2.0.0", "2.0.0\n",               BK::FOLDER,      "2.0.0", true,  false},
    {"mark, backup, daemon.ini at a later version",      FK::DIR,  "2.2.0", "2.0.0\n",               BK::FOLDER,      "2.0.0", true,  true},
    {"mark, no backup, daemon.ini at the mark's version",FK::DIR,  "2.0.0", "2.0.0\n",               BK::MISSING,     "2.0.0", true,  false},
    {"mark, no backup, daemon.ini at a later version",   FK::DIR,  "2.2.0", "2.0.0\n",               BK::MISSING,     "2.0.0", true,  false},
    {"folder a link, mark, backup",                      FK::LINK, "2.0.0", "2.0.0\n",               BK::FOLDER,      "2.0.0", true,  false},
    {"folder a link, no mark",                           FK::LINK, "2.0.0", nullptr,                 BK::MISSING,     "2.0.0", true,  false},
    {"folder a link, mark, later version",               FK::LINK, "2.2.0", "2.0.0\n",               BK::FOLDER,      "2.0.0", true,  true},
    {"mark, backup a file, mark's version",              FK::DIR,  "2.0.0", "2.0.0\n",               BK::FILE,        "2.0.0", true,  false},
    {"mark, backup a link to a backup, mark's version",  FK::DIR,  "2.0.0", "2.0.0\n",               BK::LINK,        "2.0.0", true,  false},
    {"mark, backup a file, later version",               FK::DIR,  "2.2.0", "2.0.0\n",               BK::FILE,        "2.0.0", true,  false},
    {"mark, backup a link, later version",               FK::DIR,  "2.2.0", "2.0.0\n",               BK::LINK,        "2.0.0", true,  true},
    {"mark, backup of another version",                  FK::DIR,  "2.0.0", "2.0.0\n",               BK::OTHER_FOLDER,"2.0.0", true,  false},
    {"mark of garbage",                                  FK::DIR,  "2.0.0", "x?y garbage\n",         BK::FOLDER,      "2.0.0", true,  false},
    {"mark with a byte-order mark",                      FK::DIR,  "2.0.0", "\xEF\xBB\xBF" "2.0.0\n",BK::FOLDER,      "2.0.0", true,  false},
    {"mark with trailing blanks",                        FK::DIR,  "2.0.0", "2.0.0  \t\r\n",         BK::FOLDER,      "2.0.0", true,  false},
    {"mark very long",                                   FK::DIR,  "2.0.0", LONG_MARK.c_str(),       BK::FOLDER,      "2.0.0", true,  false},
    {"mark a folder",                                    FK::DIR,  "2.0.0", "<dir>",                 BK::MISSING,     "2.0.0", true,  false},
    {"mark, backup, daemon.ini current",                 FK::DIR,  "2.8.7", "2.0.0\n",               BK::FOLDER,      "2.0.0", false, false},
    {"mark, backup, daemon.ini without a version",       FK::DIR,  "",      "2.0.0\n",               BK::FOLDER,      "2.0.0", false, false},
    {"mark, backup, daemon.ini of an unknown version",   FK::DIR,  "1.9.0", "2.0.0\n",               BK::FOLDER,      "2.0.0", false, false},
    {"mark of garbage, daemon.ini current",              FK::DIR,  "2.8.7", "x?y garbage\n",         BK::MISSING,     "2.0.0", false, false},
    {"no mark, unknown version, name free",              FK::DIR,  "1.9.0", nullptr,                 BK::MISSING,     "1.9.0", false, false},
    {"no mark, unknown version, name taken",             FK::DIR,  "1.9.0", nullptr,                 BK::FOLDER,      "1.9.0", false, false},
    {"no folder, mark, backup",                          FK::NONE, nullptr, "2.0.0\n",               BK::FOLDER,      "2.0.0", false, false},
    // Something that is no folder at the folder's name goes aside as it is.
    {"a link to nothing at the folder's name",           FK::LINK_TO_NOTHING, nullptr, nullptr,      BK::MISSING,     "2.0.0", false, false,
     "'<folder>' is a link to nothing ('"},
    {"a link to nothing, a mark and its backup",         FK::LINK_TO_NOTHING, nullptr, "2.0.0\n",    BK::FOLDER,      "2.0.0", false, false,
     "'<folder>' is a link to nothing"},
    {"a link to a file at the folder's name",            FK::LINK_TO_FILE, nullptr, nullptr,         BK::MISSING,     "2.0.0", false, false,
     "'<folder>' is a link to something that is no folder"},
    {"a file at the folder's name",                      FK::FILE, nullptr, nullptr,                 BK::MISSING,     "2.0.0", false, false,
     "'<folder>' is a file, not a settings folder: it was moved to '<folder>_removed_1'"},
    // ("removed_1" names "<folder>_removed_1": the first free name is the next.)
    {"a file at the folder's name, its first aside name taken", FK::FILE, nullptr, nullptr,          BK::FILE,        "removed_1", false, false,
     "it was moved to '<folder>_removed_2'"},
    {"a FIFO at the folder's name",                      FK::FIFO, nullptr, nullptr,                 BK::MISSING,     "2.0.0", false, false,
     "'<folder>' is a FIFO"},
    // A trusted mark is gone on with only for the folder its backup was taken from.
    {"mark of a later version than the folder",          FK::DIR,  "2.0.0", "2.2.0\n",               BK::FOLDER,      "2.2.0", true,  false,
     "In case of 'Yes' a backup of the unchanged files will be made here:\n  '<folder>_2.0.0'"},
    {"mark of a later version, a link to its backup",    FK::DIR,  "2.0.0", "2.2.0\n",               BK::LINK,        "2.2.0", true,  false,
     "will be made here:\n  '<folder>_2.0.0'"},
    {"mark, backup with other files of the mark's version", FK::DIR, "2.0.0", "2.0.0\n",             BK::OTHER_FILES, "2.0.0", true,  false,
     "What has this name now will be moved to\n  '<folder>_2.0.0_removed_1'"},
    {"mark, backup, a .cfg converted before the run ended", FK::STEP_BEGUN, "2.0.0", "2.0.0\n",      BK::FOLDER,      "2.0.0", true,  false,
     "kept in the backup of an upgrade that ended early:\n  '<folder>_2.0.0'"},
    {"mark, backup, a later .cfg the backup does not hold", FK::EXTRA_CFG, "2.0.0", "2.0.0\n",     BK::FOLDER,      "2.0.0", true,  false,
     "What has this name now will be moved to\n  '<folder>_2.0.0_removed_1'"},
    // A daemon.ini that cannot be read is named, then the notice.
    {"daemon.ini a folder",                              FK::DIR,  "<dir>", nullptr,                 BK::MISSING,     "",      false, false,
     "The settings file '<folder>/daemon.ini' cannot be read: it is a folder."},
    {"daemon.ini a FIFO",                                FK::DIR,  "<fifo>", nullptr,                BK::MISSING,     "",      false, false,
     "daemon.ini' cannot be read: it is a FIFO, not a file."},
    {"daemon.ini empty",                                 FK::DIR,  "<empty>", nullptr,               BK::MISSING,     "",      false, false,
     "daemon.ini' cannot be read: it is empty."},
    {"daemon.ini binary",                                FK::DIR,  "<binary>", nullptr,              BK::MISSING,     "",      false, false,
     "daemon.ini' cannot be read: it is not text."},
    {"daemon.ini a link to nothing",                     FK::DIR,  "<link to nothing>", nullptr,     BK::MISSING,     "",      false, false,
     "daemon.ini' cannot be read: it is a link to nothing."},
    {"daemon.ini empty, the backup's name taken",        FK::DIR,  "<empty>", nullptr,               BK::FILE,        "",      false, false,
     "The folder will be renamed to\n  '<folder>_removed_1'"},
    {"daemon.ini binary, a mark and its backup",         FK::DIR,  "<binary>", "2.0.0\n",            BK::FOLDER,      "2.0.0", false, false,
     "daemon.ini' cannot be read: it is not text."},
    // Every 2.5.x program writes "2.5.2 beta 2"; the upgrader converts it as 2.5.2.
    {"2.5.x folder, the file set of 2.5.0",              FK::DIR,  "2.5.2 beta 2", nullptr,          BK::MISSING,     "2.5.2 beta 2", true, false,
     "from previous version 2.5.2 beta 2 was found.", "2.5.0"},
    {"2.5.x folder, the file set of 2.5.1",              FK::DIR,  "2.5.2 beta 2", nullptr,          BK::MISSING,     "2.5.2 beta 2", true, false,
     "from previous version 2.5.2 beta 2 was found.", "2.5.1"},
    {"2.5.x folder, the file set of 2.5.2",              FK::DIR,  "2.5.2 beta 2", nullptr,          BK::MISSING,     "2.5.2 beta 2", true, false,
     "a backup of the unchanged files will be made here:\n  '<folder>_2.5.2 beta 2'"},
    // Without daemon.ini: a folder of this version stays, another version's is told of.
    {"a current folder without daemon.ini",              FK::DIR,  "<missing current>", nullptr,     BK::MISSING,     "",      false, false,
     "' had no daemon.ini and holds nothing of another version: it is kept, and a default daemon.ini was written."},
    {"an old folder without daemon.ini",                 FK::DIR,  "<missing>", nullptr,             BK::MISSING,     "",      false, false,
     "daemon.ini' cannot be read: daemon.ini is missing, and '"},
    {"an old folder without daemon.ini, a mark and its backup", FK::DIR, "<missing>", "2.0.0\n",    BK::FOLDER,      "2.0.0", false, false,
     "daemon.ini is missing"},
    // A mark is gone on with only where a step from its version leaves the folder's.
    {"a stale mark beside a later folder",               FK::DIR,  "2.6.0", "2.0.0\n",               BK::LINK,        "2.0.0", true,  false,
     "In case of 'Yes' a backup of the unchanged files will be made here:\n  '<folder>_2.6.0'"},
    {"a stale mark of 2.6.2 beside a 2.8.3 folder",      FK::DIR,  "2.8.3", "2.6.2\n",               BK::FOLDER,      "2.6.2", true,  false,
     "will be made here:\n  '<folder>_2.8.3'"},
    {"a stale mark of 2.0.0 beside a 2.8.2 folder",      FK::DIR,  "2.8.2", "2.0.0\n",               BK::FOLDER,      "2.0.0", true,  false,
     "will be made here:\n  '<folder>_2.8.2'"},
    {"mark of 2.3.0, folder at the 2.4.x writer's 2.4.2", FK::DIR, "2.4.2", "2.3.0\n",               BK::FOLDER,      "2.3.0", true,  true,
     "kept in the backup of an upgrade that ended early:\n  '<folder>_2.3.0'"},
    {"mark of a 2.5.x upgrade, folder at 2.6.3",         FK::DIR,  "2.6.3", "2.5.2 beta 2\n",        BK::FOLDER,      "2.5.2 beta 2", true, true,
     "kept in the backup of an upgrade that ended early:\n  '<folder>_2.5.2 beta 2'"},
};
// clang-format on

enum class Channel { ENV, TERMINAL };

using Snapshot = std::map<std::string, std::string>;

class UpgradeStatesTest : public UpgraderTest {
protected:
    void SetUp() override {
        mInstallDir = mProfile.dir() + "/install";
        fs::create_directories(mInstallDir);
        fs::copy_file(ZV_CFG_UPGRADER, mInstallDir + "/cfg_upgrader");
        ASSERT_TRUE(zvtest::registerDaemonFolder(mInstallDir));
    }

    std::string path(const std::string &name) const { return mProfile.dir() + "/" + name; }
    std::string markPath() const { return SettingsFolder::upgradeMarkPath(folder()); }

    // The entries of the profile that a state is made of.
    std::vector<std::string> stateEntries() const {
        std::vector<std::string> names;
        for (const std::string &name : zvtest::listDir(mProfile.dir()))
            if (name.rfind("Zelvapad", 0) == 0 || name.rfind("disk_", 0) == 0)
                names.push_back(name);
        return names;
    }

    // A settings folder of version (a copy of the upgrader's fixture of the
    // version's step, its daemon.ini at that version).
    void writeSettings(const std::string &dir, const std::string &version,
                       const char *cfgStamp = nullptr) {
        if (version == "<missing current>") {
            writeSettings(dir, "2.8.7 files");
            fs::remove(dir + "/daemon.ini");
            return;
        }
        if (!version.empty() && version[0] == '<') {
            writeSettings(dir, "2.0.0");
            if (version == "<missing>")
                fs::remove(dir + "/daemon.ini");
            else
                writeUnreadableIni(dir + "/daemon.ini", version);
            return;
        }
        // From 2.3.0 on, a fixture of the version's own files, without the
        // file that no step can convert; from 2.6.0 on, every file of the
        // 2.6.1 fixture stamped with the version.
        struct Source {
            const char *mFrom;  // the lowest version the fixture is used for
            const char *mFixture;
            const char *mUnconvertible;
        };
        static const Source SOURCES[] = {{"2.6.0", "from_261", "/Devices/B2/bad.cfg"},
                                         {"2.5.0", "from_252", "/Devices/B2/bad.cfg"},
                                         {"2.4.0", "from_242", "/Devices/A1/no_key.cfg"},
                                         {"2.3.0", "from_230", "/Devices/F6/no_key.cfg"}};
        for (const Source &source : SOURCES) {
            if (version.compare(0, 5, source.mFrom) < 0 || version == "2.8.7")
                continue;
            fs::copy(STEP_FIXTURES + source.mFixture, dir, fs::copy_options::recursive);
            fs::remove(dir + source.mUnconvertible);
            fs::remove(dir + "/Devices/A1/bad_value.cfg");
            const std::string stamp = version == "2.8.7 files" ? "2.8.7" : version;
            for (const auto &entry : fs::recursive_directory_iterator(dir)) {
                if (!entry.is_regular_file())
                    continue;
                const std::string p = entry.path().string();
                const bool isIni = entry.path().filename() == "daemon.ini";
                const bool isCfg = entry.path().extension() == ".cfg";
                std::string text = readFile(p);
                std::smatch m;
                if (!std::regex_search(text, m,
                                       std::regex("version\\s*=\\s*(2\\.[^ \\t#\\r]*( beta 2)?)")))
                    continue;
                std::string to = m.str(1);
                if (isIni || source.mFrom == std::string("2.6.0"))
                    to = stamp;
                if (isCfg && cfgStamp != nullptr)
                    to = cfgStamp;
                text.replace(m.position(1), m.length(1), to);
                writeFile(p, text);
            }
            return;
        }
        const bool isOf220 = version == "2.2.0";
        fs::copy(STEP_FIXTURES + (isOf220 ? "from_220" : "from_200"), dir,
                 fs::copy_options::recursive);
        // Without the fixture's file that no step can convert: a clean
        // conversion asks nothing of the user.
        fs::remove(dir + (isOf220 ? "/Devices/E5/no_key.cfg" : "/Devices/C3/no_key.cfg"));
        const std::string ini = dir + "/daemon.ini";
        if (version == "2.8.7") {
            fs::copy_file(UPGRADER_FIXTURES + "daemon_287_logging.ini", ini,
                          fs::copy_options::overwrite_existing);
        } else if (!isOf220) {
            // The fixture's "version = 2.0.0" takes the version, or goes.
            std::string text = readFile(ini);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(text, m, std::regex("version\\s*=\\s*2\\.0\\.0")));
            const std::string line = m.str();
            text.replace(m.position(), line.size(),
                         version.empty() ? std::string()
                                         : line.substr(0, line.size() - 5) + version);
            writeFile(ini, text);
        }
    }

    // A daemon.ini that cannot be read, of the kind named.
    static void writeUnreadableIni(const std::string &ini, const std::string &kind) {
        fs::remove(ini);
        if (kind == "<dir>") {
            writeFile(ini + "/kept.txt", "the user's\r\n");
        } else if (kind == "<fifo>") {
            ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
        } else if (kind == "<empty>") {
            writeFile(ini, "");
        } else if (kind == "<binary>") {
            static const char BINARY[] = "\x7f"
                                         "ELF\x02\x01\x01\0\0\0[PROGRAM]\0version = 2.0.0";
            writeFile(ini, std::string(BINARY, sizeof BINARY - 1));
        } else {
            ASSERT_EQ(kind, "<link to nothing>");
            fs::create_symlink(ini + ".gone", ini);
        }
    }

    void makeFolder(const StateRow &row) {
        switch (row.mFolder) {
            case FK::DIR: writeSettings(folder(), row.mIni, row.mCfgStamp); break;
            case FK::NONE: break;
            case FK::LINK:
                writeSettings(path("disk_settings"), row.mIni);
                fs::create_directory_symlink(path("disk_settings"), folder());
                break;
            case FK::STEP_BEGUN:
                // The first step's converter was through one file when the run ended.
                writeSettings(folder(), row.mIni);
                fs::copy_file(STEP_FIXTURES + "after_200/Devices/C3/app.cfg",
                              folder() + "/Devices/C3/app.cfg",
                              fs::copy_options::overwrite_existing);
                break;
            case FK::EXTRA_CFG:
                // Of a later version, like a converted one, but no backup holds its origin.
                writeSettings(folder(), row.mIni);
                fs::copy_file(STEP_FIXTURES + "after_200/Devices/C3/app.cfg",
                              folder() + "/Devices/C3/extra.cfg");
                break;
            case FK::LINK_TO_NOTHING: fs::create_symlink(path("disk_gone"), folder()); break;
            case FK::LINK_TO_FILE:
                writeFile(path("disk_file"), "settings on a disk\r\n");
                fs::create_symlink(path("disk_file"), folder());
                break;
            case FK::FILE: writeFile(folder(), "not a folder\r\n"); break;
            case FK::FIFO: ASSERT_EQ(::mkfifo(folder().c_str(), 0600), 0); break;
        }
    }

    // A backup-like entry of kind at "<folder>_<version>".
    void makeBackup(BackupKind kind, const std::string &version) {
        const std::string backup = backupPath(version);
        switch (kind) {
            case BK::MISSING: break;
            case BK::FOLDER: writeSettings(backup, version); break;
            case BK::OTHER_FOLDER:
                writeSettings(backup, version == "2.2.0" ? "2.0.0" : "2.2.0");
                break;
            case BK::OTHER_FILES:
                writeSettings(backup, version);
                writeFile(backup + "/daemon.ini",
                          readFile(backup + "/daemon.ini") + "# another folder's\r\n");
                writeFile(backup + "/Applications/other.cfg", "[PROGRAM]\r\n");
                break;
            case BK::FILE: writeFile(backup, "not a folder\r\n"); break;
            case BK::LINK:
                writeSettings(path("disk_backup_" + version), version);
                fs::create_directory_symlink(path("disk_backup_" + version), backup);
                break;
        }
    }

    void makeState(const StateRow &row) {
        for (const std::string &name : stateEntries())
            fs::remove_all(path(name));
        makeFolder(row);
        makeBackup(row.mBackup, row.mBackupVersion);
        if (row.mMark != nullptr && std::string(row.mMark) == "<dir>")
            writeFile(markPath() + "/mine.txt", "kept\r\n");
        else if (row.mMark != nullptr)
            writeFile(markPath(), row.mMark);
    }

    // An entry read through links: a folder's tree, a file's bytes, or
    // "<special>" for what has no bytes (a FIFO is never read).
    static Snapshot entrySnapshot(const std::string &p) {
        std::error_code ec;
        const fs::file_status status = fs::status(p, ec);
        if (fs::is_directory(status))
            return settingsTree(p);
        return Snapshot{{"", fs::is_regular_file(status) ? readFile(p) : "<special>"}};
    }
    // Each entry of the state, read through links, by name.
    std::map<std::string, Snapshot> snapshotByEntry() const {
        std::map<std::string, Snapshot> out;
        for (const std::string &name : stateEntries())
            out[name] = entrySnapshot(path(name));
        return out;
    }
    // Every file of the state, as its path below its entry and its bytes,
    // not through links (a link's files are those of its target's entry).
    std::set<std::pair<std::string, std::string>> files() const {
        std::set<std::pair<std::string, std::string>> out;
        for (const std::string &name : stateEntries()) {
            const std::string root = path(name);
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(root, ec);
            if (fs::is_regular_file(status))
                out.emplace("", readFile(root));
            if (!fs::is_directory(status))
                continue;
            for (auto it = fs::recursive_directory_iterator(root, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && !it->is_symlink())
                    out.emplace(fs::relative(it->path(), root).generic_string(),
                                readFile(it->path().string()));
        }
        return out;
    }

    // The daemon's start of its settings with the answer given by channel:
    // the exit code it reports, if any, the version read and what it wrote
    // to standard error.
    std::optional<int> start(const char *answer, Channel channel, std::string &version,
                             std::string &err) {
        std::optional<zvtest::ScopedEnv> env;
        std::optional<zvtest::TypedInput> typed;
        if (answer != nullptr && channel == Channel::ENV)
            env.emplace("ZV_MSGBOX_ANSWERS", answer);
        if (answer != nullptr && channel == Channel::TERMINAL) {
            // The key of the answer's button, as a user types it.
            typed.emplace(std::string(1, answer[2] == 'Y'   ? 'y'
                                         : answer[2] == 'N' ? 'n'
                                                            : 'c') +
                          "\n");
            zvplat::setTerminalOverride(1);
        }
        version.clear();
        ::testing::internal::CaptureStderr();
        std::optional<int> code = zvtest::reportedExitCode([&] {
            Settings s(mInstallDir + "/zv_daemon", true, SettingsBuild::DAEMON);
            version = s.mVersion;
        });
        err = ::testing::internal::GetCapturedStderr();
        zvplat::setTerminalOverride(0);
        return code;
    }

    // Every "'A' ... was moved to 'X'" line: X holds what A held; every
    // "stay in 'B'": B holds what it held.
    static void expectTrueLines(const std::string &err,
                                const std::map<std::string, Snapshot> &before,
                                const std::string &profileDir) {
        std::istringstream lines(err);
        std::string line;
        const std::regex moved("'([^']+)'.* was moved to '([^']+)'");
        const std::regex stays("stay in '([^']+)'");
        auto entryName = [&](const std::string &p) {
            return p.compare(0, profileDir.size() + 1, profileDir + "/") == 0
                       ? p.substr(profileDir.size() + 1)
                       : p;
        };
        while (std::getline(lines, line)) {
            std::smatch m;
            if (std::regex_search(line, m, moved)) {
                SCOPED_TRACE(line);
                auto it = before.find(entryName(m[1]));
                ASSERT_NE(it, before.end());
                ASSERT_TRUE(fs::exists(fs::symlink_status(m[2].str())));
                EXPECT_EQ(entrySnapshot(m[2]), it->second);
            }
            if (std::regex_search(line, m, stays)) {
                SCOPED_TRACE(line);
                auto it = before.find(entryName(m[1]));
                ASSERT_NE(it, before.end());
                EXPECT_EQ(entrySnapshot(m[1]), it->second);
            }
        }
    }

    // One run of the state (row, then whatever more adds) with answer, and
    // the next start, checked.
    void checkRun(const StateRow &row, const char *answer, Channel channel,
                  const std::function<void()> &more = {}) {
        makeState(row);
        if (more)
            more();
        const auto entriesBefore = snapshotByEntry();
        const auto filesBefore = files();
        // The half-converted files that Yes converts on are the upgrader's own.
        const bool isConvertedOn = std::string(answer) == "IDYES" && row.mIsHalfConverted;
        std::set<std::pair<std::string, std::string>> mustStay = filesBefore;
        if (isConvertedOn) {
            const std::string root = row.mFolder == FK::LINK ? "disk_settings" : "Zelvapad";
            for (const auto &[rel, bytes] : entriesBefore.at(root))
                mustStay.erase({rel, bytes});
        }
        mustStay.erase({"", row.mMark == nullptr ? "" : row.mMark});

        zvplat::resetSystemRecords();
        std::string version;
        std::string err;
        std::optional<int> code = start(answer, channel, version, err);

        if (std::string(answer) == "IDCANCEL") {
            // The daemon ends and nothing changed, the mark included.
            EXPECT_EQ(code, 0);
            EXPECT_EQ(snapshotByEntry(), entriesBefore);
            return;
        }
        ASSERT_EQ(code, std::nullopt) << err;
        EXPECT_EQ(version, "2.8.7");
        EXPECT_FALSE(fs::exists(fs::symlink_status(markPath())));
        // The prompt or the notice, and no box after it.
        const bool isToldOf = row.mIni != nullptr && std::string(row.mIni) != "2.8.7" &&
                              std::string(row.mIni) != "<missing current>";
        EXPECT_EQ(zvplat::shownMsgBoxes().size(), isToldOf ? 1u : 0u) << err;
        if (row.mTold != nullptr) {
            std::string shown = err;
            for (const auto &box : zvplat::shownMsgBoxes())
                shown += box.text;
            const std::string told = replaceAll(row.mTold, "<folder>", folder());
            EXPECT_NE(shown.find(told), std::string::npos) << told << "\nnot in:\n" << shown;
        }
        const auto filesAfter = files();
        for (const auto &file : mustStay)
            EXPECT_EQ(filesAfter.count(file), 1u) << "lost: " << file.first;
        expectTrueLines(err, entriesBefore, mProfile.dir());
        // A link is never followed into a rename: its target is where it was.
        if (row.mFolder == FK::LINK) {
            EXPECT_TRUE(fs::is_directory(path("disk_settings")));
        }
        if (row.mBackup == BK::LINK) {
            EXPECT_TRUE(fs::is_directory(path("disk_backup_" + std::string(row.mBackupVersion))));
        }
        if (row.mFolder == FK::LINK_TO_FILE) {
            EXPECT_EQ(readFile(path("disk_file")), "settings on a disk\r\n");
        }

        // The next start asks nothing and changes nothing it does not own.
        zvplat::resetSystemRecords();
        const auto entriesBetween = snapshotByEntry();
        code = start(nullptr, Channel::ENV, version, err);
        EXPECT_EQ(code, std::nullopt) << err;
        EXPECT_EQ(version, "2.8.7");
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(markPath())));
        auto entriesNext = snapshotByEntry();
        for (auto *tree : {&entriesNext.at("Zelvapad")})
            tree->erase("daemon.ini");
        auto expectedNext = entriesBetween;
        expectedNext.at("Zelvapad").erase("daemon.ini");
        EXPECT_EQ(entriesNext, expectedNext);
    }

    std::string mInstallDir;
};

TEST_F(UpgradeStatesTest, EveryStateEndsInAStartedDaemonWithNothingLost) {
    for (const StateRow &row : STATE_ROWS) {
        SCOPED_TRACE(row.mName);
        std::vector<const char *> answers = {"IDNO", "IDYES"};
        if (row.mIsAsked)
            answers.push_back("IDCANCEL");
        for (const char *answer : answers) {
            for (Channel channel : {Channel::ENV, Channel::TERMINAL}) {
                SCOPED_TRACE(std::string(answer) +
                             (channel == Channel::ENV ? " (variable)" : " (terminal)"));
                checkRun(row, answer, channel);
            }
        }
    }
}

// A state drawn at random from the kinds of the table, with a second
// backup-like entry at the other version and, at times, the first
// "_removed_" name taken.
struct GeneratedState {
    StateRow mRow;
    BackupKind mSecondBackup;
    const char *mSecondVersion;
    bool mIsRemovedTaken;
    std::string mName;
    const char *mKind;  // which of the kinds the summary counts
};

template <typename T, size_t N> const T &pick(std::mt19937 &random, const T (&items)[N]) {
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

GeneratedState generateState(std::mt19937 &random) {
    static const FolderKind FOLDERS[] = {
        FK::DIR,          FK::DIR,  FK::DIR,        FK::DIR,       FK::LINK,
        FK::LINK,         FK::NONE, FK::STEP_BEGUN, FK::EXTRA_CFG, FK::LINK_TO_NOTHING,
        FK::LINK_TO_FILE, FK::FILE, FK::FIFO};
    static const char *const INIS[] = {"2.0.0",
                                       "2.0.0",
                                       "2.2.0",
                                       "2.2.0",
                                       "2.6.0",
                                       "2.6.3",
                                       "2.8.3",
                                       "2.8.5",
                                       "2.5.2 beta 2",
                                       "2.8.7",
                                       "1.9.0",
                                       "",
                                       "<missing>",
                                       "<missing current>",
                                       "<dir>",
                                       "<fifo>",
                                       "<empty>",
                                       "<binary>",
                                       "<link to nothing>"};
    static const char *const MARKS[] = {nullptr,          nullptr,         "2.0.0\n", "2.0.0\n",
                                        "2.2.0\n",        "2.2.0\n",       "2.4.2\n", "2.6.2\n",
                                        "2.5.2 beta 2\n", "x?y garbage\n", "<dir>"};
    static const BackupKind BACKUPS[] = {BK::MISSING,     BK::FOLDER, BK::FOLDER, BK::OTHER_FOLDER,
                                         BK::OTHER_FILES, BK::FILE,   BK::LINK};
    static const char *const VERSIONS[] = {"2.0.0", "2.2.0", "2.4.2", "2.6.2", "2.5.2 beta 2"};
    static const char *const FOLDER_NAMES[] = {"folder",       "link",      "none",
                                               "step begun",   "extra cfg", "link to nothing",
                                               "link to file", "file",      "fifo"};
    static const char *const BACKUP_NAMES[] = {"missing",     "folder", "other version",
                                               "other files", "file",   "link"};
    // What daemon.ini holds after each step of the upgrader's chain from a
    // marked version, as far as the versions drawn here go.
    static const std::map<std::string, std::set<std::string>> STEPS_LEAVE = {
        {"2.0.0", {"2.2.0", "2.6.3", "2.8.5"}},
        {"2.2.0", {"2.6.3", "2.8.5"}},
        {"2.4.2", {"2.6.3", "2.8.5"}},
        {"2.6.2", {"2.6.3", "2.8.5"}},
        {"2.5.2 beta 2", {"2.6.3", "2.8.5"}}};

    GeneratedState state{};
    StateRow &row = state.mRow;
    row.mName = "generated";
    row.mFolder = pick(random, FOLDERS);
    const bool isFolder = row.mFolder == FK::DIR || row.mFolder == FK::LINK;
    const bool isOf200 = row.mFolder == FK::STEP_BEGUN || row.mFolder == FK::EXTRA_CFG;
    row.mIni = isOf200 ? "2.0.0" : isFolder ? pick(random, INIS) : nullptr;
    row.mMark = pick(random, MARKS);
    row.mBackup = pick(random, BACKUPS);
    row.mBackupVersion = pick(random, VERSIONS);
    state.mSecondBackup = pick(random, BACKUPS);
    do
        state.mSecondVersion = pick(random, VERSIONS);
    while (std::string(state.mSecondVersion) == row.mBackupVersion);
    state.mIsRemovedTaken = std::uniform_int_distribution<int>(0, 3)(random) == 0;

    const std::string ini = row.mIni == nullptr ? "-" : row.mIni;
    row.mIsAsked = ini[0] == '2' && ini != "2.8.7";
    // Yes converts on the folder without a backup of its own only where a
    // trusted mark's upgrade can have left it: the mark names a version whose
    // backup holds a daemon.ini of it, and a step from there leaves the
    // folder's version.
    const std::string mark = row.mMark == nullptr ? "" : row.mMark;
    const std::string markVersion = mark.empty() ? "" : mark.substr(0, mark.size() - 1);
    auto kindAt = [&](const std::string &v) {
        return v == row.mBackupVersion     ? row.mBackup
               : v == state.mSecondVersion ? state.mSecondBackup
                                           : BK::MISSING;
    };
    const BackupKind marked = kindAt(markVersion);
    const bool isTrusted =
        STEPS_LEAVE.count(markVersion) != 0 &&
        (marked == BK::FOLDER || marked == BK::LINK || marked == BK::OTHER_FILES);
    row.mIsHalfConverted = row.mIsAsked && isTrusted && STEPS_LEAVE.at(markVersion).count(ini) != 0;
    const bool isOtherFolder = row.mIsAsked && isTrusted && !row.mIsHalfConverted &&
                               (markVersion != ini || marked == BK::OTHER_FILES);
    state.mKind = !isFolder && !isOf200 && row.mFolder != FK::NONE ? "no folder at its name"
                  : isOtherFolder ? "a trusted mark of another folder"
                  : ini == "<missing>" || ini == "<missing current>" ? "daemon.ini missing"
                  : ini[0] == '<'                                    ? "daemon.ini unreadable"
                  : row.mIsAsked                                     ? "other prompts"
                                 : "other notices or nothing asked";

    state.mName = std::string("folder ") + FOLDER_NAMES[static_cast<int>(row.mFolder)] +
                  ", daemon.ini " + ini + ", mark " +
                  (row.mMark == nullptr ? "none" : mark.substr(0, mark.size() - 1)) + ", " +
                  row.mBackupVersion + " " + BACKUP_NAMES[static_cast<int>(row.mBackup)] + ", " +
                  state.mSecondVersion + " " + BACKUP_NAMES[static_cast<int>(state.mSecondBackup)] +
                  (state.mIsRemovedTaken ? ", first aside name taken" : "");
    return state;
}

// The table's checks over generated states (a fixed seed, so a failing
// state is drawn again; ZV_GENERATED_STATES sets how many, 300 unless set),
// each answered once with an answer and a channel drawn for it.
TEST_F(UpgradeStatesTest, GeneratedStatesKeepTheSameInvariants) {
    std::mt19937 random(93);
    const char *countText = std::getenv("ZV_GENERATED_STATES");
    long long count = 300;
    ASSERT_TRUE(countText == nullptr || ArgParse::toWhole(countText, 1, 1000000, count))
        << "ZV_GENERATED_STATES='" << countText << "' is not a whole number from 1 to 1000000";
    std::map<std::string, int> kinds;
    std::map<std::string, int> answers;
    int failed = 0;
    int ran = 0;
    for (int i = 0; i < count; ++i) {
        ++ran;
        const GeneratedState state = generateState(random);
        static const char *const ASKED[] = {"IDYES", "IDNO", "IDCANCEL"};
        static const char *const TOLD[] = {"IDYES", "IDNO"};
        const char *answer = state.mRow.mIsAsked ? pick(random, ASKED) : pick(random, TOLD);
        const Channel channel = pick(random, {Channel::ENV, Channel::TERMINAL});
        SCOPED_TRACE("state " + std::to_string(i) + ": " + state.mName + ", " + answer);
        checkRun(state.mRow, answer, channel, [&] {
            makeBackup(state.mSecondBackup, state.mSecondVersion);
            if (state.mIsRemovedTaken)
                writeFile(folder() + "_removed_1/kept.txt", "the user's\r\n");
        });
        ++kinds[state.mKind];
        ++answers[answer];
        if (HasFailure() && ++failed >= 3)
            break;  // three failing states say enough
    }
    // The states run: fewer than asked when three failed.
    std::cout << "generated states: " << ran;
    for (const auto &[kind, n] : kinds)
        std::cout << "; " << kind << ": " << n;
    for (const auto &[answer, n] : answers)
        std::cout << "; " << answer << ": " << n;
    std::cout << std::endl;
}

// Where no name can be taken, the start ends with a box whose advice keeps
// the user's files safe, and nothing was changed: a profile folder in which
// nothing can be renamed is no name clash, and with every "_removed_<n>"
// taken no box names one of them as where a folder would go.
TEST_F(UpgradeStatesTest, FailuresSayWhatToDoAndChangeNothing) {
    const StateRow &marked = STATE_ROWS[3];
    ASSERT_STREQ(marked.mMark, "2.0.0\n");
    {
        makeState(marked);
        const auto before = snapshotByEntry();
        FrozenFolder frozen(mProfile.dir());
        ASSERT_TRUE(frozen.isFrozen()) << "a folder cannot be frozen here";
        std::string version;
        std::string err;
        zvplat::resetSystemRecords();
        EXPECT_EQ(start("IDNO", Channel::ENV, version, err), 0);
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 2u);
        const std::string text = zvplat::shownMsgBoxes()[1].text;
        EXPECT_EQ(zvplat::shownMsgBoxes()[1].caption, "Zelvane - Driver Start Error");
        EXPECT_NE(text.find("Make sure that the folder\n  '" + mProfile.dir() +
                            "'\ncan be written to and try again."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("delete"), std::string::npos) << text;
        EXPECT_EQ(snapshotByEntry(), before);
    }
    {
        makeState(marked);
        for (int n = 1; n <= 10000; ++n)
            fs::create_directory(folder() + "_removed_" + std::to_string(n));
        const auto before = zvtest::listDir(mProfile.dir());
        std::string version;
        std::string err;
        zvplat::resetSystemRecords();
        EXPECT_EQ(start("IDNO", Channel::ENV, version, err), 0);
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
        const std::string text = zvplat::shownMsgBoxes()[0].text;
        EXPECT_EQ(zvplat::shownMsgBoxes()[0].caption, "Zelvane - Driver Start Error");
        EXPECT_NE(text.find("'" + folder() + "_removed_<n>'\nfrom n = 1 to 10000 is taken."),
                  std::string::npos)
            << text;
        EXPECT_FALSE(std::regex_search(text, std::regex("_removed_[0-9]"))) << text;
        EXPECT_EQ(zvtest::listDir(mProfile.dir()), before);
        EXPECT_TRUE(fs::exists(markPath()));
    }
}

// The backup copy of a folder whose subfolders and files are read-only, made
// by a user whom modes stop: every file copied, each folder with its
// source's mode; a copy that gives each folder its mode as it makes it cannot
// write into it. The upgrader's work copies stay out when asked, and a copy
// that fails leaves nothing of itself. That user reads the fixture from a
// copy in the opened folder: the checkout may lie where only its owner can
// enter (a clone in root's home).
TEST(BackupCopyTest, ReadOnlyFoldersAreCopiedWholeWithTheirModes) {
    zvtest::TempDir dir("zv_backup_copy");
    fs::permissions(dir.path(), fs::perms::all);
    const std::string fixture = dir / "fixture";
    fs::copy(STEP_FIXTURES + "from_200", fixture, fs::copy_options::recursive);
    const auto everyoneReads = [](const fs::path &p, bool isFolder) {
        fs::permissions(p,
                        fs::perms::group_read | fs::perms::others_read |
                            (isFolder ? fs::perms::group_exec | fs::perms::others_exec
                                      : fs::perms::none),
                        fs::perm_options::add);
    };
    everyoneReads(fixture, true);
    for (const auto &entry : fs::recursive_directory_iterator(fixture))
        everyoneReads(entry.path(), entry.is_directory());
    const std::string from = dir / "Zelvapad";
    const std::vector<std::string> readOnly = {"Devices/C3", "Devices", "Applications"};
    auto modeOf = [](const std::string &p) {
        return fs::symlink_status(p).permissions() & fs::perms::mask;
    };

    // The plain copy shows that modes hold in the child.
    EXPECT_EQ(zvtest::runAsOrdinaryUser([&] {
                  fs::copy(fixture, from, fs::copy_options::recursive);
                  writeFile(from + "/Devices/C3/app.cfg.upgrading", "half written\r\n");
                  fs::permissions(from + "/Devices/C3/common.cfg", fs::perms(0444));
                  for (const std::string &sub : readOnly)
                      fs::permissions(from + "/" + sub, fs::perms(0555));
                  return Util::xcopy(from, dir / "plain") ? 0 : 1;
              }),
              1);
    ASSERT_EQ(modeOf(from + "/Devices"), fs::perms(0555));

    EXPECT_EQ(zvtest::runAsOrdinaryUser([&] {
                  return SettingsFolder::copyBackup(from, dir / "backup", ".upgrading") ? 0 : 1;
              }),
              0);
    Tree expected = zvtest::treeSnapshot(from);
    expected.erase("Devices/C3/app.cfg.upgrading");
    expectSameTree(zvtest::treeSnapshot(dir / "backup"), expected);
    for (const std::string &sub : readOnly) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(modeOf(dir / ("backup/" + sub)), fs::perms(0555));
    }
    EXPECT_EQ(modeOf(dir / "backup/Devices/C3/common.cfg"), fs::perms(0444));

    // A file that cannot be read ends the copy: nothing of it stays.
    EXPECT_EQ(zvtest::runAsOrdinaryUser([&] {
                  fs::permissions(from + "/Devices/C3", fs::perms(0755));
                  writeFile(from + "/Devices/C3/x.cfg", "");
                  fs::permissions(from + "/Devices/C3/x.cfg", fs::perms::none);
                  fs::permissions(from + "/Devices/C3", fs::perms(0555));
                  return SettingsFolder::copyBackup(from, dir / "failed") ? 0 : 1;
              }),
              1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "failed")));

    // Writable again, so that the folder can go whoever runs this.
    for (const std::string &sub : readOnly)
        for (const std::string &root : {from, dir / "backup", dir / "plain"}) {
            std::error_code ec;
            fs::permissions(root + "/" + sub, fs::perms::owner_all, fs::perm_options::add, ec);
        }
}

// What the line before the notice says of a daemon.ini that cannot be read;
// nothing for one that can, or for none at all (the notice's own case). The
// file without permission is looked at by a user whom modes stop.
TEST(UnreadableIniTest, CauseNamesWhatIsWrong) {
    zvtest::TempDir dir("zv_unreadable_ini");
    fs::permissions(dir.path(), fs::perms::all);
    const std::string ini = dir / "daemon.ini";
    struct Case {
        const char *mName;
        std::function<void()> mMake;
        std::string mCause;
    };
    const Case cases[] = {
        {"readable", [&] { writeFile(ini, iniText("2.0.0")); }, ""},
        {"without a version", [&] { writeFile(ini, "[PROGRAM]\r\n"); }, ""},
        {"missing", [] {}, ""},
        {"a folder", [&] { fs::create_directory(ini); }, "it is a folder"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, "it is a FIFO, not a file"},
        {"empty", [&] { writeFile(ini, ""); }, "it is empty"},
        {"binary", [&] { writeFile(ini, std::string("[PROGRAM]\0\x01", 11)); }, "it is not text"},
        {"a link to nothing", [&] { fs::create_symlink(dir / "gone", ini); },
         "it is a link to nothing"},
        {"too large", [&] { writeFile(ini, std::string(Cnfg::MAX_FILE_SIZE + 1, '#')); },
         "it is larger than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        fs::remove_all(ini);
        c.mMake();
        EXPECT_EQ(SettingsFolder::unreadableIniCause(ini), c.mCause);
    }
    fs::remove_all(ini);
    writeFile(ini, iniText("2.0.0"));
    fs::permissions(ini, fs::perms::none);
    EXPECT_EQ(zvtest::runAsOrdinaryUser([&] {
                  return SettingsFolder::unreadableIniCause(ini) == std::strerror(EACCES) ? 0 : 1;
              }),
              0);
}

}  // namespace
