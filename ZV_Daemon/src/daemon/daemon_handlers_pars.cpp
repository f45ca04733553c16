// The requests that exchange whole parameter sets or their blocks, load and
// save parameter files, tell the file a device uses, follow a firmware update
// and read or change the daemon's run-time parameters.
//
// A block lands in the device's set under the set's lock in one copy, so the
// motion filter of the reading thread never sees half a block. File work is
// done on a working copy of the set, without that lock; the copy then
// replaces the set in one step.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "daemon.h"
#include "dev_pars.h"
#include "device.h"
#include "file_replace.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "client_transceiver.h"
#include "util.h"

namespace {

// One [PROGRAM] value that the daemon-parameter requests reach, by id: an
// int or a bool member of the settings (the other column null).
struct DaemonParRow {
    int mId;
    int32_t Settings::*mInt;
    bool Settings::*mBool;
};

// clang-format off
constexpr DaemonParRow DAEMON_PARS[] = {
    {DMN_PAR_BAUD,                  &Settings::mBaud,              nullptr},
    {DMN_PAR_MAX_BYTES_IN_RX_QUEUE, &Settings::mMaxBytesInRxQueue, nullptr},
    {DMN_PAR_PORT,                  &Settings::mPort,              nullptr},
    {DMN_PAR_EXPLORER_DELAY,        &Settings::mExplorerDelay,     nullptr},
    {DMN_PAR_DEVICE_TIME_OUT,       &Settings::mDeviceTimeOut,     nullptr},
    {DMN_PAR_SEND_MODE,             &Settings::mSendMode,          nullptr},
    {DMN_PAR_SEND_DELAY,            &Settings::mSendDelay,         nullptr},
    {DMN_PAR_CAP_CHARACTERISTIC,    &Settings::mCapCharacteristik, nullptr},
    {DMN_PAR_BLINK_PERIOD,          &Settings::mBlinkPeriod,       nullptr},
    {DMN_PAR_CFG_AUTO_CHANGE,       nullptr, &Settings::mIsCfgAutoChange},
    {DMN_PAR_REMEMBER_LAST_CFG,     nullptr, &Settings::mIsLastCfgToRem},
    {DMN_PAR_SINGLE_COM_PER_APPL,   nullptr, &Settings::mIsSingleComPerAppl},
    {DMN_PAR_ENABLE_LEGACY_COM1,    nullptr, &Settings::mIsLegacyCom1},
    {DMN_PAR_ENABLE_LEGACY_COM2,    nullptr, &Settings::mIsLegacyCom2},
};
// clang-format on
static_assert(std::size(DAEMON_PARS) == DAEMON_PAR_NUM);

const DaemonParRow *findDaemonPar(int id) {
    for (const DaemonParRow &row : DAEMON_PARS)
        if (row.mId == id)
            return &row;
    ZV_LOG(ERR, "Daemon", "findDaemonPar") << "Unknown parameter type '" << id << "'!" << LOG_END;
    return nullptr;
}

// A record message as a reply: head of the request and the requester.
template <class M, class Rec>
void replyRecord(Daemon &daemon, Message *request, Transceiver *requester, const Rec &rec,
                 int errCode = OK) {
    // The whole set is 41,620 bytes: not on the stack of a client thread.
    auto reply = std::make_unique<M>(request->mDevIdx, requester->mIdx, errCode, rec);
    daemon.writeReply(requester, *reply);
}

void replyDevPars(Daemon &daemon, Message *request, Transceiver *requester, Device &device,
                  int errCode = OK) {
    auto rec = std::make_unique<ZvDevPars>(device.getDevParsRecord());
    replyRecord<MsgDtaDevPars>(daemon, request, requester, *rec, errCode);
}

}  // namespace

// ---------------------------------------------------------------- blocks

void Daemon::handleTrncvMsgGetSetDevPars(Message *msg, Transceiver *requester, bool isSet) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    if (isSet) {
        // The record with its name and file name; the set's paths stay.
        const ZvDevPars &wanted = static_cast<MsgSetDevPars *>(msg)->mDevPars;
        device->withDevPars([&](DevPars &pars) { static_cast<ZvDevPars &>(pars) = wanted; });
    }
    replyDevPars(*this, msg, requester, *device);
    if (isSet)
        device->sendDevParsToDevice(false);
}

void Daemon::handleTrncvMsgGetSetBsDevPars(Message *msg, Transceiver *requester, bool isSet) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    // Only the daemon's copy changes: the device learns the values from a
    // later request or a whole-set send.
    const ZvBasicSettings stored = device->withDevPars([&](DevPars &pars) {
        if (isSet)
            pars.mBs = static_cast<MsgSetBsDevPars *>(msg)->mBs;
        return pars.mBs;
    });
    replyRecord<MsgDtaBsDevPars>(*this, msg, requester, stored);
}

