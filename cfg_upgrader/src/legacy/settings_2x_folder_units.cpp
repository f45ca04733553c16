// The settings-folder members of the five versions' classes: 2.0.0 to 2.2.0
// on LegacyFolder, 2.3.0 and 2.4.x on the current SettingsFolder, each with
// its version's texts; and the few look-ups of the same units.
#include <optional>

#include "cnfg.h"
#include "logging.h"
#include "settings_2x.h"
#include "settings_internal.h"
#include "settings_2x_folder.h"
#include "settings_folder.h"
#include "util.h"

namespace {

// LegacyFolder holds a reference to its texts, so these tables need the static lifetime they have
// at namespace scope. The second text is also the version that is left alone and, up to 2.1.1, the
// one stamped into daemon.ini after a No.
constexpr LegacyFolderTexts FOLDER_200 = {"V200::Settings", "2.0.0", false,
                                          "Zelvapad Driver Start Error", -1};
constexpr LegacyFolderTexts FOLDER_211 = {"V211::Settings", "2.1.1", false,
                                          "Zelvapad Driver Start Error", -1};
// The only table of the three with translation switched on; its box texts and caption pass through
// translate().
constexpr LegacyFolderTexts FOLDER_220 = {"V220::Settings", "2.2.0", true,
                                          "Zelvapad - Driver Start Error", -1};
constexpr SettingsFolderTexts FOLDER_230 = {"V230::Settings", "Zelvapad", "2.3.0"};
// Holds a single version, although the check of 2.4.x accepts more than one as current: that test
// is made in isCurrentVersion, not with this text.
constexpr SettingsFolderTexts FOLDER_240 = {"V240::Settings", "Zelvapad", "2.4.2"};

// Put together anew at each call, so a change of the profile folder or the folder name, for
// example by restored members, takes effect with the next call.
template <class S> std::string settingsDirOf(const S &s) {
    return s.mUserProfileDir + Util::PATH_SEP + s.mSettingsDirName;
}

template <class S>
LegacyFolder legacyFolder(const S &s, const LegacyFolderTexts &texts, const std::string &applsDir) {
    // The folder of the applications comes in as an argument because its member is called
    // mApplsDirName in 2.0.0 and 2.1.1, but mApplicationsDirName in 2.2.0. The object is a
    // short-lived copy of the members' values, so nothing has to be kept in step with the
    // settings.
    return LegacyFolder(texts, settingsDirOf(s), s.mDevicesDirName, applsDir, s.mSettingsFilePath);
}

// Takes no daemon.ini path, unlike legacyFolder; the checks of 2.3.0 and 2.4.x read the version
// themselves and hand it over.
template <class S> SettingsFolder currentFolder(const S &s, const SettingsFolderTexts &texts) {
    return SettingsFolder(texts, settingsDirOf(s), s.mDevicesDirName, s.mApplicationsDirName);
}

// Compares whole texts: with "2.2.0" in the list, "2.2.0-x" is not found. An empty list knows no
// version.
bool contains(const std::vector<std::string> &list, const std::string &version) {
    for (const std::string &known : list)
        if (known == version)
            return true;
    return false;
}

// The six string members, one kept copy per class (S, PATH: the class and
// its daemon.ini path member); a member never kept stays as it is.
template <class S, std::string S::*PATH> void keepStrings(S &s, bool isToSave) {
    // An empty optional means "never kept", which an empty string could not express, since that is
    // a valid value to restore.
    struct Kept {
        std::optional<std::string> mSettingsFileName, mUserProfileDir, mSettingsPath, mName,
            mVersion, mLogSectionName;
    };
    // One copy per instantiation, shared by all objects of the class S: what one object saves,
    // another one of the same class can restore. A second save replaces the first.
    static Kept kept;
    // Ties each kept copy to its member by reference, so one loop serves both directions and the
    // two lists cannot drift apart. A new string member needs a field in Kept and a row here.
    struct Pair {
        std::optional<std::string> &kept;
        std::string &member;
    };
    // The references stay writable although the array is const. The path comes in through PATH
    // because its member is called mSettingsFilePath up to 2.2.0 and mSettingsPath later.
    const Pair pairs[] = {{kept.mSettingsFileName, s.mSettingsFileName},
                          {kept.mUserProfileDir, s.mUserProfileDir},
                          {kept.mSettingsPath, s.*PATH},
                          {kept.mName, s.mName},
                          {kept.mVersion, s.mVersion},
                          {kept.mLogSectionName, s.mLogPars.mSectionName}};
    // A restore copies and leaves the kept values in place, so it can be repeated. Before the
    // first save it changes nothing.
    for (const Pair &pair : pairs) {
        if (isToSave)
            pair.kept = pair.member;
        else if (pair.kept)
            pair.member = *pair.kept;
    }
}

// The version check of 2.3.0 and 2.4.x: isCurrent decides what is left alone.
template <class S>
void checkCurrentFolder(S &s, const SettingsFolderTexts &texts, bool isCurrent,
                        const std::string &version, int ec) {
    // Returns before a folder object is built, so a current folder is neither touched nor logged.
    if (isCurrent)
        return;
    // A version that cannot name the backup folder is handled as an unknown one.
    const int isUpgraded =
        currentFolder(s, texts).handleFolderOfVersion(version, s.isKnownVersion(version));
    // ec is the code from reading the version and serves only this log line; it has no part in the
    // decision above.
    ZV_LOG(INF, texts.mLogClass, "checkVersion")
        << "isUpgraded: " << isUpgraded << ", ec: " << ec << LOG_END;
}

}  // namespace

