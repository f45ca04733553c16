// Stand-in for dev_prot_write.cpp (the frame writers of the byte protocol).
// The build takes this file only while dev_prot_write.cpp is missing (see
// cmake/device.cmake): the bodies keep the device usable on its reading path
// with inert results and are not the behaviour of the finished operations.
#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

// Gives the two protocol classes their frame writers in a form that builds no frame: each returns
// 0 at once, and setSens returns with nothing changed. The message parameters are unnamed, so
// neither head nor body of a message is looked at and the result is the same for every input. The
// language mapping is the one function here whose result depends on its argument.
int getDevLangCode(int language)
{
    // Exactly one value is singled out: 2 gives 1, while 0, 1, 3 and negative values all give 0,
    // so an unknown language falls back to code 0 and is not reported.
    return language == 2 ? 1 : 0;
}

int DevGenProt::writeMsgSetSens(const Message &) { return 0; }
int DevGenProt::writeMsgSetNullRad(const Message &) { return 0; }
int DevGenProt::writeMsgSetRot(const Message &) { return 0; }
int DevGenProt::writeMsgSetDom(const Message &) { return 0; }
int DevGenProt::writeMsgWheel(int) { return 0; }
int DevGenProt::writeMsgGetSendDelay(const Message &) { return 0; }
int DevGenProt::writeMsgGetStdData(const Message &) { return 0; }
int DevGenProt::writeMsgGetRawData(const Message &) { return 0; }
int DevGenProt::writeMsgGetLeds(const Message &) { return 0; }
int DevGenProt::writeMsgGetLed(const Message &) { return 0; }
int DevGenProt::writeMsgGetLedsEx(const Message &) { return 0; }
int DevGenProt::writeMsgGetVersions(const Message &) { return 0; }
int DevGenProt::writeMsgResetDevice(const Message &) { return 0; }
int DevGenProt::writeMsgSetBitmask(const Message &, int) { return 0; }
int DevGenProt::writeMsgSetLed(const Message &) { return 0; }
int DevGenProt::writeMsgSetLeds(const Message &) { return 0; }
int DevGenProt::writeMsgSetLedsEx(const Message &) { return 0; }
int DevGenProt::writeMsgSetBlLine(const Message &) { return 0; }
// Returns void, so unlike with the writers above a caller has no result to test.
void DevGenProt::setSens(int) {}

// The first four names also exist in DevGenProt with the same parameters, but these are separate
// bodies: a change to one class's writer does not reach the other's.
int DevZvProt::writeMsgSetSens(const Message &) { return 0; }
int DevZvProt::writeMsgSetNullRad(const Message &) { return 0; }
int DevZvProt::writeMsgSetRot(const Message &) { return 0; }
int DevZvProt::writeMsgSetDom(const Message &) { return 0; }
int DevZvProt::writeMsgGetSens(const Message &) { return 0; }
int DevZvProt::writeMsgGetNullRad(const Message &) { return 0; }
int DevZvProt::writeMsgSetRhMode(const Message &) { return 0; }
int DevZvProt::writeMsgSetLcd(const Message &) { return 0; }
int DevZvProt::writeMsgGetLcd(const Message &) { return 0; }
int DevZvProt::writeMsgSetLcdColor(const Message &) { return 0; }
int DevZvProt::writeMsgSetLcdBlocked(const Message &) { return 0; }
int DevZvProt::writeMsgSetDsplString(const Message &) { return 0; }
int DevZvProt::writeMsgSetLang(const Message &) { return 0; }
int DevZvProt::writeMsgSetWheelMode(const Message &) { return 0; }
int DevZvProt::writeMsgSetTimeMode(const Message &) { return 0; }
int DevZvProt::writeMsgSetStatusFields(const Message &) { return 0; }
int DevZvProt::writeMsgWriteRamPage(const Message &) { return 0; }