void Daemon::handleTrncvMsgGetSetAsDevPars(Message *msg, Transceiver *requester, bool isSet) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    if (!isSet) {
        const ZvAdvancedSettings stored =
            device->withDevPars([](DevPars &pars) { return pars.mAs; });
        replyRecord<MsgDtaAsDevPars>(*this, msg, requester, stored);
        return;
    }
    const ZvAdvancedSettings &wanted = static_cast<MsgSetAsDevPars *>(msg)->mAs;
    const int ledBitsBefore = device->withDevPars([&](DevPars &pars) {
        const int bits = pars.getModeLedBits();
        pars.mAs = wanted;
        return bits;
    });
    ZV_LOG(INF, "Daemon", "handleTrncvMsgGetSetAsDevPars")
        << "stFlds: " << ledBitsBefore << LOG_END;
    const ZvAdvancedSettings stored = device->withDevPars([](DevPars &pars) { return pars.mAs; });
    device->setRedLeds(!stored.mIsA && !stored.mIsB && !stored.mIsC, false);
    device->setRhMode(stored.mIsRightHandMode, false);
    device->setLang(stored.mLanguage, false);
    replyRecord<MsgDtaAsDevPars>(*this, msg, requester, stored);
}

void Daemon::handleTrncvMsgGetSetAdvSens(Message *msg, Transceiver *requester, bool isSet) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const ZvAdvSens stored = device->withDevPars([&](DevPars &pars) {
        if (isSet)
            pars.mAs.mSens = static_cast<MsgSetAdvSens *>(msg)->mSens;
        return pars.mAs.mSens;
    });
    replyRecord<MsgDtaAdvSens>(*this, msg, requester, stored);
}

// ---------------------------------------------------------------- defaults

void Daemon::handleTrncvMsgGetDefDevPars(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    // The program folder of the set is fixed from the device's creation on.
    const std::string progDir = device->mDevPars.mProgDir;
    const std::string fileName =
        device->withDevPars([](DevPars &pars) { return pars.getFileName(); });
    const std::string folder = getApplName(getFgApplInfo()->mId);
    // Bound to no file: dropped without being written.
    auto defaults = std::make_unique<DevPars>(progDir, fileName, folder, msg->mDevIdx);
    replyRecord<MsgDtaDevPars>(*this, msg, requester, static_cast<const ZvDevPars &>(*defaults));
}

void Daemon::handleTrncvMsgSetDefDevPars(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    std::shared_ptr<const FgApplInfo> fg = getFgApplInfo();
    const std::string folder = getApplName(fg->mId);
    ZV_LOG(TRC, "Daemon", "handleTrncvMsgSetDefDevPars")
        << "cfgFolder: " << folder << ", mFgApplId: " << fg->mId << ", mFgAppl: " << fg->mName
        << LOG_END;
    // The defaults may come from a shipped file: read into a copy, which
    // keeps the set's file and language.
    const std::unique_ptr<DevPars> work = device->copyDevPars();
    const int32_t language = work->mAs.mLanguage;
    work->setDefaults(folder);
    work->mAs.mLanguage = language;
    device->loadDevPars(*work);
    replyDevPars(*this, msg, requester, *device);
    device->sendDevParsToDevice(false);
    sendEvtToTransceivers(DEV_PARS_CHANGED, msg->mDevIdx, true, requester);
}

// ---------------------------------------------------------------- files

void Daemon::handleTrncvMsgLoadDevPars(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const std::string file = static_cast<MsgCharBuf *>(msg)->getBuf();
    ZV_LOG(TRC, "Daemon", "handleTrncvMsgLoadDevPars")
        << "Loading file '" << file << " ..." << LOG_END;
    // A copy of the set in use, its paths included: it goes back to its
    // file first, then takes the new one.
    const std::unique_ptr<DevPars> work = device->copyDevPars();
    const std::string current = work->mSettingsPath;
    DevPars::saveUnsaved();
    if (const int rc = work->saveBack(current); rc < 0) {
        ZV_LOG(ERR, "Daemon", "handleTrncvMsgLoadDevPars")
            << "Error writing file '" << current << "'!" << LOG_END;
        // Not lost while the daemon runs: kept for the next save.
        if (DevPars::isWriteRefused(rc))
            DevPars::keepUnsaved(*work);
    }
    int result = 0;
    work->mSettingsPath = work->readSettingsOrCommonSettingsFile(file, result);
    if (DevPars::takeUnsaved(work->mSettingsPath, *work))
        result = 0;
    device->loadDevPars(*work);
    replyDevPars(*this, msg, requester, *device, result != 0 ? FILE_IO_ERROR : OK);
    device->sendDevParsToDevice(false);
    sendEvtToTransceivers(DEV_PARS_CHANGED, msg->mDevIdx, true, requester);
    // The loaded set goes to its file as a set does at its end.
    if (!work->mSettingsPath.empty())
        work->writeSettingsFile(work->mSettingsPath);
}

