// The device list: once per checking pass the connected devices are counted,
// new ones get a Device, gone ones lose theirs, each device is published to
// the clients once its own start-up has ended (device_life.h: the pass never
// waits for a device's answer) and the tray icon follows. Also the removals asked for by other
// parts (all devices, one device) and the suspend of all devices.
//
// The slot vector has its full size (MAX_DEV_SLOTS) from the start; a slot is
// null while no device takes it. Only the checking thread changes slots, under
// mDevSlotMutex; other threads look devices up under that lock and hold them
// (daemon_devices.h), so that a removal never frees a device in use and never
// waits for the requests that use it.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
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

// Each device whose initialisation did not complete is asked again when its
// pause is over, without a wait; one that has answered since gets the rest of
// its initialisation on its own start-up worker. The checking thread alone
// changes the slots.
void retryDeviceInits(const std::vector<Device *> &devices) {
    for (Device *device : devices) {
        if (device != nullptr && device->isInitPending())
            device->retryInitIfDue();
    }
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
        // A port that hung up and came back within a pass (or under another
        // node, or a device powered off and on) leaves the count as it was:
        // the lost device goes now, and the count brings it back.
        const bool isAnyLost = remLostDevices();
        if (n == mDevNum.load() && !isAnyLost) {
            showDateAndTimeOnDevices();
            retryDeviceInits(mDevPList);
            // Devices whose start-up ended since the last pass.
            if (publishDevices())
                logDeviceCounts();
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
        else if (n > mDevNum.load())
            addDevices(serNos);
        checkForSpecialDevices();
        publishDevices();
        mWinMsgHandler.updateTrayIcon(n > 0);
        retryDeviceInits(mDevPList);
        logDeviceCounts();
    } catch (const ComError &) {
        ZV_LOG(WRN, "Daemon", "checkDevices") << "ComError detected!" << LOG_END;
    }
}

void Daemon::logDeviceCounts() {
    ZV_LOG(TRC, "Daemon", "checkDevices")
        << "mDevNum: " << mDevNum.load() << ", mPublishedDevNum: " << mPublishedDevNum.load()
        << ", mIsLcdDevThere: " << (mIsLcdDevThere.load() ? 1 : 0) << LOG_END;
}

bool Daemon::publishDevices() {
    int published = 0;
    bool isAnyNew = false;
    for (Device *device : mDevPList) {
        if (device == nullptr)
            continue;
        // A device starting up waits for its own answers; the others are
        // published meanwhile.
        if (!device->mIsPublic.load() && isDevLifePublic(device->life())) {
            device->mIsPublic = true;
            isAnyNew = true;
        }
        published += device->mIsPublic.load() ? 1 : 0;
    }
    if (isAnyNew) {
        // The next foreground check reports the foreground application
        // anew, which switches the new devices to its parameter set.
        mIsFgRecheckForced = true;
        mFgApplPid = -1;
    }
    const bool isChanged = published != mPublishedDevNum.load();
    mPublishedDevNum = published;
    return isChanged;
}

// ---------------------------------------------------------------- holding

namespace {

thread_local Device *tRequestDevice = nullptr;

}  // namespace

RequestDeviceScope::RequestDeviceScope(Device *device) : mOuterP(tRequestDevice) {
    tRequestDevice = device;
}

RequestDeviceScope::~RequestDeviceScope() {
    tRequestDevice = mOuterP;
}

Device *RequestDeviceScope::current() {
    return tRequestDevice;
}

void DeviceHold::reset() {
    if (mDaemonP != nullptr && mDeviceP != nullptr)
        mDaemonP->releaseDevice(mDeviceP);
    mDaemonP = nullptr;
    mDeviceP = nullptr;
}

DeviceHold Daemon::getDevice(int devIdx) {
    std::lock_guard<std::mutex> lock(mDevSlotMutex);
    // Held by the dispatcher for the request that this thread handles.
    Device *requested = RequestDeviceScope::current();
    if (requested != nullptr && requested->mIdx == devIdx) {
        ++requested->mHolderNum;
        return DeviceHold(this, requested);
    }
    if (devIdx < 0 || devIdx >= static_cast<int>(mDevPList.size()))
        return DeviceHold();
    Device *device = mDevPList[static_cast<size_t>(devIdx)];
    if (device == nullptr || !device->mIsPublic.load())
        return DeviceHold();
    ++device->mHolderNum;
    return DeviceHold(this, device);
}

