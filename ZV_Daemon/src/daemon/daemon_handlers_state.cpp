// The requests that name a client and report application states, switch the
// daemon's mode, count and describe the devices, play device keys and remove
// a device, and a client's DTA_OK.
//
// Two of them end in something that the checking thread does: the removal
// of a device (as every removal of a device) and the removal of the client
// (whose destruction waits for this very thread). The client gets its answer
// at once.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "daemon.h"
#include "dev_com.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "client_transceiver.h"
#include "saturate.h"
#include "util.h"

namespace {

const char *const STATE_INITIALIZING = "initializing";
const char *const STATE_NEW_REMOTE_FG_APPL = "newRemoteFgAppl";
const char *const APPL_OF_REQUESTER = "zvSetState2";

constexpr int KEY_BITS = 32;

void replyState(Daemon &daemon, Transceiver *requester, int trnIdx, int errCode,
                const std::string &appl = "", const std::string &state = "") {
    MsgDtaState reply(-1, trnIdx, errCode);
    Util::strncpy0(reply.mAppl, appl.c_str(), MsgSetDtaState::APPL_LEN);
    Util::strncpy0(reply.mState, state.c_str(), MsgSetDtaState::STATE_LEN);
    daemon.writeReply(requester, reply);
}

void replyOk(Daemon &daemon, Message *request, Transceiver *requester) {
    MsgDtaOk reply(request->mDevIdx, requester->mIdx, OK, 0, 0);
    daemon.writeReply(requester, reply);
}

}  // namespace

std::string Daemon::splitStateAndUsername(std::string &stateAndUser) {
    const size_t pos = stateAndUser.find(';');
    if (pos == std::string::npos)
        return "";
    std::string user = stateAndUser.substr(pos + 1);
    stateAndUser.resize(pos);
    return user;
}

int Daemon::splitApplAndPid(std::string &applAndPid) {
    const size_t pos = applAndPid.find(';');
    if (pos == std::string::npos)
        return 0;
    // A client's number of any length: read wide and kept in the int range.
    const int pid = clampToInt32(std::strtoll(applAndPid.c_str() + pos + 1, nullptr, 10));
    applAndPid.resize(pos);
    return pid;
}

// ---------------------------------------------------------------- SET_STATE

void Daemon::handleTrncvMsgSetState(Message *msg, Transceiver *requester) {
    auto *set = static_cast<MsgSetDtaState *>(msg);
    const std::string wholeState = set->getState();
    std::string name = set->getAppl();
    std::string state = wholeState;
    const std::string user = splitStateAndUsername(state);
    if (name == APPL_OF_REQUESTER)
        name = requester->mApplId;
    ZV_LOG(TRC, "Daemon", "handleTrncvMsgSetState")
        << "Application: <" << name << ">, state: <" << state << ">" << LOG_END;

    if (state == STATE_INITIALIZING) {
        const int pid = splitApplAndPid(name);
        setTrncvIdentity(requester, name, pid);
        if (!user.empty() && user != mUserName && !requester->mIsRemote) {
            replyState(*this, requester, requester->mIdx, ERR_CODE_OTHER_USER);
            ZV_LOG(ERR, "Daemon", "handleTrncvMsgSetState")
                << "Application '" + name + "' of user '" + user +
                       "' is not allowed to communicate with the daemon of user '" + mUserName +
                       "'!"
                << LOG_END;
            // The error reply first; the checking thread then takes the
            // client out, after this request.
            remTransceiver(requester);
            return;
        }
        replyState(*this, requester, NO_TRN_IDX, OK);
        ZV_LOG(CRT, "Daemon", "handleTrncvMsgSetState")
            << "Transceiver[" << requester->mIdx << "] named to '" << name << "', pid is " << pid
            << "." << LOG_END;
        return;
    }

    if (state == STATE_NEW_REMOTE_FG_APPL) {
        const int pid = splitApplAndPid(name);
        {
            std::lock_guard<std::mutex> lock(mReloadMutex);
            mRemoteFgApplId = name;
        }
        mRemoteFgApplPid = pid;
        replyState(*this, requester, NO_TRN_IDX, OK);
        // The foreground is looked up afresh on the next checking pass.
        mFgApplPid = 0;
        mIsFgRecheckForced = true;
        ZV_LOG(TRC, "Daemon", "handleTrncvMsgSetState")
            << "Application '" + name + "' with PID " << pid
            << " is in foreground on remote server." << LOG_END;
        return;
    }

    // The state of a supported application: the whole text, as sent.
    std::string applId;
    std::string applName;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        for (SuppAppl &appl : mSettings.mSuppApplsList) {
            if (appl.mName == name || appl.mId == name) {
                appl.mState = wholeState;
                applId = appl.mId;
                applName = appl.mName;
                break;
            }
        }
        if (!applId.empty())
            publishSettings();
    }
    if (applId.empty()) {
        replyState(*this, requester, requester->mIdx, APPL_NOT_FOUND);
        return;
    }
    std::shared_ptr<const FgApplInfo> fg = getFgApplInfo();
    if (fg->mId == applId) {
        auto changed = std::make_shared<FgApplInfo>(*fg);
        changed->mState = wholeState;
        mFgApplInfo.set(changed);
        // Held: a removal meanwhile destroys none of them under this walk.
        for (const DeviceHold &device : holdDevices())
            device->changeApplication(changed->mId, changed->mName, changed->mState);
    }
    replyState(*this, requester, NO_TRN_IDX, OK, applId, wholeState);
    ZV_LOG(INF, "Daemon", "handleTrncvMsgSetState") << applName << ", " << wholeState << LOG_END;
}

