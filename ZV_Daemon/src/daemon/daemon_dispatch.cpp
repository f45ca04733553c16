// The dispatch of client requests: every request of a socket client ends in
// Daemon::handleMsgFromFullMsgTransceiver on that client's reading thread,
// with the client's request lock held, and goes on by its row of
// DISPATCH_TABLE (daemon_dispatch_table.h).
//
// Before a request is acted on, three checks may answer it instead:
//   - a client of another user (or of no known user) gets error 9 for every
//     request and is dropped; the accept thread lets no such peer become a
//     client, so this only holds the line behind it;
//   - a peer on another computer gets error 9 for what its row's remote
//     column does not allow;
//   - a request that names no published device gets its row's
//     WRONG_DEVICE_IDX reply.
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon.h"

#include <iostream>
#include "daemon_dispatch_table.h"
#include "dev_prot.h"
#include "device.h"
#include "log_limit.h"
#include "logging.h"
#include "message_classes.h"
#include "message_factory.h"
#include "client_transceiver.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"

namespace {

bool isLoggedBeforeDispatch(int type) {
    return type != GET_DEV_NUM && type != GET_FG_APPL;
}

// Whether the file name ends in ".cfg", in any case (a parameter set).
bool isParameterSetFile(const std::filesystem::path &path) {
    std::string ext = path.extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cfg";
}

// The peer whose requests a line counts: its user when on this machine, its
// address when on another.
LogPeer peerOf(Transceiver *requester) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(requester);
    const int sd = full != nullptr && full->mTrncvComP != nullptr ? full->mTrncvComP->getSd() : -1;
    return LogPeer::ofSocket(sd, requester->mIsRemote, requester->getPeerUid());
}

}  // namespace

void Daemon::writeReply(Transceiver *requester, Message &reply) {
    TrncvProt *prot = requester->getTrncvProt();
    if (prot != nullptr)
        reply.write(*prot);
}

void Daemon::writeZeroReply(Message *request, Transceiver *requester, int type, int bodyLen,
                            int errCode) {
    // A fresh object of the type's class has an all-zero body (the zero
    // sample for DTA_STD_DATA); bytes beyond its class go out as zeros.
    std::unique_ptr<Message> reply(createMessage(type));
    if (!reply)
        reply = std::make_unique<Message>(type, 0);
    reply->mBodyLen = bodyLen;
    reply->mDevIdx = request->mDevIdx;
    reply->mTrnIdx = requester->mIdx;
    reply->mErrCode = errCode;
    writeReply(requester, *reply);
}

void Daemon::writeZeroReplyOfRow(Message *request, Transceiver *requester, int errCode) {
    const DispatchRow *row = findDispatchRow(request->mType);
    if (row != nullptr && row->mErrBodyLen != NO_DEVICE_CHECK)
        writeZeroReply(request, requester, row->mErrType, row->mErrBodyLen, errCode);
}

void Daemon::answerForGoneDevice(int devIdx, const std::vector<AwaitedAnswer> &requests,
                                 int errCode) {
    // Each to its asker alone, as the device's answer would have gone.
    for (const AwaitedAnswer &request : requests) {
        const DispatchRow *row = findDispatchRow(request.mRequestType);
        if (row == nullptr || row->mErrBodyLen == NO_DEVICE_CHECK)
            continue;
        std::unique_ptr<Message> reply(createMessage(row->mErrType));
        if (!reply)
            reply = std::make_unique<Message>(row->mErrType, 0);
        reply->mBodyLen = row->mErrBodyLen;
        reply->mDevIdx = devIdx;
        reply->mErrCode = errCode;
        sendAnswerToAsker(reply.get(), request.mAsker);
    }
}

void Daemon::answerUnsent(Device &device, const AwaitedAnswer &request, const Message &msg) {
    if (request.mRequestType == SET_DOM) {
        // The setting is the daemon's: a device that cannot take it now
        // does not make the change fail.
        const bool isDom = device.withDevPars([](DevPars &pars) { return bool(pars.mBs.mIsDom); });
        MsgBool reply(static_cast<MsgType>(DTA_DOM), device.mIdx, request.mAsker.mTrn, OK, isDom);
        sendAnswerToAsker(&reply, request.mAsker);
        return;
    }
    // A device that cannot take it now, or a protocol without a way for it,
    // is answered as a device that is not there; anything else that went
    // nowhere is a request the device did not answer.
    const bool isNotThere =
        !device.isReadyFor(msg) || !device.mIsPublic.load() || !device.isSendable(msg);
    answerForGoneDevice(device.mIdx, {request},
                        isNotThere ? WRONG_DEVICE_IDX : ERR_CODE_NO_DEVICE_ANSWER);
}

