// The requests that read or change one device's axis switches,
// sensitivities, dominant mode and null radius. Every value lives in the
// device's parameter set and is changed there under the set's lock, so that
// the motion filter of the device's reading thread sees either the old or the
// new value, from its next frame on. Nothing here writes a file.
#include <memory>

#include "daemon.h"
#include "daemon_dispatch_table.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "message_factory.h"
#include "client_transceiver.h"

namespace {

constexpr int AXIS_NUM = 3;
constexpr int ALL_AXES = 3;

using FlagField = ZvBool ZvAdvancedSettings::*;
using SensField = int32_t ZvAdvSens::*;

constexpr FlagField TRA_FLAGS[AXIS_NUM] = {&ZvAdvancedSettings::mIsX, &ZvAdvancedSettings::mIsY,
                                           &ZvAdvancedSettings::mIsZ};
constexpr FlagField ROT_FLAGS[AXIS_NUM] = {&ZvAdvancedSettings::mIsA, &ZvAdvancedSettings::mIsB,
                                           &ZvAdvancedSettings::mIsC};
constexpr FlagField TRA_REV_FLAGS[AXIS_NUM] = {
    &ZvAdvancedSettings::mIsXRev, &ZvAdvancedSettings::mIsYRev, &ZvAdvancedSettings::mIsZRev};
constexpr FlagField ROT_REV_FLAGS[AXIS_NUM] = {
    &ZvAdvancedSettings::mIsARev, &ZvAdvancedSettings::mIsBRev, &ZvAdvancedSettings::mIsCRev};
constexpr SensField TRA_SENS[AXIS_NUM] = {&ZvAdvSens::mXSens, &ZvAdvSens::mYSens,
                                          &ZvAdvSens::mZSens};
constexpr SensField ROT_SENS[AXIS_NUM] = {&ZvAdvSens::mASens, &ZvAdvSens::mBSens,
                                          &ZvAdvSens::mCSens};

bool isAxisOk(int axis, int maxAxis) {
    if (axis >= 0 && axis <= maxAxis)
        return true;
    ZV_LOG(ERR, "Daemon", "handleTrncvMsg") << "Wrong axis index!" << LOG_END;
    return false;
}

// The reply of a request as its dispatch row names it, head filled in.
std::unique_ptr<Message> makeReply(Message *request, Transceiver *requester) {
    const DispatchRow *row = findDispatchRow(request->mType);
    std::unique_ptr<Message> reply(createMessage(row != nullptr ? row->mReplyType : DTA_OK));
    reply->mDevIdx = request->mDevIdx;
    reply->mTrnIdx = requester->mIdx;
    reply->mErrCode = OK;
    return reply;
}

void replyBool(Daemon &daemon, Message *request, Transceiver *requester, bool value) {
    std::unique_ptr<Message> reply = makeReply(request, requester);
    if (auto *flag = dynamic_cast<MsgBool *>(reply.get()))
        flag->mIsSet = value;
    daemon.writeReply(requester, *reply);
}

void replyInt(Daemon &daemon, Message *request, Transceiver *requester, int32_t value) {
    std::unique_ptr<Message> reply = makeReply(request, requester);
    if (auto *number = dynamic_cast<MsgInt *>(reply.get()))
        number->mVal = value;
    daemon.writeReply(requester, *reply);
}

// The flag of one axis, or for all three axes the first one set.
bool readFlag(Device &device, const FlagField (&fields)[AXIS_NUM], int axis) {
    return device.withDevPars([&](DevPars &pars) {
        if (axis != ALL_AXES)
            return bool(pars.mAs.*fields[axis]);
        for (FlagField field : fields)
            if (pars.mAs.*field)
                return true;
        return false;
    });
}

// The request's byte, as it came, into one flag or all three.
bool storeFlag(Device &device, const FlagField (&fields)[AXIS_NUM], int axis, Message *request) {
    const bool value = static_cast<MsgBool *>(request)->mIsSet;
    device.withDevPars([&](DevPars &pars) {
        for (int i = 0; i < AXIS_NUM; ++i)
            if (axis == ALL_AXES || axis == i)
                pars.mAs.*fields[i] = value;
    });
    return value;
}

void getFlag(Daemon &daemon, Message *msg, Transceiver *requester, int axis,
             const FlagField (&fields)[AXIS_NUM], int maxAxis) {
    DeviceHold device = daemon.getDevice(msg->mDevIdx);
    if (device == nullptr || !isAxisOk(axis, maxAxis))
        return;
    replyBool(daemon, msg, requester, readFlag(*device, fields, axis));
}

// The device after the change, or empty when nothing was changed.
DeviceHold setFlag(Daemon &daemon, Message *msg, Transceiver *requester, int axis,
                   const FlagField (&fields)[AXIS_NUM], int maxAxis) {
    DeviceHold device = daemon.getDevice(msg->mDevIdx);
    if (device == nullptr || !isAxisOk(axis, maxAxis))
        return DeviceHold();
    replyBool(daemon, msg, requester, storeFlag(*device, fields, axis, msg));
    return device;
}

void getSens(Daemon &daemon, Message *msg, Transceiver *requester, int axis,
             const SensField (&fields)[AXIS_NUM]) {
    DeviceHold device = daemon.getDevice(msg->mDevIdx);
    if (device == nullptr || !isAxisOk(axis, AXIS_NUM - 1))
        return;
    const int32_t value =
        device->withDevPars([&](DevPars &pars) { return pars.mAs.mSens.*fields[axis]; });
    replyInt(daemon, msg, requester, value);
}

void setSens(Daemon &daemon, Message *msg, Transceiver *requester, int axis,
             const SensField (&fields)[AXIS_NUM]) {
    DeviceHold device = daemon.getDevice(msg->mDevIdx);
    if (device == nullptr || !isAxisOk(axis, AXIS_NUM - 1))
        return;
    // No range check: the client library checks before it sends.
    const int32_t value = static_cast<MsgInt *>(msg)->mVal;
    device->withDevPars([&](DevPars &pars) { pars.mAs.mSens.*fields[axis] = value; });
    replyInt(daemon, msg, requester, value);
}

}  // namespace

