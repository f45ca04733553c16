// The settings folder's start decision and the upgrade mark: the input builds
// a profile (the settings folder or a link or a file at its name, daemon.ini's
// version, the upgrade mark, the backup's name, names "_removed_<n>" taken),
// chooses how the start calls the decision and the user's answers, and the
// decision runs on it. Whatever it does, nothing that existed is deleted or
// written over: every file and every link found before is found afterwards
// with the same bytes (at its place or moved aside), but for the upgrade
// mark itself, which the decision takes away.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "fuzz_input.h"
#include "install_folder.h"
#include "process_end.h"
#include "settings.h"
#include "settings_folder.h"
#include "zvplat/system_control.h"

namespace fs = std::filesystem;

namespace {

const SettingsFolderTexts kTexts = {"Settings", "Zelvane", "2.8.7"};
const char *const kVersions[] = {"2.8.7", "2.8.6", "2.5.2", "2.4.2", "2.0.0", "1.0", "", "../x", "a/b"};
const int kAnswers[] = {IDYES, IDNO, IDCANCEL, IDOK};

fs::path root() {
    return zvfuzz::scratchDir() / "p";
}

void writeText(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string iniOf(const std::string &version) {
    return "[PROGRAM]\r\n\tversion = " + version + "\r\n";
}

// What stands at a name of the profile: nothing, a folder holding a
// daemon.ini of the version, a link to such a folder elsewhere, or a file.
void makeEntry(const fs::path &path, unsigned kind, const std::string &version, int serial) {
    std::error_code ec;
    switch (kind) {
        case 0: return;
        case 1:
            fs::create_directories(path / "Devices", ec);
            writeText(path / "daemon.ini", iniOf(version));
            writeText(path / "Devices" / "common.cfg", "cfg " + std::to_string(serial));
            return;
        case 2: {
            const fs::path target = root() / ("elsewhere_" + std::to_string(serial));
            fs::create_directories(target, ec);
            writeText(target / "daemon.ini", iniOf(version));
            fs::create_directory_symlink(target, path, ec);
            return;
        }
        default: writeText(path, "file " + std::to_string(serial)); return;
    }
}

// Every file (by its bytes) and every link (by its target) under root.
struct Inventory {
    std::multimap<std::string, fs::path> mFiles;
    std::multimap<std::string, fs::path> mLinks;
};

Inventory inventory(const fs::path &skip) {
    Inventory inv;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        if (p == skip)
            continue;
        if (it->is_symlink(ec))
            inv.mLinks.emplace(fs::read_symlink(p, ec).string(), p);
        else if (it->is_regular_file(ec))
            inv.mFiles.emplace(readText(p), p);
    }
    return inv;
}

void checkKept(const std::multimap<std::string, fs::path> &before,
               const std::multimap<std::string, fs::path> &after, const char *what) {
    for (auto it = before.begin(); it != before.end(); it = before.upper_bound(it->first)) {
        if (after.count(it->first) < before.count(it->first))
            zvfuzz::oracleFailed(std::string("settings_start: the ") + what + " '" +
                                 it->second.string() + "' (holding '" + it->first + "') is gone");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const fs::path base = zvfuzz::scratchDir();
    setenv("ZV_REGISTRY_DIR", (base / "registry").c_str(), 1);
    setenv("USERPROFILE", root().c_str(), 1);
    unsetenv("ZV_MSGBOX_ANSWERS");
    zvplat::setTerminalOverride(0);
    fs::create_directories(base / "install");
    const fs::path upgrader = base / "install" / CFG_UPGRADER_NAME;
    writeText(upgrader, "#!/bin/sh\nexit \"${ZV_FUZZ_UPGRADER_EXIT:-0}\"\n");
    fs::permissions(upgrader, fs::perms::owner_all);
    zvtest::registerDaemonFolder((base / "install").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    std::error_code ec;
    fs::remove_all(root(), ec);
    fs::create_directories(root());
    const fs::path dir = root() / "Zelvapad";
    const std::string version = kVersions[in.choose(std::size(kVersions))];

    makeEntry(dir, in.choose(4), version, 1);
    const std::string backupVersion = SettingsFolder::versionForFolderName(version);
    makeEntry(root() / ("Zelvapad_" + backupVersion), in.choose(4),
              in.flag() ? backupVersion : "9.9.9", 2);
    const fs::path markPath = SettingsFolder::upgradeMarkPath(dir.string());
    const std::string markVersion = kVersions[in.choose(std::size(kVersions))];
    switch (in.choose(5)) {
        case 0: break;
        case 1: writeText(markPath, in.flag() ? markVersion + "\r\n" : in.text(64)); break;
        case 2: makeEntry(markPath, 1, markVersion, 3); break;
        case 3: fs::create_symlink(dir, markPath, ec); break;
        default: writeText(markPath, std::string(300, '2')); break;
    }
    makeEntry(root() / ("Zelvapad_" + markVersion), in.choose(3), markVersion, 4);
    for (unsigned n = 1, taken = in.choose(4); n <= taken; ++n)
        makeEntry(root() / ("Zelvapad_removed_" + std::to_string(n)), 3, "", 10 + n);
    for (unsigned n = 1, taken = in.choose(4); n <= taken; ++n)
        makeEntry(root() / ("Zelvapad_" + backupVersion + "_removed_" + std::to_string(n)), 3, "",
                  20 + n);

    zvplat::resetSystemRecords();
    for (int i = 0; i < 3; ++i)
        zvplat::pushMsgBoxAnswer(kAnswers[in.choose(std::size(kAnswers))]);
    setenv("ZV_FUZZ_UPGRADER_EXIT", in.flag() ? "0" : "254", 1);
    const unsigned call = in.choose(4);
    const bool isKnown = in.flag();

    const Inventory before = inventory(markPath);
    (void)SettingsFolder::readUpgradeMark(dir.string());
    SettingsFolder folder(kTexts, dir.string(), "Devices", "Applications");
    try {
        if (call == 0)
            folder.settle(SettingsFolder::IniFound::NO_FOLDER, version);
        else if (call == 1)
            folder.settle(SettingsFolder::IniFound::CURRENT, version);
        else
            folder.handleFolderOfVersion(version, isKnown);
    } catch (const ProcessEnd &) {
    }
    const Inventory after = inventory(markPath);
    checkKept(before.mFiles, after.mFiles, "file");
    checkKept(before.mLinks, after.mLinks, "link");
    return 0;
}
