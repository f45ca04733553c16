// The driver calls: arguments, the handle table, the node list of the last
// enumeration, injected failures, versions and the call journal. The devices
// themselves come from one of two back ends (ftdi_port.h).
#include "ftd2xx.h"
#include "ftdi_bus.h"
#include "ftdi_port.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using zvplat::ftdiport::Backend;
using zvplat::ftdiport::Node;
using zvplat::ftdiport::Port;

namespace {

// A call in progress keeps its port alive, so that a close from another
// thread cannot free it under a blocked read. A plain mutex: each hold is a
// lookup of a few steps, taken several times a frame by a reading thread,
// where a reader-writer lock's own code costs more than sharing saves.
std::mutex gHandleMutex;
// Each key is the address of the port its value owns, and that address is the FT_HANDLE the caller
// gets. openNode adds the entry and FT_Close takes it out, so a handle is valid exactly as long as
// it is found here.
std::map<Port *, std::shared_ptr<Port>> gHandles;

// Where both locks are held, gHandleMutex comes first: FT_Close records an unknown handle while
// still holding it, and record then takes this one. Code that holds gMutex must therefore not look
// up handles, or two threads could block each other.
std::mutex gMutex;  // failures, versions, journal, node snapshot
// Lets injected skip the lock and the map while no failure is set, which is the usual case on the
// hot read path. Both are changed together under gMutex.
std::atomic<bool> gHasFailures{false};
std::map<std::string, FT_STATUS> gFailures;
DWORD gDriverVersion = 0x00021228;
DWORD gLibraryVersion = 0x00030216;
// Filled by FT_CreateDeviceInfoList and read by FT_GetDeviceInfoList; empty until the first
// successful enumeration. FT_Open and FT_OpenEx do not use it.
std::vector<Node> gNodeSnapshot;

// The journal is kept only once a test has asked for it; until then a call
// neither formats its entry nor takes a lock for it. Bounded, so that a
// long-running process does not grow it without end.
std::atomic<bool> gIsJournalOn{false};
std::deque<std::string> gCallLog;
constexpr size_t kMaxCallLog = 4096;

// `text` makes the entry's call part; it runs only while the journal is kept.
template <class Text>
FT_STATUS record(FT_STATUS st, Text &&text) {
    // Relaxed order is enough, as the flag guards no data: the log itself is only touched under
    // gMutex.
    if (!gIsJournalOn.load(std::memory_order_relaxed))
        return st;
    // Gives entries such as "FT_SetBaudRate(9600) -> 0". The text is built before the lock is
    // taken, so formatting does not hold up other threads.
    std::string entry = text() + " -> " + std::to_string(st);
    std::lock_guard<std::mutex> lock(gMutex);
    gCallLog.push_back(std::move(entry));
    // One entry goes in per call, so dropping one is enough: the 4097th entry pushes out the
    // oldest and the size stays at 4096.
    if (gCallLog.size() > kMaxCallLog)
        gCallLog.pop_front();
    return st;
}

// Chosen for string literals, because a non-template function wins over the equally good template.
// The lambda handed on is no const char pointer, so the inner call reaches the template and does
// not recurse.
FT_STATUS record(FT_STATUS st, const char *name) {
    return record(st, [name] { return std::string(name); });
}

// The status a test wants this call to fail with, or FT_OK.
[[gnu::hot]] FT_STATUS injected(const char *name) {
    if (!gHasFailures.load(std::memory_order_relaxed))
        return FT_OK;
    std::lock_guard<std::mutex> lock(gMutex);
    // The failure is not used up: each further call of the named function fails the same way until
    // clearFtdiFailures, or until setFtdiFailure stores FT_OK for that name, which then reads as
    // no failure.
    auto it = gFailures.find(name);
    return it == gFailures.end() ? FT_STATUS(FT_OK) : it->second;
}

// The handle serves only as a key and is not dereferenced, so a null or closed one simply finds
// nothing. The returned copy of the shared pointer is what keeps the port alive for the caller
// after the lock is gone.
[[gnu::hot]] std::shared_ptr<Port> lookup(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    auto it = gHandles.find(static_cast<Port *>(h));
    return it == gHandles.end() ? nullptr : it->second;
}

// Decided anew for each list or open, so naming a bus later changes what is found next. A port
// that is already open stays with the back end that made it, as calls on a handle go straight to
// the port.
const Backend &backend() {
    return zvplat::ftdibus::ftdiBusConfigured() ? zvplat::ftdiport::busBackend()
                                                : zvplat::ftdiport::ttyBackend();
}

// The text starts with "(", so a size above 1 means that a number is already there and a comma is
// due: {8, 0, 0} becomes "(8, 0, 0)".
std::string args(std::initializer_list<unsigned long> a) {
    std::string s = "(";
    for (unsigned long x : a)
        s += (s.size() > 1 ? ", " : "") + std::to_string(x);
    return s + ")";
}

// On failure the back end's status is passed on, *pHandle stays untouched and nothing enters the
// table.
FT_STATUS openNode(const Node &node, FT_HANDLE *pHandle) {
    std::shared_ptr<Port> port;
    if (FT_STATUS st = backend().open(node, port))
        return st;
    // Taken before the move below, which leaves port empty.
    Port *raw = port.get();
    {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        gHandles[raw] = std::move(port);
    }
    *pHandle = raw;
    return FT_OK;
}

// The caller must have checked flags and pArg1: whatever is not a serial number or description is
// compared as a location, with the number carried in the pointer itself. For the two text kinds
// pArg1 must be a terminated string, compared in full and with regard to case.
bool isMatch(const Node &n, PVOID pArg1, DWORD flags) {
    if (flags == FT_OPEN_BY_SERIAL_NUMBER)
        return n.serialNumber == static_cast<const char *>(pArg1);
    if (flags == FT_OPEN_BY_DESCRIPTION)
        return n.description == static_cast<const char *>(pArg1);
    return n.locId == DWORD(reinterpret_cast<uintptr_t>(pArg1));
}

// Compares the ports' keys, since a freshly listed node has no link to the port opened from an
// earlier list. It sees only this process's handles, and leaves handle as it was when none
// matches.
bool isOpenHere(const Node &n, FT_HANDLE &handle) {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    for (const auto &[h, port] : gHandles)
        if (port->key() == n.key) {
            handle = h;
            return true;
        }
    return false;
}

// Takes gHandleMutex through isOpenHere, so it must not be called with gMutex held. The opened
// flag is added to the flags the back end reported, and ftHandle stays null unless this process
// has the device open.
void fillNode(const Node &n, FT_DEVICE_LIST_INFO_NODE &d) {
    std::memset(&d, 0, sizeof d);
    FT_HANDLE handle = nullptr;
    d.Flags = n.flags | (isOpenHere(n, handle) ? FT_FLAGS_OPENED : 0);
    d.Type = n.type;
    d.ID = n.id;
    d.LocId = n.locId;
    zvplat::ftdiport::copyText(d.SerialNumber, sizeof d.SerialNumber, n.serialNumber);
    zvplat::ftdiport::copyText(d.Description, sizeof d.Description, n.description);
    d.ftHandle = handle;
}

// The common head of a call on a handle: an injected failure, then the port.
template <class Text>
FT_STATUS portFor(FT_HANDLE h, const char *name, Text &&text, std::shared_ptr<Port> &port) {
    if (FT_STATUS st = injected(name))
        return record(st, text);
    port = lookup(h);
    return port ? FT_STATUS(FT_OK) : record(FT_INVALID_HANDLE, text);
}

// A call on a handle that only passes its arguments on.
template <class Text, class Call>
FT_STATUS portCall(FT_HANDLE h, const char *name, Text &&text, Call &&call) {
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(h, name, text, port))
        return st;
    return record(call(*port), text);
}

}  // namespace