DeviceHold Daemon::holdDeviceInSlot(int devIdx) {
    std::lock_guard<std::mutex> lock(mDevSlotMutex);
    if (devIdx < 0 || devIdx >= static_cast<int>(mDevPList.size()))
        return DeviceHold();
    Device *device = mDevPList[static_cast<size_t>(devIdx)];
    if (device == nullptr)
        return DeviceHold();
    ++device->mHolderNum;
    return DeviceHold(this, device);
}

std::vector<DeviceHold> Daemon::holdDevices() {
    std::vector<DeviceHold> held;
    std::lock_guard<std::mutex> lock(mDevSlotMutex);
    for (Device *device : mDevPList) {
        if (device == nullptr)
            continue;
        ++device->mHolderNum;
        held.push_back(DeviceHold(this, device));
    }
    return held;
}

void Daemon::releaseDevice(Device *device) {
    std::lock_guard<std::mutex> lock(mDevSlotMutex);
    --device->mHolderNum;
}

// ---------------------------------------------------------------- the list

void Daemon::addDevices(const std::vector<std::string> &) {
    ZV_LOG(TRC, "Daemon", "addDevices") << "Adding devices ..." << LOG_END;
    auto values = getDevValues();
    // The enumeration fills free slots of a copy. A removed device that is
    // not yet destroyed keeps its index and its serial number taken: no
    // second object opens the same device, and no index names two devices.
    std::vector<Device *> work;
    {
        std::lock_guard<std::mutex> lock(mDevSlotMutex);
        work = mDevPList;
    }
    for (Device *removed : mRemovedDevs) {
        const auto idx = static_cast<size_t>(removed->mIdx);
        if (idx < work.size() && work[idx] == nullptr)
            work[idx] = removed;
    }
    // The new devices go into the slots also when the enumeration throws.
    // Each is told on standard output, so that a user who started the daemon
    // in a terminal sees it found the device.
    auto publishNew = [&] {
        std::vector<std::string> found;
        {
            std::lock_guard<std::mutex> lock(mDevSlotMutex);
            if (mDevPList.size() < work.size())
                mDevPList.resize(work.size(), nullptr);
            for (size_t i = 0; i < work.size(); ++i) {
                Device *device = work[i];
                if (device != nullptr && mDevPList[i] == nullptr &&
                    std::find(mRemovedDevs.begin(), mRemovedDevs.end(), device) ==
                        mRemovedDevs.end()) {
                    mDevPList[i] = device;
                    found.push_back(device->mInfoNode.mSerialNumber);
                }
            }
        }
        for (const std::string &serNo : found)
            std::cout << "zv_daemon: device " << serNo << " found." << std::endl;
    };
    try {
        DevEnum::createDevices(this, work, specialSerNosOf(*values), values->mExclusiveDevice);
    } catch (...) {
        publishNew();
        throw;
    }
    publishNew();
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

bool Daemon::remLostDevices() {
    bool isAnyLost = false;
    for (size_t i = 0; i < mDevPList.size(); ++i) {
        Device *device = mDevPList[i];
        if (device == nullptr || !device->isPortLost())
            continue;
        ZV_LOG(INF, "Daemon", "remLostDevices")
            << "Port of device " << static_cast<int>(i) << " '" << device->mInfoNode.mSerialNumber
            << "' lost." << LOG_END;
        remDevice(static_cast<int>(i));
        isAnyLost = true;
    }
    return isAnyLost;
}

void Daemon::remDevices() {
    ZV_LOG(TRC, "Daemon", "remDevices") << "Invoked." << LOG_END;
    remDevices(std::vector<std::string>());
}

void Daemon::remDevice(int devIdx) {
    ZV_LOG(TRC, "Daemon", "remDevice") << "Invoked." << LOG_END;
    Device *device = devIdx >= 0 && devIdx < static_cast<int>(mDevPList.size())
                         ? mDevPList[static_cast<size_t>(devIdx)]
                         : nullptr;
    ZV_LOG(CRT, "Daemon", "remDevice")
        << "Removing Device mDevPList[" << devIdx
        << "]: " << Util::toString(static_cast<const void *>(device)) << " ..." << LOG_END;
    if (device != nullptr) {
        {
            // Out of its slot before anything waits: no request finds it
            // any more, and those that hold it keep it until they let go.
            std::lock_guard<std::mutex> lock(mDevSlotMutex);
            mDevPList[static_cast<size_t>(devIdx)] = nullptr;
            device->mIsPublic = false;
        }
        // Its start-up, if it still runs, sends nothing more and ends its
        // waits at once.
        device->askStartUpToStop();
        // Its answers reach nobody now: what it owes is answered at once.
        device->answerOwedRequests();
        // A client's request to remove it is done with it: a device that
        // takes the slot later is not meant.
        if (devIdx < MAX_DEV_SLOTS)
            mIsDevToRemove[static_cast<size_t>(devIdx)] = false;
        --mDevNum;
        mRemovedDevs.push_back(device);
        // Its reading thread is asked to end and waited for a bounded time:
        // one that is inside a message it handles (a box of a function, say)
        // ends later, and the device is destroyed on a later pass.
        device->stopReadingThreadWithin(STOP_STEPS, std::chrono::milliseconds(STOP_STEP_MS));
        destroyRemovedDevices();
    }
    ZV_LOG(CRT, "Daemon", "remDevice") << "Device removed." << LOG_END;
}

std::vector<Device *> takeRemovedDevices(std::vector<Device *> &removed,
                                         const std::function<bool(Device *)> &isUnused) {
    std::vector<Device *> taken;
    std::vector<Device *> kept;
    for (Device *device : removed)
        (isUnused(device) ? taken : kept).push_back(device);
    removed.swap(kept);
    return taken;
}

void Daemon::destroyRemovedDevices() {
    std::vector<Device *> unused;
    {
        // The threads' flags change under this lock too: each device is
        // judged once, so that none is both left out of the list and kept
        // from its destruction.
        std::lock_guard<std::mutex> lock(mDevSlotMutex);
        unused = takeRemovedDevices(mRemovedDevs, [](Device *device) {
            return device->mHolderNum == 0 && !device->isReading() && !device->isStartingUp();
        });
    }
    for (Device *device : unused) {
        ZV_LOG(CRT, "Daemon", "destroyRemovedDevices")
            << "Destroying device " << device->mIdx << ": "
            << Util::toString(static_cast<const void *>(device)) << " ..." << LOG_END;
        delete device;
    }
    for (Device *device : mRemovedDevs) {
        ZV_LOG(TRC, "Daemon", "destroyRemovedDevices")
            << "Device " << device->mIdx << " still in use: destroyed on a later pass." << LOG_END;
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
        // A device starting up shows its rows when its download is done.
        if (device == nullptr || !device->mIsPublic.load())
            continue;
        bool isClock = device->withDevPars([](DevPars &pars) { return bool(pars.mAs.mIsClock); });
        if (isClock)
            device->displayDateAndTime();
    }
}

void Daemon::powerSuspendDevices() {
    std::lock_guard<std::mutex> walk(mDevWalkMutex);
    // Held: a removal meanwhile destroys none of them under this walk.
    const std::vector<DeviceHold> devices = holdDevices();
    ZV_LOG(TRC, "Daemon", "powerSuspendDevices") << "Suspending devices ..." << LOG_END;
    for (const DeviceHold &device : devices) {
        // A device still starting up has shown nothing yet; its start-up
        // ends here, and the resume finds it anew.
        device->askStartUpToStop();
        if (!device->mIsSleeping.load() && device->mIsInitialized.load())
            device->toggleLights(false);
    }
    Util::sleepMs(200);
    for (const DeviceHold &device : devices) {
        device->stopStartUp();
        device->stopDpDetectingThread();
        device->stopGstrDetectingThread();
        device->stopReadingThread();
    }
    ZV_LOG(TRC, "Daemon", "powerSuspendDevices") << "Suspended." << LOG_END;
}
