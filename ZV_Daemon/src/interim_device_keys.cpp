// Stand-in for device_keys.cpp (keys, double presses and wheel gestures).
// The build takes this file only while device_keys.cpp is missing (see
// cmake/device.cmake): the bodies keep the device usable on its reading path
// with inert results and are not the behaviour of the finished operations.
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

const char *const gGestures[9] = {"l", "r", "lr", "rl", "lrl", "rlr", "ll", "rr", "end"};

void WheelGesture::addMovement(int type)
{
    (void)type;
}

void Device::handleKeyDataMessage(Message *msg, Device *device)
{
    (void)device;
    // Every key event goes to the daemon core at once.
    mDaemonP->handleMsgFromDevice(msg, this, true);
}

bool Device::checkOnShiftLevel(int32_t keyIdx, Device *device)
{
    (void)keyIdx, (void)device;
    return false;
}

bool Device::compareGesture(const std::string &sequence)
{
    (void)sequence;
    return false;
}

void Device::triggerGestureFunction(const std::string &sequence)
{
    (void)sequence;
}

void *Device::detectGestures(void *arg)
{
    auto *dev = static_cast<Device *>(arg);
    dev->mIsGstrDetecting = true;
    dev->mIsGstrPtAlive = true;
    while (dev->mIsGstrDetecting) {
        Util::sleepMs(20);
    }
    dev->mIsGstrPtAlive = false;
    return nullptr;
}

void *Device::detectDoublePress(void *arg)
{
    auto *dev = static_cast<Device *>(arg);
    dev->mIsDpDetecting = true;
    dev->mIsDpPtAlive = true;
    dev->mIsDpTimerRunning = false;
    while (dev->mIsDpDetecting) {
        Util::sleepMs(20);
    }
    dev->mIsDpPtAlive = false;
    return nullptr;
}
