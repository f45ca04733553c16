#include "daemon.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "daemon_core_exit.h"
#include "device.h"
#include "exceptions.h"
#include "ini_table.h"
#include "logging.h"
#include "macro_handler.h"
#include "client_transceiver.h"
#include "process_end.h"
#include "settings_keys.h"
#include "translation.h"
#include "trncv_com.h"
#include "util.h"
#include "zvplat/win_process.h"

namespace {

// Where the daemon of the settings folder listens as its daemon.ini says now
// (of whatever version), read as the settings read it, and quietly: the
// settings name a wrong value once they read the file.
struct ListenPlace {
    std::string mIpv4Addr;
    int32_t mPort = 0;
};

ListenPlace listenPlaceNow() {
    ListenPlace place;
    const std::string ini = Util::getUserProfileDir() + Util::PATH_SEP + "Zelvapad" +
                            Util::PATH_SEP +
                            getSettingsVariant(getDefaultSettingsBuild()).mSettingsFileName;
    int openCode = 0;
    Cnfg cnfg(ini, &openCode);
    for (const char *key : {"ipv4Addr", "port"}) {
        IniKeyRow row = *findIniRow(getProgramKeyTable(), "PROGRAM", key);
        row.mAccess = std::string_view(key) == "port" ? iniMember<&ListenPlace::mPort>()
                                                      : iniMember<&ListenPlace::mIpv4Addr>();
        std::string text;
        const bool isFound =
            openCode == 0 && Settings::readParameter(cnfg, nullptr, key, text, "PROGRAM") == 0;
        iniSetFromCheckedText(row, &place, isFound ? text : std::string(), isFound);
    }
    return place;
}

// The language comes first: with the arguments it also decides whether
// another daemon already runs, which ends this one before its settings are
// read. A start that takes the folder's lock takes the folder's port next,
// so that nothing of the folder is changed (an upgrade above all) while
// another start holds the port: a start through a view of the folder that
// the lock does not reach is kept out by it, with the port's box and lines.
const std::string &chooseLanguage(const std::vector<std::string> &args, HeldPort &port) {
    initLanguage(&args);
    if (gCheckForOtherDrivers) {
        const ListenPlace place = listenPlaceNow();
        try {
            port.hold(place.mIpv4Addr, place.mPort);
        } catch (const ComError &) {
            ZV_LOG(ERR, "Daemon", "Daemon") << "ComError caught!" << LOG_END;
            throw ProcessEnd(START_REFUSED_EXIT_CODE);
        }
    }
    static const std::string none;
    return args.empty() ? none : args[0];
}

// -1 where users cannot be told apart (the own uid is the overflow uid):
// then no local peer is the daemon's user.
int ownUid() {
    return zvplat::distinctOwnUid();
}

const char *const USERS_UNTOLD_TEXT =
    "Running where users cannot be told apart: local clients are refused.";

}  // namespace

