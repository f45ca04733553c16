/*
 * Builds the fake sysfs tree on disk and answers with paths inside it. The constructor lays down
 * the empty skeleton, addPort() fills in one port's folders, attributes and links, and
 * removePort() takes them away again. All of them find a port's place through portDir(), so writer
 * and remover agree on it.
 */
#include "usb_serial_tree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "zvplat/ftdi_control.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

void writeAttr(const fs::path &file, const std::string &text) {
    std::ofstream(file) << text << '\n';
}

// The mask keeps the result at four digits, so it fits the buffer: 0x0403 gives "0403".
std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
    return b;
}

}  // namespace

UsbSerialTree::UsbSerialTree(const std::string &prefix)
    : mDir(prefix), mSysfsEnv("ZV_FTDI_SYSFS", mDir / "sys"),
      mDevDirEnv("ZV_FTDI_DEVDIR", mDir / "dev"), mNoBusEnv("ZV_FTDI_BUS", nullptr) {
    zvplat::setFtdiBusDir("");
    fs::create_directories(sysfsDir() + "/bus/usb-serial/devices");
    fs::create_directories(sysfsDir() + "/bus/usb-serial/drivers");
    fs::create_directories(devDir());
}

// For n = 3 this ends in devices/usb3/dev3/dev3:1.0/ttyUSB3. addPort() and removePort() climb from
// here by counting parents, so a change of depth must be made there too.
std::string UsbSerialTree::portDir(int n) const {
    // One USB device per port: usb<n>/<bus>-<n>/<bus>-<n>:1.0/ttyUSB<n>.
    const std::string usb = "devices/usb" + std::to_string(n) + "/dev" + std::to_string(n);
    return sysfsDir() + "/" + usb + "/dev" + std::to_string(n) + ":1.0/ttyUSB" +
           std::to_string(n);
}

std::string UsbSerialTree::addPort(int n, const UsbSerialPort &p) {
    const fs::path port = portDir(n);
    const fs::path usb = port.parent_path().parent_path();
    fs::create_directories(port);
    fs::create_directories(sysfsDir() + "/bus/usb-serial/drivers/" + p.driver);
    // The target is relative to the port's folder, five levels below the sysfs root:
    // ../../../../../bus/usb-serial/drivers/ftdi_sio for the default driver.
    fs::create_directory_symlink(fs::relative(sysfsDir() + "/bus/usb-serial/drivers/" + p.driver,
                                              port),
                                 port / "driver");
    writeAttr(port / "latency_timer", "16");
    writeAttr(usb / "idVendor", hex4(p.vendorId));
    writeAttr(usb / "idProduct", hex4(p.productId));
    writeAttr(usb / "bcdDevice", hex4(p.bcdDevice));
    writeAttr(usb / "busnum", std::to_string(p.busNum));
    writeAttr(usb / "devpath", p.devPath);
    writeAttr(usb / "speed", std::to_string(p.speed));
    writeAttr(usb / "manufacturer", "Zelvane");
    writeAttr(usb / "product", p.product);
    // A device without a serial number has no such file at all, rather than an empty one.
    if (!p.serial.empty())
        writeAttr(usb / "serial", p.serial);
    const fs::path link = sysfsDir() + "/bus/usb-serial/devices/ttyUSB" + std::to_string(n);
    fs::create_directory_symlink(fs::relative(port, link.parent_path()), link);
    return nodePath(n);
}

void UsbSerialTree::removePort(int n) {
    std::error_code ec;
    fs::remove(sysfsDir() + "/bus/usb-serial/devices/ttyUSB" + std::to_string(n), ec);
    // Three parents up from ttyUSB<n> is usb<n>, so the whole device goes; the driver's folder
    // stays for other ports.
    fs::remove_all(fs::path(portDir(n)).parent_path().parent_path().parent_path(), ec);
}

std::string UsbSerialTree::nodePath(int n) const {
    return devDir() + "/ttyUSB" + std::to_string(n);
}

std::string UsbSerialTree::latencyFile(int n) const {
    return portDir(n) + "/latency_timer";
}

}  // namespace zvtest
