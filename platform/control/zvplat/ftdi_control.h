// Test control of the serial-converter driver family. Never used by product code.
//
// The driver calls have two back ends. While a device bus is configured (an
// override below, or $ZV_FTDI_BUS set and not empty) they reach the simulated
// devices of that bus; otherwise the kernel's USB serial devices: the
// ttyUSB<n> ports of the "ftdi_sio" driver found under $ZV_FTDI_SYSFS (default
// /sys), opened as $ZV_FTDI_DEVDIR/ttyUSB<n> (default /dev). Tests give both
// variables to stand a fake sysfs tree and a pseudo-terminal in for a device.
//
// The device bus is a folder ($ZV_FTDI_BUS, else $XDG_RUNTIME_DIR/zv_ftdi_bus,
// else /tmp/zv_ftdi_bus-<uid>). Each plugged device has two entries there:
//   dev<locId in hex>.dev   its node and EEPROM data, one "key=value" a line,
//                           readable by the enumeration without connecting;
//   dev<locId in hex>.sock  a Unix stream socket that the driver connects to.
// Unplugging removes both. A device accepts one connection at a time (a second
// open is refused, as the driver refuses a device already open).
//
// On the socket both sides exchange packets: kind (1 byte), payload length
// (2 bytes, little-endian), payload. The device side is FtdiDeviceEndpoint
// below; the simulator (tools/zv_devsim) is built on it, so that the bus
// mechanics live in this family only.
#pragma once
#include "ftd2xx.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvplat {

// --- Bus folder ---------------------------------------------------------

// The bus folder in use (created with mode 0700 if missing). An override set
// here wins over the environment; an empty text goes back to the environment.
// Empty when the folder is a link or belongs to another user: no devices then.
// The folder is held open from its check on, and the path leads to it
// through its descriptor (/proc/self/fd/<n>): it is this process's own path,
// not one to show or hand to another process.
std::string ftdiBusDir();
// The bus folder's name as configured (for messages); empty when not usable.
std::string ftdiBusName();
void setFtdiBusDir(const std::string &dir);

// --- Driver side: failures, versions, call record --------------------------

// Makes every later call of the named driver function (e.g. "FT_SetRts")
// return the status without doing anything, until cleared.
void setFtdiFailure(const std::string &function, FT_STATUS status);
void clearFtdiFailures();
// Versions that FT_GetDriverVersion and FT_GetLibraryVersion report.
void setFtdiVersions(DWORD driverVersion, DWORD libraryVersion);
// The driver calls of this process, as "FT_SetBaudRate(38400) -> 0". The
// journal is kept from the first call of either function on; before that the
// calls cost nothing for it.
std::vector<std::string> ftdiCallLog();
void clearFtdiCallLog();
// Number of handles currently open in this process.
int ftdiOpenHandleCount();

// --- Device side ----------------------------------------------------------

// What a device shows on the bus: its node and its EEPROM.
struct FtdiDeviceInfo {
    std::string serialNumber;              // at most 15 characters
    std::string description = "Zelvapad";  // at most 63 characters
    ULONG type = FT_DEVICE_232R;
    ULONG id = 0x04036001;  // vendor id << 16 | product id; 0 allowed
    DWORD locId = 0;        // 0: the bus gives the next free one
    // A locId that another device holds: the next free one instead (a device
    // plugged again where it was before, if that is still free); false: plug
    // refuses it.
    bool isLocIdWish = false;
    bool isHighSpeed = false;
    // EEPROM
    WORD vendorId = 0x0403;
    WORD productId = 0x6001;
    std::string manufacturer = "Zelvane";  // at most 31 characters
    std::string manufacturerId = "ZV";     // at most 15 characters
    std::string eeDescription;             // empty: the description
    std::string eeSerialNumber;            // empty: the serial number
    WORD maxPower = 90;
    WORD selfPowered = 0;
    WORD remoteWakeup = 1;
    UCHAR rIsD2xx = 1;
    UCHAR serNumEnableR = 1;
};

// An event that the host side caused on a device.
struct FtdiHostEvent {
    enum Kind {
        Connected,            // a driver handle opened the device
        Disconnected,         // the handle was closed (or its process ended)
        Data,                 // bytes written by the host (those accepted)
        BaudRate,             // value: bits per second
        DataCharacteristics,  // bytes: word length, stop bits, parity
        FlowControl,          // value: flow control; bytes: xon, xoff
        Rts,                  // value: 1 set, 0 cleared
        Purge,                // value: mask
        Reset,
        UsbParameters,  // value: in size, value2: out size
        Timeouts        // value: read ms, value2: write ms
    };
    Kind kind = Data;
    std::vector<uint8_t> bytes;
    uint32_t value = 0;
    uint32_t value2 = 0;
};

std::string ftdiHostEventToString(const FtdiHostEvent &ev);

// One simulated device's presence on the bus. Thread-safe; events are handed
// to the callback on the endpoint's own thread, in the order they came.
class FtdiDeviceEndpoint {
public:
    using EventHandler = std::function<void(const FtdiHostEvent &)>;
    explicit FtdiDeviceEndpoint(EventHandler handler);
    ~FtdiDeviceEndpoint();  // unplugs
    FtdiDeviceEndpoint(const FtdiDeviceEndpoint &) = delete;
    FtdiDeviceEndpoint &operator=(const FtdiDeviceEndpoint &) = delete;

    // Appears on the bus (socket first, then the node file). Throws
    // std::runtime_error when the bus cannot be used or the data are invalid.
    void plug(const FtdiDeviceInfo &info);
    // Disappears: node file removed, open handle cut (its reads and writes fail).
    void unplug();
    bool isPlugged() const;
    bool isHostConnected() const;
    const FtdiDeviceInfo &info() const;

    // Bytes from the device to the host. False when no host is connected.
    bool send(const std::vector<uint8_t> &bytes);
    // The host's next write queues only this many bytes (a short write, as
    // when the driver's queue is full); the rest of that write is not sent.
    // Negative: no limit. In force for the connected host when this returns.
    void limitNextWrite(int maxBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace zvplat
