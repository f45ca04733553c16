#include "legacy_read_2x.h"

#include "cnfg.h"
#include "legacy_cfg_engine.h"
#include "logging.h"
#include "util.h"

namespace {

constexpr size_t MAX_CFG_NAME_LEN = 255;

int loggedFailure(const LegacyLookupRules &rules, Cnfg &cnfg, int code) {
    if (code != Cnfg::OK) {
        ZV_LOG(ERR, rules.mLogClass, "readParameter") << cnfg.getErrText() << LOG_END;
    }
    return code;
}

// Whether the position look-up asks the common file. No look-up of these
// readers ever searches a common file that did not open under the rule
// WHEN_OPENED, so its state then still says so.
bool asksCommonLine(const LegacyLookupRules &rules, const Cnfg &common) {
    switch (rules.mLineRule) {
        case LegacyCommonLineRule::WHEN_OPENED: return common.mErrCode != Cnfg::FILE_NOT_FOUND;
        case LegacyCommonLineRule::ALWAYS: return true;
        case LegacyCommonLineRule::WHILE_CLEAN: return common.mErrCode == Cnfg::OK;
    }
    return false;
}

// What every version from 2.0.0 to 2.4.x read alike: a member whose key was
// not found keeps its value, no range is checked, a missing function entry
// is the default set's, the path closes with an INF entry.
LegacyReadRules rulesOf(LegacyKeyLookup keyLookup, LegacyLineLookup lineLookup) {
    LegacyReadRules rules;
    rules.mKeyLookup = keyLookup;
    rules.mLineLookup = lineLookup;
    rules.mMissing = LegacyMissingRule::KEPT;
    rules.mIsRangeChecked = false;
    rules.mIsFuncDefaulted = true;
    rules.mIsEndTraced = false;
    return rules;
}

template <class Lookups> LegacyReadRules rulesOf() {
    return rulesOf(static_cast<LegacyKeyLookup>(&Lookups::readParameter),
                   static_cast<LegacyLineLookup>(&Lookups::readParameter));
}

}  // namespace

int legacyLookUp(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP,
                 const std::string &key, std::string &value, const std::string &section) {
    const int code = loggedFailure(rules, cnfg, cnfg.getParameter(key, value, section, true));
    if (code != Cnfg::OK || value != "-")
        return code;
    if (commonCnfgP == nullptr) {
        ZV_LOG(ERR, rules.mLogClass, "readParameter")
            << "scndCnfgP needed but not given!" << LOG_END;
        return Cnfg::OK;
    }
    // A common file that did not open, or whose last look-up failed, is not
    // asked again: the value stays "-".
    if (commonCnfgP->mErrCode != Cnfg::OK)
        return Cnfg::OK;
    return loggedFailure(rules, *commonCnfgP, commonCnfgP->getParameter(key, value, section, true));
}

int legacyLookUpAt(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP, std::string &key,
                   std::string &value, const std::string &section, int index) {
    const int code =
        loggedFailure(rules, cnfg, cnfg.getParameterAt(key, value, section, index, true));
    if (code != Cnfg::OK || value != "-")
        return code;
    if (commonCnfgP == nullptr) {
        ZV_LOG(ERR, rules.mLogClass, "readParameter")
            << "secondCnfgP needed but not given!" << LOG_END;
        return Cnfg::OK;
    }
    if (!asksCommonLine(rules, *commonCnfgP))
        return Cnfg::OK;
    return loggedFailure(rules, *commonCnfgP,
                         commonCnfgP->getParameterAt(key, value, section, index, true));
}

// ---- the rules of each version ----

namespace V200 {
const LegacyLookupRules LOOKUP_RULES = {"V200::Settings", LegacyCommonLineRule::WHEN_OPENED};
LegacyReadRules readRules() {
    LegacyReadRules rules = rulesOf<SettingsLookups>();
    // Every member takes what its look-up gave, found or not; the version
    // has no default set.
    rules.mMissing = LegacyMissingRule::LEFT;
    rules.mIsFuncDefaulted = false;
    rules.mStartText = "";
    rules.mOpenText = "filePath: ";
    rules.mErrorText = "Error reading settings file!";
    return rules;
}
}  // namespace V200

namespace V211 {
const LegacyLookupRules LOOKUP_RULES = {"V211::Settings", LegacyCommonLineRule::ALWAYS};
LegacyReadRules readRules() {
    LegacyReadRules rules = rulesOf<SettingsLookups>();
    rules.mStartText = "";
    rules.mOpenText = "filePath: ";
    return rules;
}
}  // namespace V211

namespace V220 {
const LegacyLookupRules LOOKUP_RULES = {"V220::Settings", LegacyCommonLineRule::ALWAYS};
LegacyReadRules readRules() {
    LegacyReadRules rules = rulesOf<SettingsLookups>();
    rules.mStartText = "";
    rules.mOpenText = "filePath: ";
    return rules;
}
}  // namespace V220

namespace V230 {
const LegacyLookupRules LOOKUP_RULES = {"V230::Settings", LegacyCommonLineRule::WHILE_CLEAN};
LegacyReadRules readRules() {
    return rulesOf<SettingsLookups>();
}
}  // namespace V230

namespace V240 {
const LegacyLookupRules LOOKUP_RULES = {"V240::Settings", LegacyCommonLineRule::WHILE_CLEAN};
LegacyReadRules readRules() {
    LegacyReadRules rules = rulesOf<SettingsLookups>();
    // Numbers are checked against their ranges; one that is missing or out
    // of range takes the default set's value.
    rules.mIsRangeChecked = true;
    rules.mIsEndTraced = true;
    return rules;
}
}  // namespace V240

// ---- sets ----

std::string legacySetCommonPath(const std::string &settingsDirPath, const std::string &path,
                                const std::string &commonName) {
    if (!settingsDirPath.empty())
        return Util::joinPath(settingsDirPath, commonName);
    std::string dir = Util::getDir(path);
    if (dir.empty()) {
        // A file at the root has the root as its folder; a bare name the
        // working folder.
        const bool isAtRoot = !path.empty() && (path[0] == '/' || path[0] == '\\');
        dir = isAtRoot ? path.substr(0, 1) : ".";
    }
    return Util::joinPath(dir, commonName);
}

int legacyReadSet(const LegacyVersion &version, void *record, const std::string &settingsDirPath,
                  std::string &settingsPath, const std::string &path, bool keepPath,
                  bool failOnErrors) {
    LegacyReadRequest request;
    request.mPath = path;
    request.mCommonPath = legacySetCommonPath(settingsDirPath, path, version.mCommonName());
    request.mIsPathKept = keepPath;
    request.mIsFailOnErrors = failOnErrors;
    const void *def = version.mDefaultRecord != nullptr ? version.mDefaultRecord() : nullptr;
    return legacyReadCfgFile(version.mProfile(), request, record, def, settingsPath);
}

bool legacyShippedDefaultsPath(const std::string &progDir, const std::string &subdir,
                               const std::string &fileName, std::string &path) {
    const size_t sep = fileName.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? std::string() : fileName.substr(sep + 1);
    path = Util::joinPath(progDir, "cfgs");
    if (!subdir.empty())
        path = Util::joinPath(path, subdir);
    path += Util::PATH_SEP + name;
    return !progDir.empty() && Util::isSafeName(name, MAX_CFG_NAME_LEN) &&
           (subdir.empty() || Util::isSafeName(subdir, MAX_CFG_NAME_LEN));
}
