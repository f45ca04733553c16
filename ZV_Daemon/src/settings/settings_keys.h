// The [PROGRAM] keys of daemon.ini and its sister files, in the order in which
// they are written, with the member behind each, its default, the id under
// which clients get and set it (daemon parameters) and the comment that
// documents it for the user. A null default stands for the deliverable's
// program name. A number has the range of the values that mean something for
// it; a value outside it, or no number, is named in one line and the default
// is used (iniSetFromCheckedText). A missing number reads as 0 where 0 is in
// its range, else as its default.
#pragma once

#include "ini_table.h"
#include "settings.h"

#define ZV_PROGRAM_ROW(key, member, coding, def, id, comment)                                      \
    {                                                                                              \
        "PROGRAM", key, #member, IniCoding::coding, iniMember<&Settings::member>(), INI_INT32_MIN, \
            INI_INT32_MAX, def, comment, nullptr, id                                               \
    }
#define ZV_PROGRAM_NUMBER(key, member, min, max, def, id, comment)                                 \
    {                                                                                              \
        "PROGRAM", key, #member, IniCoding::DECIMAL, iniMember<&Settings::member>(), min, max,     \
            def, comment, nullptr, id                                                              \
    }

// Built into the constant data of every library that includes it: the
// message texts name the daemon parameters from it as well.
inline constexpr IniKeyRow PROGRAM_KEY_ROWS[] = {
    ZV_PROGRAM_ROW("name", mName, TEXT, nullptr, -1, "# program's name"),
    ZV_PROGRAM_ROW("version", mVersion, TEXT, "2.8.7", -1, "# program's version number"),
    ZV_PROGRAM_NUMBER("baud", mBaud, 9600, 115200, "38400", DMN_PAR_BAUD,
                   "# data rate used between daemon and device (baud): 9600, 19200, 38400, 57600, "
                   "76800, 115200"),
    ZV_PROGRAM_NUMBER("maxBytesInRxQueue", mMaxBytesInRxQueue, 0, INI_INT32_MAX, "0",
                   DMN_PAR_MAX_BYTES_IN_RX_QUEUE,
                   "# after reading a data packet from the device all further data is purged from "
                   "the queue if this number is exceeded; 0: no purging"),
    ZV_PROGRAM_ROW(
        "remoteSoftware", mRemoteSoftware, TEXT, "", -1,
        "# binary name of your remote client software; if set a remote application will get data "
        "only if the remote client software is in the foreground (e. g. 'TeamViewer' or 'mstsc')"),
    ZV_PROGRAM_ROW("ipv4Addr", mIpv4Addr, TEXT, "localhost", -1,
                   "# the network name or IP address of the computer the daemon is running on (e. "
                   "g. localhost or 127.0.0.1)"),
    ZV_PROGRAM_NUMBER("port", mPort, 1, 65535, "31415", DMN_PAR_PORT,
                   "# driver waits at this localhost socket port on connection requests"),
    ZV_PROGRAM_ROW(
        "cfgAutoChange", mIsCfgAutoChange, ON_OFF, "on", DMN_PAR_CFG_AUTO_CHANGE,
        "# change configuration automatically in case of foreground application change: off/on"),
    ZV_PROGRAM_ROW(
        "rememberLastCfg", mIsLastCfgToRem, ON_OFF, "off", DMN_PAR_REMEMBER_LAST_CFG,
        "# remember the last loaded configuration as standard for an application: off/on"),
    ZV_PROGRAM_ROW("exclusiveAppl", mExclAppl, TEXT, "", -1,
                   "# only this application will receive data, even if it is not in the foreground "
                   "(use the name shown in the Zelvane panel's status line or the application's "
                   "binary name without the '.exe' extension)"),
    ZV_PROGRAM_ROW("disablePrismDemo", mIsPrismDemoDisabled, ON_OFF, "off", -1,
                   "# this parameter is not functional yet and will be ignored"),
    ZV_PROGRAM_NUMBER("explorerDelay", mExplorerDelay, 0, 3600, "10", DMN_PAR_EXPLORER_DELAY,
                   "# driver waits this time (in seconds) before the Windows Explorer is "
                   "considered as foreground application"),
    ZV_PROGRAM_NUMBER("deviceTimeOut", mDeviceTimeOut, 10, 60000, "1000", DMN_PAR_DEVICE_TIME_OUT,
        "# driver waits this time (in milliseconds) for response messages from the device"),
    ZV_PROGRAM_NUMBER("sendMode", mSendMode, 0, 2, "1", DMN_PAR_SEND_MODE,
                   "# 0: send data to all connected applications, 1: send data to foreground "
                   "window only, 2: send data to window under mouse only"),
    ZV_PROGRAM_NUMBER("sendDelay", mSendDelay, 0, 60000, "0", DMN_PAR_SEND_DELAY,
                   "# driver waits this time (in milliseconds) before sending data to a new "
                   "foreground application"),
    ZV_PROGRAM_NUMBER("capCharacteristic", mCapCharacteristik, 1, 6, "3",
                   DMN_PAR_CAP_CHARACTERISTIC,
                   "# cap mapping: 1: linear, 2: quadratic, 3: cubic, 4: exponential, 5: quadratic "
                   "legacy a, 6: quadratic legacy b"),
    ZV_PROGRAM_ROW("singleComPerAppl", mIsSingleComPerAppl, ON_OFF, "on",
                   DMN_PAR_SINGLE_COM_PER_APPL,
                   "# if enabled only one communication channel for legacy-com-1 applications will "
                   "be established: off/on"),
    ZV_PROGRAM_ROW("enableLegacyCom1", mIsLegacyCom1, ON_OFF, "on", DMN_PAR_ENABLE_LEGACY_COM1,
                   "# if enabled the old communication with applications based on windows messages "
                   "is supported: off/on"),
    ZV_PROGRAM_ROW(
        "enableLegacyCom2", mIsLegacyCom2, ON_OFF, "off", DMN_PAR_ENABLE_LEGACY_COM2,
        "# if disabled some applications are refusing to use the Generic Plug-in: off/on"),
    ZV_PROGRAM_ROW(
        "exclusiveDevice", mExclusiveDevice, TEXT, "", -1,
        "# if a device's serial number is given here the driver will ignore all other devices"),
    ZV_PROGRAM_NUMBER("blinkPeriod", mBlinkPeriod, 0, 9999, "200", DMN_PAR_BLINK_PERIOD,
                   "# when blinking duration the LEDs are on or off in milliseconds (100..9999; 0: "
                   "no blinking)"),
    ZV_PROGRAM_ROW("searchTopWindow", mIsTopWndSearch, ON_OFF, "on", -1,
                   "# if true in zv_siapp.ini the Generic Plug-in searches for the topmost window "
                   "in the foreground application by itself: off/on"),
    ZV_PROGRAM_NUMBER("skipTimeout", mSkipTimeout, 0, 9999, "100", -1,
                   "# the Generic Plug-in starts posting cap data messages again after this time "
                   "in milliseconds when the application did not respond to a message (0..9999)"),
    ZV_PROGRAM_NUMBER("timeBeforeSleeping", mTimeBeforeSleeping, 0, 1440, "10", -1,
                   "# after this time (in minutes) of inactivity the device's lights will be "
                   "switched off; set to 0 to keep the lights on"),
    ZV_PROGRAM_NUMBER("wheelAccelerator", mWheelAccelerator, 0, 9999, "180", -1,
                   "# if two wheel increments or decrements follow faster than this time (in "
                   "milliseconds) the wheel is accelerated; set to 0 to switch acceleration off"),
};

#undef ZV_PROGRAM_ROW
#undef ZV_PROGRAM_NUMBER

// The [PROGRAM] rows above, and the [LOGGING] rows (settings_log_pars.cpp),
// each checked on first use.
IniTable getProgramKeyTable();
IniTable getLogKeyTable();
