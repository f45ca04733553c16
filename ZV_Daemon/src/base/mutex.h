// The system's lock: a named lock over a process-private counting semaphore,
// and the polling SleepMutex of the same unit. Both report their own failures
// on the standard streams, never in the log, since the log stands on them.
#pragma once
#include <atomic>
#include <cstdint>
#include <semaphore.h>

// The semaphore calls that Mutex makes. Tests replace them to provoke the
// failures that a healthy system never shows.
struct MutexSemOps {
    int (*init)(sem_t *, int, unsigned);
    int (*destroy)(sem_t *);
    int (*wait)(sem_t *);
    int (*post)(sem_t *);
};
extern MutexSemOps gMutexSemOps;

class Mutex {
public:
    explicit Mutex(const char *name);
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    // Not recursive. Retries when a signal interrupts the wait.
    int lock();
    // Any thread may unlock; the count simply rises.
    int unlock();

    sem_t mSem;
    char mName[32];
    // From the start of lock() (before waiting) until unlock(); polled by others.
    std::atomic<bool> mIsLocked;

private:
    bool mIsSemValid;
};

class SleepMutex {
public:
    explicit SleepMutex(const char *name);
    ~SleepMutex();
    SleepMutex(const SleepMutex &) = delete;
    SleepMutex &operator=(const SleepMutex &) = delete;

    int lock();
    int unlock();

    int32_t mSleepMs;
    int32_t mTimeoutMs;
    int32_t mMaxTries;
    char mName[32];
    std::atomic<bool> mIsLocked;
};
