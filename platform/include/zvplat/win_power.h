// Power and display services of the platform layer: whether a screen saver
// runs, and keeping the system and the display awake while the user works
// with a device.
#pragma once
#include "zvplat/win_types.h"

typedef DWORD EXECUTION_STATE;

// ---- SystemParametersInfoA actions (facts) ----
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_GETSCREENSAVERRUNNING 0x0072

// Answers a query into pvParam; returns FALSE for an action this layer does
// not serve.
// SPI_GETSCREENSAVERRUNNING writes a BOOL.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// ---- SetThreadExecutionState flags (facts) ----
#define ES_SYSTEM_REQUIRED ((EXECUTION_STATE)0x00000001)
#define ES_DISPLAY_REQUIRED ((EXECUTION_STATE)0x00000002)
#define ES_USER_PRESENT ((EXECUTION_STATE)0x00000004)
#define ES_AWAYMODE_REQUIRED ((EXECUTION_STATE)0x00000040)
#define ES_CONTINUOUS ((EXECUTION_STATE)0x80000000)

// Resets the idle timers named by the flags (with ES_CONTINUOUS: keeps them
// reset until the next call). Returns the previous continuous state, 0 on failure.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE esFlags);
