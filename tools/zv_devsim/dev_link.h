// Where a simulated device meets its host: a node on the device bus, or a
// pseudo-terminal standing in for the kernel's USB serial port of a real
// device. Both hand the host's bytes to the device as FtdiHostEvent::Data and
// tell when a host opens and closes it (Connected, Disconnected); only the
// bus carries the driver's line settings as events. Test equipment.
#pragma once
#include "zvplat/ftdi_control.h"

#include <memory>
#include <string>
#include <vector>

namespace zvsim {

class DevLink {
public:
    virtual ~DevLink() = default;
    // Appears to hosts; throws std::runtime_error when it cannot.
    virtual void plug(const zvplat::FtdiDeviceInfo &info) = 0;
    // Disappears: an open host handle fails from now on.
    virtual void unplug() = 0;
    // Bytes to the host; false when no host is there.
    virtual bool send(const std::vector<uint8_t> &bytes) = 0;
    // The host's next write queues only this many bytes (the bus only: a
    // pseudo-terminal has no such control and ignores it).
    virtual void limitNextWrite(int maxBytes) = 0;
    // The location id the bus gave (0 on a pseudo-terminal).
    virtual DWORD locId() const = 0;
};

std::unique_ptr<DevLink> makeBusLink(zvplat::FtdiDeviceEndpoint::EventHandler handler);

// A pseudo-terminal whose host side (the slave) is linked at linkPath while
// plugged; unplugging closes the device side, so the host's reads and writes
// fail as on a device pulled out.
std::unique_ptr<DevLink> makePtyLink(zvplat::FtdiDeviceEndpoint::EventHandler handler,
                                     const std::string &linkPath);

}  // namespace zvsim