namespace zvplat {

// function must be the exact driver name, such as "FT_Read"; another text is stored but matches no
// call.
void setFtdiFailure(const std::string &function, FT_STATUS status) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures[function] = status;
    gHasFailures = true;
}

void clearFtdiFailures() {
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures.clear();
    gHasFailures = false;
}

void setFtdiVersions(DWORD driverVersion, DWORD libraryVersion) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDriverVersion = driverVersion;
    gLibraryVersion = libraryVersion;
}

// Asking for the log also starts it: the first call returns an empty list if nothing switched the
// journal on before, and calls made from then on are kept. A test therefore calls this or
// clearFtdiCallLog before the calls it wants to see.
std::vector<std::string> ftdiCallLog() {
    gIsJournalOn = true;
    std::lock_guard<std::mutex> lock(gMutex);
    return std::vector<std::string>(gCallLog.begin(), gCallLog.end());
}

void clearFtdiCallLog() {
    gIsJournalOn = true;
    std::lock_guard<std::mutex> lock(gMutex);
    gCallLog.clear();
}

// Counts handles not yet closed. A port that FT_Close has removed is no longer counted, even while
// a read in another thread still keeps it alive.
int ftdiOpenHandleCount() {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    return int(gHandles.size());
}

// Not a driver call: neither journalled nor open to injected failures. An
// unknown handle has no port to wait on; its waiter waits on the condition.
[[gnu::hot]] int waitFtdiEvent(FT_HANDLE ftHandle, EVENT_HANDLE *event, clockid_t clock,
                               const struct timespec *deadline) {
    // port lives until the return, so an FT_Close from another thread cannot free it during the
    // wait.
    if (std::shared_ptr<Port> port = lookup(ftHandle))
        return port->waitEvent(*event, clock, *deadline);
    // Here the caller must already hold event->eMutex, as POSIX asks. The clock argument plays no
    // part: the condition measures the deadline by the clock it was initialised with.
    return pthread_cond_timedwait(&event->eCondVar, &event->eMutex, deadline);
}

}  // namespace zvplat