void Daemon::handleTrncvMsgSaveDevPars(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const std::string file = static_cast<MsgCharBuf *>(msg)->getBuf();
    DevPars::saveUnsaved();
    const std::unique_ptr<DevPars> work = device->copyDevPars();
    int result = 0;
    {
        // A file of the client's choice other than the set's own: the reply
        // tells the client if it fails, and nothing of it is kept for later.
        std::optional<ReplaceToldByCaller> toldByReply;
        if (file != work->mSettingsPath)
            toldByReply.emplace();
        result = work->writeSettingsFile(file);
        if (result != 0)
            result = work->writeSettingsFileFirstTime(file);
    }
    if (result != 0) {
        MsgDtaError failed(msg->mDevIdx, requester->mIdx, FILE_IO_ERROR, 1, 0);
        writeReply(requester, failed);
        return;
    }
    MsgDtaError done(msg->mDevIdx, requester->mIdx, OK, 0, 0);
    writeReply(requester, done);

    std::shared_ptr<const FgApplInfo> fg = getFgApplInfo();
    device->setLastCfg(fg->mName + "/" + Util::getFileName(device->getSettingsPath()), file);
    device->changeApplication(fg->mId, fg->mName, fg->mState);
    // The saved file becomes the set's file, as a client's LOAD_DEV_PARS.
    MsgLoadDevPars load(msg->mDevIdx, requester->mIdx);
    Util::strncpy0(load.mBuf, file.c_str(), MsgCharBuf::BUF_LEN);
    handleTrncvMsgLoadDevPars(&load, requester);
}

void Daemon::handleTrncvMsgGetCfgFileName(Message *msg, Transceiver *requester) {
    // No device check by the dispatcher: the device need not be published.
    const int devIdx = msg->mDevIdx;
    DeviceHold device = holdDeviceInSlot(devIdx);
    MsgDtaCfgFilename reply(devIdx, requester->mIdx, WRONG_DEVICE_IDX);
    if (device != nullptr) {
        const std::string path = device->getSettingsPath();
        Util::strncpy0(reply.mBuf, path.c_str(), MsgCharBuf::BUF_LEN);
        reply.mErrCode = OK;
        ZV_LOG(TRC, "Daemon", "handleTrncvMsgGetCfgFileName") << "cfgFilePath: " << path << LOG_END;
    }
    writeReply(requester, reply);
}

// ---------------------------------------------------------------- update, daemon

void Daemon::handleTrncvMsgGetFmwUpdtState(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const int state = device->getFmwUpdtState();
    const int total = device->getFmwUpdtTotal();
    const int done = device->getFmwUpdtDone();
    const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 0;
    MsgDtaFmwUpdtState reply(msg->mDevIdx, requester->mIdx, OK, state, percent);
    writeReply(requester, reply);
    // The update finishes only after a client has seen it complete.
    mIsFmwUpdtDoneSeen = total > 0 && percent == 100;
}

void Daemon::handleTrncvMsgGetDaemonPar(Message *msg, Transceiver *requester) {
    const int id = static_cast<MsgInt *>(msg)->mVal;
    const DaemonParRow *row = findDaemonPar(id);
    int32_t value = 0;
    if (row != nullptr) {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        value = row->mInt != nullptr ? mSettings.*row->mInt : (mSettings.*row->mBool ? 1 : 0);
    }
    MsgDtaDaemonPar reply(msg->mDevIdx, requester->mIdx, row != nullptr ? OK : OUT_OF_RANGE, value);
    writeReply(requester, reply);
}

void Daemon::handleTrncvMsgSetDaemonPar(Message *msg, Transceiver *requester) {
    auto *set = static_cast<MsgTwoInts *>(msg);
    const DaemonParRow *row = findDaemonPar(set->mVal1);
    if (row != nullptr) {
        // In memory only; daemon.ini keeps its value. The other threads
        // read the new value from the next snapshot.
        std::lock_guard<std::mutex> lock(mReloadMutex);
        if (row->mInt != nullptr)
            mSettings.*row->mInt = set->mVal2;
        else
            mSettings.*row->mBool = set->mVal2 != 0;
        publishSettings();
    }
    MsgDtaDaemonPar reply(msg->mDevIdx, requester->mIdx, row != nullptr ? OK : OUT_OF_RANGE,
                          set->mVal2);
    writeReply(requester, reply);
}
