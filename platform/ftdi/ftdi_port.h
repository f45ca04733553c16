// Inside the driver family: what each back end gives the driver calls.
//
// The calls themselves (ftd2xx.cpp) keep the handle table, the node list of
// the last enumeration, injected failures, versions and the call journal; a
// back end lists its devices and opens one as a Port. Two back ends exist:
// the device bus of simulated devices (ftdi_bus_port.cpp) and the kernel's
// USB serial devices (ftdi_tty_port.cpp). The bus is used while one is
// configured (ftdiBusConfigured()), the kernel's devices otherwise.
#pragma once
#include "ftd2xx.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvplat::ftdiport {

// One device as an enumeration finds it. `key` names the device within its
// back end (a node file, a device path), so that an open handle can be
// matched with its node.
struct Node {
    ULONG flags = 0;
    ULONG type = FT_DEVICE_UNKNOWN;
    ULONG id = 0;
    DWORD locId = 0;
    std::string serialNumber;
    std::string description;
    std::string key;
};

// The caller's event of FT_SetEventNotification, as a back end keeps it: a
// back end with a thread of its own signals it; one whose waiter waits on the
// port itself only asks what the event is set for. The mutex orders a change
// of the event against a signal.
class EventSink {
public:
    void set(DWORD mask, EVENT_HANDLE *event) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEventP = mask != 0 ? event : nullptr;
        mMask = mask;
    }
    bool isSet() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEventP != nullptr;
    }
    // The events chosen for `event`; 0 when the port notifies another one.
    DWORD maskFor(const EVENT_HANDLE *event) {
        std::lock_guard<std::mutex> lock(mMutex);
        return event != nullptr && mEventP == event ? mMask : 0;
    }
    // Called without the port's own locks: a waiter holds the event's mutex
    // while it asks for the queue status, which may take them.
    void signal(DWORD what) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mEventP == nullptr || (mMask & what) == 0)
            return;
        pthread_mutex_lock(&mEventP->eMutex);
        mEventP->iVar |= int(what);
        pthread_cond_broadcast(&mEventP->eCondVar);
        pthread_mutex_unlock(&mEventP->eMutex);
    }

private:
    std::mutex mMutex;
    EVENT_HANDLE *mEventP = nullptr;
    DWORD mMask = 0;
};

// One open device. Thread-safe: a read may block on one thread while another
// writes, asks the queue status or closes.
class Port {
public:
    virtual ~Port() = default;
    virtual const std::string &key() const = 0;
    // Waits at most the read time-out (0: without limit) for `want` bytes;
    // fewer on time-out. FT_IO_ERROR once the device is gone and nothing is
    // left to hand out.
    virtual FT_STATUS read(uint8_t *buf, DWORD want, DWORD &got) = 0;
    // Returns once the bytes are queued for the device (at most the write
    // time-out when the queue is full); `written` may then be smaller.
    virtual FT_STATUS write(const uint8_t *buf, DWORD size, DWORD &written) = 0;
    virtual FT_STATUS reset() = 0;
    virtual FT_STATUS setBaudRate(ULONG baudRate) = 0;
    virtual FT_STATUS setDataCharacteristics(UCHAR wordLength, UCHAR stopBits, UCHAR parity) = 0;
    virtual FT_STATUS setFlowControl(USHORT flow, UCHAR xon, UCHAR xoff) = 0;
    virtual FT_STATUS setRts(bool isSet) = 0;
    virtual FT_STATUS purge(ULONG mask) = 0;
    virtual FT_STATUS setTimeouts(ULONG readMs, ULONG writeMs) = 0;
    virtual FT_STATUS queueStatus(DWORD &rxBytes) = 0;
    virtual FT_STATUS setEventNotification(DWORD mask, EVENT_HANDLE *event) = 0;
    // Waits as pthread_cond_timedwait on the event (the caller holds its
    // mutex; `deadline` is on `clock`, the clock of its condition): 0 when
    // woken, ETIMEDOUT. A back end whose own thread signals the event waits
    // on the condition, as here.
    virtual int waitEvent(EVENT_HANDLE &event, clockid_t clock, const timespec &deadline) {
        (void)clock;
        return pthread_cond_timedwait(&event.eCondVar, &event.eMutex, &deadline);
    }
    virtual FT_STATUS setUsbParameters(ULONG inSize, ULONG outSize) = 0;
    // Fills the EEPROM fields; the caller has checked the signatures.
    virtual FT_STATUS eeRead(FT_PROGRAM_DATA &data) = 0;
    // Lets the device go; a call still running on another thread returns.
    virtual void close() = 0;
};

struct Backend {
    std::vector<Node> (*list)();
    FT_STATUS (*open)(const Node &node, std::shared_ptr<Port> &port);
};

const Backend &busBackend();
const Backend &ttyBackend();

// Copies at most room - 1 characters and a terminating zero.
void copyText(char *dst, size_t room, const std::string &src);

}  // namespace zvplat::ftdiport
