// The configuration upgrader: brings the user's settings folder from the
// version in its daemon.ini to the current one, one version step at a time,
// and reports the outcome through its result (the program's exit code):
//   0  daemon.ini at the current version and no .cfg file failed, or OK in
//      the conversion-error dialog, or Yes in the upgrade-error dialog and
//      the settings folder moved aside whole (<folder>_removed_<n>);
//  -1  the run could not go on (no usable settings folder, no backup, the
//      settings folder not moved aside after Yes in the upgrade-error
//      dialog);
//  -2  No in the upgrade-error dialog;
//  -3  Cancel in the conversion-error dialog.
//
// Before the first step runs, the backup <folder>_<start version> must exist
// (the daemon's prompt makes it; a run started by hand makes it here): it is
// the user's only way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cfg_step_table.h"

class Settings;
namespace V220 {
class Settings;
}
namespace V230 {
class Settings;
}
namespace V240 {
class Settings;
}
namespace V250 {
class Settings;
}

// The settings objects built at start-up, which the steps use again to
// convert daemon.ini. The current one also names the settings folder.
struct UpgraderSettings {
    V220::Settings *mV220P = nullptr;
    V230::Settings *mV230P = nullptr;
    V240::Settings *mV240P = nullptr;
    V250::Settings *mV250P = nullptr;
    Settings *mCurrentP = nullptr;
};

// What one run works on, made by the program and handed to the driver, the
// chain and every step; nothing of it lives anywhere else.
struct UpgradeContext {
    UpgraderSettings mSettings;
    // The full paths of the .cfg files below the settings folder, made once
    // before the first step; every step walks it.
    std::vector<std::string> mCfgFiles;
    // The .cfg files that a step could not convert, in the order of the
    // failures.
    std::vector<std::string> mFailedFiles;
    // The chain in use; nullptr: the built-in one.
    const CfgStepTable *mTableP = nullptr;

    const CfgStepTable &table() const;
    // The user's settings folder; empty when the profile folder is not an
    // absolute path.
    std::string settingsDir() const;
};

namespace CfgUpgrader {

// ---- the driver ----
int convertToCurrentVersion(UpgradeContext &context);

// ---- the chain ----
// A working copy stands beside the file it replaces, so that the rename over
// it stays within one folder; not a .cfg name, so that no scan takes it for a
// parameter set.
inline constexpr const char *WORK_SUFFIX = ".upgrading";

// Runs the step of fromVersion and reports its target: 0 whatever the step
// did; -1 when the version has no step (target left as it was).
int convertFromTo(UpgradeContext &context, const std::string &iniPath,
                  const std::string &fromVersion, std::string &targetVersion);
// The row of a version, nullptr for none.
const CfgStepRow *findStepRow(const UpgradeContext &context, const std::string &version);
// Every .cfg file of the context's list through the per-file frame, then the
// daemon.ini part: the result of the daemon.ini part.
int runStep(UpgradeContext &context, const CfgStep &step, const std::string &iniPath);
// One file: progress line, conversion, failure listing, stamp. The file's
// version is read by its first five characters, as daemon.ini's is. A file
// at or past the step's target (converted by an earlier run) is left alone;
// one whose version an earlier step converts from is listed as failed and
// left as it is; any other (the step's own versions, none, one the chain
// does not know) is converted.
int convertCfgFile(UpgradeContext &context, const CfgStep &step, const std::string &path);
// The daemon.ini work and stamp on a working copy that replaces daemon.ini
// only when both succeeded: 0, or the first negative result.
int convertIni(UpgradeContext &context, const CfgStep &step, const std::string &iniPath);
// The progress line's name of a file: below Devices relative to Devices,
// elsewhere in the settings folder relative to that folder.
std::string progressName(const UpgradeContext &context, const std::string &path);

std::string getNextVersion(const UpgradeContext &context, const std::string &version);
int16_t keepFunctionIndex(int16_t index);

// ---- files ----
// [PROGRAM] version, or empty (after a line on standard error) when the
// file cannot be opened.
std::string readCfgVersion(const std::string &path);
// Appends every regular .cfg file below folder, taking the entries of a
// folder in name order, its common.cfg after everything else in it, and
// following no symbolic link.
void readFolders(const std::string &folder, std::vector<std::string> &list);
std::string getFileExtension(const std::string &fileName);
// 0; -1 not readable; -2 key not set; -3 not written (file unchanged).
int writeVersionInFile(const std::string &path, const std::string &version);

// ---- what the run stands on ----
// Makes sure <folder>_<startVersion> exists, copying the folder (less any
// working copy) when it does not: false (after a line on standard error)
// when the version cannot be part of a folder name or the copy failed.
bool ensureBackup(const std::string &folder, const std::string &startVersion);

// The mark of an upgrade under way, beside the settings folder (never in it,
// so that no backup and no scan takes it): the version its backup
// <folder>_<version> is named after. Written once the backup is there and
// before the first step, removed when the chain has reached the current
// version; a run that finds it goes on with that backup and makes none.
std::string upgradeMarkPath(const std::string &folder);
// The marked version; empty when there is no mark, or its backup is gone.
std::string readUpgradeMark(const std::string &folder);
bool writeUpgradeMark(const std::string &folder, const std::string &version);
void removeUpgradeMark(const std::string &folder);

}  // namespace CfgUpgrader
