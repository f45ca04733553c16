// The foreground application: on every checking pass the application in
// front is looked up, the daemon's own rules are applied on top, and a new
// foreground process is carried out in a fixed order (zero frame, legacy
// prompts, menu file, plug-in program, EVT_APPL_IN_FRGRND, the devices'
// parameter sets).
//
// Everything but the prompts runs on the checking thread. What other
// threads read is published: the id, name and state as one snapshot, the
// process ids and flags as atomics, the function list as a snapshot.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "daemon.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "saturate.h"
#include "foreground_finder.h"
#include "client_transceiver.h"
#include "translation.h"
#include "util.h"

namespace {

// The settings values of one pass, copied under the reload lock.
struct FgSettings {
    std::string mExclAppl;
    std::string mRemoteSoftware;
    std::string mXtopId;
    int mExplorerDelay = 0;
    int mSendMode = 0;
    int mSendDelay = 0;
    bool mIsLegacyCom2 = false;
};

// Ids held back until they stay in front for explorerDelay seconds.
bool isHeldBackId(const std::string &id, const std::string &unknownId) {
    return id == "Explorer" || id == "explorer" || id == unknownId;
}

// The daemon's own windows (its message boxes) and the desktop compositor.
bool isIgnoredId(const std::string &id) {
    return id == "zv_daemon" || id == "dwm";
}

const char *const STATE_MENU = "MNU";
const char *const PLUGIN_EXT = ".exe";

const char *const LEGACY_REQUEST_CAPTION = "Zelvane - Legacy Communication Request";
const char *const LEGACY_PROBLEM_CAPTION = "Zelvane - Problematic Application Detected";

FgSettings settingsOf(const Settings &settings) {
    FgSettings values;
    values.mExclAppl = settings.mExclAppl;
    values.mRemoteSoftware = settings.mRemoteSoftware;
    values.mXtopId = settings.mXtopApplId;
    values.mExplorerDelay = settings.mExplorerDelay;
    values.mSendMode = settings.mSendMode;
    values.mSendDelay = settings.mSendDelay;
    values.mIsLegacyCom2 = settings.mIsLegacyCom2;
    return values;
}

}  // namespace

void Daemon::checkForegroundWindow() {
    if (mIsFgRecheckForced.exchange(false))
        mWinMsgHandler.mLastFgWindowHdl = nullptr;
    FgSettings values;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        values = settingsOf(mSettings);
    }
    int pid = mFgApplPid.load();
    std::string exePath;
    bool isGuiInFg = false;
    std::string id;
    if (!values.mExclAppl.empty())
        id = getExclApplId(values.mExclAppl, pid, isGuiInFg, exePath);
    if (id.empty())
        id = getModifiedApplId(pid, isGuiInFg, exePath);
    // The process decides: a new id of the same process is no change.
    if (pid == mFgApplPid.load() || isGuiInFg)
        return;
    changeFgAppl(id, pid, exePath);
}

void Daemon::changeFgAppl(const std::string &id, int pid, const std::string &exePath) {
    ZV_LOG(TRC, "Daemon", "checkForegroundWindow")
        << "New foreground application: '" << id << "' with pid " << pid << " (" << exePath << ")."
        << LOG_END;
    ZV_LOG(TRC, "Daemon", "checkForegroundWindow")
        << "Old foreground application: '" << mFgApplId << "' with pid " << mFgApplPid.load() << "."
        << LOG_END;
    FgSettings values;
    bool isSuppAppl = false;
    bool isLegCom2Appl = false;
    bool isLegCom2ErrAppl = false;
    int suppApplIdx = -1;
    std::string fgAppl;
    std::unique_ptr<SuppAppl> suppEntry;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        values = settingsOf(mSettings);
        fgAppl =
            mSettings.getApplInfo(id, isSuppAppl, isLegCom2Appl, isLegCom2ErrAppl, suppApplIdx);
        if (isSuppAppl)
            suppEntry = std::make_unique<SuppAppl>(mSettings.mSuppApplsList.at(suppApplIdx));
    }
    if (values.mSendDelay != 0) {
        MsgDtaStdData zero(-1, NO_TRN_IDX, 0);
        sendMsgToTransceivers(&zero, true, nullptr);
        mIsFgApplChanging = true;
    }

    // The prompts wait for the user on the main thread, not here.
    const bool isAsk = isLegCom2Appl && !values.mIsLegacyCom2;
    const bool isWarn = isLegCom2ErrAppl && (values.mIsLegacyCom2 || isAsk);
    if (isAsk || isWarn)
        promptLegacyCom2(LegacyPrompt{fgAppl, isAsk, isWarn});

    // Everything the other threads read is built aside and published at
    // once: the function list, then the id, name and state with the pids.
    auto funcs = std::make_shared<ApplFuncList>();
    loadMenuFile(fgAppl, *funcs);
    const std::string state = suppEntry ? suppEntry->mState : funcs->empty() ? "" : STATE_MENU;
    publishFgAppl(FgApplInfo{id, fgAppl, state}, pid, isSuppAppl, std::move(funcs));

    if (suppEntry) {
        startPlugin(*suppEntry, exePath);
        sendEvtToTransceivers(EVT_APPL_IN_FRGRND, 0, false, nullptr);
    }
    // A device still starting up gets the application when it is published.
    for (Device *device : mDevPList)
        if (device != nullptr && device->mIsPublic.load())
            device->changeApplication(id, fgAppl, state);
    markFgApplChanged();
    ZV_LOG(DBG, "Daemon", "checkForegroundWindow")
        << "Activities for new foreground application done." << LOG_END;
    mIsFgApplChanging = false;
}