extern "C" {

FT_STATUS WINAPI FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs) {
    if (FT_STATUS st = injected("FT_CreateDeviceInfoList"))
        return record(st, "FT_CreateDeviceInfoList");
    if (!lpdwNumDevs)
        return record(FT_INVALID_PARAMETER, "FT_CreateDeviceInfoList");
    // The devices are listed before gMutex is taken, so a slow enumeration does not block the
    // journal or the failure checks.
    std::vector<Node> nodes = backend().list();
    // Read before the move, after which the size of nodes can no longer be relied on.
    const size_t count = nodes.size();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gNodeSnapshot = std::move(nodes);
    }
    *lpdwNumDevs = DWORD(count);
    return record(FT_OK, [&] { return "FT_CreateDeviceInfoList(" + std::to_string(count) + ")"; });
}

FT_STATUS WINAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *pDest, LPDWORD lpdwNumDevs) {
    if (FT_STATUS st = injected("FT_GetDeviceInfoList"))
        return record(st, "FT_GetDeviceInfoList");
    if (!pDest || !lpdwNumDevs)
        return record(FT_INVALID_PARAMETER, "FT_GetDeviceInfoList");
    std::vector<Node> nodes;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Works on a copy, because fillNode below takes gHandleMutex and the lock order forbids
        // that under gMutex.
        nodes = gNodeSnapshot;
    }
    // The count passed in is the room of the caller's array: never write more.
    DWORD n = std::min<DWORD>(*lpdwNumDevs, DWORD(nodes.size()));
    // With room for 2 and a snapshot of 3, two entries are written and the count becomes 2; with
    // room for 5 it becomes 3. The open state is looked up now and may differ from the time of the
    // snapshot.
    for (DWORD i = 0; i < n; ++i)
        fillNode(nodes[i], pDest[i]);
    *lpdwNumDevs = n;
    return record(FT_OK, [&] { return "FT_GetDeviceInfoList(" + std::to_string(n) + ")"; });
}

FT_STATUS WINAPI FT_Open(int deviceNumber, FT_HANDLE *pHandle) {
    auto text = [&] { return "FT_Open(" + std::to_string(deviceNumber) + ")"; };
    if (FT_STATUS st = injected("FT_Open"))
        return record(st, text);
    if (!pHandle)
        return record(FT_INVALID_PARAMETER, text);
    // The number is an index into a fresh list, so a device plugged in or out since
    // FT_CreateDeviceInfoList can shift it.
    std::vector<Node> nodes = backend().list();
    if (deviceNumber < 0 || size_t(deviceNumber) >= nodes.size())
        return record(FT_DEVICE_NOT_FOUND, text);
    return record(openNode(nodes[size_t(deviceNumber)], pHandle), text);
}

FT_STATUS WINAPI FT_OpenEx(PVOID pArg1, DWORD flags, FT_HANDLE *pHandle) {
    auto text = [&] {
        std::string call = "FT_OpenEx(";
        // A location is a number inside the pointer and must not be read as text.
        if (flags == FT_OPEN_BY_LOCATION)
            call += std::to_string(reinterpret_cast<uintptr_t>(pArg1));
        else if (pArg1)
            call += static_cast<const char *>(pArg1);
        return call + ", " + std::to_string(flags) + ")";
    };
    if (FT_STATUS st = injected("FT_OpenEx"))
        return record(st, text);
    // A null pArg1 is allowed for a location only, where it means location 0.
    if (!pHandle || (!pArg1 && flags != FT_OPEN_BY_LOCATION))
        return record(FT_INVALID_PARAMETER, text);
    if (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION &&
        flags != FT_OPEN_BY_LOCATION)
        return record(FT_INVALID_PARAMETER, text);
    // The first match in list order wins when several devices share a description.
    for (const Node &n : backend().list())
        if (isMatch(n, pArg1, flags))
            return record(openNode(n, pHandle), text);
    return record(FT_DEVICE_NOT_FOUND, text);
}

