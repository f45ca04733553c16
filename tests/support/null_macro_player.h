// A device's macro player that plays nothing: for device tests, benchmarks
// and fuzz targets that drive a Device without the daemon's macro handler.
#pragma once

#include <string>

#include "device_iface.h"

namespace devsupport {

class NullMacroPlayer : public DevMacroPlayer {
public:
    bool generateMacroEvents(DaemonDevIface *, int, DevPars *, const std::string &, bool) override {
        return true;
    }
};

}  // namespace devsupport
