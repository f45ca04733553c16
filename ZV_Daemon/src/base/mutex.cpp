/*
 * Provides two locks: Mutex waits on a semaphore, reached through the replaceable table
 * gMutexSemOps, and SleepMutex polls a flag between sleeps. Failures are printed to the standard
 * streams and not logged, since the logger itself locks a Mutex for each entry.
 */
#include "mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include "util.h"

MutexSemOps gMutexSemOps = {sem_init, sem_destroy, sem_wait, sem_post};

namespace {
void errnoTail(std::ostream &out, int err) {
    out << "errno = " << err << ", error: " << std::strerror(err) << std::endl;
}
}  // namespace

Mutex::Mutex(const char *name) : mIsLocked(false), mIsSemValid(false) {
    std::string full =
        std::string(name != nullptr ? name : "") + "_" + std::to_string(Util::getProcessId());
    Util::strncpy0(mName, full.c_str(), static_cast<int32_t>(sizeof(mName)));
    // The 0 keeps the semaphore within this process; the 1 lets the first lock() through at once.
    // A second lock() by the same thread would block, as a semaphore knows no owner.
    if (gMutexSemOps.init(&mSem, 0, 1) != 0) {
        // Saved at once, because the output below may change errno.
        int err = errno;
        std::cout << "Mutex::Mutex(): **** Error initializing semaphore by thread "
                  << Util::getThreadId() << "! **** ";
        errnoTail(std::cout, err);
        return;
    }
    mIsSemValid = true;
}

Mutex::~Mutex() {
    if (!mIsSemValid)
        return;
    if (gMutexSemOps.destroy(&mSem) != 0) {
        int err = errno;
        std::cout << "Mutex::~Mutex(): Semaphore '" << mName << "' ("
                  << "OS X ID not available"
                  << ") of thread " << Util::getThreadId() << " could not be "
                  << "destroyed"
                  << "!";
        errnoTail(std::cout, err);
    }
}

[[gnu::hot]] int Mutex::lock() {
    mIsLocked.store(true);
    int result = -1;
    // Reported when the constructor could not set up the semaphore, as no call then sets errno.
    int err = EINVAL;
    if (mIsSemValid) {
        // A signal may interrupt the wait; that is no failure of the lock.
        do {
            result = gMutexSemOps.wait(&mSem);
        } while (result != 0 && errno == EINTR);
        err = errno;
    }
    if (result != 0) {
        std::cout << "Mutex::lock(): **** Error locking semaphore '" << mName << "' by thread "
                  << Util::getThreadId() << "! **** ";
        errnoTail(std::cout, err);
        // The lock is not held: do not report it as taken.
        mIsLocked.store(false);
    }
    return result;
}

[[gnu::hot]] int Mutex::unlock() {
    int result = -1;
    int err = EINVAL;
    if (mIsSemValid) {
        result = gMutexSemOps.post(&mSem);
        err = errno;
    }
    if (result != 0) {
        std::cerr << "Mutex::unlock(): **** Error unlocking semaphore '" << mName << "' by thread "
                  << Util::getThreadId() << "'! **** ";
        errnoTail(std::cerr, err);
    }
    mIsLocked.store(false);
    return result;
}

SleepMutex::SleepMutex(const char *name)
    : mSleepMs(50), mTimeoutMs(10000), mMaxTries(10000 / 50), mIsLocked(false) {
    // Kept terminated, so at most 31 characters of the name.
    Util::strncpy0(mName, name != nullptr ? name : "", static_cast<int32_t>(sizeof(mName)));
    std::cout << "SleepMutex::SleepMutex(): '" << mName << "' constructed by thread "
              << Util::getThreadId() << "." << std::endl;
}

SleepMutex::~SleepMutex() {
    std::cout << "SleepMutex::~SleepMutex(): '" << mName << "' destructed by thread "
              << Util::getThreadId() << "." << std::endl;
}

int SleepMutex::lock() {
    int32_t tries = 0;
    // The wait ends when the flag clears or the tries run out; either way the caller goes on to
    // set the flag and gets 0.
    while (mIsLocked.load() && tries < mMaxTries) {
        Util::sleepMs(mSleepMs);
        ++tries;
    }
    if (tries >= mMaxTries) {
        std::cout << "SleepMutex::lock(): '" << mName
                  << "' forced to unlock due to timeout, called by thread " << Util::getThreadId()
                  << "!" << std::endl;
    }
    mIsLocked.store(true);
    return 0;
}

int SleepMutex::unlock() {
    mIsLocked.store(false);
    // Sleeping after the release gives a waiter, which polls at the same interval, time to see the
    // cleared flag before this thread can lock again.
    Util::sleepMs(mSleepMs);
    return 0;
}