// ---------------------------------------------------------------------------
// 2.0.0
// ---------------------------------------------------------------------------

void V200::Settings::checkVersion() {
    // Asks whether to rename the folder. After a No, daemon.ini is set to "2.0.0" only if the
    // found version is readable and older.
    legacyFolder(*this, FOLDER_200, mApplsDirName).checkVersionWithRename();
}

bool V200::Settings::createDir(std::string dir) {
    // Only the folder given is created; the object's own paths are not used for it.
    return legacyFolder(*this, FOLDER_200, mApplsDirName).createDir(dir);
}

void V200::Settings::createSettingsDirs() {
    legacyFolder(*this, FOLDER_200, mApplsDirName).createSettingsDirs();
}

// ---------------------------------------------------------------------------
// 2.1.1
// ---------------------------------------------------------------------------

void V211::Settings::checkVersion() {
    // The same question as in 2.0.0, but measured against "2.1.1": after a No, a folder of "2.0.0"
    // is stamped, since 200 is below 211, and a folder of "2.2.0" is not.
    legacyFolder(*this, FOLDER_211, mApplsDirName).checkVersionWithRename();
}

bool V211::Settings::createDir(const std::string &dir) {
    return legacyFolder(*this, FOLDER_211, mApplsDirName).createDir(dir);
}

void V211::Settings::createSettingsDirs() {
    legacyFolder(*this, FOLDER_211, mApplsDirName).createSettingsDirs();
}

void V211::Settings::saveOrRestoreRawMembers(bool isToSave) {
    // mSettingsFilePath is the path member that is kept here.
    keepStrings<V211::Settings, &V211::Settings::mSettingsFilePath>(*this, isToSave);
}

std::string V211::Settings::getSuppApplName(const std::string &processName) const {
    // A second name for getApplName, whose result is passed on unchanged.
    return getApplName(processName);
}

// ---------------------------------------------------------------------------
// 2.2.0
// ---------------------------------------------------------------------------

void V220::Settings::checkVersion() {
    // The list decides whether the user is asked for an upgrade at all; a version outside it has
    // its folder renamed without a question. Failures that are fatal leave here as a ProcessEnd
    // exception.
    legacyFolder(*this, FOLDER_220, mApplicationsDirName).checkVersionWithUpgrade(mKnownVersions);
}

bool V220::Settings::isKnownVersion(const std::string &version) const {
    return contains(mKnownVersions, version);
}

bool V220::Settings::askForUpgradingCfgFiles(const std::string &folder,
                                             const std::string &renamedFolder,
                                             const std::string & /*oldVersion*/) {
    // Called without the backup flag, so a false can mean a No as well as an upgrader that failed
    // after the backup. A missing upgrader or a failed backup does not return but throws. The old
    // version is not needed, because the backup folder is already named by the caller.
    return legacyFolder(*this, FOLDER_220, mApplicationsDirName)
        .askForUpgradingCfgFiles(folder, renamedFolder);
}

