// Reading the parameter-set files of versions 2.0.0 to 2.4.x: the look-ups
// each version made (a value by key, a line of a section by position, "-"
// taken from the folder's common.cfg), the rules with which the legacy
// engine's one reader reads each version, and the shipped default sets.
#pragma once

#include <cstdint>
#include <string>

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

// The two look-ups of one version as the static readParameter members its
// daemon settings class carries (it may derive from this).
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

// The path of the shipped default set: the program folder's "cfgs", the
// subfolder when given, and the part of fileName behind its last separator
// (empty when it holds none). False when no such set can be meant, so that
// nothing is read: no program folder, no name, or a name or subfolder that is
// no plain name.
bool legacyShippedDefaultsPath(const std::string &progDir, const std::string &subdir,
                               const std::string &fileName, std::string &path);
