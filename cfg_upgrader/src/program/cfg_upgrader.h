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
// the user's only way back. A run that follows one that ended early goes on
// with that one's backup (the mark beside the folder names it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cfg_step_table.h"
#include "cfg_upgrader_files.h"
#include "upgrade_context.h"

namespace CfgUpgrader {

// ---- the driver ----
int convertToCurrentVersion(UpgradeContext &context);

// ---- the chain ----
// A working copy stands beside the file it replaces, so that the rename over
// it stays within one folder; not a .cfg name, so that no scan takes it for a
// parameter set.
inline constexpr const char *WORK_SUFFIX = ".upgrading";

// The working copy being written now, which a stop signal removes before the
// program ends (so that a stop leaves no working copy behind); empty: none.
// Safe to read from a signal handler (removeNotedWork).
void noteWork(const std::string &workPath);
// Removes the noted working copy; only what a signal handler may call.
void removeNotedWork();
// Notes a working copy for the life of the object.
struct WorkNote {
    explicit WorkNote(const std::string &workPath) { noteWork(workPath); }
    ~WorkNote() { noteWork(std::string()); }
    WorkNote(const WorkNote &) = delete;
    WorkNote &operator=(const WorkNote &) = delete;
};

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

// Whether a write that failed with err failed for the disk itself (full, over
// the user's quota or the size a file may have, read-only, broken): no file
// of the step can be trusted to be written, so the upgrade stops and the
// folder goes back to its backup. Any other cause fails the one file.
bool isDiskRefusal(int err);
// Notes the first write of the run that the disk refused (err, the file it
// was for) in the context, with a line on standard error; false (nothing
// noted) when err is no refusal of the disk.
bool noteDiskRefusal(UpgradeContext &context, int err, const std::string &path);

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
// Its path and its reading: SettingsFolder::upgradeMarkPath and
// SettingsFolder::readUpgradeMark, shared with the daemon's prompt. 0, or the
// system's error number (nothing left at its name); no step runs without it.
int writeUpgradeMark(const std::string &folder, const std::string &version);

// Puts the settings files (.cfg, .ini) of folder back as the backup holds
// them, daemon.ini first: each one that differs is replaced at once by a copy
// of the backup's, or, where the disk takes no copy, by a second name of the
// backup's file, made a copy of its own once the converted files have gone.
// Files the backup does not hold and files that are no regular file are left
// as they are. The paths of the files that could not be put back (none: the
// folder is the backup's again).
std::vector<std::string> restoreFromBackup(const std::string &folder, const std::string &backup);
void removeUpgradeMark(const std::string &folder);

}  // namespace CfgUpgrader