FT_STATUS WINAPI FT_Close(FT_HANDLE ftHandle) {
    // An injected failure returns before the table is touched, so the handle stays open and can be
    // closed later.
    if (FT_STATUS st = injected("FT_Close"))
        return record(st, "FT_Close");
    std::shared_ptr<Port> port;
    {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        auto it = gHandles.find(static_cast<Port *>(ftHandle));
        if (it == gHandles.end())
            return record(FT_INVALID_HANDLE, "FT_Close");
        // Taking the entry out under the lock lets only one of two racing closes succeed; the
        // other finds nothing and gets FT_INVALID_HANDLE.
        port = std::move(it->second);
        gHandles.erase(it);
    }
    // Outside the lock, so that closing does not hold up look-ups of other handles. Calls still
    // running keep their own reference, and the port is freed when the last one lets go.
    port->close();
    return record(FT_OK, "FT_Close");
}

[[gnu::hot]] FT_STATUS WINAPI FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                                      LPDWORD lpdwBytesReturned) {
    auto text = [&] { return "FT_Read(" + std::to_string(dwBytesToRead) + ")"; };
    // Cleared before any check, so every failing path reports 0 bytes, an injected failure
    // included.
    if (lpdwBytesReturned)
        *lpdwBytesReturned = 0;
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_Read", text, port))
        return st;
    if (!lpBuffer || !lpdwBytesReturned)
        return record(FT_INVALID_PARAMETER, text);
    DWORD got = 0;
    FT_STATUS st = port->read(static_cast<uint8_t *>(lpBuffer), dwBytesToRead, got);
    // A count the port may have set along with an error is dropped; the caller sees 0.
    if (st != FT_OK)
        return record(st, text);
    *lpdwBytesReturned = got;
    return record(FT_OK, [&] { return text() + " " + std::to_string(got); });
}

FT_STATUS WINAPI FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                          LPDWORD lpdwBytesWritten) {
    auto text = [&] { return "FT_Write(" + std::to_string(dwBytesToWrite) + ")"; };
    if (lpdwBytesWritten)
        *lpdwBytesWritten = 0;
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_Write", text, port))
        return st;
    // A null buffer is accepted for a write of 0 bytes, unlike in FT_Read.
    if ((!lpBuffer && dwBytesToWrite) || !lpdwBytesWritten)
        return record(FT_INVALID_PARAMETER, text);
    DWORD written = 0;
    FT_STATUS st = port->write(static_cast<const uint8_t *>(lpBuffer), dwBytesToWrite, written);
    if (st != FT_OK)
        return record(st, text);
    *lpdwBytesWritten = written;
    return record(FT_OK, [&] { return text() + " " + std::to_string(written); });
}

FT_STATUS WINAPI FT_ResetDevice(FT_HANDLE ftHandle) {
    return portCall(
        ftHandle, "FT_ResetDevice", [] { return std::string("FT_ResetDevice()"); },
        [](Port &p) { return p.reset(); });
}

FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE ftHandle, ULONG baudRate) {
    auto text = [&] { return "FT_SetBaudRate" + args({baudRate}); };
    // Tested ahead of the common head, so a rate of 0 gives FT_INVALID_BAUD_RATE even for an
    // unknown handle or while a failure is injected.
    if (baudRate == 0)
        return record(FT_INVALID_BAUD_RATE, text);
    return portCall(ftHandle, "FT_SetBaudRate", text,
                    [&](Port &p) { return p.setBaudRate(baudRate); });
}

FT_STATUS WINAPI FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR wordLength, UCHAR stopBits,
                                           UCHAR parity) {
    return portCall(
        ftHandle, "FT_SetDataCharacteristics",
        [&] { return "FT_SetDataCharacteristics" + args({wordLength, stopBits, parity}); },
        [&](Port &p) { return p.setDataCharacteristics(wordLength, stopBits, parity); });
}

FT_STATUS WINAPI FT_SetFlowControl(FT_HANDLE ftHandle, USHORT flowControl, UCHAR xonChar,
                                   UCHAR xoffChar) {
    return portCall(
        ftHandle, "FT_SetFlowControl",
        [&] { return "FT_SetFlowControl" + args({flowControl, xonChar, xoffChar}); },
        [&](Port &p) { return p.setFlowControl(flowControl, xonChar, xoffChar); });
}

