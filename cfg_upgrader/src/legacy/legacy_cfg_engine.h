// The one reader and the two writers of the parameter-set files (.cfg) of the
// older versions, each driven by a version profile (legacy_cfg_profile.h).
// They work on the plain record; the set objects of each version own the
// record, its paths and its writer lock and call these.
//
// Values are read through the look-ups the profile's read rules name (the
// daemon settings' Settings::readParameter unless a version had its own) and
// written through Settings::writeParameter (or the version's own writer the
// write rules name), so a "-" in a set file is taken from, and written to,
// the folder's common file.
#pragma once

#include <string>

#include "legacy_cfg_profile.h"
#include "zv_dev_pars.h"

class Cnfg;

// ---- value checks: log as the profile's class, fall back on def ----

// atoi's number within [min, max]; outside, err becomes 5 and def is taken.
int legacyCheckIntVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int &err, int min, int max, int def);
bool legacyCheckBoolVal(const LegacyCfgProfile &profile, const std::string &key,
                        const std::string &text, int err, bool def);
int legacyCheckDirVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int err, int def);
int legacyCheckRotVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int err, int def);

// ---- built-in defaults ----
//
// The record is the profile's (profile.mRecord), passed untyped as the rows'
// member access takes it; the overloads of ZvDevPars serve the current one.

// Every member of the section's rows from the row's default.
void legacySetSectionDefaults(const LegacyCfgProfile &profile, void *record, const char *section);
// The function list of the profile's function-type table: the system entries
// named after their type ("<system function>", or empty for the types that
// start a program or load a set, which the record's second count counts),
// then the user entries.
void legacySetFuncListDefaults(const LegacyCfgProfile &profile, void *record);
// The entry at idx of that default list; false when the record has no such
// entry.
bool legacyDefaultFunc(const LegacyCfgProfile &profile, int idx, std::string &name,
                       std::string &text);
// [BASIC], [ADVANCED], the function list, [KEYS], in this order.
void legacySetBuiltInDefaults(const LegacyCfgProfile &profile, void *record);

inline void legacySetSectionDefaults(const LegacyCfgProfile &profile, ZvDevPars &pars,
                                     const char *section) {
    legacySetSectionDefaults(profile, static_cast<void *>(&pars), section);
}
inline void legacySetFuncListDefaults(const LegacyCfgProfile &profile, ZvDevPars &pars) {
    legacySetFuncListDefaults(profile, static_cast<void *>(&pars));
}
inline void legacySetBuiltInDefaults(const LegacyCfgProfile &profile, ZvDevPars &pars) {
    legacySetBuiltInDefaults(profile, static_cast<void *>(&pars));
}

// ---- reading ----

// The common file of a folder; empty for a set without a folder, which has
// none (no file outside the set's folder is ever looked at).
std::string legacyCommonPath(const std::string &settingsDirPath, const std::string &commonName);

struct LegacyReadRequest {
    std::string mPath;
    std::string mCommonPath;  // empty: no common file
    bool mIsPathKept = false;
    bool mIsFailOnErrors = false;
};

// Reads path into pars by the profile's read rules; values that cannot be
// used come from def where the rules say (def may be null when they never
// do). With mIsPathKept, settingsPath becomes the path; mFileName then takes
// settingsPath in every case. 0 read (with errors too unless
// mIsFailOnErrors); -1 the file cannot be opened and mIsFailOnErrors (pars
// unchanged); -2 some value was not usable and mIsFailOnErrors.
int legacyReadCfgFile(const LegacyCfgProfile &profile, const LegacyReadRequest &request, void *pars,
                      const void *def, std::string &settingsPath);
inline int legacyReadCfgFile(const LegacyCfgProfile &profile, const LegacyReadRequest &request,
                             ZvDevPars &pars, const ZvDevPars &def, std::string &settingsPath) {
    return legacyReadCfgFile(profile, request, static_cast<void *>(&pars),
                             static_cast<const void *>(&def), settingsPath);
}

// ---- writing ----

// The whole file as the profile writes it (CR LF). Outside a common file the
// keys under the "-" rule get "-". A function entry that cannot stand in a
// file (a line break, "#", "=" ...) is replaced by the default entry of def,
// or, when def is null, by that of the profile's default list.
std::string legacyCfgFileText(const LegacyCfgProfile &profile, const void *pars, const void *def,
                              bool isCommonFile);
inline std::string legacyCfgFileText(const LegacyCfgProfile &profile, const ZvDevPars &pars,
                                     const ZvDevPars &def, bool isCommonFile) {
    return legacyCfgFileText(profile, static_cast<const void *>(&pars),
                             static_cast<const void *>(&def), isCommonFile);
}
// Whether a path names a common file (the name anywhere in it).
bool legacyIsCommonFile(const std::string &path, const std::string &commonName);
// Writes the whole file through a temporary file and a rename. 0 written;
// -1 it could not be written (the old file, if any, is untouched).
int legacyWriteCfgFileFirstTime(const LegacyCfgProfile &profile, const void *pars, const void *def,
                                const std::string &path, const std::string &commonName);
inline int legacyWriteCfgFileFirstTime(const LegacyCfgProfile &profile, const ZvDevPars &pars,
                                       const ZvDevPars &def, const std::string &path,
                                       const std::string &commonName) {
    return legacyWriteCfgFileFirstTime(profile, static_cast<const void *>(&pars),
                                       static_cast<const void *>(&def), path, commonName);
}
// Rewrites the values of an existing file in place, key by key; a "-" in the
// file sends the value to the common file. Lines of no key stay as they are;
// a key the file lacks is logged and skipped. 0 done; -1 path cannot be
// opened; -2 the common file cannot be opened (nothing written); -3 path
// could not be written back; -4 the common file could not be written back.
int legacyWriteCfgFile(const LegacyCfgProfile &profile, const void *pars, const std::string &path,
                       const std::string &commonPath);

// Writes one value into the loaded lines of cnfg, or of commonCnfgP where
// cnfg holds "-"; lineInSection < 0 by key, else by position. 0 or negative.
using LegacyParamWriter = int (*)(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                  const std::string &value, const std::string &section,
                                  int lineInSection);

// How a version updates its files. The defaults are those of 2.5.x.
struct LegacyWriteRules {
    // Null: the current daemon's writeParameter.
    LegacyParamWriter mParamWriter = nullptr;
    // The set's file and the common file are one file when their normalised
    // absolute paths are equal; otherwise when their texts are.
    bool mIsSameFileByLocation = false;
};
int legacyWriteCfgFile(const LegacyCfgProfile &profile, const void *pars, const std::string &path,
                       const std::string &commonPath, const LegacyWriteRules &rules);

// Whether two paths name one file: equal once made absolute and normalised
// (existing links followed).
bool legacyIsSameFile(const std::string &path, const std::string &otherPath);
inline int legacyWriteCfgFile(const LegacyCfgProfile &profile, const ZvDevPars &pars,
                              const std::string &path, const std::string &commonPath) {
    return legacyWriteCfgFile(profile, static_cast<const void *>(&pars), path, commonPath);
}
