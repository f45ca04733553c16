/*
 * Ties the 2.5.x parameter set to the legacy .cfg engine: the methods add the set's paths, lock
 * and profile and leave parsing and writing to the engine. A default set stores its file name,
 * then setDefaults tries the shipped file and otherwise fills in the built-in values. Reads fall
 * back on the one shared set from gDefDevPars, and a set bound to a file writes itself back when
 * destroyed.
 */
#include "dev_pars_v250.h"

#include <mutex>

#include "legacy_cfg_engine.h"
#include "logging.h"
#include "util.h"
#include "v250_profile.h"

namespace V250 {

namespace {

const char *const DEF_CFGS_DIR_NAME = "cfgs";
// Longest folder or file name of a shipped default set.
constexpr size_t MAX_CFG_NAME_LEN = 255;

}  // namespace

const std::string &gCommonSettingsFileName() {
    static const std::string name = "common.cfg";
    return name;
}

const DevPars &gDefDevPars() {
    // The name first, so that it is destroyed after the set.
    gCommonSettingsFileName();
    // The empty program folder matters: readSettingsFile calls gDefDevPars(), so reading a shipped
    // file here would enter this initializer again while it is still running.
    static const DevPars defDevPars("", "", "");
    return defDevPars;
}

DevPars::DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir)
    : mProgDir(progDir), mMutex(getProfile().mLockName.c_str()) {
    // Comes before setDefaults, which takes the name of the shipped file from the stored file
    // name.
    setFileName(fileName);
    setDefaults(subdir);
}

// The members, mMutex among them, still live while this body runs, so the write can take the lock.
// A set that was never bound has an empty path and writes nothing.
DevPars::~DevPars() {
    ZV_LOG(CRT, "V250::DevPars", "~DevPars") << "Destructing ..." << LOG_END;
    if (!mSettingsPath.empty())
        writeSettingsFile(mSettingsPath);
    ZV_LOG(CRT, "V250::DevPars", "~DevPars") << "Destructed." << LOG_END;
}

void DevPars::setDefaults(const std::string &subdir) {
    // Only the last part of the stored name counts: "x/a.cfg" with subdir "s" leads to
    // cfgs/s/a.cfg under the program folder.
    const std::string baseName = Util::getFileName(getFileName());
    std::string defPath = Util::joinPath(mProgDir, DEF_CFGS_DIR_NAME);
    if (!subdir.empty())
        defPath = Util::joinPath(defPath, subdir);
    defPath = Util::joinPath(defPath, baseName);

    // Without a program folder or a file name no shipped set is meant (the
    // sets of the upgrader, the built-in set itself): nothing outside a
    // known folder is read.
    int result = -1;
    // keepPath is false so that the set is not bound to the shipped file and does not write itself
    // into it at its end. failOnErrors is true so that a shipped file with an unusable value gives
    // -2, and the built-in defaults then replace what was read.
    if (!mProgDir.empty() && Util::isSafeName(baseName, MAX_CFG_NAME_LEN) &&
        (subdir.empty() || Util::isSafeName(subdir, MAX_CFG_NAME_LEN)))
        result = readSettingsFile(defPath, false, true);
    ZV_LOG(TRC, "V250::DevPars", "setDefaults") << "defCfgsFilePath: " << defPath << LOG_END;
    if (result >= 0)
        return;
    ZV_LOG(TRC, "V250::DevPars", "setDefaults")
        << "Reading '" << defPath << "' failed, using my own defaults ..." << LOG_END;
    legacySetBuiltInDefaults(getProfile(), *this);
}

std::string DevPars::getCommonFilePath() const {
    return legacyCommonPath(mSettingsDirPath, gCommonSettingsFileName());
}

// The first call may build the default set. mSettingsPath goes along because a read with keepPath
// binds the set to the path.
int DevPars::readSettingsFile(const std::string &path, bool keepPath, bool failOnErrors) {
    LegacyReadRequest request;
    request.mPath = path;
    request.mCommonPath = getCommonFilePath();
    request.mIsPathKept = keepPath;
    request.mIsFailOnErrors = failOnErrors;
    return legacyReadCfgFile(getProfile(), request, *this, gDefDevPars(), mSettingsPath);
}

// err is a reference here, so the check can report a failure to the caller; the bool, direction
// and rotation checks take a copy and leave the caller's value alone.
int DevPars::checkAndSetIntVal(const std::string &key, const std::string &text, int &err, int min,
                               int max, int def) const {
    return legacyCheckIntVal(getProfile(), key, text, err, min, max, def);
}

bool DevPars::checkAndSetBoolVal(const std::string &key, const std::string &text, int err,
                                 bool def) const {
    return legacyCheckBoolVal(getProfile(), key, text, err, def);
}

int DevPars::checkAndSetDirVal(const std::string &key, const std::string &text, int err,
                               int def) const {
    return legacyCheckDirVal(getProfile(), key, text, err, def);
}

int DevPars::checkAndSetRotVal(const std::string &key, const std::string &text, int err,
                               int def) const {
    return legacyCheckRotVal(getProfile(), key, text, err, def);
}

// Resets the KEYS section alone, whereas setDefaults falls back on the defaults of the whole
// record.
void DevPars::setKeyDefaults() {
    legacySetSectionDefaults(getProfile(), *this, "KEYS");
}

void DevPars::setFuncListDefaults() {
    legacySetFuncListDefaults(getProfile(), *this);
}

int DevPars::writeSettingsFile(const std::string &path) {
    // Both writers hold the set's one lock until the engine returns, so an update in place and a
    // full rewrite of the same set cannot overlap.
    std::lock_guard<Mutex> lock(mMutex);
    return legacyWriteCfgFile(getProfile(), *this, path, getCommonFilePath());
}

int DevPars::writeSettingsFileFirstTime(const std::string &path) {
    std::lock_guard<Mutex> lock(mMutex);
    // Unlike the update in place, this takes the default set and just the name of the common file,
    // not its path.
    return legacyWriteCfgFileFirstTime(getProfile(), *this, gDefDevPars(), path,
                                       gCommonSettingsFileName());
}

}  // namespace V250
