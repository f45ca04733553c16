// Raw input of the platform layer: the list of the raw-input devices and
// their descriptions. The devices are those of a table that tests and tools
// set (rawinput_control.h); a process starts with none.
#pragma once
#include "zvplat/win_types.h"

// ---- device types and commands (facts) ----
#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
#define RIM_TYPEHID 2
#define RIDI_PREPARSEDDATA 0x20000005
#define RIDI_DEVICENAME 0x20000007
#define RIDI_DEVICEINFO 0x2000000b

typedef struct tagRAWINPUTDEVICELIST {
    HANDLE hDevice;
    DWORD dwType;
} RAWINPUTDEVICELIST, *PRAWINPUTDEVICELIST;

typedef struct tagRID_DEVICE_INFO_MOUSE {
    DWORD dwId;
    DWORD dwNumberOfButtons;
    DWORD dwSampleRate;
    BOOL fHasHorizontalWheel;
} RID_DEVICE_INFO_MOUSE;

typedef struct tagRID_DEVICE_INFO_KEYBOARD {
    DWORD dwType;
    DWORD dwSubType;
    DWORD dwKeyboardMode;
    DWORD dwNumberOfFunctionKeys;
    DWORD dwNumberOfIndicators;
    DWORD dwNumberOfKeysTotal;
} RID_DEVICE_INFO_KEYBOARD;

typedef struct tagRID_DEVICE_INFO_HID {
    DWORD dwVendorId;
    DWORD dwProductId;
    DWORD dwVersionNumber;
    USHORT usUsagePage;
    USHORT usUsage;
} RID_DEVICE_INFO_HID;

typedef struct tagRID_DEVICE_INFO {
    DWORD cbSize;
    DWORD dwType;
    union {
        RID_DEVICE_INFO_MOUSE mouse;
        RID_DEVICE_INFO_KEYBOARD keyboard;
        RID_DEVICE_INFO_HID hid;
    };
} RID_DEVICE_INFO, *PRID_DEVICE_INFO;

static_assert(sizeof(RAWINPUTDEVICELIST) == 2 * sizeof(void *));
static_assert(sizeof(RID_DEVICE_INFO) == 32);

// list null: *numDevices = the number of devices, 0. Room for all
// (*numDevices at least that number): the entries written, the number
// returned, *numDevices unchanged. Too small: *numDevices = the number,
// (UINT)-1 with ERROR_INSUFFICIENT_BUFFER. An entry size other than the
// record's, or a null numDevices: (UINT)-1 with ERROR_INVALID_PARAMETER.
UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, UINT *numDevices, UINT entrySize);
// RIDI_DEVICEINFO: data null gives the record's size in *size and 0; a
// *size below it gives (UINT)-1 with ERROR_INSUFFICIENT_BUFFER and the size
// in *size; otherwise the record (cbSize its size) and the bytes written.
// An unknown device: (UINT)-1 with ERROR_INVALID_HANDLE; another command or
// a null size: (UINT)-1 with ERROR_INVALID_PARAMETER.
UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, LPVOID data, UINT *size);