void Daemon::publishFgAppl(const FgApplInfo &info, int pid, bool isSuppAppl,
                           std::shared_ptr<ApplFuncList> funcs) {
    auto names = std::make_shared<ApplFuncNames>();
    for (const auto &entry : *funcs)
        names->push_back(entry.first);
    auto whole = std::make_shared<FgApplInfo>(info);
    whole->mIsSuppAppl = isSuppAppl;
    whole->mFuncs = std::move(funcs);
    whole->mFuncNames = std::move(names);
    mFgApplId = info.mId;
    // One swap: the id, state, flag and functions of one application.
    mFgApplInfo.set(std::move(whole));
    mLastFgApplPid = mFgApplPid.load();
    mFgApplPid = pid;
}

void Daemon::startPlugin(const SuppAppl &appl, const std::string &exePath) {
    if (appl.mPluginName.find(PLUGIN_EXT) == std::string::npos ||
        Util::isProcessRunning(appl.mPluginName))
        return;
    const std::string &self = mArgv.empty() ? std::string() : mArgv[0];
    const size_t sep = self.find_last_of("\\/");
    const std::string dir = sep == std::string::npos ? "" : self.substr(0, sep + 1);
    const std::string path = dir + appl.mName + Util::PATH_SEP + appl.mPluginName;
    ZV_LOG(TRC, "Daemon", "checkForegroundWindow") << "zvDaemonPath: " << dir << LOG_END;
    ZV_LOG(TRC, "Daemon", "checkForegroundWindow") << "Starting '" << path << "' ..." << LOG_END;
    if (Util::startProgram(path, exePath, false) == -1) {
        const int err = errno;
        ZV_LOG(ERR, "Daemon", "checkForegroundWindow")
            << "Executing '" << path << "' failed with errno " << err << " (" << std::strerror(err)
            << ")!" << LOG_END;
    }
}

std::string Daemon::getExclApplId(const std::string &exclAppl, int &pid, bool &isGuiInFg,
                                  std::string &exePath) {
    std::lock_guard<Mutex> lock(mRemTrnscvMutex);
    for (Transceiver *trncv : mTrncvPList) {
        if (trncv == nullptr || trncv->mApplId != exclAppl)
            continue;
        pid = trncv->mPid;
        isGuiInFg = false;
        exePath = "unknown";
        return exclAppl;
    }
    return "";
}

