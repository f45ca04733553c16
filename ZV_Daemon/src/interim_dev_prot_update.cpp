// Stand-in for dev_prot_update.cpp (the firmware, RAM-image and picture updates).
// The build takes this file only while dev_prot_update.cpp is missing (see
// cmake/device.cmake): the bodies keep the device usable on its reading path
// with inert results and are not the behaviour of the finished operations.
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

int DevGenProt::updateFirmwareOrRam(const std::string &, bool) { return 0; }
int DevGenProt::updateFirmware(const std::string &, bool) { return 0; }
int DevZvProt::updateRam(const std::string &, int, bool) { return 0; }
int DevZvProt::updateBitmap(const std::string &, bool) { return 0; }
