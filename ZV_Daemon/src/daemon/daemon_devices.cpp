// The device list: once per checking pass the connected devices are counted,
// new ones get a Device, gone ones lose theirs, the devices are published to
// the clients and the tray icon follows. Also the removals asked for by other
// parts (all devices, one device) and the suspend of all devices.
//
// The slot vector has its full size (MAX_DEV_SLOTS) from the start, so that
// request and device threads that look a slot up never see it move; a slot
// is null while no device holds it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon.h"
#include "dev_com.h"
#include "device.h"
#include "device_enum.h"
#include "exceptions.h"
#include "logging.h"
#include "client_transceiver.h"
#include "util.h"

namespace {

bool isLcdSerNo(const std::string &serNo) {
    return !serNo.empty() && (serNo[0] == 'D' || serNo[0] == 'M');
}

std::vector<std::string> specialSerNosOf(const DevDaemonValues &values) {
    std::vector<std::string> serNos = values.mThinnerPlateSerNos;
    serNos.insert(serNos.end(), values.mRadioModuleSerNos.begin(), values.mRadioModuleSerNos.end());
    serNos.insert(serNos.end(), values.mQ40ModuleSerNos.begin(), values.mQ40ModuleSerNos.end());
    return serNos;
}

// The special serial numbers of the values in force, joined once per values
// object rather than on every checking pass. A reload of the settings puts a
// new object in force; the one held here keeps its address from being reused.
const std::vector<std::string> &specialSerNosOfCurrent(
    const std::shared_ptr<const DevDaemonValues> &values) {
    thread_local std::shared_ptr<const DevDaemonValues> joinedOf;
    thread_local std::vector<std::string> joined;
    if (joinedOf != values) {
        joined = specialSerNosOf(*values);
        joinedOf = values;
    }
    return joined;
}

}  // namespace

void Daemon::checkDevices() {
    try {
        auto values = getDevValues();
        const std::vector<std::string> &special = specialSerNosOfCurrent(values);
        const int n = DevFtdiUsbCom::getConnectedDevNum(special, values->mExclusiveDevice);
        if (mIsToRemoveAllDevs.load()) {
            removeDevicesBySignal();
            return;
        }
        if (n == mDevNum.load()) {
            showDateAndTimeOnDevices();
            return;
        }
        std::vector<std::string> serNos;
        DevFtdiUsbCom::getConnectedSerialNoList(serNos, values->mExclusiveDevice);
        for (size_t i = 0; i < serNos.size(); ++i) {
            ZV_LOG(INF, "Daemon", "checkDevices")
                << "serNoList[" << static_cast<int>(i) << "]: " << serNos[i] << LOG_END;
        }
        if (n < mDevNum.load())
            remDevices(serNos);
        else
            addDevices(serNos);
        checkForSpecialDevices();
        publishDevices();
        mWinMsgHandler.updateTrayIcon(n > 0);
        ZV_LOG(TRC, "Daemon", "checkDevices")
            << "mDevNum: " << mDevNum.load() << ", mPublishedDevNum: " << mPublishedDevNum.load()
            << ", mIsLcdDevThere: " << (mIsLcdDevThere.load() ? 1 : 0) << LOG_END;
    } catch (const ComError &) {
        ZV_LOG(WRN, "Daemon", "checkDevices") << "ComError detected!" << LOG_END;
    }
}

void Daemon::publishDevices() {
    int published = 0;
    for (Device *device : mDevPList) {
        if (device == nullptr)
            continue;
        device->mIsPublic = true;
        ++published;
    }
    mPublishedDevNum = published;
}

void Daemon::addDevices(const std::vector<std::string> &) {
    ZV_LOG(TRC, "Daemon", "addDevices") << "Adding devices ..." << LOG_END;
    auto values = getDevValues();
    {
        std::lock_guard<std::mutex> walk(mDevWalkMutex);
        DevEnum::createDevices(this, mDevPList, specialSerNosOf(*values), values->mExclusiveDevice);
    }
    // The next foreground check reports the foreground application anew,
    // which switches the new devices to its parameter set.
    mIsFgRecheckForced = true;
    mFgApplPid = -1;
    mDevNum = countDevices();
    ZV_LOG(TRC, "Daemon", "addDevices") << "Devices added." << LOG_END;
}

int Daemon::countDevices() const {
    int n = 0;
    for (const Device *device : mDevPList)
        n += device != nullptr ? 1 : 0;
    return n;
}

void Daemon::remDevices(const std::vector<std::string> &serNos) {
    const size_t slotNum = mDevPList.size();
    ZV_LOG(TRC, "Daemon", "remDevices") << "Removing devices ..." << LOG_END;
    for (size_t i = 0; i < slotNum; ++i) {
        Device *device = mDevPList[i];
        if (device != nullptr && !Util::contains(serNos, device->mInfoNode.mSerialNumber))
            remDevice(static_cast<int>(i));
    }
    ZV_LOG(TRC, "Daemon", "remDevices") << "Devices removed." << LOG_END;
}