void Daemon::handleTrncvMsgGetXyzTra(Message *msg, Transceiver *requester, int axis) {
    getFlag(*this, msg, requester, axis, TRA_FLAGS, ALL_AXES);
}

void Daemon::handleTrncvMsgSetXyzTra(Message *msg, Transceiver *requester, int axis) {
    setFlag(*this, msg, requester, axis, TRA_FLAGS, ALL_AXES);
}

void Daemon::handleTrncvMsgGetXyzRot(Message *msg, Transceiver *requester, int axis) {
    getFlag(*this, msg, requester, axis, ROT_FLAGS, ALL_AXES);
}

void Daemon::handleTrncvMsgSetXyzRot(Message *msg, Transceiver *requester, int axis) {
    DeviceHold device = setFlag(*this, msg, requester, axis, ROT_FLAGS, ALL_AXES);
    if (device == nullptr)
        return;
    // The red LEDs show that rotation is off on every axis.
    const bool isRotOff = !readFlag(*device, ROT_FLAGS, ALL_AXES);
    device->setRedLeds(isRotOff, false);
}

void Daemon::handleTrncvMsgGetXyzTraRev(Message *msg, Transceiver *requester, int axis) {
    getFlag(*this, msg, requester, axis, TRA_REV_FLAGS, AXIS_NUM - 1);
}

void Daemon::handleTrncvMsgSetXyzTraRev(Message *msg, Transceiver *requester, int axis) {
    setFlag(*this, msg, requester, axis, TRA_REV_FLAGS, AXIS_NUM - 1);
}

void Daemon::handleTrncvMsgGetXyzRotRev(Message *msg, Transceiver *requester, int axis) {
    getFlag(*this, msg, requester, axis, ROT_REV_FLAGS, AXIS_NUM - 1);
}

void Daemon::handleTrncvMsgSetXyzRotRev(Message *msg, Transceiver *requester, int axis) {
    setFlag(*this, msg, requester, axis, ROT_REV_FLAGS, AXIS_NUM - 1);
}

void Daemon::handleTrncvMsgGetXyzTraSens(Message *msg, Transceiver *requester, int axis) {
    getSens(*this, msg, requester, axis, TRA_SENS);
}

void Daemon::handleTrncvMsgSetXyzTraSens(Message *msg, Transceiver *requester, int axis) {
    setSens(*this, msg, requester, axis, TRA_SENS);
}

void Daemon::handleTrncvMsgGetXyzRotSens(Message *msg, Transceiver *requester, int axis) {
    getSens(*this, msg, requester, axis, ROT_SENS);
}

void Daemon::handleTrncvMsgSetXyzRotSens(Message *msg, Transceiver *requester, int axis) {
    setSens(*this, msg, requester, axis, ROT_SENS);
}

void Daemon::handleTrncvMsgGetSetDom(Message *msg, Transceiver *requester, bool isSet) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    if (isSet) {
        const bool wanted = static_cast<MsgBool *>(msg)->mIsSet;
        const bool before = device->withDevPars([&](DevPars &pars) {
            const bool old = pars.mBs.mIsDom;
            pars.mBs.mIsDom = wanted;
            return old;
        });
        // The request goes on to the device in its turn. A change that the
        // device can take now is answered by the device's own DTA_DOM;
        // without a change the setting is the daemon's, answered here, and
        // the device's answer reaches nobody.
        if (device->isReadyFor(*msg) && device->mIsPublic.load()) {
            const bool isChange = wanted != before;
            submitToDevice(*device, *msg, requester, !isChange);
            if (isChange)
                return;
        }
    }
    const bool isDom = device->withDevPars([](DevPars &pars) { return bool(pars.mBs.mIsDom); });
    replyBool(*this, msg, requester, isDom);
}

void Daemon::handleTrncvMsgGetNullRad(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const int32_t radius = device->withDevPars([](DevPars &pars) { return pars.mBs.mNullRadius; });
    replyInt(*this, msg, requester, radius & 0xFF);
}

void Daemon::handleTrncvMsgGetSens(Message *msg, Transceiver *requester) {
    DeviceHold device = getDevice(msg->mDevIdx);
    if (device == nullptr)
        return;
    const auto [tra, rot] = device->withDevPars(
        [](DevPars &pars) { return std::make_pair(pars.mBs.mTraSens, pars.mBs.mRotSens); });
    MsgDtaSens reply(msg->mDevIdx, requester->mIdx, OK, tra, rot);
    writeReply(requester, reply);
}
