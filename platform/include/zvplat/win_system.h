// System services of the platform layer: process and thread identity, time,
// priorities, the user, the locale, the process list, message boxes, the beep,
// program start and the folders of the profile and the settings.
// The Windows names keep their usual signatures; the zvplat namespace holds what
// this layer adds of its own (the path separator, the folders, program start).
#pragma once
#include "zvplat/win_types.h"
#include <string>

typedef WORD LANGID;

// ---- error codes (facts) ----
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_BADKEY 1010L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

DWORD GetLastError();
void SetLastError(DWORD code);

// ---- process, thread, time ----
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
void Sleep(DWORD ms);
DWORD GetTickCount();
BOOL CloseHandle(HANDLE h);

#define NORMAL_PRIORITY_CLASS 0x00000020
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// Raising the priority needs rights that a user rarely has here: a refusal is
// reported by the result and otherwise ignored.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
BOOL SetThreadPriority(HANDLE thread, int priority);

// ---- user and language ----
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
// From LC_ALL, LC_MESSAGES, LANG (the first one set); "C"/"POSIX"/unknown give 0x0409.
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();

// Copies the full path of the running executable; hModule must be null.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR fileName, DWORD size);
// The file of a module: the running program for null, else the shared object
// of a loader handle; one byte of the path per character.
DWORD GetModuleFileNameW(HMODULE hModule, wchar_t *fileName, DWORD size);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
// Only FROM_SYSTEM (with or without ALLOCATE_BUFFER, then freed with LocalFree) is supported.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void *arguments);
HANDLE LocalFree(HANDLE mem);

// ---- process list ----
#define TH32CS_SNAPPROCESS 0x00000002
struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
};
typedef PROCESSENTRY32 *LPPROCESSENTRY32;
// The snapshot reads /proc; szExeFile is the executable's file name.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);

// ---- message boxes and beep ----
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define MB_OK_BEEP 0xFFFFFFFF

// Answers come from the test control, then ZV_MSGBOX_ANSWERS, then the
// terminal, else the box goes to standard error with its most cautious answer.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Recorded, never sounded.
BOOL Beep(DWORD frequency, DWORD durationMs);
BOOL MessageBeep(UINT type);

// ---- what the layer adds ----
namespace zvplat {

// The one path separator of this platform; splitting accepts '\\' as well.
inline constexpr char kPathSep = '/';
inline bool isPathSep(char c) {
    return c == '/' || c == '\\';
}
// a + separator + b; no doubled separator when a ends with one; b alone when a is empty.
std::string joinPath(const std::string &a, const std::string &b);

// The daemon's executable name as the process list shows it.
inline constexpr const char *kDaemonExeName = "zv_daemon";

// $USERPROFILE if set and not empty, else $HOME, else the home folder of the
// user; always an absolute path: a relative one names a folder from the
// working folder the process had when it started (or loaded this layer), and
// either is resolved as kernelPath() resolves it (the folder that
// "ls $HOME" shows).
std::string profileDir();
// folder as profileDir() makes it absolute ("" stays "").
std::string absoluteFolder(const std::string &folder);
// An absolute path as the kernel resolves it, never cut as text: "." and
// empty parts dropped, and ".." leads to the parent of what the path before
// it leads to, so that after a link it is the parent of the link's target.
// Every other part keeps its name (a link not followed by ".." stays as
// named); where the path before a ".." is not there, the ".." takes the
// part before it away, as in a folder made along the path. No trailing
// separator but in "/".
std::string kernelPath(const std::string &absolutePath);
// A relative $USERPROFILE or $HOME made absolute in the environment, from
// the working folder of the start, so that the programs this one starts find
// the same folders. For a program's main, before it starts threads.
void anchorProfileEnvironment();
// <profile>/Zelvapad
std::string settingsDir();
// Folder of the running executable ("" if unknown).
std::string exeDir();

// Starts path with the arguments (argv[0] = path, then args), without a shell.
// wait: returns the exit status read as signed 8-bit (exit(-2) gives -2);
// a child ended by a signal gives -1. Without wait: the child's id (> 0),
// reaped in the background. -1 when it cannot be started (errno set).
int spawnProgram(const std::string &path, const std::string *args, int argCount, bool wait);

// Id of the language named by a locale text such as "de_AT.UTF-8" (0x0409 when unknown).
LANGID langIdOfLocale(const std::string &locale);

// Name of the message-box answer id ("IDYES"), "" if unknown; and back (0 if unknown).
const char *answerName(int id);
int answerId(const std::string &name);

}  // namespace zvplat

// The C run-time spawn call, started without a shell.
#define _P_WAIT 0
#define _P_NOWAIT 1
intptr_t _spawnv(int mode, const char *path, const char *const *argv);

// Opening, ending and starting processes.
#include "zvplat/win_process.h"
