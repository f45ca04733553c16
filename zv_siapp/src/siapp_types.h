// The records and codes of the SiApp interface as host programs lay them
// out on 64-bit systems: fixed-width members, offsets checked at compile
// time, 16-bit characters for the wide texts. Host programs fill and read
// these records byte for byte, so nothing here may change its layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

// A handle as this library hands it out: the value of a host window.
typedef void *SiHdl;

// Result codes of the interface (the value of SpwErrorVal, too).
enum SpwRetVal : int32_t {
    SPW_NO_ERROR = 0,
    SPW_ERROR = 1,
    SI_BAD_HANDLE = 2,
    SI_BAD_ID = 3,
    SI_BAD_VALUE = 4,
    SI_IS_EVENT = 5,
    SI_SKIP_EVENT = 6,
    SI_NOT_EVENT = 7,
    SI_NO_DRIVER = 8,
    SI_NO_RESPONSE = 9,
    SI_UNSUPPORTED = 10,
    SI_UNINITIALIZED = 11,
    SI_WRONG_DRIVER = 12,
    SI_INTERNAL_ERROR = 13,
    SI_BAD_PROTOCOL = 14,
    SI_OUT_OF_MEMORY = 15,
    SPW_DLL_LOAD_ERROR = 16,
    SI_NOT_OPEN = 17,
    SI_ITEM_NOT_FOUND = 18,
    SI_UNSUPPORTED_DEVICE = 19,
    SI_NOT_ENOUGH_MEMORY = 20,
    SI_SYNC_WRONG_HASHCODE = 21
};

enum SiEventType : int32_t {
    SI_BUTTON_EVENT = 1,
    SI_MOTION_EVENT = 2,
    SI_COMBO_EVENT = 3,
    SI_ZERO_EVENT = 4,
    SI_EXCEPTION_EVENT = 5,
    SI_OUT_OF_BAND = 6,
    SI_ORIENTATION_EVENT = 7,
    SI_KEYBOARD_EVENT = 8,
    SI_LPFK_EVENT = 9,
    SI_APP_EVENT = 10,
    SI_SYNC_EVENT = 11,
    SI_BUTTON_PRESS_EVENT = 12,
    SI_BUTTON_RELEASE_EVENT = 13
};

inline constexpr int SI_STRSIZE = 128;
inline constexpr int SI_MAXPATH = 260;

struct SiOpenData {
    HWND hWnd;
    void *transCtl;
    uint32_t processID;
    char exeFile[SI_MAXPATH];
    int32_t libFlag;
};
static_assert(offsetof(SiOpenData, hWnd) == 0);
static_assert(offsetof(SiOpenData, transCtl) == 8);
static_assert(offsetof(SiOpenData, processID) == 16);
static_assert(offsetof(SiOpenData, exeFile) == 20);
static_assert(offsetof(SiOpenData, libFlag) == 280);
static_assert(sizeof(SiOpenData) == 288);

#pragma pack(push, 4)
struct SiGetEventData {
    uint32_t msg;
    uint64_t wParam;
    uint64_t lParam;
};
#pragma pack(pop)
static_assert(offsetof(SiGetEventData, wParam) == 4);
static_assert(offsetof(SiGetEventData, lParam) == 12);
static_assert(sizeof(SiGetEventData) == 20);

struct SiButtonData {
    uint32_t last;
    uint32_t current;
    uint32_t pressed;
    uint32_t released;
};

// The part of the event record that this library writes and hands out.
struct SiSpwEvent {
    int32_t type;
    SiButtonData bData;
    int32_t mData[6];
    int32_t period;
};
static_assert(offsetof(SiSpwEvent, bData) == 4);
static_assert(offsetof(SiSpwEvent, mData) == 20);
static_assert(offsetof(SiSpwEvent, period) == 44);
static_assert(sizeof(SiSpwEvent) == 48);

typedef int (*SiHandlerFunc)(SiOpenData *openP, SiGetEventData *dataP, SiSpwEvent *eventP,
                             void *handlerDataP);

struct SiEventHandler {
    SiHandlerFunc func;
    void *data;
};

struct SiSpwHandlers {
    SiEventHandler button;
    SiEventHandler motion;
    SiEventHandler combo;
    SiEventHandler zero;
    SiEventHandler exception;
};
static_assert(offsetof(SiSpwHandlers, motion) == 16);
static_assert(offsetof(SiSpwHandlers, exception) == 64);
static_assert(sizeof(SiSpwHandlers) == 80);

struct SiVerInfo {
    int32_t major;
    int32_t minor;
    int32_t build;
    char version[SI_STRSIZE];
    char date[SI_STRSIZE];
};
static_assert(offsetof(SiVerInfo, version) == 12);
static_assert(offsetof(SiVerInfo, date) == 140);
static_assert(sizeof(SiVerInfo) == 268);

struct SiDevInfo {
    char firmware[SI_STRSIZE];
    int32_t devType;
    int32_t numButtons;
    int32_t numDegrees;
    int32_t canBeep;
    int32_t majorVersion;
    int32_t minorVersion;
};
static_assert(offsetof(SiDevInfo, devType) == 128);
static_assert(offsetof(SiDevInfo, minorVersion) == 148);
static_assert(sizeof(SiDevInfo) == 152);

struct SiTypeMask {
    uint8_t mask[8];
};
static_assert(sizeof(SiTypeMask) == 8);

// The port record of SiGetDevicePort; this library never reads or writes it.
struct SiDevPort;