void V220::Settings::renameSettingsDir(const std::string &from, const std::string &to) {
    // Returns only after success, by then with the settings folders of this object created; an
    // existing target or a failed renaming ends in an exception.
    legacyFolder(*this, FOLDER_220, mApplicationsDirName).renameSettingsDir(from, to);
}

bool V220::Settings::createDir(const std::string &dir) {
    return legacyFolder(*this, FOLDER_220, mApplicationsDirName).createDir(dir);
}

void V220::Settings::createSettingsDirs() {
    legacyFolder(*this, FOLDER_220, mApplicationsDirName).createSettingsDirs();
}

void V220::Settings::saveOrRestoreRawMembers(bool isToSave) {
    keepStrings<V220::Settings, &V220::Settings::mSettingsFilePath>(*this, isToSave);
}

int V220::Settings::getSuppApplIdx(const std::string &processName) const {
    // The leading :: is needed: without it the member of the same name would hide the global
    // function.
    return ::getSuppApplIdx(processName, mSuppApplsList);
}

std::string V220::Settings::getSuppApplName(const std::string &processName) const {
    const int idx = getSuppApplIdx(processName);
    // A negative index means "not in the list" and must not reach the vector; the process name
    // then stands for itself.
    return idx < 0 ? processName : mSuppApplsList[idx].mName;
}

// ---------------------------------------------------------------------------
// 2.3.0
// ---------------------------------------------------------------------------

void V230::Settings::checkVersion() {
    int ec = 0;
    // Read through the static function of LegacyFolder, as the current folder class is given no
    // daemon.ini path. A file that cannot be read gives an empty version, which is not current.
    const std::string version = LegacyFolder::readVersion(mSettingsPath, ec);
    // The whole text must match: "2.3.0-x" is handled as another version, while 2.4.x shortens the
    // text before its test.
    checkCurrentFolder(*this, FOLDER_230, version == "2.3.0", version, ec);
}

bool V230::Settings::isKnownVersion(const std::string &version) const {
    return contains(mKnownVersions, version);
}

bool V230::Settings::askForUpgradingCfgFiles(std::string settingsDir, std::string backupDir,
                                             std::string version) {
    currentFolder(*this, FOLDER_230).askForUpgradingCfgFiles(settingsDir, backupDir, version);
    return false;
}

void V230::Settings::renameSettingsDir(std::string settingsDir, std::string backupDir) {
    // Runs on the current SettingsFolder, so the error handling of LegacyFolder does not apply
    // here.
    currentFolder(*this, FOLDER_230).renameSettingsDir(settingsDir, backupDir);
}

bool V230::Settings::createDir(std::string dir) {
    return currentFolder(*this, FOLDER_230).createDir(dir);
}

void V230::Settings::createSettingsDirs() {
    currentFolder(*this, FOLDER_230).createSettingsDirs();
}

void V230::Settings::handleOtherVersion(std::string settingsDir, std::string backupDir,
                                        std::string version) {
    // The folder, the backup name and the version are those of the caller; the object supplies
    // only its texts and its own folder names.
    currentFolder(*this, FOLDER_230).handleOtherVersion(settingsDir, backupDir, version);
}

int V230::Settings::getSuppApplIdx(const std::string &name) const {
    // Qualified with :: to reach the global look-up instead of calling itself.
    return ::getSuppApplIdx(name, mSuppApplsList);
}

std::string V230::Settings::getApplName(const std::string &id) const {
    const int idx = getSuppApplIdx(id);
    // An id that is not in the list is returned unchanged, so the caller gets a usable name in
    // either case.
    return idx < 0 ? id : mSuppApplsList[idx].mName;
}

void V230::Settings::keepStringMembers(bool isToSave) {
    // The same scheme as in 2.2.0, with mSettingsPath as the path member. The kept copy is
    // separate from that of the other versions, because the template is instantiated per class.
    keepStrings<V230::Settings, &V230::Settings::mSettingsPath>(*this, isToSave);
}

// ---------------------------------------------------------------------------
// 2.4.x
// ---------------------------------------------------------------------------

