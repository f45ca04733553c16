// A stand-in for the kernel's USB serial devices: a sysfs tree written as the
// kernel lays it out (bus/usb-serial/devices/ttyUSB<n> linked to the port's
// folder below its USB interface and device, with the device's attributes and
// the port's driver and latency_timer) and a device folder where the ports'
// nodes go (a test links a pseudo-terminal there). For its scope the driver
// calls use them: ZV_FTDI_SYSFS and ZV_FTDI_DEVDIR point here, ZV_FTDI_BUS is
// unset and no bus override is in force, so no simulated bus is configured.
#pragma once

#include <string>

#include "scoped_env.h"
#include "temp_dir.h"

namespace zvtest {

struct UsbSerialPort {
    std::string serial;
    std::string product = "Zelvapad";
    unsigned vendorId = 0x0403;
    unsigned productId = 0x6001;
    unsigned bcdDevice = 0x0600;  // the chip's release: a single-port R chip
    int busNum = 1;
    std::string devPath = "2";  // hub ports from the root, "2.3"
    int speed = 12;             // Mbit/s
    std::string driver = "ftdi_sio";
};

class UsbSerialTree {
public:
    explicit UsbSerialTree(const std::string &prefix = "zv_usb_serial");
    UsbSerialTree(const UsbSerialTree &) = delete;
    UsbSerialTree &operator=(const UsbSerialTree &) = delete;

    // Adds port ttyUSB<n>; returns where its node belongs (devDir/ttyUSB<n>).
    std::string addPort(int n, const UsbSerialPort &port);
    // The port leaves sysfs (its node is the test's to remove).
    void removePort(int n);
    std::string nodePath(int n) const;
    std::string latencyFile(int n) const;
    std::string sysfsDir() const { return mDir / "sys"; }
    std::string devDir() const { return mDir / "dev"; }

private:
    std::string portDir(int n) const;

    TempDir mDir;
    ScopedEnv mSysfsEnv;
    ScopedEnv mDevDirEnv;
    ScopedEnv mNoBusEnv;
};

}  // namespace zvtest