// ---------------------------------------------------------------- mode, devices

void Daemon::handleTrncvMsgSetMode(Message *msg, Transceiver *requester) {
    const int mode = static_cast<MsgInt *>(msg)->mVal;
    DevFtdiUsbCom::mAreAllFtdis = mode != 0;
    // The checking thread removes all devices and finds them again under
    // the new mode.
    if (mode != mMode.load())
        mIsToRemoveAllDevs = true;
    replyOk(*this, msg, requester);
    mMode = mode;
    ZV_LOG(TRC, "Daemon", "handleTrncvMsgSetMode") << "mMode: " << mode << LOG_END;
}

void Daemon::handleTrncvMsgGetDevNum(Transceiver *requester) {
    int devNum = 0;
    int highestIdx = -1;
    {
        std::lock_guard<std::mutex> lock(mDevSlotMutex);
        for (size_t i = 0; i < mDevPList.size(); ++i) {
            if (mDevPList[i] == nullptr)
                continue;
            ++devNum;
            highestIdx = static_cast<int>(i);
        }
    }
    MsgDtaDevNum reply(-1, NO_TRN_IDX, OK, devNum, mPublishedDevNum.load(), highestIdx);
    writeReply(requester, reply);
}

void Daemon::handleTrncvMsgGetDevInfo(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    // The texts of one moment; in a mode other than 0 the serial number
    // as the chip's EEPROM holds it now, for this answer only (the device
    // keeps the one it was found by, which the device list compares).
    Device::InfoTexts texts = device->getInfoTexts();
    if (mMode.load() != 0)
        texts.mSerialNumber = device->retrSerialNumber();
    ZvDevInfo info;
    info.mId = device->mIdx;
    info.setSerialNo(texts.mSerialNumber);
    info.setDescrptn(texts.mDescription);
    ZV_LOG(TRC, "Daemon", "handleTrncvMsgGetDevInfo")
        << "Serial number: " << info.getSerialNo() << LOG_END;
    MsgDtaDevInfo reply(msg->mDevIdx, requester->mIdx, OK, info);
    writeReply(requester, reply);
}

void Daemon::handleTrncvMsgPressRelKey(Message *msg, Transceiver *requester, bool isPress) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    // The key's bit counted 0 to 31, a negative key included.
    const int key = static_cast<MsgInt *>(msg)->mVal;
    const int bitIdx = ((key % KEY_BITS) + KEY_BITS) % KEY_BITS;
    const uint32_t bit = 1u << bitIdx;
    // The key handling sees exactly this one key change.
    MsgDtaKeyData keys(msg->mDevIdx, requester != nullptr ? requester->mIdx : 0, OK,
                       static_cast<int32_t>(isPress ? bit : 0u));
    device->mLastKeyBitmask = static_cast<int>(isPress ? 0u : bit);
    // A function that waits for the device's answer reads it itself only
    // on the device's own reading thread (a macro's device key); a client's
    // thread leaves the reading to that thread.
    handleDevMsgDtaKeyData(&keys, device.get(), device->isReadingThread());
    if (requester != nullptr)
        replyOk(*this, msg, requester);
}

void Daemon::handleTrncvMsgRemoveDevice(Message *msg, Transceiver *requester) {
    // The checking thread removes it, as it removes every device. Two
    // requests in one pass each keep their slot's mark.
    const int devIdx = msg->mDevIdx;
    if (devIdx >= 0 && devIdx < MAX_DEV_SLOTS)
        mIsDevToRemove[static_cast<size_t>(devIdx)] = true;
    replyOk(*this, msg, requester);
}

void Daemon::removeRequestedDevices() {
    for (int i = 0; i < MAX_DEV_SLOTS; ++i)
        if (mIsDevToRemove[static_cast<size_t>(i)].exchange(false))
            remDevice(i);
}

void Daemon::handleTrncvMsgDtaOk(Message *msg, Transceiver *) {
    auto *ok = static_cast<MsgTwoInts *>(msg);
    ZV_LOG(DBG, "Daemon", "handleTrncvMsgDtaOk") << ok->mVal1 << ", " << ok->mVal2 << LOG_END;
}
