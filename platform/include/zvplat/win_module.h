// Modules of the platform layer: the handle of a system library by its name
// and the address of one of its functions. The system libraries here are the
// families of the layer; a library lists the functions that programs look up
// (and that the hook kit can redirect, mhook.h).
#pragma once
#include "zvplat/win_types.h"

#ifndef DLL_PROCESS_DETACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

typedef INT_PTR (*FARPROC)();

// "user32" (any letter case, with or without ".dll"): that library's handle;
// another name: null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the module (program or
// loaded library) that holds the address moduleName; other uses fail.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module);
// The function procName of a module from GetModuleHandleA; null with
// ERROR_PROC_NOT_FOUND when the module does not list it.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