bool Daemon::isAskerHere(const AnswerAsker &asker) {
    ListLock lock(mRemTrnscvMutex);
    if (asker.mTrn < 0 || static_cast<size_t>(asker.mTrn) >= mTrncvPList.size())
        return false;
    Transceiver *trncv = mTrncvPList[static_cast<size_t>(asker.mTrn)];
    return trncv != nullptr && trncv->mSerial == asker.mSerial && !isMarkedForRemoval(trncv);
}

bool Daemon::submitToDevice(Device &device, Message &request, Transceiver *requester,
                            bool isAnswered) {
    const AnswerAsker asker{static_cast<uint8_t>(devTrnByte(request.mTrnIdx)), requester->mSerial};
    const DeviceRequests::Taken taken = device.submitRequest(request, asker, isAnswered);
    if (isAnswered)
        return taken == DeviceRequests::Taken::Queued;
    switch (taken) {
        case DeviceRequests::Taken::Queued: return true;
        case DeviceRequests::Taken::Busy: {
            const int64_t n = mBusyLines.note();
            ZV_LOG(limitedType(WRN, n), "Daemon", "submitToDevice")
                << "Request " << msgTypeToStr(request.mType) << " of transceiver "
                << requester->mIdx << " refused: the queue of device[" << device.mIdx
                << "] is full." << countText(n) << LOG_END;
            writeZeroReplyOfRow(&request, requester, ERR_CODE_DEVICE_BUSY);
            return false;
        }
        case DeviceRequests::Taken::Closed: break;
    }
    writeZeroReplyOfRow(&request, requester, WRONG_DEVICE_IDX);
    return false;
}

void Daemon::handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *requester) {
    const int type = msg->mType;
    const int devIdx = msg->mDevIdx;
    const DispatchRow *row = findDispatchRow(type);

    if (isLoggedBeforeDispatch(type)) {
        ZV_LOG(TRC, "Daemon", "handleMsgFromFullMsgTransceiver") << "\n"
                                                                 << msg->toString("") << LOG_END;
    }

    if (isOtherUsersClient(requester)) {
        const LogPeer peer = peerOf(requester);
        const PeerCount n = mPeerLines.mRefusedRequest.note(peer);
        ZV_LOG(limitedType(ERR, n), "Daemon", "handleMsgFromFullMsgTransceiver")
            << "Request " << msgTypeToStr(type) << " of transceiver " << requester->mIdx
            << " refused: its socket belongs to user " << requester->getPeerUid() << "!"
            << countText(n, peer) << LOG_END;
        if (row != nullptr)
            writeZeroReply(msg, requester, row->mReplyType, msgBodySize(row->mReplyType),
                           ERR_CODE_OTHER_USER);
        // The connection ends after its answer, and the client with it.
        requester->dropClient();
        return;
    }
    if (isMarkedForRemoval(requester)) {
        ZV_LOG(WRN, "Daemon", "handleMsgFromFullMsgTransceiver")
            << "Request " << msgTypeToStr(type) << " of transceiver " << requester->mIdx
            << " dropped: the transceiver is being removed." << LOG_END;
        return;
    }

    // Held for the request: a removal meanwhile takes it out of its slot but
    // destroys it only after this request.
    DeviceHold device = getDevice(devIdx);
    if (device != nullptr) {
        if (isLoggedBeforeDispatch(type)) {
            ZV_LOG(TRC, "Daemon", "handleMsgFromFullMsgTransceiver")
                << "devP: " << Util::toString(static_cast<const void *>(device.get()))
                << ", devProtP: "
                << Util::toString(static_cast<const void *>(device->mDevProtP.get())) << LOG_END;
        }
        if (auto onLookedUp = mOnDeviceLookedUp.load())
            onLookedUp(devIdx);
    }
    const bool isDeviceFound = device != nullptr;
    ClientRequest req{msg, requester, device.get(), row != nullptr ? row->mArg : 0};
    if (row != nullptr && requester->mIsRemote && row->mRemote != nullptr &&
        !row->mRemote(*this, req)) {
        const LogPeer peer = peerOf(requester);
        const PeerCount n = mPeerLines.mRefusedRequest.note(peer);
        ZV_LOG(limitedType(ERR, n), "Daemon", "handleMsgFromFullMsgTransceiver")
            << "Request " << msgTypeToStr(type) << " of remote transceiver " << requester->mIdx
            << " refused!" << peerText(n, peer) << LOG_END;
        writeZeroReply(msg, requester, row->mReplyType, msgBodySize(row->mReplyType),
                       ERR_CODE_OTHER_USER);
        return;
    }

    if (device == nullptr && row != nullptr && row->mErrBodyLen != NO_DEVICE_CHECK) {
        writeZeroReply(msg, requester, row->mErrType, row->mErrBodyLen, WRONG_DEVICE_IDX);
        return;
    }
    if (row == nullptr || row->mErrBodyLen == NO_DEVICE_CHECK) {
        // A way that needs no device does not keep one: its waits (a box of
        // a command, say) hold nothing that a removal waits for.
        req.mDevice = nullptr;
        device.reset();
    }

    if (row != nullptr && row->mWay != nullptr) {
        RequestDeviceScope scope(req.mDevice);
        row->mWay(*this, req);
    } else {
        const LogPeer peer = peerOf(requester);
        const PeerCount n = mPeerLines.mUnknownRequest.note(peer);
        ZV_LOG(limitedType(ERR, n), "Daemon", "handleMsgFromFullMsgTransceiver")
            << "Unknown message type '" << type << "' (" << msgTypeToStr(type) << ") received!"
            << peerText(n, peer) << LOG_END;
    }

    if (isDeviceFound) {
        ZV_LOG(DBG, "Daemon", "handleMsgFromFullMsgTransceiver")
            << "Sending message type " << msgTypeToStr(type) << ": devIdx: " << devIdx
            << ", trncvP: " << Util::toString(static_cast<const void *>(requester)) << LOG_END;
        sendEvtToTransceivers(static_cast<MsgType>(type), devIdx, true, requester);
    }
}

void Daemon::reloadIniFile() {
    std::string moved;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        mSettings.readSettingsFile(mSettings.mSettingsFilePath);
        gLogging.init(mSettings.mLogPars);
        publishSettings();
        moved = listenChangeLine();
    }
    ZV_LOG(CRT, "Daemon", "reloadIniFile")
        << "'" << mSettings.mSettingsFilePath << "' read again." << LOG_END;
    if (!moved.empty()) {
        std::cerr << moved << std::endl;
        ZV_LOG(WRN, "Daemon", "reloadIniFile") << moved << LOG_END;
    }
}

std::string Daemon::listenChangeLine() const {
    // The listening socket stays where it is: its clients stay connected,
    // and one-shot commands find it through the settings folder's lock.
    const auto shown = [](const std::string &addr) {
        return addr.empty() ? std::string("localhost") : addr;
    };
    std::string changed;
    const bool isPortChanged = mSettings.mPort != mListenPort;
    const bool isAddrChanged = shown(mSettings.mIpv4Addr) != shown(mListenAddr);
    if (isPortChanged)
        changed = "port " + std::to_string(mSettings.mPort);
    if (isAddrChanged)
        changed += (changed.empty() ? "" : " and ") + std::string("ipv4Addr ") +
                   shown(mSettings.mIpv4Addr);
    if (changed.empty())
        return changed;
    return "daemon.ini: " + changed + (isPortChanged && isAddrChanged ? " take" : " takes") +
           " effect at the next start; until then clients are taken on " + shown(mListenAddr) +
           " port " + std::to_string(mListenPort) + ".";
}

// ---------------------------------------------------------------- ways

namespace dispatch {

namespace {

// A device that cannot take the request now never answers it: its port is
// gone, it was removed meanwhile, its initialisation waits for its version
// answer, an update runs, or its protocol has no way for the request. The client is told at once, with the reply of
// the request's row, as for a device that is not there.
bool isAnsweredForDevice(Daemon &daemon, const ClientRequest &req) {
    // A request the protocol has no way for is answered so too: nothing
    // would ever answer it.
    if (req.mDevice->isReadyFor(*req.mMsg) && req.mDevice->mIsPublic.load() &&
        req.mDevice->isSendable(*req.mMsg))
        return false;
    daemon.writeZeroReplyOfRow(req.mMsg, req.mRequester, WRONG_DEVICE_IDX);
    return true;
}

}  // namespace

void forwardToDevice(Daemon &daemon, const ClientRequest &req) {
    if (isAnsweredForDevice(daemon, req))
        return;
    // The device's request thread writes it in its turn; its answer, or the
    // daemon's error when none comes in time, goes to the requester alone.
    daemon.submitToDevice(*req.mDevice, *req.mMsg, req.mRequester);
}

void answerDmnVrsn(Daemon &daemon, const ClientRequest &req) {
    MsgDtaDmnVrsn reply(-1, NO_TRN_IDX, OK);
    reply.setVrsn(Daemon::VERSION);
    // Cut to what the field holds with its end.
    reply.setPath(daemon.mArgv.empty() ? std::string() : daemon.mArgv[0]);
    daemon.writeReply(req.mRequester, reply);
}

void answerFgAppl(Daemon &daemon, const ClientRequest &req) {
    std::shared_ptr<const FgApplInfo> fg = daemon.getFgApplInfo();
    MsgDtaFgAppl reply(-1, NO_TRN_IDX, OK);
    reply.setName(fg->mName);
    reply.setState(fg->mState);
    daemon.writeReply(req.mRequester, reply);
}

void answerStopDaemon(Daemon &daemon, const ClientRequest &req) {
    // The echo first, so that the client has it before the daemon goes.
    MsgStopDaemon echo(-1, NO_TRN_IDX, OK);
    daemon.writeReply(req.mRequester, echo);
    daemon.mWinMsgHandler.postStopDriverCommand();
}

void answerReloadIniFile(Daemon &daemon, const ClientRequest &req) {
    MsgReloadIniFile echo(-1, NO_TRN_IDX, OK);
    daemon.writeReply(req.mRequester, echo);
    daemon.reloadIniFile();
}

// ---------------------------------------------------------------- remote column

bool remoteNever(Daemon &, const ClientRequest &) {
    return false;
}

bool remoteBlinkOnly(Daemon &, const ClientRequest &req) {
    auto *cmd = dynamic_cast<MsgCharBuf *>(req.mMsg);
    if (cmd == nullptr)
        return false;
    std::string text = cmd->getBuf();
    return !text.empty() && text[0] == '3';
}

bool remoteKeepsTexts(Daemon &, const ClientRequest &req) {
    auto *set = dynamic_cast<MsgSetDevPars *>(req.mMsg);
    if (set == nullptr)
        return false;
    // Without a device the request changes nothing; its device check answers it.
    if (req.mDevice == nullptr)
        return true;
    const ZvDevPars current = req.mDevice->getDevParsRecord();
    const ZvDevPars &wanted = set->mDevPars;
    auto same = [](const char *a, const char *b, size_t size) {
        return boundedText(a, size) == boundedText(b, size);
    };
    if (!same(wanted.mName, current.mName, sizeof(current.mName)) ||
        !same(wanted.mFileName, current.mFileName, sizeof(current.mFileName)))
        return false;
    for (size_t i = 0; i < std::size(current.mFuncList); ++i) {
        if (!same(wanted.mFuncList[i].mFunc, current.mFuncList[i].mFunc,
                  sizeof(current.mFuncList[i].mFunc)))
            return false;
    }
    return true;
}

bool remoteInSettingsFolder(Daemon &daemon, const ClientRequest &req) {
    auto *named = dynamic_cast<MsgCharBuf *>(req.mMsg);
    if (named == nullptr)
        return false;
    // Judged as the file will be opened: a backslash is a character of a
    // name here, not a separator.
    const std::string text = named->getBuf();
    namespace fs = std::filesystem;
    fs::path path(text);
    if (text.empty() || !path.is_absolute())
        return false;
    // Only parameter sets: daemon.ini, the client library's settings and
    // every other file of the folder stay the local user's.
    if (!isParameterSetFile(path))
        return false;
    std::error_code err;
    // Links resolved as far as the path exists, ".." taken out; a link may
    // not lead to another kind of file.
    fs::path file = fs::weakly_canonical(path, err);
    if (err || !isParameterSetFile(file))
        return false;
    const fs::path settingsDir(daemon.getClientValues()->mSettingsDir);
    // A file somewhere below the device folder or the application folder.
    for (const std::string &name :
         {daemon.mSettings.mDevicesDirName, daemon.mSettings.mApplsDirName}) {
        fs::path folder = fs::weakly_canonical(settingsDir / name, err);
        if (err)
            continue;
        fs::path inside = file.lexically_relative(folder);
        if (!inside.empty() && inside != "." && *inside.begin() != "..")
            return true;
    }
    return false;
}

}  // namespace dispatch