void V240::Settings::checkVersion() {
    int ec = 0;
    const std::string version = LegacyFolder::readVersion(mSettingsPath, ec);
    // The whole text names the backup folder; only the test is shortened.
    checkCurrentFolder(*this, FOLDER_240, isCurrentVersion(version), version, ec);
}

// Takes its argument by value, so the shortening does not reach the caller's text, which is still
// needed whole for the backup folder.
bool V240::Settings::isCurrentVersion(std::string version) {
    // "2.4.1-x" becomes "2.4.1" and counts as current. A shorter or empty text is kept as it is,
    // since substr from position 0 does not throw, and then matches none of the three.
    version = version.substr(0, 5);
    return version == "2.4.2" || version == "2.4.0" || version == "2.4.1";
}

bool V240::Settings::isKnownVersion(const std::string &version) const {
    // Looks for the whole text, unlike isCurrentVersion, so a version with a suffix is known only
    // if the list holds it with that suffix.
    return contains(mKnownVersions, version);
}

bool V240::Settings::askForUpgradingCfgFiles(std::string settingsDir, std::string backupDir,
                                             std::string version) {
    currentFolder(*this, FOLDER_240).askForUpgradingCfgFiles(settingsDir, backupDir, version);
    return false;
}

void V240::Settings::renameSettingsDir(std::string settingsDir, std::string backupDir) {
    currentFolder(*this, FOLDER_240).renameSettingsDir(settingsDir, backupDir);
}

bool V240::Settings::createDir(std::string dir) {
    return currentFolder(*this, FOLDER_240).createDir(dir);
}

void V240::Settings::createSettingsDirs() {
    currentFolder(*this, FOLDER_240).createSettingsDirs();
}

void V240::Settings::handleOtherVersion(std::string settingsDir, std::string backupDir,
                                        std::string version) {
    currentFolder(*this, FOLDER_240).handleOtherVersion(settingsDir, backupDir, version);
}

void V240::Settings::keepStringMembers(bool isToSave) {
    keepStrings<V240::Settings, &V240::Settings::mSettingsPath>(*this, isToSave);
}

int V240::Settings::getSuppApplIdx(const std::string &name, const std::vector<SuppAppl> &list) {
    // Gets the list as an argument because getApplInfo searches three of them. The :: again avoids
    // a call to itself.
    return ::getSuppApplIdx(name, list);
}

// Searches all three lists without stopping at a hit, so every output is set on each path and
// several flags can be true at once. In no list, the result is processName, the flags are false
// and suppApplIdx is negative.
std::string V240::Settings::getApplInfo(const std::string &processName, bool &isInSuppAppls,
                                        bool &isInLegacyCom2Appls, bool &isInLegacyCom2ErrAppls,
                                        int32_t &suppApplIdx) const {
    // Later look-ups win: the order gives the precedence of the lists.
    std::string result = processName;
    const int errIdx = getSuppApplIdx(processName, mLegacyCom2ErrApplsList);
    isInLegacyCom2ErrAppls = errIdx >= 0;
    if (isInLegacyCom2ErrAppls)
        result = mLegacyCom2ErrApplsList[errIdx].mName;
    // Index into mSuppApplsList only, even when the returned name comes from another list; test
    // isInSuppAppls before using it.
    suppApplIdx = getSuppApplIdx(processName, mSuppApplsList);
    isInSuppAppls = suppApplIdx >= 0;
    if (isInSuppAppls)
        result = mSuppApplsList[suppApplIdx].mName;
    const int com2Idx = getSuppApplIdx(processName, mLegacyCom2ApplsList);
    isInLegacyCom2Appls = com2Idx >= 0;
    // Has the last word: a process found in all three lists gets the name from this one, while
    // suppApplIdx still points to its entry in mSuppApplsList.
    if (isInLegacyCom2Appls)
        result = mLegacyCom2ApplsList[com2Idx].mName;
    return result;
}

int32_t V240::Settings::writeDaemonIniParam(const std::string &section, const std::string &key,
                                            const std::string &value) {
    // Goes to the file at mSettingsPath, and the code of the helper is returned as it is, so the
    // caller has to check it.
    return settings_detail::writeIniParameter("V240::Settings", mSettingsPath, section, key, value,
                                              false);
}
