// The byte protocol's frame ids as the device speaks them, from the
// protocol's frame list: requests the host sends (Set*, Get*, and the wheel
// and boot-loader frames) and the frames the device sends (Dta* answers,
// its own motion, key, button and error frames). The simulator's own names,
// not the daemon's table, so that it stays an independent check of that
// table.
#pragma once
#include <cstdint>

namespace zvsim::frame {

enum : uint8_t {
    SetDataRate = 0x80,
    GetDataRate = 0x81,
    DtaDataRate = 0x82,
    WheelRight = 0x83,  // both ways
    WheelLeft = 0x84,   // both ways
    DtaPsdData = 0x85,  // motion: six sensor words
    GetPsdData = 0x86,
    DtaPsdLedData = 0x87,
    GetPsdLedData = 0x88,
    DtaKeyData = 0x8B,
    End = 0x8D,  // the end byte of every frame
    SetSens = 0x8E,
    GetSens = 0x8F,
    DtaSens = 0x90,
    DecSens = 0x91,
    IncSens = 0x92,
    SetThresh = 0x95,
    GetThresh = 0x96,
    DtaThresh = 0x97,
    DecThresh = 0x98,
    IncThresh = 0x99,
    DtaLedsInit = 0x9A,
    SetLedsInit = 0x9B,
    SetLeds = 0x9C,
    GetLeds = 0x9D,
    DtaLeds = 0x9E,
    DecLeds = 0x9F,
    IncLeds = 0xA0,
    SetLed = 0xA3,
    GetLed = 0xA4,
    DtaLed = 0xA5,
    SetDsplString = 0xA8,
    DtaDsplString = 0xA9,
    WriteRamPage = 0xAA,
    DtaRamPage = 0xAB,
    SetLcdColor = 0xAC,
    DtaLcdColor = 0xAD,
    SetLcd = 0xB0,
    GetLcd = 0xB1,
    DtaLcd = 0xB2,
    DecLcd = 0xB3,
    IncLcd = 0xB4,
    GetVersion = 0xB7,
    DtaVersion = 0xB8,
    SetRabBaudRate = 0xB9,
    DtaRabBaudRate = 0xBA,
    SetLcdBaudRate = 0xBB,
    DtaLcdBaudRate = 0xBC,
    DtaError = 0xC5,
    SetLang = 0xC8,
    DtaLang = 0xC9,
    SetStatusFields = 0xCA,
    DtaStatusFields = 0xCB,
    SetDomField = 0xCC,
    DtaDomField = 0xCD,
    Set2dField = 0xCE,
    Dta2dField = 0xCF,
    SetWheelMode = 0xD0,
    DtaWheelMode = 0xD1,
    SetTimeMode = 0xD2,
    DtaTimeMode = 0xD3,
    SetRhMode = 0xD4,
    DtaRhMode = 0xD5,
    SetResetDevice = 0xE2,
    DtaResetDevice = 0xE3,
    SetLcdBlocked = 0xE4,
    DtaLcdBlocked = 0xE5,
    SetBlMode = 0xE8,
    DtaBlMode = 0xE9,
    SetBlSynch = 0xEA,
    DtaBlSynch = 0xEB,
    SetBlLine = 0xEC,
    DtaBlLine = 0xED,
};

// Error codes of a DtaError frame.
enum : uint8_t {
    ErrUnknownId = 1,
    ErrValue = 2,
    ErrLength = 3,
    ErrIndex = 5,
};

}  // namespace zvsim::frame
