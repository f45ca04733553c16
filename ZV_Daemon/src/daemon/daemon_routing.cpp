// The routing of pushed messages: the foreground rule, the hold-back after a
// foreground change and the settings-changed events of handled requests.
#include "daemon_routing.h"

#include <chrono>
#include <iterator>
#include <mutex>

#include "daemon.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "client_transceiver.h"
#include "util.h"

namespace {

// The settings-changed event that follows each handled request type.
struct RequestEvent {
    int mType;
    int mEvent;
};

constexpr RequestEvent REQUEST_EVENTS[] = {
    {SET_SENS, BSC_SETTINGS_CHANGED},       {SET_NULL_RAD, BSC_SETTINGS_CHANGED},
    {SET_DOM, BSC_SETTINGS_CHANGED},        {SET_LEDS, BSC_SETTINGS_CHANGED},
    {SET_LCD, BSC_SETTINGS_CHANGED},        {SET_BS_DEV_PARS, BSC_SETTINGS_CHANGED},
    {SET_X_TRA_SENS, ADV_SETTINGS_CHANGED}, {SET_Y_TRA_SENS, ADV_SETTINGS_CHANGED},
    {SET_Z_TRA_SENS, ADV_SETTINGS_CHANGED}, {SET_X_ROT_SENS, ADV_SETTINGS_CHANGED},
    {SET_Y_ROT_SENS, ADV_SETTINGS_CHANGED}, {SET_Z_ROT_SENS, ADV_SETTINGS_CHANGED},
    {SET_SEND_DELAY, ADV_SETTINGS_CHANGED}, {SET_TRA, ADV_SETTINGS_CHANGED},
    {SET_X_TRA, ADV_SETTINGS_CHANGED},      {SET_Y_TRA, ADV_SETTINGS_CHANGED},
    {SET_Z_TRA, ADV_SETTINGS_CHANGED},      {SET_X_TRA_REV, ADV_SETTINGS_CHANGED},
    {SET_Y_TRA_REV, ADV_SETTINGS_CHANGED},  {SET_Z_TRA_REV, ADV_SETTINGS_CHANGED},
    {SET_ROT, ADV_SETTINGS_CHANGED},        {SET_X_ROT, ADV_SETTINGS_CHANGED},
    {SET_Y_ROT, ADV_SETTINGS_CHANGED},      {SET_Z_ROT, ADV_SETTINGS_CHANGED},
    {SET_X_ROT_REV, ADV_SETTINGS_CHANGED},  {SET_Y_ROT_REV, ADV_SETTINGS_CHANGED},
    {SET_Z_ROT_REV, ADV_SETTINGS_CHANGED},  {SET_AS_DEV_PARS, ADV_SETTINGS_CHANGED},
    {SET_ADV_SENS, ADV_SETTINGS_CHANGED},   {SET_DEV_PARS, DEV_PARS_CHANGED},
};

// The routing's holds of the snapshots it reads, one per thread: a device's
// reading thread routes every frame without taking their locks. A routing
// never starts inside another on the same thread (the client list's lock is
// not taken twice), so what one reads stays as it was until it ends.
thread_local DaemonSnapshot<ClientValues>::Reader tClientValues;
thread_local DaemonSnapshot<FgApplInfo>::Reader tFgApplInfo;

bool isSettingsEvent(int event) {
    return event == BSC_SETTINGS_CHANGED || event == ADV_SETTINGS_CHANGED ||
           event == DEV_PARS_CHANGED;
}

}  // namespace

std::shared_ptr<const ClientValues> ClientValues::fromSettings(const Settings &settings) {
    auto values = std::make_shared<ClientValues>();
    values->mSendMode = settings.mSendMode;
    values->mSendDelay = settings.mSendDelay;
    values->mRemoteSoftware = settings.mRemoteSoftware;
    values->mIsLegacyCom1 = settings.mIsLegacyCom1;
    values->mIsSingleComPerAppl = settings.mIsSingleComPerAppl;
    values->mSettingsDir = settings.getSettingsDir();
    values->mIsInventorSuppAppl = settings.mIsInventorSuppAppl;
    values->mIsNxSuppAppl = settings.mIsNxSuppAppl;
    values->mXtopApplId = settings.mXtopApplId;
    const std::string sep(1, Util::PATH_SEP);
    values->mNxIniPath = settings.mUserProfileDir + sep + settings.mSettingsDirName + sep +
                         settings.mApplsDirName + sep + "nx_plugin.ini";
    return values;
}

int64_t steadyClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[gnu::hot]] bool isRoutedTo(const RouteForeground &fg, const ClientValues &values,
                             const RouteClient &client, int event, bool isToAll) {
    const bool isRemoteOk = client.mIsRemote && values.mRemoteSoftware.empty();
    const bool isFgId = client.mApplId == fg.mFgApplId || client.mApplId == UNNAMED_TRNCV_ID ||
                        client.mApplId == controlPanelTitle || isRemoteOk;
    const bool isFgProcess = client.mPid == 0 || client.mPid == fg.mFgApplPid || isRemoteOk;
    if (isFgId && !client.mIsExcluded && isFgProcess)
        return true;
    if (client.mApplId == controlPanelTitle && client.mPid == fg.mLastFgApplPid)
        return true;
    return isSettingsEvent(event) || isToAll;
}

