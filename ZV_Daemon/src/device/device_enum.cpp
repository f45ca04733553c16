// Creation of devices for the nodes of the serial-converter driver's list.
#include "device_enum.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dev_com.h"
#include "device.h"
#include "exceptions.h"
#include "ftd2xx.h"
#include "logging.h"
#include "process_end.h"
#include "util.h"

#define DEVENUM_PREFIX(fn) Util::makeLogPrefix(__FILE__, __LINE__, "DevFtdiUsbCom", (fn))

int DevEnum::sNodeDelayMs = 100;

namespace {

constexpr int EXIT_CODE_FAILURE = -1;

// The driver's node list, read into a buffer of the size the driver reported:
// a driver that copies every node it has never writes past the buffer.
std::vector<FT_DEVICE_LIST_INFO_NODE> readNodes(DWORD reported) {
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(reported);
    if (reported == 0) {
        return nodes;
    }
    DWORD n = reported;
    if (FT_GetDeviceInfoList(nodes.data(), &n) != FT_OK) {
        throw ComError(ERR, DEVENUM_PREFIX("createDevices"), "Error getting DeviceInfoList!");
    }
    // The list may have shrunk since it was counted.
    nodes.resize(std::min(n, reported));
    return nodes;
}

// Nodes whose port could not be opened, by serial number, with the driver's
// status. Such a node is listed on every checking pass; building its device
// only to fail at the open again would do the work of a device (its
// parameter set, its transport) and tell the whole story anew each time.
// Instead one open tells whether anything changed; while nothing did, the
// pass ends as the failed device ended it, without a word beyond the debug
// log. Only the checking thread uses it.
std::map<std::string, FT_STATUS> gUnopenedNodes;

FT_STATUS tryOpen(const std::string &serNo) {
    FT_HANDLE handle = nullptr;
    const FT_STATUS st =
        FT_OpenEx(const_cast<char *>(serNo.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (st == FT_OK) {
        FT_Close(handle);
    }
    return st;
}

// After a device could not be made: whether its port opens at all.
void noteFailedDevice(const std::string &serNo) {
    const FT_STATUS st = tryOpen(serNo);
    if (st != FT_OK) {
        gUnopenedNodes[serNo] = st;
    }
}

// Whether the node's port still fails to open as it did (told at the debug
// level only); one open attempt.
bool isStillUnopened(const std::string &serNo) {
    auto it = gUnopenedNodes.find(serNo);
    if (it == gUnopenedNodes.end()) {
        return false;
    }
    const FT_STATUS st = tryOpen(serNo);
    if (st == it->second) {
        ZV_LOG(DBG, "DevFtdiUsbCom", "createDevices")
            << "Device '" << serNo << "' still cannot be opened, rc: " << static_cast<int>(st)
            << "." << LOG_END;
        return true;
    }
    // Opened, or failing otherwise: the device is made and tells its story.
    gUnopenedNodes.erase(it);
    return false;
}

// A node that left the list is new again when it comes back.
void forgetGoneNodes(const std::vector<FT_DEVICE_LIST_INFO_NODE> &nodes) {
    for (auto it = gUnopenedNodes.begin(); it != gUnopenedNodes.end();) {
        const bool isListed = std::any_of(nodes.begin(), nodes.end(), [&](const auto &n) {
            return std::string(n.SerialNumber, strnlen(n.SerialNumber, sizeof n.SerialNumber)) ==
                   it->first;
        });
        it = isListed ? std::next(it) : gUnopenedNodes.erase(it);
    }
}

// The device table holds at most as many devices as the driver's node
// table of the enumeration has room for.
bool hasFreeSlot(const std::vector<Device *> &devices) {
    const auto held = std::count_if(devices.begin(), devices.end(),
                                    [](const Device *device) { return device != nullptr; });
    return held < DevFtdiUsbCom::kMaxNodes;
}

void createFromNodes(DaemonDevIface *daemon, std::vector<Device *> &devices,
                     const std::vector<std::string> &specialSerNos,
                     const std::string &exclusiveSerNo) {
    ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices") << "Creating devices ..." << LOG_END;
    DWORD n = 0;
    if (FT_CreateDeviceInfoList(&n) != FT_OK) {
        throw ComError(ERR, DEVENUM_PREFIX("createDevices"), "Error creating DeviceInfoList!");
    }
    // More ports than devices fit are no reason to stop: the devices of this
    // system among them are served while slots are free (the count tells
    // once that the ports beyond are left out).
    const std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = readNodes(n);
    forgetGoneNodes(nodes);
    if (!nodes.empty()) {
        ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices")
            << "rc=0, devNum=" << n << ", ID=" << nodes[0].ID << LOG_END;
    } else {
        ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices") << "rc=0, devNum=" << n << LOG_END;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices")
            << "Checking FT_DEVICE_LIST_INFO_NODE[" << i << "] ..." << LOG_END;
        DevInfoNode node;
        node = nodes[i];
        const bool isHeld = DevEnum::isSerNoInDevList(devices, node.mSerialNumber);
        ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices") << "\n" << node.toString("") << LOG_END;
        ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices")
            << node.mSerialNumber << ", " << (isHeld ? 1 : 0) << LOG_END;
        // A node without serial number cannot be opened by it, and a held
        // serial number (the same chip listed twice) gets no second device.
        if (!isHeld && !node.mSerialNumber.empty() && hasFreeSlot(devices) &&
            DevFtdiUsbCom::isNodeAcceptable(node.mSerialNumber, node.mDescription, specialSerNos,
                                            exclusiveSerNo)) {
            // A node that fails (its port held by another program, say)
            // holds no other node up: it is tried again on the next pass.
            if (!isStillUnopened(node.mSerialNumber)) {
                try {
                    DevEnum::addDeviceToFreePosition(daemon, devices, node);
                } catch (const ComError &) {
                    noteFailedDevice(node.mSerialNumber);
                }
            }
        }
        Util::sleepMs(DevEnum::sNodeDelayMs);
    }
    ZV_LOG(CRT, "DevFtdiUsbCom", "createDevices") << "Leaving ..." << LOG_END;
}

}  // namespace

void DevEnum::createDevices(DaemonDevIface *daemon, std::vector<Device *> &devices,
                            const std::vector<std::string> &specialSerNos,
                            const std::string &exclusiveSerNo) {
    try {
        createFromNodes(daemon, devices, specialSerNos, exclusiveSerNo);
    } catch (const ComError &) {
        throw;
    } catch (const ProcessEnd &) {
        throw;
    } catch (...) {
        // Only transport failures are expected here; the checking thread
        // cannot go on with a device list in an unknown state.
        ZV_LOG(ERR, "DevFtdiUsbCom", "createDevices")
            << "Unexpected exception! Terminating daemon ..." << LOG_END;
        throw ProcessEnd(EXIT_CODE_FAILURE);
    }
}

void DevEnum::addDeviceToFreePosition(DaemonDevIface *daemon, std::vector<Device *> &devices,
                                      const DevInfoNode &node) {
    ZV_LOG(CRT, "DevFtdiUsbCom", "addDeviceToFreePosition") << "Adding device ..." << LOG_END;
    size_t idx = 0;
    while (idx < devices.size() && devices[idx] != nullptr) {
        ++idx;
    }
    if (idx == devices.size()) {
        devices.reserve(devices.size() + 1);  // storing must not fail once the device runs
    }
    // An index freed by a removed device goes to the next new one; the
    // indexes of the other devices never change while they exist.
    Device *device = new Device(daemon, static_cast<int>(idx), node);
    if (idx < devices.size()) {
        devices[idx] = device;
        ZV_LOG(CRT, "DevFtdiUsbCom", "addDeviceToFreePosition") << "Replaced." << LOG_END;
    } else {
        devices.push_back(device);
        ZV_LOG(CRT, "DevFtdiUsbCom", "addDeviceToFreePosition") << "Added." << LOG_END;
    }
}

bool DevEnum::isSerNoInDevList(const std::vector<Device *> &devices, const std::string &serNo) {
    for (const Device *device : devices) {
        if (device != nullptr && device->mInfoNode.mSerialNumber == serNo) {
            return true;
        }
    }
    return false;
}