void Daemon::remDevices() {
    ZV_LOG(TRC, "Daemon", "remDevices") << "Invoked." << LOG_END;
    remDevices(std::vector<std::string>());
}

void Daemon::remDevice(int devIdx) {
    remDevice(devIdx, nullptr);
}

void Daemon::remDevice(int devIdx, Transceiver *lockHolder) {
    // The clients are taken from their slots under the list's lock, but
    // their request locks are waited for without it: a request in progress
    // may be routing a message, which takes the list's lock. Clients are
    // destroyed only by the checking thread, so the ones taken stay valid.
    std::vector<Transceiver *> clients;
    mRemTrnscvMutex.lock();
    clients = mTrncvPList;
    mRemTrnscvMutex.unlock();
    ZV_LOG(TRC, "Daemon", "remDevice") << "Invoked." << LOG_END;
    // The requester that asks for the removal holds its own lock already.
    auto isLockedHere = [&](Transceiver *trncv) { return trncv == nullptr || trncv == lockHolder; };
    for (size_t k = 0; k < clients.size(); ++k) {
        if (isLockedHere(clients[k]))
            continue;
        ZV_LOG(INF, "Daemon", "remDevice") << "Locking transceiver " << k << " ..." << LOG_END;
        clients[k]->mMutex.lock();
        ZV_LOG(INF, "Daemon", "remDevice") << "Transceiver " << k << " locked." << LOG_END;
    }
    Device *device = devIdx >= 0 && devIdx < static_cast<int>(mDevPList.size())
                         ? mDevPList[static_cast<size_t>(devIdx)]
                         : nullptr;
    ZV_LOG(CRT, "Daemon", "remDevice")
        << "Removing Device mDevPList[" << devIdx
        << "]: " << Util::toString(static_cast<const void *>(device)) << " ..." << LOG_END;
    if (device != nullptr) {
        std::lock_guard<std::mutex> walk(mDevWalkMutex);
        device->stopReadingThread();
        mDevPList[static_cast<size_t>(devIdx)] = nullptr;
        // A client's request to remove it is done with it: a device that
        // takes the slot later is not meant.
        mIsDevToRemove[static_cast<size_t>(devIdx)] = false;
        delete device;
        --mDevNum;
    }
    ZV_LOG(CRT, "Daemon", "remDevice") << "Device removed." << LOG_END;
    for (size_t k = 0; k < clients.size(); ++k) {
        if (isLockedHere(clients[k]))
            continue;
        ZV_LOG(INF, "Daemon", "remDevice") << "Unlocking transceiver " << k << " ..." << LOG_END;
        clients[k]->mMutex.unlock();
        ZV_LOG(INF, "Daemon", "remDevice") << "Transceiver " << k << " unlocked." << LOG_END;
    }
}

void Daemon::removeDevicesBySignal() {
    ZV_LOG(TRC, "Daemon", "removeDevicesBySignal") << "Invoked." << LOG_END;
    remDevices();
    Util::sleepMs(mRemoveAllPauseMs);
    mIsToRemoveAllDevs = false;
}

void Daemon::checkForSpecialDevices() {
    bool isLcd = false;
    for (size_t i = 0; i < mDevPList.size(); ++i) {
        Device *device = mDevPList[i];
        if (device == nullptr)
            continue;
        isLcd = isLcdSerNo(device->mInfoNode.mSerialNumber) || isLcd;
        ZV_LOG(TRC, "Daemon", "checkForSpecialDevices")
            << "\nDevice " << static_cast<int>(i) << ":\n"
            << device->toString() << LOG_END;
    }
    mIsLcdDevThere = isLcd;
}

void Daemon::showDateAndTimeOnDevices() {
    for (Device *device : mDevPList) {
        if (device == nullptr)
            continue;
        bool isClock = device->withDevPars([](DevPars &pars) { return bool(pars.mAs.mIsClock); });
        if (isClock)
            device->displayDateAndTime();
    }
}

void Daemon::powerSuspendDevices() {
    std::lock_guard<std::mutex> walk(mDevWalkMutex);
    const size_t slotNum = mDevPList.size();
    ZV_LOG(TRC, "Daemon", "powerSuspendDevices") << "Suspending devices ..." << LOG_END;
    for (size_t i = 0; i < slotNum; ++i) {
        Device *device = mDevPList[i];
        if (device != nullptr && !device->mIsSleeping.load())
            device->toggleLights(false);
    }
    Util::sleepMs(200);
    for (size_t i = 0; i < slotNum; ++i) {
        Device *device = mDevPList[i];
        if (device == nullptr)
            continue;
        device->stopDpDetectingThread();
        device->stopGstrDetectingThread();
        device->stopReadingThread();
    }
    ZV_LOG(TRC, "Daemon", "powerSuspendDevices") << "Suspended." << LOG_END;
}