std::string Daemon::getModifiedApplId(int &pid, bool &isGuiInFg, std::string &exePath) {
    FgSettings values;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        values = settingsOf(mSettings);
    }
    // The delay is any int32 from daemon.ini or a client: the passes are
    // counted in 64 bits and kept where the count can go one beyond them.
    const int rounds = mCheckDelay > 0
                           ? clampToRange(int64_t{values.mExplorerDelay} * 1000 / mCheckDelay, 0,
                                          std::numeric_limits<int32_t>::max() - 1)
                           : 0;
    const int oldPid = pid;
    const bool isForced = explorerDelayCnt != 0 && explorerDelayCnt <= rounds;
    bool isRmtSftwInFg = mIsRmtSftwInFg.load();
    const std::string id =
        mWinMsgHandler.getFgApplId(mFgApplId, isForced, pid, isGuiInFg, values.mRemoteSoftware,
                                   isRmtSftwInFg, exePath, values.mSendMode, values.mXtopId);
    mIsRmtSftwInFg = isRmtSftwInFg;
    ZV_LOG(DBG, "Daemon", "getModifiedApplId")
        << "id: " << id << ", mFgApplId: " << mFgApplId << ", pid: " << pid
        << ", isGuiInFg: " << isGuiInFg << ", exePath: " << exePath << LOG_END;
    std::string result = id;
    if (!isHeldBackId(id, mUnknownApplId)) {
        if (isIgnoredId(id)) {
            result = mFgApplId;
            pid = oldPid;
        }
        explorerDelayCnt = 0;
    } else if (explorerDelayCnt < rounds) {
        result = mFgApplId;
        pid = oldPid;
        ++explorerDelayCnt;
        ZV_LOG(TRC, "Daemon", "getModifiedApplId")
            << "explorerDelayCnt: " << explorerDelayCnt
            << ", mSettings.mExplorerDelay*1000 / mCheckDelay: " << rounds << LOG_END;
    } else {
        explorerDelayCnt = rounds + 1;
    }
    const int remotePid = mRemoteFgApplPid.load();
    if (!values.mRemoteSoftware.empty() && id == values.mRemoteSoftware && remotePid != 0) {
        pid = remotePid;
        std::lock_guard<std::mutex> lock(mReloadMutex);
        result = mRemoteFgApplId;
        ZV_LOG(TRC, "Daemon", "getModifiedApplId")
            << "Faked foreground application: newFgApplId: " << result << ", pid: " << pid
            << LOG_END;
    }
    return result;
}

// ---------------------------------------------------------------- prompts

void Daemon::promptLegacyCom2(const LegacyPrompt &prompt) {
    HWND mainWindow = mWinMsgHandler.mComWindowHdl;
    if (mainWindow == nullptr ||
        GetWindowThreadProcessId(mainWindow, nullptr) == GetCurrentThreadId()) {
        showLegacyPrompt(prompt);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mPromptMutex);
        for (const LegacyPrompt &pending : mPendingPrompts)
            if (pending.mApplName == prompt.mApplName)
                return;
        mPendingPrompts.push_back(prompt);
    }
    PostMessageA(mainWindow, WinMsgHandler::MSG_LEGACY_PROMPT, 0, 0);
}

void Daemon::showPendingLegacyPrompts() {
    for (;;) {
        LegacyPrompt prompt;
        {
            std::lock_guard<std::mutex> lock(mPromptMutex);
            if (mPendingPrompts.empty())
                return;
            prompt = mPendingPrompts.front();
        }
        showLegacyPrompt(prompt);
        // Taken out only now, so that the application is not asked twice
        // while its box is open.
        std::lock_guard<std::mutex> lock(mPromptMutex);
        mPendingPrompts.erase(mPendingPrompts.begin());
    }
}

void Daemon::showLegacyPrompt(const LegacyPrompt &prompt) {
    if (prompt.mIsAsk)
        askForLegacyCom2(prompt.mApplName);
    bool isLegacyCom2 = false;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        isLegacyCom2 = mSettings.mIsLegacyCom2;
    }
    if (prompt.mIsWarn && isLegacyCom2)
        warnProblematicAppl(prompt.mApplName);
}

namespace {

bool askYesNo(const std::string &applName, const char *caption, const char *first,
              const char *question) {
    const UINT type = MB_YESNO | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;
    const std::string text = "'" + applName + translate(first, 0) + "\n" + translate(question, 0) +
                             "\n\n" + "'" + applName +
                             translate("' must be restarted afterwards.", 0);
    return Util::showMessage(nullptr, text, translate(caption, 0), type) == IDYES;
}

}  // namespace

void Daemon::setLegacyCom2(bool isOn) {
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        mSettings.mIsLegacyCom2 = isOn;
        mSettings.writeDaemonIniParam("PROGRAM", "enableLegacyCom2", Util::boolToOnOff(isOn));
        // Copied under the lock: a reload or a client's change may rewrite
        // the settings right after it.
        publishSettings();
    }
}

void Daemon::askForLegacyCom2(const std::string &applName) {
    if (!askYesNo(applName, LEGACY_REQUEST_CAPTION, "' uses a legacy communication protocol.",
                  "Shall I enable the legacy support?"))
        return;
    mWinMsgHandler.createSpaceWareDriverWindow();
    setLegacyCom2(true);
}

void Daemon::warnProblematicAppl(const std::string &applName) {
    if (!askYesNo(applName, LEGACY_PROBLEM_CAPTION,
                  "' is not compatible with the legacy communication protocol.",
                  "Shall I disable the legacy support?"))
        return;
    mWinMsgHandler.destroySpaceWareDriverWindow();
    setLegacyCom2(false);
}
