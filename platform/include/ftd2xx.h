// Our own declarations of the USB serial-converter driver calls that the device
// transport and the enumeration use. The signatures keep the usual form, so the
// product code reads as it would against the vendor library; the implementation
// (platform/ftdi) reaches simulated devices over a local device bus, or real
// ones through the kernel's USB serial ports.
#pragma once
#include <pthread.h>

#include "zvplat/win_types.h"

typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;

// Status values.
enum {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
    FT_DEVICE_LIST_NOT_READY = 19
};

#define FT_SUCCESS(status) ((status) == FT_OK)

// FT_OpenEx flags.
#define FT_OPEN_BY_SERIAL_NUMBER 1
#define FT_OPEN_BY_DESCRIPTION 2
#define FT_OPEN_BY_LOCATION 4

// Line characteristics.
#define FT_BITS_8 (UCHAR)8
#define FT_BITS_7 (UCHAR)7
#define FT_STOP_BITS_1 (UCHAR)0
#define FT_STOP_BITS_2 (UCHAR)2
#define FT_PARITY_NONE (UCHAR)0
#define FT_PARITY_ODD (UCHAR)1
#define FT_PARITY_EVEN (UCHAR)2
#define FT_PARITY_MARK (UCHAR)3
#define FT_PARITY_SPACE (UCHAR)4

// Flow control.
#define FT_FLOW_NONE 0x0000
#define FT_FLOW_RTS_CTS 0x0100
#define FT_FLOW_DTR_DSR 0x0200
#define FT_FLOW_XON_XOFF 0x0400

// Purge masks.
#define FT_PURGE_RX 1
#define FT_PURGE_TX 2

// Node flags and device types of the node list.
#define FT_FLAGS_OPENED 1
#define FT_FLAGS_HISPEED 2

enum {
    FT_DEVICE_BM = 0,
    FT_DEVICE_AM = 1,
    FT_DEVICE_100AX = 2,
    FT_DEVICE_UNKNOWN = 3,
    FT_DEVICE_2232C = 4,
    FT_DEVICE_232R = 5
};

// Events of FT_SetEventNotification.
#define FT_EVENT_RXCHAR 1
#define FT_EVENT_MODEM_STATUS 2
#define FT_EVENT_LINE_STATUS 4

// The event object of FT_SetEventNotification on this platform, as the
// driver's POSIX form has it: the caller initialises the mutex and the
// condition, and waits with zvplat::waitFtdiEvent (below) where it would call
// pthread_cond_timedwait; the event's iVar then holds the mask of what
// happened (an arrival, or the device gone, reads as FT_EVENT_RXCHAR). A
// waiter checks FT_GetQueueStatus under the mutex before it waits, so that no
// arrival is missed.
typedef struct _EVENT_HANDLE {
    pthread_cond_t eCondVar;
    pthread_mutex_t eMutex;
    int iVar;
} EVENT_HANDLE;

// One node of the driver's device list.
typedef struct _ft_device_list_info_node {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

// EEPROM contents as FT_EE_Read fills them. The caller sets the two signatures
// and the version, and provides the four text buffers (32, 16, 64 and 16 bytes).
typedef struct ft_program_data {
    DWORD Signature1;  // 0x00000000
    DWORD Signature2;  // 0xFFFFFFFF
    DWORD Version;     // 2: layout with the extensions of the single-port R chip
    WORD VendorId;
    WORD ProductId;
    char *Manufacturer;
    char *ManufacturerId;
    char *Description;
    char *SerialNumber;
    WORD MaxPower;
    WORD PnP;
    WORD SelfPowered;
    WORD RemoteWakeup;
    // Extensions of the single-port R chip (Version 2 and later).
    UCHAR UseExtOsc;
    UCHAR HighDriveIOs;
    UCHAR EndPointSize;
    UCHAR PullDownEnableR;
    UCHAR SerNumEnableR;
    UCHAR InvertTXD;
    UCHAR InvertRXD;
    UCHAR InvertRTS;
    UCHAR InvertCTS;
    UCHAR InvertDTR;
    UCHAR InvertDSR;
    UCHAR InvertDCD;
    UCHAR InvertRI;
    UCHAR Cbus0;
    UCHAR Cbus1;
    UCHAR Cbus2;
    UCHAR Cbus3;
    UCHAR Cbus4;
    UCHAR RIsD2XX;
} FT_PROGRAM_DATA, *PFT_PROGRAM_DATA;

#ifdef __cplusplus
extern "C" {
#endif

FT_STATUS WINAPI FT_Open(int deviceNumber, FT_HANDLE *pHandle);
FT_STATUS WINAPI FT_OpenEx(PVOID pArg1, DWORD flags, FT_HANDLE *pHandle);
FT_STATUS WINAPI FT_Close(FT_HANDLE ftHandle);
FT_STATUS WINAPI FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                         LPDWORD lpdwBytesReturned);
FT_STATUS WINAPI FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                          LPDWORD lpdwBytesWritten);
FT_STATUS WINAPI FT_ResetDevice(FT_HANDLE ftHandle);
FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE ftHandle, ULONG baudRate);
FT_STATUS WINAPI FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR wordLength, UCHAR stopBits,
                                           UCHAR parity);
FT_STATUS WINAPI FT_SetFlowControl(FT_HANDLE ftHandle, USHORT flowControl, UCHAR xonChar,
                                   UCHAR xoffChar);
FT_STATUS WINAPI FT_SetRts(FT_HANDLE ftHandle);
FT_STATUS WINAPI FT_ClrRts(FT_HANDLE ftHandle);
FT_STATUS WINAPI FT_Purge(FT_HANDLE ftHandle, ULONG mask);
FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE ftHandle, ULONG readTimeout, ULONG writeTimeout);
FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD *dwRxBytes);
// Param is an EVENT_HANDLE *; a mask of 0 ends the notification.
FT_STATUS WINAPI FT_SetEventNotification(FT_HANDLE ftHandle, DWORD Mask, PVOID Param);
FT_STATUS WINAPI FT_SetUSBParameters(FT_HANDLE ftHandle, ULONG inTransferSize,
                                     ULONG outTransferSize);
FT_STATUS WINAPI FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData);
FT_STATUS WINAPI FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs);
FT_STATUS WINAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *pDest, LPDWORD lpdwNumDevs);
FT_STATUS WINAPI FT_GetDriverVersion(FT_HANDLE ftHandle, LPDWORD lpdwVersion);
FT_STATUS WINAPI FT_GetLibraryVersion(LPDWORD lpdwVersion);

#ifdef __cplusplus
}

#include <ctime>

namespace zvplat {

// Waits for the event that FT_SetEventNotification set for ftHandle, as
// pthread_cond_timedwait (&event->eCondVar, &event->eMutex, deadline) would:
// called and left holding event->eMutex, `deadline` on `clock` (the clock of
// the event's condition); 0 when woken (iVar says why, and a wake-up without
// a cause may happen), ETIMEDOUT when the deadline passed. On a kernel serial
// port the waiter waits on the port itself, so an arrival wakes it directly
// and nothing else runs in between; there an arrival sets iVar only for a
// waiter in this call. On a simulated device it is the condition wait.
int waitFtdiEvent(FT_HANDLE ftHandle, EVENT_HANDLE *event, clockid_t clock,
                  const struct timespec *deadline);

}  // namespace zvplat
#endif
