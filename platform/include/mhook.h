// The hook kit: every call in the process of a function of a system library
// (looked up with GetProcAddress) goes to a replacement while the hook is
// set. Our own kit over the layer's redirectable functions (hook_site.h).
#pragma once
#include "windows.h"

// *systemFunction holds the function (as GetProcAddress gave it); afterwards
// calls of it go to hookFunction, and *systemFunction holds an entry to the
// unhooked function. FALSE (nothing changed) for a function the kit cannot
// redirect or one already hooked.
BOOL Mhook_SetHook(PVOID *systemFunction, PVOID hookFunction);
// *hookedFunction holds the entry that Mhook_SetHook left; afterwards the
// function behaves as before and *hookedFunction holds it again. FALSE when
// the entry is not that of a set hook.
BOOL Mhook_Unhook(PVOID *hookedFunction);
