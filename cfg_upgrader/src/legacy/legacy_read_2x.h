// Reading the parameter-set files of versions 2.0.0 to 2.4.x: the look-ups
// each version made (a value by key, a line of a section by position, "-"
// taken from the folder's common.cfg), the rules with which the legacy
// engine's one reader reads each version, and the shipped default sets.
#pragma once

#include <cstdint>
#include <string>

#include "legacy_cfg_engine.h"
#include "legacy_cfg_profile.h"
#include "legacy_version_2x.h"

class Cnfg;

// When the position look-up asks the common file for a line that holds "-".
enum class LegacyCommonLineRule : uint8_t {
    WHEN_OPENED,  // whenever the common file opened (2.0.0)
    ALWAYS,       // whatever its state; an unopened file fails the look-up (2.1.1, 2.2.0)
    WHILE_CLEAN   // only while no look-up in it has failed, as by key (2.3.0, 2.4.x)
};

struct LegacyLookupRules {
    const char *mLogClass;
    LegacyCommonLineRule mLineRule;
};

// The value of key in section of cnfg, trimmed. A value "-" is looked up in
// the common file while that file opened and no look-up in it has failed;
// otherwise it stays "-". Every failure is an ERR entry with the failing
// file's error text. 0 or the INI reader's code (2 section, 3 key missing).
int legacyLookUp(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP,
                 const std::string &key, std::string &value, const std::string &section);
// The key and value of the index-th parameter line (from 0, comment lines not
// counted); a "-" takes key and value of the common file's line at the same
// position as the rule allows.
int legacyLookUpAt(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP, std::string &key,
                   std::string &value, const std::string &section, int index);

// Writes one value into the loaded lines of cnfg, or, where cnfg holds "-",
// into those of the common file; lineInSection < 0 finds the line by key,
// else it is the parameter position the reader uses (comment lines not
// counted) and the line's key is rewritten too. Two objects of one file
// (their paths equal once normalised) count as no common file. 0 written;
// -1 the current value could not be read from cnfg; -2 the common file could
// not take it; -3 cnfg could not take it; -4 cnfg could not take it with no
// common file, or key or value would break the file. Nothing is written on
// a failure, which is an ERR entry of the rules' class.
int legacyWriteParameter(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP,
                         const std::string &key, const std::string &value,
                         const std::string &section, int lineInSection);

// The look-ups and the writer of one version as the static readParameter and
// writeParameter members its daemon settings class carries (it derives from
// this).
template <const LegacyLookupRules &RULES> struct LegacyParameterLookups {
    static int readParameter(Cnfg &cnfg, Cnfg *scndCnfgP, const std::string &key,
                             std::string &value, const std::string &section) {
        return legacyLookUp(RULES, cnfg, scndCnfgP, key, value, section);
    }
    static int readParameter(Cnfg *cnfgP, Cnfg *scndCnfgP, const std::string &key,
                             std::string &value, const std::string &section) {
        return legacyLookUp(RULES, *cnfgP, scndCnfgP, key, value, section);
    }
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index) {
        return legacyLookUpAt(RULES, cnfg, secondCnfgP, key, value, section, index);
    }
    static int readParameter(Cnfg *cnfgP, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index) {
        return legacyLookUpAt(RULES, *cnfgP, secondCnfgP, key, value, section, index);
    }
    static int writeParameter(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                              const std::string &value, const std::string &section,
                              int lineInSection) {
        return legacyWriteParameter(RULES, cnfg, commonCnfgP, key, value, section, lineInSection);
    }
    static int writeParameter(Cnfg *cnfgP, Cnfg *commonCnfgP, const std::string &key,
                              const std::string &value, const std::string &section,
                              int lineInSection) {
        return legacyWriteParameter(RULES, *cnfgP, commonCnfgP, key, value, section, lineInSection);
    }
};

#define ZV_LEGACY_READ_NAMES(ns)                                                                   \
    namespace ns {                                                                                 \
    extern const LegacyLookupRules LOOKUP_RULES;                                                   \
    using SettingsLookups = LegacyParameterLookups<LOOKUP_RULES>;                                  \
    /* How the engine's reader reads the version's files. */                                       \
    LegacyReadRules readRules();                                                                   \
    }

ZV_LEGACY_READ_NAMES(V200)
ZV_LEGACY_READ_NAMES(V211)
ZV_LEGACY_READ_NAMES(V220)
ZV_LEGACY_READ_NAMES(V230)
ZV_LEGACY_READ_NAMES(V240)

#undef ZV_LEGACY_READ_NAMES

// The common file of a set: common.cfg of its folder, or of the folder of the
// file being read when the set names none. Never a file outside that folder.
std::string legacySetCommonPath(const std::string &settingsDirPath, const std::string &path,
                                const std::string &commonName);

// Reads path into record with the version's profile; the version's default
// set stands in where its rules say. Results as legacyReadCfgFile.
int legacyReadSet(const LegacyVersion &version, void *record, const std::string &settingsDirPath,
                  std::string &settingsPath, const std::string &path, bool keepPath,
                  bool failOnErrors);

// Updates the file at path in place from record with the version's key
// table and the version's one-value writer; "-" lines send their values to the set's common file.
// 0 done; -1 path, -2 the common file cannot be opened (nothing written);
// -3 path, -4 the common file could not be written back.
int legacyUpdateSet(const LegacyVersion &version, LegacyParamWriter writer, const void *record,
                    const std::string &settingsDirPath, const std::string &path);

// The path of the shipped default set: the program folder's "cfgs", the
// subfolder when given, and the part of fileName behind its last separator
// (empty when it holds none). False when no such set can be meant, so that
// nothing is read: no program folder, no name, or a name or subfolder that is
// no plain name.
bool legacyShippedDefaultsPath(const std::string &progDir, const std::string &subdir,
                               const std::string &fileName, std::string &path);
