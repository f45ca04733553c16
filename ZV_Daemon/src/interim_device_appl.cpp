// Stand-in for device_appl.cpp (the application change and the parameter-set operations).
// The build takes this file only while device_appl.cpp is missing (see
// cmake/device.cmake): the bodies keep the device usable on its reading path
// with inert results and are not the behaviour of the finished operations.
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

void Device::changeApplication(const std::string &, const std::string &, const std::string &) {}
bool Device::checkForSuppAppl(const std::string &, const std::string &) { return false; }
void Device::showLastCfgsList() {}
void Device::sendDevParsToDevice(bool isWaitForMyself) { mDevProtP->sendDevParsToDevice(isWaitForMyself); }
bool Device::saveSettings() { return false; }
bool Device::resetSettings(bool) { return false; }
