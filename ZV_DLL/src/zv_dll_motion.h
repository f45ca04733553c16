// Motion samples for the client program: taken from the messages that the
// daemon pushes (polling), asked of the device once, and the foreground
// report of a program on a remote desktop.
#pragma once

#include <cstdint>

// The eleven values of one sample, as the callers' output pointers.
struct ZvStdDataOut {
    int16_t *mX, *mY, *mZ, *mA, *mB, *mC;
    int *mTraLmh, *mRotLmh, *mEvent, *mTvSec, *mTvUsec;
};

// Asks the device devIdx for one sample (GET_STD_DATA) and waits for it:
// 0 taken, 1 none came (axes 0, bands and event -1, time stamp untouched),
// 2 the reply carried an error (outputs untouched).
extern "C" __attribute__((visibility("default"))) int
requestStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a, int16_t *b, int16_t *c,
               int *traLmh, int *rotLmh, int *event, int *tvSec, int *tvUsec);

// Whether this program's window is in front (true when no window is, or its
// process is unknown); reports a change to the daemon. Serialised between
// the fetching threads.
bool checkIfWeAreInForeground();

extern "C" int zvFetchStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a,
                              int16_t *b, int16_t *c, int *traLmh, int *rotLmh, int *event,
                              int *tvSec, int *tvUsec);