int settingsEventOf(int type) {
    for (const RequestEvent &row : REQUEST_EVENTS)
        if (row.mType == type)
            return row.mEvent;
    return NOTHING_CHANGED;
}

void Daemon::sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) {
    sendMsgToTransceivers(msg, isSendToAll, excluded, nullptr);
}

[[gnu::hot]] void Daemon::sendMsgToTransceivers(Message *msg, bool isSendToAll,
                                                Transceiver *excluded,
                                                const AnswerAsker *alsoTo) {
    // The client that alsoTo names gets the message once: by the routing,
    // or, when the routing holds it back or passes that client by, as the
    // answer it awaits.
    bool isAnswerDue = alsoTo != nullptr;
    struct AnswerAtEnd {
        Daemon &mDaemon;
        Message *mMsg;
        const AnswerAsker *mAsker;
        bool &mIsDue;
        ~AnswerAtEnd() {
            if (mIsDue)
                mDaemon.sendAnswerToAsker(mMsg, *mAsker);
        }
    } answerAtEnd{*this, msg, alsoTo, isAnswerDue};
    int event = NOTHING_CHANGED;
    if (msg->mType == DTA_STD_DATA) {
        const MsgDtaStdData *data = asStdData(msg);
        if (data != nullptr)
            event = data->mEvent;
    }
    // Plain motion waits while a foreground change is processed.
    if (msg->mType == DTA_STD_DATA && event == NOTHING_CHANGED && mIsFgApplChanging.load())
        return;
    const ClientValues &values = tClientValues.of(mClientValues);
    // Everything waits for sendDelay ms after a change. A clock reading
    // before the change (a clock put back) ends the wait rather than
    // prolonging it. Without a delay (the usual setting) the clock is not
    // read: every frame passes here.
    if (values.mSendDelay > 0) {
        const int64_t elapsed = mMonoClock.load()() - mFgApplChangeTime.load();
        if (elapsed >= 0 && elapsed < values.mSendDelay)
            return;
    }

    const FgApplInfo &fgInfo = tFgApplInfo.of(mFgApplInfo);
    const RouteForeground fg{fgInfo.mId, mFgApplPid.load(), mLastFgApplPid.load()};
    const bool isToAll = isSendToAll || values.mSendMode == 0;

    ListLock lock(mRemTrnscvMutex);
    // The length is read again at every step: writes to window clients
    // may run code that adds none, but the list must never be read stale.
    for (size_t i = 0; i < mTrncvPList.size(); ++i) {
        Transceiver *trncv = mTrncvPList[i];
        if (trncv == nullptr || isMarkedForRemoval(trncv) || isOtherUsersClient(trncv))
            continue;
        RouteClient client{trncv->mApplId, trncv->mPid, trncv->mIsRemote, trncv == excluded};
        if (!isRoutedTo(fg, values, client, event, isToAll))
            continue;
        msg->mTrnIdx = static_cast<int32_t>(i);
        trncv->writeMsg(msg);
        if (isAnswerDue && static_cast<int>(i) == alsoTo->mTrn && trncv->mSerial == alsoTo->mSerial)
            isAnswerDue = false;
    }
}

bool Daemon::sendAnswerToAsker(Message *msg, const AnswerAsker &asker) {
    // An answer is no pushed message: neither the foreground rule nor the
    // hold-back after a foreground change keeps it from the one who waits.
    ListLock lock(mRemTrnscvMutex);
    if (asker.mTrn < 0 || static_cast<size_t>(asker.mTrn) >= mTrncvPList.size())
        return false;
    Transceiver *trncv = mTrncvPList[static_cast<size_t>(asker.mTrn)];
    if (trncv == nullptr || trncv->mSerial != asker.mSerial || isMarkedForRemoval(trncv) ||
        isOtherUsersClient(trncv))
        return false;
    msg->mTrnIdx = asker.mTrn;
    trncv->writeMsg(msg);
    return true;
}

void Daemon::sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll,
                                   Transceiver *excluded) {
    MsgDtaStdData msg(fromDevIdx, event);
    sendMsgToTransceivers(&msg, isSendToAll, excluded);
}

void Daemon::sendEvtToTransceivers(MsgType type, int fromDevIdx, bool isSendToAll,
                                   Transceiver *excluded) {
    int event = settingsEventOf(type);
    if (event == NOTHING_CHANGED) {
        ZV_LOG(TRC, "Daemon", "sendEvtToTransceivers")
            << "Sending event " << msgTypeToStr(type) << " skipped." << LOG_END;
        return;
    }
    sendEvtToTransceivers(event, fromDevIdx, isSendToAll, excluded);
}