Daemon::Daemon(HINSTANCE hInstance, const std::vector<std::string> &args)
    : mVersion(VERSION), mArgv(args), mUnknownApplId("unknown"),
      mDaemonDir(Util::getDir(args.empty() ? std::string() : args[0])), mCheckDelay(CHECK_DELAY_MS),
      mFgApplInfo(std::make_shared<const FgApplInfo>(FgApplInfo{"", "", ""})),
      mSettings(chooseLanguage(args, mHeldPort), true), mIsToCheck(true),
      mRemTrnscvMutex("remTrnscvMutex"), mWinMsgHandler(this, hInstance),
      mFgApplChangeTime(steadyClockMs()), mUserName(Util::getUserName()),
      mCheckPause([this](int ms) { pauseChecking(ms); }) {
    mOwnUid = ownUid();
    // Full size from the start: slots are only ever set and cleared.
    mDevPList.assign(MAX_DEV_SLOTS, nullptr);
    publishSettings();
    ZV_LOG(CRT, "Daemon", "Daemon") << "Constructing ..." << LOG_END;
    for (size_t i = 0; i < mArgv.size(); ++i) {
        ZV_LOG(CRT, "Daemon", "Daemon")
            << "mArgv[" << static_cast<int>(i) << "]: " << mArgv[i] << LOG_END;
    }

    std::error_code err;
    std::filesystem::current_path(mDaemonDir, err);
    if (err) {
        ZV_LOG(ERR, "Daemon", "Daemon")
            << "Setting wdir to '" << mDaemonDir << "' failed!" << LOG_END;
    }
    ZV_LOG(CRT, "Daemon", "Daemon") << "mDaemonDir: " << mDaemonDir << LOG_END;
    ZV_LOG(INF, "Daemon", "Daemon") << " daemon version: " << mVersion << LOG_END;

    mListenPort = mSettings.mPort;
    mListenAddr = mSettings.mIpv4Addr;
    mTrncvComP = std::make_unique<TcpIpCom>(this, -1);
    createCheckingThread();

    try {
        ZV_LOG(CRT, "Daemon", "Daemon") << "\n" << printSettings(mSettings) << LOG_END;
        ZV_LOG(CRT, "Daemon", "Daemon")
            << "Constructed from user '" << mUserName << "'." << LOG_END;
        if (mOwnUid.load() < 0) {
            std::cerr << USERS_UNTOLD_TEXT << std::endl;
            ZV_LOG(ERR, "Daemon", "Daemon") << USERS_UNTOLD_TEXT << LOG_END;
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: the thread that
        // uses this object must not outlive it.
        if (!stopCheckingThread())
            endProcessNow(-1);
        throw;
    }
}

Daemon::~Daemon() {
    ZV_LOG(CRT, "Daemon", "~Daemon") << "Destructing ..." << LOG_END;
    // The service's terminal shows it; a one-shot call (which has no server
    // transport) keeps its standard output for what it has to tell.
    if (mTrncvComP)
        std::cout << "Destructing ..." << std::endl;
    // No client is added any more.
    if (mTrncvComP)
        mTrncvComP->stopAcceptThread();
    // A device update that a client's request runs stops at its next step
    // (the controller stays in its boot loader for the next update), so
    // that the client's thread ends with the others; its
    // progress no longer waits for this thread, which paints no more.
    if (mTrncvComP) {
        mWinMsgHandler.quietWindowForEnd();
        stopDevicesForEnd();
    }
    if (!stopCheckingThread()) {
        // The pass left behind may still use the clients, the devices and
        // this object: none of them is freed, the process ends here.
        ZV_LOG(ERR, "Daemon", "~Daemon")
            << "Ending the process with the checking thread still running." << LOG_END;
        endProcessNow(mIsProcessEndReported.load() ? mProcessEndCode.load() : 0);
    }
    // Nobody is refused or handed over any more; what the ending thread
    // has not taken yet is still in its slot.
    mRefusedPeers.stop();
    stopEndingThread();
    deleteTransceivers();
    deleteDevices();
    ZV_LOG(CRT, "Daemon", "~Daemon") << "Destructing daemon's TrncvCom ..." << LOG_END;
    mTrncvComP.reset();
    ZV_LOG(CRT, "Daemon", "~Daemon") << "Daemon's TrncvCom destructed." << LOG_END;
    ZV_LOG(CRT, "Daemon", "~Daemon") << "Destructed." << LOG_END;
}

// The clients leave their slots under the list's lock, since the devices'
// threads may still be sending to them, and are destroyed after it has been
// released: a client's reading thread may be waiting for that lock, and its
// destruction waits for that thread.
void Daemon::deleteTransceivers() {
    std::vector<Transceiver *> taken;
    mRemTrnscvMutex.lock();
    for (size_t i = 0; i < mTrncvPList.size(); ++i) {
        Transceiver *trncv = mTrncvPList[i];
        if (trncv == nullptr)
            continue;
        if (trncv->isDestructing()) {
            ZV_LOG(CRT, "Daemon", "~Daemon") << "Transceiver mTrncvPList[" << static_cast<int>(i)
                                             << "] is just destructing itself." << LOG_END;
            continue;
        }
        ZV_LOG(CRT, "Daemon", "~Daemon")
            << "About to delete transceiver mTrncvPList[" << static_cast<int>(i)
            << "]: " << Util::toString(static_cast<const void *>(trncv)) << " ..." << LOG_END;
        taken.push_back(trncv);
        mTrncvPList[i] = nullptr;
    }
    // Clients that ended after the checking thread's last pass.
    taken.insert(taken.end(), mEndedTrncvs.begin(), mEndedTrncvs.end());
    mEndedTrncvs.clear();
    taken.insert(taken.end(), mLeavingTrncvs.begin(), mLeavingTrncvs.end());
    mLeavingTrncvs.clear();
    mRemTrnscvMutex.unlock();
    // Every connection ends first, so that the reading threads end together;
    // each is then waited for a bounded time. One that stays inside a request
    // (a box left open) still uses its client and this object: nothing is
    // freed, and the process ends here.
    for (Transceiver *trncv : taken)
        trncv->dropClient();
    for (Transceiver *trncv : taken) {
        trncv->stopReadingThread();
        auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
        if (full != nullptr && full->isReading()) {
            ZV_LOG(ERR, "Daemon", "~Daemon")
                << "Transceiver " << trncv->mIdx
                << " is still inside a request: ending the process." << LOG_END;
            endProcessNow(mIsProcessEndReported.load() ? mProcessEndCode.load() : 0);
        }
    }
    for (Transceiver *trncv : taken)
        delete trncv;
}

void Daemon::stopDevicesForEnd() {
    std::lock_guard<std::mutex> lock(mDevSlotMutex);
    for (Device *device : mDevPList)
        if (device != nullptr)
            device->stopForDaemonEnd();
}

void Daemon::deleteDevices() {
    // Removed devices that were still held: every client has ended now.
    for (Device *device : mRemovedDevs)
        delete device;
    mRemovedDevs.clear();
    for (size_t i = 0; i < mDevPList.size(); ++i) {
        Device *device = mDevPList[i];
        if (device == nullptr)
            continue;
        ZV_LOG(CRT, "Daemon", "~Daemon")
            << "About to delete device mDevPList[" << static_cast<int>(i)
            << "]: " << Util::toString(static_cast<const void *>(device)) << " ..." << LOG_END;
        {
            // The other devices' threads still look devices up.
            std::lock_guard<std::mutex> lock(mDevSlotMutex);
            mDevPList[i] = nullptr;
        }
        delete device;
    }
}

void Daemon::startAcceptingClients() {
    if (auto *tcp = dynamic_cast<TcpIpCom *>(mTrncvComP.get()))
        tcp->listenOnHeldPort(mHeldPort);
    mTrncvComP->acceptClients(true);
}

void Daemon::publishSettings() {
    std::shared_ptr<const DevDaemonValues> devValues = DevDaemonValues::fromSettings(mSettings);
    mCapCharacteristic.store(devValues->mCapCharacteristik);
    mDevValues.set(std::move(devValues));
    mSuppAppls.set(std::make_shared<const std::vector<SuppAppl>>(mSettings.mSuppApplsList));
    mClientValues.set(ClientValues::fromSettings(mSettings));
}

std::string Daemon::getApplName(const std::string &applId) {
    auto appls = mSuppAppls.get();
    for (const SuppAppl &appl : *appls)
        if (appl.mId == applId)
            return appl.mName;
    return "";
}

// ---------------------------------------------------------------- transport

int Daemon::getListenPort() const {
    return mListenPort;
}

std::string Daemon::getListenAddr() const {
    return mListenAddr;
}

bool Daemon::isLegacyCom1() const {
    // Asked by the window clients while the routing writes to them.
    return mClientValues.get()->mIsLegacyCom1;
}

// ---------------------------------------------------------------- devices

std::unique_ptr<DevMacroPlayer> Daemon::createMacroHandler(Device *device) {
    return std::make_unique<MacroHandler>(this, device);
}

std::shared_ptr<const DevDaemonValues> Daemon::getDevValues() const {
    return mDevValues.get();
}

std::string Daemon::getProgPath() const {
    return mArgv.empty() ? std::string() : mArgv[0];
}

std::shared_ptr<const FgApplInfo> Daemon::getFgApplInfo() const {
    return mFgApplInfo.get();
}

std::shared_ptr<const ApplFuncNames> Daemon::getApplFuncNames() const {
    // An alias of the snapshot: the names stay with the application they
    // belong to.
    std::shared_ptr<const FgApplInfo> fg = mFgApplInfo.get();
    return std::shared_ptr<const ApplFuncNames>(fg, fg->mFuncNames.get());
}

void Daemon::showMainWindow(bool isShown) {
    mWinMsgHandler.showComWindow(isShown);
}

void Daemon::setStatusText(const std::string &text) {
    mWinMsgHandler.setStatusText(text);
}
