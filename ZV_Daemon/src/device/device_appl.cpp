// The application change of a device and its parameter-set operations: the
// set follows the foreground application (one file per application in the
// device's folder, one file per mode in a sub-folder of a supported
// application), is saved, read again and sent to the device.
#include <mutex>

#include "dev_pars.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_types.h"
#include "util.h"

namespace {

// mLastCfgs and mOldSettingsPath are changed by changeApplication (under the
// device's DeviceChngAppl lock) and by sendDevParsToDevice, which also runs on
// client threads and on the reading thread without it. One short lock for
// both, never held while talking to the device.
std::mutex gLastCfgsMutex;

const char *boolText(bool value) {
    return value ? "1" : "0";
}

// Holds DeviceChngAppl for the whole change and ends a pause of the blinking,
// also when the change ends with an exception.
class ChngApplScope {
public:
    ChngApplScope(Device &dev) : mDev(dev) { mDev.mChngApplMutex.lock(); }
    ~ChngApplScope() {
        if (mWasBlinking) {
            try {
                mDev.mDevProtP->restartBlinking();
            } catch (...) {
                // The change is over either way; the lock must be released.
            }
        }
        mDev.mChngApplMutex.unlock();
    }
    ChngApplScope(const ChngApplScope &) = delete;
    ChngApplScope &operator=(const ChngApplScope &) = delete;

    bool mWasBlinking = false;

private:
    Device &mDev;
};

}  // namespace

bool Device::checkForSuppAppl(const std::string &fgApplId, const std::string &fgAppl) {
    if (!mDaemonP->getDevValues()->isSuppApplId(fgApplId)) {
        return false;
    }
    if (!isSettingsPathName(fgAppl) || mDevPars.mSettingsDirPath.empty()) {
        ZV_LOG(ERR, "Device", "checkForSuppAppl")
            << "Refusing '" << fgAppl << "' as a folder name; the common set is used." << LOG_END;
        return true;
    }
    const std::string dir = Util::joinPath(mDevPars.mSettingsDirPath, fgAppl);
    if (Util::isDirThereToMake(dir)) {
        return true;
    }
    if (Util::createDir(dir)) {
        // The shipped sets of the application; the daemon works in its
        // program folder, which is where DevPars takes them from too.
        const std::string cfgsDir = mDevPars.mProgDir.empty()
                                        ? std::string(DEF_CFGS_DIR_NAME)
                                        : Util::joinPath(mDevPars.mProgDir, DEF_CFGS_DIR_NAME);
        const std::string src = Util::joinPath(cfgsDir, fgAppl);
        if (!Util::xcopy(src, dir)) {
            ZV_LOG(ERR, "Device", "checkForSuppAppl")
                << "Copying from '" << src << "' to '" << dir << "' failed!" << LOG_END;
        }
    } else {
        ZV_LOG(ERR, "Device", "checkForSuppAppl")
            << "Creating folder '" << dir << "' failed!" << LOG_END;
    }
    return true;
}

