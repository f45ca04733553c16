// Stand-in for dev_prot_init.cpp (initialisation, parameter download, LEDs, display and blinking).
// The build takes this file only while dev_prot_init.cpp is missing (see
// cmake/device.cmake): the bodies keep the device usable on its reading path
// with inert results and are not the behaviour of the finished operations.
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

void DevGenProt::initDevice() {}
void DevGenProt::sendDevParsToDevice(bool) {}
void DevGenProt::startBlinking(int) {}
void DevGenProt::stopBlinking() {}
int DevGenProt::setBaudRate(int) { return -1; }
void *DevGenProt::blinkLeds(void *) { return nullptr; }

void DevZvProt::initDevice() {}
void DevZvProt::updateDisplay(bool) {}
void DevZvProt::displayDateAndTime(bool) {}
void DevZvProt::sendDevParsToDevice(bool) {}
void DevZvProt::setRedLeds(bool, int, bool) {}
void DevZvProt::setRhMode(bool, bool) {}
void DevZvProt::setStatusFields(int, bool) {}
void DevZvProt::setLang(int, bool) {}
void DevZvProt::startBlinking(int) {}
void DevZvProt::stopBlinking() {}
void DevZvProt::restartBlinking() {}
