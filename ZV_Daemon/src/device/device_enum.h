// Creation of the devices the daemon finds in the serial-converter driver's
// node list. Counting the nodes and listing their serial numbers belong to the
// transport (DevFtdiUsbCom::getConnectedDevNum, getConnectedSerialNoList,
// isNodeAcceptable); the operations here construct Device objects, so they
// live with the device object.
//
// Only the daemon's checking thread calls them, and it is the only thread
// that changes the device list, so the list needs no lock here.
#pragma once

#include <string>
#include <vector>

class DaemonDevIface;
class Device;
class DevInfoNode;

class DevEnum {
public:
    // Creates a device for every acceptable node with a non-empty serial
    // number that no device of the list has yet, as long as the list holds
    // fewer than 16 devices (other nodes never count, however many there
    // are). A node whose device cannot be made (its open or its transport
    // fails: told by the failure) is left for the next call, and the other
    // nodes are served; while its port fails to open as before, a call costs
    // it one open attempt and tells nothing new. Throws ComError when the
    // driver's list cannot be read; reports the end of the daemon
    // (ProcessEnd, exit code -1) when anything but a ComError escapes.
    static void createDevices(DaemonDevIface *daemon, std::vector<Device *> &devices,
                              const std::vector<std::string> &specialSerNos,
                              const std::string &exclusiveSerNo);
    // Constructs one device at the first null entry of the list (its index is
    // the position), else at the end. Passes on what the constructor throws;
    // then nothing is stored.
    static void addDeviceToFreePosition(DaemonDevIface *daemon, std::vector<Device *> &devices,
                                        const DevInfoNode &node);
    // Whether a device of the list (null entries skipped) has this serial number.
    static bool isSerNoInDevList(const std::vector<Device *> &devices, const std::string &serNo);

    // The pause after each node examined; tests shorten it.
    static int sNodeDelayMs;
};
