// The call of a client's callback through a gate that stays in memory when
// the library goes: a host may unload the library from inside its callback,
// and the unload then ends the thread that runs it. That thread must never
// return into the library's code once the library is unmapped, so the
// callback is called from a few instructions of their own on a page that
// the library does not unmap then: when the callback returns, they look at
// a flag on the thread's own stack and end the thread there, or return to
// the library as usual. The page is a new mapping of the library file's own
// page that holds them (never writable, so that a system that refuses memory
// which becomes executable runs it as it runs the library; only the very
// file that was loaded, never another renamed over its path), else a copy
// made executable, else the loaded code's own page moved out of the
// loader's mapping. It is given back by the thread's own end (see
// zv_dll_proxy.cpp), so that repeated unloads keep nothing. Where none can
// be had (the file is gone or replaced, and the system refuses the copy and
// the move), the callback is called on a context of the C library's making
// instead, on a stack of its own, which ends the thread as safely but does
// not see the callback's result, and whose return sets again the signal mask
// that the callback was called with.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The client's function: the eleven values of a sample; 0 for success.
typedef int (*ZvCbFunction)(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                            int32_t traLmh, int32_t rotLmh, int32_t event, int32_t tvSec,
                            int32_t tvUsec);

// Calls fn with the eleven values (the first six as the 16-bit axes); when
// *isToEnd is set once fn has returned, calls endThread(endArg) (which does
// not return) instead of returning fn's result. It reaches nothing but its
// arguments, so that a copy of its code runs anywhere.
typedef int (*ZvCallGate)(ZvCbFunction fn, const int32_t *values, const volatile int *isToEnd,
                          void (*endThread)(void *), void *endArg);

// The gate's code in the library; called only through its copy.
__attribute__((visibility("hidden"))) int zvCallGateCode(ZvCbFunction fn, const int32_t *values,
                                                         const volatile int *isToEnd,
                                                         void (*endThread)(void *),
                                                         void *endArg);
// The bounds of the section that holds the gate's code alone.
extern const char __start_zv_call_gate[] __attribute__((visibility("hidden")));
extern const char __stop_zv_call_gate[] __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif
