/* The gate's code. Its build (see CMakeLists.txt) leaves it without any
 * instrumentation, stack check or jump table, optimised, so that it refers to
 * nothing but its arguments and a copy of its bytes runs at any address. */
#include "zv_dll_call_gate.h"

__attribute__((section("zv_call_gate"), noinline, used)) int
zvCallGateCode(ZvCbFunction fn, const int32_t *values, const volatile int *isToEnd,
               void (*endThread)(void *), void *endArg) {
    int rc = fn((int16_t)values[0], (int16_t)values[1], (int16_t)values[2], (int16_t)values[3],
                (int16_t)values[4], (int16_t)values[5], values[6], values[7], values[8], values[9],
                values[10]);
    if (*isToEnd)
        endThread(endArg);
    return rc;
}
