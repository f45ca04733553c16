#include "zv_auto_cad.h"

#include <chrono>
#include <cstdlib>

#include "auto_cad_proxy.h"
#include "daemon_proxy.h"
#include "logging.h"

namespace {

int watchPeriodMs() {
    const char *text = std::getenv("ZV_ACAD_WATCH_PERIOD_MS");
    const int ms = text != nullptr ? std::atoi(text) : 0;
    return ms > 0 ? ms : ZvAutoCad::WATCH_PERIOD_MS;
}

}  // namespace

ZvAutoCad::ZvAutoCad()
    : mAutoCadProxyP(nullptr), mDaemonProxyP(nullptr), mWatchThread("acad watcher"), mX(0), mY(0),
      mZ(0), mA(0), mB(0), mC(0), mApplFuncIdx(0), mViewEvent(0), mWatchPeriodMs(watchPeriodMs()) {
    initLogging();
    mAutoCadProxyP = new AutoCadProxy(this);
    mDaemonProxyP = new DaemonProxy(this);
    if (!mWatchThread.start([this](const WorkerThread &self) { watchConnection(self); })) {
        ZV_LOG(ERR, "ZvAutoCad", "ZvAutoCad") << "Error creating reading thread!" << LOG_END;
    }
    ZV_LOG(CRT, "ZvAutoCad", "ZvAutoCad") << "Constructed." << LOG_END;
}

ZvAutoCad::~ZvAutoCad() {
    ZV_LOG(CRT, "ZvAutoCad", "~ZvAutoCad") << "Destructing ..." << LOG_END;
    mWatchThread.requestStop();
    mAutoCadProxyP->mIsRunning = false;
    mDaemonProxyP->requestStop();
    // A connect under way is abandoned: its request in flight ends now.
    mDaemonProxyP->abandonCalls();
    mWatchThread.stop([this] {
        std::lock_guard<std::mutex> lock(mWatchMutex);
        mWatchWake.notify_all();
    });
    delete mDaemonProxyP;
    mDaemonProxyP = nullptr;
    delete mAutoCadProxyP;
    mAutoCadProxyP = nullptr;
    ZV_LOG(CRT, "ZvAutoCad", "~ZvAutoCad") << "Destructed." << LOG_END;
}

void ZvAutoCad::initLogging() {
    LogPars pars = mLogPars;
    // The folder is the one the settings gave the logger; the defaults have none.
    pars.mSettingsDirPath = gLogging.mSettingsDirPath;
    gLogging.init(pars);
}

void ZvAutoCad::watchConnection(const WorkerThread &self) {
    // The first pass connects at once: the plug-in's load leaves that to
    // this thread, so that the host is not held.
    bool isConnectDue = true;
    while (self.isToRun()) {
        if (isConnectDue || !mDaemonProxyP->checkConnection()) {
            if (self.isToRun())
                mDaemonProxyP->connect();
        }
        isConnectDue = false;
        std::unique_lock<std::mutex> lock(mWatchMutex);
        mWatchWake.wait_for(lock, std::chrono::milliseconds(mWatchPeriodMs),
                            [&self] { return !self.isToRun(); });
    }
}

std::string ZvAutoCad::getCurrentModeName() const {
    return mAutoCadProxyP->getCurrentModeName();
}
