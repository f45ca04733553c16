// Processes of the platform layer: opening a process by id, its image name,
// its end and exit code, the DOS device names, and program start.
// Real processes are those of /proc; the test control can add simulated ones
// (zvplat/process_control.h), which every process of the user sees.
#pragma once
#include "zvplat/win_types.h"
#include <string>
#include <vector>

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define SYNCHRONIZE 0x00100000L
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define STILL_ACTIVE 259
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF

#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_NOT_SUPPORTED 50L

#define CREATE_SUSPENDED 0x00000004
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NO_WINDOW 0x08000000
#define DETACHED_PROCESS 0x00000008

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOA *LPSTARTUPINFOA;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION *LPPROCESS_INFORMATION;

// A handle with the rights asked for; null with ERROR_INVALID_PARAMETER for a
// process that does not exist (or pid 0), ERROR_ACCESS_DENIED for another
// user's process unless only PROCESS_QUERY_LIMITED_INFORMATION and
// SYNCHRONIZE are asked. Closed with CloseHandle.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process; its exit code then reads as exitCode through this layer.
// Needs PROCESS_TERMINATE. The own process (GetCurrentProcess) ends at once.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while it runs. A child started by CreateProcessA gives its exit
// status read as signed 8 bits (exit(-2) gives 0xFFFFFFFE), or the code that
// TerminateProcess gave; another process that ended gives that code or 0.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Waits for a process handle (or the thread handle of CreateProcessA) to end.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// TRUE in *isWow64 for a 32-bit process on a 64-bit system.
BOOL IsWow64Process(HANDLE process, PBOOL isWow64);
// The image file name: the native path of a real process ("/usr/bin/x"), the
// device-form path of a simulated one ("\Device\HarddiskVolume3\x.exe").
// The number of characters copied (without the terminating 0); 0 on failure
// (ERROR_INSUFFICIENT_BUFFER when it does not fit).
DWORD GetProcessImageFileNameA(HANDLE process, LPSTR imageFileName, DWORD size);
// The targets of a DOS device name ("C:"), each ended by a 0, the list by a
// second 0; with a null name, all defined names. The number of characters
// stored; 0 with ERROR_FILE_NOT_FOUND for an unknown name. The names are those
// the test control defines; none by default.
DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD max);

// Starts a program without a shell. The program is applicationName as given
// (relative to the current folder), else the first word of commandLine,
// looked for in the caller's program folder, the current folder and $PATH. A
// name ending in ".exe" that does not exist is also tried without it, since
// programs here carry no extension. The arguments are the words of
// commandLine split by the usual rules (quotes, backslashes before quotes);
// without a command line the program gets its name alone. environment is a
// block of "NAME=value" strings ended by an empty one; currentDirectory the
// child's folder. The child inherits standard input, output and error only.
// On failure FALSE with errno and the last error set.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

namespace zvplat {

// The words of a command line as a started program receives them: blanks and
// tabs separate; double quotes group and are removed; 2n backslashes before a
// quote give n backslashes and the quote acts, 2n+1 give n and a literal
// quote; "" inside quotes is a literal quote; other backslashes stay. The
// first word (the program) ends at the next blank, or inside quotes at the
// next quote, with no backslash rules.
std::vector<std::string> splitCommandLine(const std::string &commandLine);

// Whether the process runs for this process's user (its real uid, from
// /proc/<pid>/status, is ours); simulated processes are the user's own.
// False for a process that is not there (any more). A look-up of programs
// by name counts only these: another user's process of the same name is no
// reason for anything of ours to stand back.
bool isOwnUsersProcess(DWORD processId);

// The uid that the kernel reports for every user it cannot map into this
// process's user namespace (/proc/sys/kernel/overflowuid; 65534 when that
// cannot be read). It names no one in particular, so it is never "the same
// user" as anybody.
int overflowUid();
// This process's own uid (real), or -1 when it is the overflow uid: then this
// process runs where users cannot be told apart (a user namespace without a
// map for its user), and no other party can be shown to be of its user.
int distinctOwnUid();
// Whether uid, as the kernel reports the owner of a process or a socket, is
// this process's own user for sure: never for -1 (unknown), never for the
// overflow uid.
bool isOwnUid(long uid);

}  // namespace zvplat
