// The door of the plug-in's test build: what a test reaches inside the
// loaded plug-in besides the host's own interface. The device values stand in
// for the reading thread's, the clock for the system's, and the navigation
// runs tick by tick when the test calls it, not when the host's timer fires.
#pragma once
#include <cstdint>

struct AcadTestDoor {
    // The six device values as the reading thread leaves them in the owner.
    void (*setDevice)(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c);
    void (*setMinThreshold)(int32_t value);
    // The plug-in's clock and pause; null restores the system's.
    void (*setTimeSource)(int32_t (*nowMs)(), void (*sleepMs)(int32_t ms));
    void (*setMaxContMoveTime)(int32_t ms);
    void (*setUseInt3dIntrfce)(bool isOn);
    void (*setMoveSelObject)(bool isOn);
    void (*setRotationToggles)(bool isCenterOn, bool isAxisOn);
    void (*setRotMode)(int code);
    void (*getRotMode)(int *rotMode, bool *isLockHorizon, bool *isHover);
    // One timer tick (the timer callback), and the pieces it runs.
    void (*timerTick)();
    bool (*doTransform)();
    bool (*handleDeviceCap)();
    // What the ticks left behind.
    unsigned (*timerPeriodMs)();
    bool (*isCapMoving)();
    bool (*isDocLocked)();
    bool (*isRunning)();
    int (*mode)();
};

// Exported by the test build of the plug-in under this name.
#define ZV_ACAD_TEST_DOOR_SYMBOL "zvAcadTestDoor"
using AcadTestDoorFn = const AcadTestDoor *(*)();
