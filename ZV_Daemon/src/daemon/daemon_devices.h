// A device as a request or a device thread uses it: held, so that the
// checking thread, which removes and destroys devices, destroys none that
// is in use.
//
// A removal takes the device out of its slot at once (no new request finds
// it) and destroys it only when nothing holds it any more and its reading
// thread has ended: at once when that is so, else on a later checking pass.
// A removal therefore never waits for a request, a client or a box.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class Daemon;
class Device;

class DeviceHold {
public:
    DeviceHold() = default;
    ~DeviceHold() { reset(); }
    DeviceHold(DeviceHold &&other) noexcept : mDaemonP(other.mDaemonP), mDeviceP(other.mDeviceP) {
        other.mDaemonP = nullptr;
        other.mDeviceP = nullptr;
    }
    DeviceHold &operator=(DeviceHold &&other) noexcept {
        if (this != &other) {
            reset();
            mDaemonP = other.mDaemonP;
            mDeviceP = other.mDeviceP;
            other.mDaemonP = nullptr;
            other.mDeviceP = nullptr;
        }
        return *this;
    }
    DeviceHold(const DeviceHold &) = delete;
    DeviceHold &operator=(const DeviceHold &) = delete;

    // The device; valid while this hold lasts.
    Device *get() const { return mDeviceP; }
    Device *operator->() const { return mDeviceP; }
    Device &operator*() const { return *mDeviceP; }
    explicit operator bool() const { return mDeviceP != nullptr; }
    friend bool operator==(const DeviceHold &hold, std::nullptr_t) {
        return hold.mDeviceP == nullptr;
    }
    // Lets the device go (before the hold's end, for a wait that must not
    // keep it, such as a box).
    void reset();

private:
    friend class Daemon;
    // The holder count of the device has been raised by the daemon.
    DeviceHold(Daemon *daemon, Device *device) : mDaemonP(daemon), mDeviceP(device) {}

    Daemon *mDaemonP = nullptr;
    Device *mDeviceP = nullptr;
};

// While a request is handled on this thread: the device it named, held by
// the dispatcher. The handlers look their device up again by its index and
// find this one even when a removal has taken it out of its slot meanwhile,
// so that a request that found its device is answered as one.
class RequestDeviceScope {
public:
    explicit RequestDeviceScope(Device *device);
    ~RequestDeviceScope();
    RequestDeviceScope(const RequestDeviceScope &) = delete;
    RequestDeviceScope &operator=(const RequestDeviceScope &) = delete;

    // The device of the request being handled on this thread; null when none.
    static Device *current();

private:
    Device *mOuterP;
};

// The removed devices that isUnused judges unused are taken out of removed
// and returned; the others stay, in their order. Each device is judged
// exactly once: a flag that another thread changes between two looks can
// neither drop a device from the list without its destruction nor destroy
// one that is kept.
std::vector<Device *> takeRemovedDevices(std::vector<Device *> &removed,
                                         const std::function<bool(Device *)> &isUnused);