FT_STATUS WINAPI FT_SetRts(FT_HANDLE ftHandle) {
    return portCall(
        ftHandle, "FT_SetRts", [] { return std::string("FT_SetRts()"); },
        [](Port &p) { return p.setRts(true); });
}

FT_STATUS WINAPI FT_ClrRts(FT_HANDLE ftHandle) {
    return portCall(
        ftHandle, "FT_ClrRts", [] { return std::string("FT_ClrRts()"); },
        [](Port &p) { return p.setRts(false); });
}

FT_STATUS WINAPI FT_Purge(FT_HANDLE ftHandle, ULONG mask) {
    return portCall(
        ftHandle, "FT_Purge", [&] { return "FT_Purge" + args({mask}); },
        [&](Port &p) { return p.purge(mask); });
}

FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE ftHandle, ULONG readTimeout, ULONG writeTimeout) {
    return portCall(
        ftHandle, "FT_SetTimeouts",
        [&] { return "FT_SetTimeouts" + args({readTimeout, writeTimeout}); },
        [&](Port &p) { return p.setTimeouts(readTimeout, writeTimeout); });
}

[[gnu::hot]] FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD *dwRxBytes) {
    auto text = [] { return std::string("FT_GetQueueStatus"); };
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_GetQueueStatus", text, port))
        return st;
    if (!dwRxBytes)
        return record(FT_INVALID_PARAMETER, text);
    // *dwRxBytes is written only on success, so after an error it still holds the caller's old
    // value.
    DWORD n = 0;
    if (FT_STATUS st = port->queueStatus(n))
        return record(st, text);
    *dwRxBytes = n;
    return record(FT_OK, [&] { return "FT_GetQueueStatus(" + std::to_string(n) + ")"; });
}

FT_STATUS WINAPI FT_SetEventNotification(FT_HANDLE ftHandle, DWORD Mask, PVOID Param) {
    auto text = [&] { return "FT_SetEventNotification" + args({Mask}); };
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_SetEventNotification", text, port))
        return st;
    // A null event is accepted only with a mask of 0, where no event is asked for.
    if (Mask != 0 && Param == nullptr)
        return record(FT_INVALID_PARAMETER, text);
    return record(port->setEventNotification(Mask, static_cast<EVENT_HANDLE *>(Param)), text);
}

FT_STATUS WINAPI FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG inTransferSize,
                                     ULONG outTransferSize) {
    return portCall(
        ftHandle, "FT_SetUSBParameters",
        [&] { return "FT_SetUSBParameters" + args({inTransferSize, outTransferSize}); },
        [&](Port &p) { return p.setUsbParameters(inTransferSize, outTransferSize); });
}

FT_STATUS WINAPI FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData) {
    auto text = [] { return std::string("FT_EE_Read"); };
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_EE_Read", text, port))
        return st;
    // The caller must fill in both signatures before the call; a structure that is merely zeroed
    // fails on Signature2.
    if (!pData || pData->Signature1 != 0x00000000 || pData->Signature2 != 0xFFFFFFFF)
        return record(FT_INVALID_PARAMETER, text);
    return record(port->eeRead(*pData), text);
}

FT_STATUS WINAPI FT_GetDriverVersion(FT_HANDLE ftHandle, LPDWORD lpdwVersion) {
    auto text = [] { return std::string("FT_GetDriverVersion"); };
    // The version is the same for every device, yet the call needs an open handle, unlike
    // FT_GetLibraryVersion.
    std::shared_ptr<Port> port;
    if (FT_STATUS st = portFor(ftHandle, "FT_GetDriverVersion", text, port))
        return st;
    if (!lpdwVersion)
        return record(FT_INVALID_PARAMETER, text);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        *lpdwVersion = gDriverVersion;
    }
    return record(FT_OK, text);
}

FT_STATUS WINAPI FT_GetLibraryVersion(LPDWORD lpdwVersion) {
    if (FT_STATUS st = injected("FT_GetLibraryVersion"))
        return record(st, "FT_GetLibraryVersion");
    if (!lpdwVersion)
        return record(FT_INVALID_PARAMETER, "FT_GetLibraryVersion");
    {
        std::lock_guard<std::mutex> lock(gMutex);
        *lpdwVersion = gLibraryVersion;
    }
    return record(FT_OK, "FT_GetLibraryVersion");
}

}  // extern "C"