void Device::changeApplication(const std::string &fgApplId, const std::string &fgAppl,
                               const std::string &fgApplMode) {
    ChngApplScope scope(*this);
    // Both switches from one snapshot: a reload meanwhile does not mix them.
    const std::shared_ptr<const DevDaemonValues> values = mDaemonP->getDevValues();
    const bool isCfgFileToChange = values->mIsCfgAutoChange;
    const bool isToRemember = values->mIsLastCfgToRem;
    const bool hasDisplay =
        !mInfoNode.mSerialNumber.empty() &&
        (mInfoNode.mSerialNumber[0] == 'D' || mInfoNode.mSerialNumber[0] == 'M');

    if (mDevProtP->isBlinking()) {
        scope.mWasBlinking = true;
        mDevProtP->stopBlinking();
    }
    ZV_LOG(TRC, "Device", "changeApplication")
        << "Changing application configuration in device[" << mIdx << "] ..." << LOG_END;
    ZV_LOG(TRC, "Device", "changeApplication")
        << "hasDisplay: " << boolText(hasDisplay) << ", fgApplId: " << fgApplId
        << ", fgAppl: " << fgAppl << ", fgApplMode: " << fgApplMode << LOG_END;

    const bool isSuppAppl = checkForSuppAppl(fgApplId, fgAppl);
    const bool wasSuppAppl = mWasSuppAppl;

    std::string newSettingsPath;
    {
        std::lock_guard<std::mutex> guard(gLastCfgsMutex);
        newSettingsPath = mLastCfgs[fgAppl];
    }
    if (newSettingsPath.empty() || !hasDisplay) {
        // A name that could lead out of the device's folder gets the common set.
        const std::string &dir = mDevPars.mSettingsDirPath;
        if (isSuppAppl && isSettingsPathName(fgAppl) && isSettingsPathName(fgApplMode + ".cfg")) {
            newSettingsPath = Util::joinPath(Util::joinPath(dir, fgAppl), fgApplMode + ".cfg");
        } else if (!isSuppAppl && isSettingsPathName(fgAppl + ".cfg")) {
            newSettingsPath = Util::joinPath(dir, fgAppl + ".cfg");
        } else {
            ZV_LOG(ERR, "Device", "changeApplication")
                << "Refusing application '" << fgAppl << "' or mode '" << fgApplMode
                << "' as a file name; the common set is used." << LOG_END;
            newSettingsPath = Util::joinPath(dir, COMMON_CFG_FILE_NAME);
        }
    }
    ZV_LOG(TRC, "Device", "changeApplication")
        << "isCfgFileToChange: " << boolText(isCfgFileToChange)
        << ", newSettingsPath: " << newSettingsPath << LOG_END;

    // A parameter set without a folder (one that no settings folder backs)
    // has nothing to save to or load from: the paths above would be bare
    // file names, and the save, the load and the download would write and
    // read files in the daemon's working folder. Such a device keeps the set
    // it has and only shows the application.
    if (isCfgFileToChange && !mDevPars.mSettingsDirPath.empty()) {
        // The files are written and read on a copy, without the set's lock;
        // the reading thread sees the old set until the new one replaces it
        // whole, never a set half loaded.
        const std::unique_ptr<DevPars> work = copyDevPars();
        // The set in use goes back to its file with every change made to it;
        // one whose file cannot be written now is kept for the next save.
        DevPars::saveUnsaved();
        const std::string oldPath = work->mSettingsPath;
        if (const int rc = oldPath.empty() ? 0 : work->saveBack(oldPath); rc != 0) {
            ZV_LOG(ERR, "Device", "changeApplication")
                << "Error writing '" << oldPath << "'!" << LOG_END;
            if (DevPars::isWriteRefused(rc))
                DevPars::keepUnsaved(*work);
        }
        int rc = 0;
        newSettingsPath = work->readSettingsOrCommonSettingsFile(newSettingsPath, rc);
        DevPars::takeUnsaved(work->mSettingsPath, *work);
        loadDevPars(*work);
        std::string oldSettingsPath;
        {
            std::lock_guard<std::mutex> guard(gLastCfgsMutex);
            mLastCfgs[fgAppl] = newSettingsPath;
            oldSettingsPath = mOldSettingsPath;
        }
        ZV_LOG(TRC, "Device", "changeApplication")
            << "mOldSettingsPath: " << oldSettingsPath << LOG_END;
        ZV_LOG(TRC, "Device", "changeApplication")
            << " newSettingsPath: " << newSettingsPath << LOG_END;
        if (newSettingsPath != oldSettingsPath || isSuppAppl || wasSuppAppl) {
            sendDevParsToDevice(false);
            mDaemonP->sendEvtToTransceivers(DEV_PARS_CHANGED, mIdx, true, nullptr);
            ZV_LOG(TRC, "Device", "changeApplication")
                << "New device parameter event sent to transceivers." << LOG_END;
        } else {
            showDsplString(fgAppl);
        }
    } else {
        showDsplString(fgAppl);
    }

    if (!isToRemember) {
        std::lock_guard<std::mutex> guard(gLastCfgsMutex);
        mLastCfgs.clear();
    }
    showLastCfgsList();
    mWasSuppAppl = isSuppAppl;
    ZV_LOG(TRC, "Device", "changeApplication")
        << "Changing application configuration in device[" << mIdx << "] done." << LOG_END;
}

void Device::showLastCfgsList() {
    std::lock_guard<std::mutex> guard(gLastCfgsMutex);
    for (const auto &entry : mLastCfgs) {
        ZV_LOG(TRC, "Device", "showLastCfgsList")
            << entry.first << ": " << entry.second << "<<<" << LOG_END;
    }
}

void Device::setLastCfg(const std::string &key, const std::string &path) {
    std::lock_guard<std::mutex> guard(gLastCfgsMutex);
    mLastCfgs[key] = path;
}

void Device::sendDevParsToDevice(bool isWaitForMyself) {
    ZV_LOG(TRC, "Device", "sendDevParsToDevice")
        << "Invoked. isWaitForMyself: " << boolText(isWaitForMyself) << LOG_END;
    mDevProtP->sendDevParsToDevice(isWaitForMyself);
    mAreLightsOff = false;
    const std::string fgAppl = mDaemonP->getFgApplInfo()->mName;
    showDsplString(fgAppl);
    const std::string fileName = withDevPars([](DevPars &pars) { return pars.getFileName(); });
    std::lock_guard<std::mutex> guard(gLastCfgsMutex);
    if (mDaemonP->getDevValues()->mIsLastCfgToRem) {
        mLastCfgs[fgAppl] = fileName;
    }
    mOldSettingsPath = fileName;
}

bool Device::saveSettings() {
    DevPars::saveUnsaved();
    // Written from a copy: the file work holds no lock of the set.
    const std::unique_ptr<DevPars> work = copyDevPars();
    const std::string path = work->getFileName();
    const int rc = work->saveBack(path);
    if (rc != 0) {
        ZV_LOG(ERR, "Device", "saveSettings") << "Error writing '" << path << "'!" << LOG_END;
    }
    return rc == 0;
}

bool Device::resetSettings(bool isWaitForMyself) {
    // Read into a copy, which then replaces the set in one step.
    const std::unique_ptr<DevPars> work = copyDevPars();
    const std::string path = work->getFileName();
    const int rc = work->readSettingsFile(path, false, true);
    if (rc != -1) {
        // -1: the file could not be read and the set is as it was.
        loadDevPars(*work);
    }
    if (rc != 0) {
        ZV_LOG(ERR, "Device", "resetSettings") << "Error reading '" << path << "'!" << LOG_END;
    }
    sendDevParsToDevice(isWaitForMyself);
    return rc == 0;
}
