// Device proxies and their two threads.
#include "zv_dll_proxy.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "logging.h"
#include "message_records.h"
#include "zv_dll_motion.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"
#include "zvplat/thread_slot.h"

extern "C" int zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx);
extern "C" int zvGetDevInfo(int devIdx, ZvDevInfo *info);

namespace {

// The pause after an event sample, so that the next one is not read at once.
constexpr int EVENT_PAUSE_MS = 30;
// A fetch waits this long for a sample; one that fails sooner (no connection)
// is followed by a pause of the same length, so that the loop never spins.
constexpr int FAILED_FETCH_PAUSE_MS = 50;
// The longest wait of the writing thread for a new sample.
constexpr int WRITE_POLL_MS = 10;
constexpr int STOP_WAIT_MS = 100;
constexpr int STOP_WAIT_COUNT = 10;
// What createDeviceProxyThreads returns when a thread could not be made (the
// worker-thread helper has logged the cause).
constexpr int THREAD_START_FAILED = -1;

// Guards the proxy list against callers on several threads. Its wait has a
// deadline, so that a callback that disconnects while another thread frees
// the proxies (and waits for that callback) gives up within its budget
// instead of both waiting for each other.
RequestLock gProxyListLock;
// The proxy whose callback this thread runs; null on every other thread.
zvplat::ThreadSlot<DeviceProxy *> tCallbackProxyP;

// The stacks on which a callback thread ends once the library has been
// unloaded from inside its callback: only the C library's code runs there
// (munmap, pthread_exit and its unwinding, which may load the unwinder).
constexpr size_t FREE_STACK_SIZE = 16 * 1024;
constexpr size_t END_STACK_SIZE = 64 * 1024;
// Without the gate, a callback runs on a stack of its own, as large as its
// thread's (never less than this), so that it takes nothing of the thread's
// stack and has what a callback on the thread itself would have.
constexpr size_t MIN_CALLBACK_STACK = 256 * 1024;

// How a callback thread's calls of the callback come back, and how the
// thread ends instead when the host unloads the library from inside a
// callback. It lives in the thread's first frame, which outlasts the library:
// from then on the thread runs only the gate's copy and the C library's code.
struct CallbackReturn {
    // Read by the gate once the callback has returned: end the thread there.
    volatile int mIsToEnd = 0;
    // Without the gate: the callback runs on a context of the C library's
    // making (mCallCtx, on the stack mStackP of its own), which returns to
    // mBackCtx.
    bool mIsOnContext = false;
    ucontext_t mCallCtx{};
    ucontext_t mBackCtx{};
    char *mStackP = nullptr;
    size_t mStackSize = 0;
    // That stack's whole mapping, its guard page included.
    void *mStackMapP = nullptr;
    size_t mStackMapSize = 0;
    // The end: mFreeCtx gives the gate's page (or the callback's stack)
    // back, then mEndCtx ends the thread.
    ucontext_t mFreeCtx{};
    ucontext_t mEndCtx{};
    bool mIsInCallback = false;
    alignas(16) char mFreeStack[FREE_STACK_SIZE];
    alignas(16) char mEndStack[END_STACK_SIZE];
};
zvplat::ThreadSlot<CallbackReturn *> tReturnP;

// In a forked child: the copy of the callback thread during whose callback
// the child was forked (it returns into the library when that callback
// returns, unless the library is unloaded from inside it).
bool gHasForkedCallback = false;
pthread_t gForkedCallbackThread;

// The gate's copy (see zv_dll_call_gate.h): made with the first proxy, on a
// page of its own; null when the system gave no such page (callbacks then run
// on a context of the C library's making).
std::once_flag gCallGateOnce;
ZvCallGate gCallGateP = nullptr;
void *gCallGatePageP = nullptr;
size_t gCallGatePageSize = 0;
// Set by an unload on a callback thread that returns through the gate: the
// page then stays until that thread's end gives it back.
bool gIsCallGateInUse = false;

// Said once, at warning level: what a host whose system refuses the gate
// loses (nothing of its safety: the callbacks run on a context instead).
void warnWithoutGate(const char *cause) {
    ZV_LOG(WRN, "ZvDll", "createDeviceProxyThreads")
        << "The callback gate cannot be run (" << cause
        << "); a callback's nonzero result is not logged." << LOG_END;
}

// Where the loaded library keeps the gate's code in its file.
struct GateInFile {
    uintptr_t mCodeAddr = 0;
    std::string mPath;
    off_t mOffset = -1;
};

int findGateInFile(dl_phdr_info *infoP, size_t, void *dataP) {
    auto *gateP = static_cast<GateInFile *>(dataP);
    for (int i = 0; i < infoP->dlpi_phnum; ++i) {
        const auto &ph = infoP->dlpi_phdr[i];
        const uintptr_t start = infoP->dlpi_addr + ph.p_vaddr;
        if (ph.p_type != PT_LOAD || gateP->mCodeAddr < start ||
            gateP->mCodeAddr - start >= ph.p_filesz)
            continue;
        gateP->mPath = infoP->dlpi_name != nullptr ? infoP->dlpi_name : "";
        gateP->mOffset = static_cast<off_t>(ph.p_offset + (gateP->mCodeAddr - start));
        return 1;
    }
    return 0;
}

// The device and inode of the file mapped at addr, as the kernel keeps them
// for the mapping (they name the loaded file even after another one was
// renamed over its path, and are told alike for every mapping of one file,
// also where a stacked file system gives its own numbers to stat). False
// when the system does not tell.
bool findMappedFileId(uintptr_t addr, dev_t &dev, ino_t &ino) {
    FILE *mapsP = std::fopen("/proc/self/maps", "re");
    if (mapsP == nullptr)
        return false;
    bool isFound = false;
    char *lineP = nullptr;
    size_t lineSize = 0;
    while (!isFound && ::getline(&lineP, &lineSize, mapsP) > 0) {
        // start-end perms offset major:minor inode path
        unsigned long start = 0, end = 0, major = 0, minor = 0;
        unsigned long long offset = 0, inode = 0;
        char perms[8];
        if (std::sscanf(lineP, "%lx-%lx %7s %llx %lx:%lx %llu", &start, &end, perms, &offset,
                        &major, &minor, &inode) != 7 ||
            addr < start || addr >= end)
            continue;
        isFound = inode != 0;
        dev = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
        ino = static_cast<ino_t>(inode);
        break;
    }
    std::free(lineP);
    std::fclose(mapsP);
    return isFound;
}

// Takes the mapping at pageP (size bytes, the gate's code within bytes into
// it) as the gate's page when it is of the loaded file and still holds the
// code that was loaded; else unmaps it. Nothing of it is read otherwise.
bool takeCallGatePage(void *pageP, size_t size, size_t within, size_t codeSize, size_t entry,
                      bool isLoadedFile) {
    char *codeP = static_cast<char *>(pageP) + within;
    if (!isLoadedFile || std::memcmp(codeP, __start_zv_call_gate, codeSize) != 0) {
        munmap(pageP, size);
        return false;
    }
    gCallGatePageP = pageP;
    gCallGatePageSize = size;
    gCallGateP = reinterpret_cast<ZvCallGate>(codeP + entry);
    return true;
}

// The gate's page as a new mapping of the library file's own page that holds
// the gate's code: it is never writable, so a system that refuses memory that
// becomes executable still lets it run, as it lets the library's code run.
// The path may name another file by now (a package upgrade renames a new
// one over it, of any size) or none: only a file long enough to hold the
// code is mapped, nothing of the mapping is read unless it is the very file
// that was loaded, and its bytes must still be the loaded code. False when
// the file cannot be mapped so (it was replaced or removed since the load,
// the system does not tell which file was loaded, or refuses the mapping).
bool mapCallGateFromFile(size_t codeSize, size_t entry, size_t pageSize) {
    GateInFile gate;
    gate.mCodeAddr = reinterpret_cast<uintptr_t>(__start_zv_call_gate);
    if (dl_iterate_phdr(&findGateInFile, &gate) == 0 || gate.mPath.empty() || gate.mOffset < 0)
        return false;
    dev_t loadedDev = 0;
    ino_t loadedIno = 0;
    if (!findMappedFileId(gate.mCodeAddr, loadedDev, loadedIno))
        return false;
    const int fd = open(gate.mPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Checked on the descriptor that is mapped (a later rename over the path
    // no longer changes which file that is): a page past the file's end
    // cannot be read, and a file shorter than the loaded one is not it.
    struct stat st {};
    const auto needed = static_cast<off_t>(gate.mOffset + static_cast<off_t>(codeSize));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < needed) {
        close(fd);
        return false;
    }
    const auto pageOffset = static_cast<off_t>(gate.mOffset / pageSize * pageSize);
    const auto within = static_cast<size_t>(gate.mOffset - pageOffset);
    const size_t size = (within + codeSize + pageSize - 1) / pageSize * pageSize;
    void *pageP = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, pageOffset);
    close(fd);
    if (pageP == MAP_FAILED)
        return false;
    // Nothing of the new mapping is read before it is known to be of the
    // loaded file (told as for the loader's mapping), and that file must
    // still hold the code that was loaded from it.
    dev_t mappedDev = 0;
    ino_t mappedIno = 0;
    const bool isLoadedFile =
        findMappedFileId(reinterpret_cast<uintptr_t>(pageP), mappedDev, mappedIno) &&
        mappedDev == loadedDev && mappedIno == loadedIno;
    return takeCallGatePage(pageP, size, within, codeSize, entry, isLoadedFile);
}

// The gate's page taken out of the loader's own mapping of the library's
// code: moved to an address of its own, while the loader's range stays
// mapped and is filled again from the same file as it is used. The kernel
// keeps the loaded file for both, whatever became of its path, and neither
// was ever writable, so this serves a system that refuses executable memory
// after the file was replaced or removed. False where the system cannot
// move a file's mapping so (Linux before 5.13) or refuses it.
bool moveCallGateFromLoadedCode(size_t codeSize, size_t entry, size_t pageSize) {
#ifdef MREMAP_DONTUNMAP
    const auto codeAddr = reinterpret_cast<uintptr_t>(__start_zv_call_gate);
    const uintptr_t pageAddr = codeAddr / pageSize * pageSize;
    const auto within = static_cast<size_t>(codeAddr - pageAddr);
    const size_t size = (within + codeSize + pageSize - 1) / pageSize * pageSize;
    // The new address is an argument too (no hint: null), which the system
    // reads for this kind of move.
    void *pageP = mremap(reinterpret_cast<void *>(pageAddr), size, size,
                         MREMAP_MAYMOVE | MREMAP_DONTUNMAP, nullptr);
    if (pageP == MAP_FAILED)
        return false;
    return takeCallGatePage(pageP, size, within, codeSize, entry, true);
#else
    (void)codeSize;
    (void)entry;
    (void)pageSize;
    return false;
#endif
}

void makeCallGate() {
    const size_t codeSize = static_cast<size_t>(__stop_zv_call_gate - __start_zv_call_gate);
    const size_t entry =
        static_cast<size_t>(reinterpret_cast<const char *>(&zvCallGateCode) - __start_zv_call_gate);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || codeSize == 0 || entry >= codeSize)
        return;
    if (mapCallGateFromFile(codeSize, entry, static_cast<size_t>(pageSize)))
        return;
    // Else a copy on a page of its own, made executable once written.
    const size_t size = (codeSize + pageSize - 1) / pageSize * pageSize;
    void *pageP = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pageP == MAP_FAILED) {
        warnWithoutGate("no page");
        return;
    }
    std::memcpy(pageP, __start_zv_call_gate, codeSize);
    if (mprotect(pageP, size, PROT_READ | PROT_EXEC) != 0) {
        munmap(pageP, size);
        // Else the loaded code's own page.
        if (!moveCallGateFromLoadedCode(codeSize, entry, static_cast<size_t>(pageSize)))
            warnWithoutGate("executable memory refused");
        return;
    }
    __builtin___clear_cache(static_cast<char *>(pageP), static_cast<char *>(pageP) + codeSize);
    gCallGatePageP = pageP;
    gCallGatePageSize = size;
    gCallGateP = reinterpret_cast<ZvCallGate>(static_cast<char *>(pageP) + entry);
}

// Gives back a callback stack of a proxy's writing thread (nothing when
// none is kept).
void releaseCallStack(void *&stackP, size_t &stackSize) {
    if (stackP == nullptr)
        return;
#if defined(__SANITIZE_ADDRESS__)
    // The address checker's marks of the frames that ran there go with it,
    // so that later mappings at that address start clean.
    __asan_unpoison_memory_region(stackP, stackSize);
#endif
    munmap(stackP, stackSize);
    stackP = nullptr;
    stackSize = 0;
}

// Without the gate: makes the stack that this thread's callbacks run on, a
// mapping of its own with a guard page below it (never executable), as large
// as the thread's own stack, and readies their context. The proxy keeps it,
// so that it is given back however the thread ends. False when no such
// stack could be made.
bool prepareCallbackContext(DeviceProxy *proxyP, CallbackReturn &ret) {
    size_t stackSize = MIN_CALLBACK_STACK;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        size_t ownSize = 0;
        if (pthread_attr_getstacksize(&attr, &ownSize) == 0 && ownSize > stackSize)
            stackSize = ownSize;
        pthread_attr_destroy(&attr);
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return false;
    const auto page = static_cast<size_t>(pageSize);
    stackSize = (stackSize + page - 1) / page * page;
    void *mapP = mmap(nullptr, page + stackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapP == MAP_FAILED)
        return false;
    if (mprotect(mapP, page, PROT_NONE) != 0) {
        munmap(mapP, page + stackSize);
        return false;
    }
    proxyP->mCallStackP = mapP;
    proxyP->mCallStackSize = page + stackSize;
    ret.mStackMapP = mapP;
    ret.mStackMapSize = page + stackSize;
    ret.mStackP = static_cast<char *>(mapP) + page;
    ret.mStackSize = stackSize;
    ret.mIsOnContext = true;
    return true;
}

// Calls fn on its context: when fn returns, the C library switches back to
// mBackCtx, or, once an unload from inside fn has made that the thread's
// end, ends the thread; either way nothing returns into the library's code
// from fn.
__attribute__((noinline)) void callOnContext(CallbackReturn &ret, ZvCbFunction fn,
                                             const int16_t a[6], const int32_t r[5]) {
    if (getcontext(&ret.mCallCtx) != 0)
        return;
    ret.mCallCtx.uc_stack.ss_sp = ret.mStackP;
    ret.mCallCtx.uc_stack.ss_size = ret.mStackSize;
    ret.mCallCtx.uc_stack.ss_flags = 0;
    ret.mCallCtx.uc_link = &ret.mBackCtx;
    // Each value as a long: the C library takes the arguments word by word.
    makecontext(&ret.mCallCtx, reinterpret_cast<void (*)()>(fn), 11, long{a[0]}, long{a[1]},
                long{a[2]}, long{a[3]}, long{a[4]}, long{a[5]}, long{r[0]}, long{r[1]}, long{r[2]},
                long{r[3]}, long{r[4]});
#if defined(__SANITIZE_ADDRESS__)
    // A callback that ends its thread (pthread_exit) never comes back to the
    // frames of the thread's own stack: the address checker forgets their
    // marks now, as it cannot once the end comes on the callback's stack.
    __asan_handle_no_return();
#endif
    swapcontext(&ret.mBackCtx, &ret.mCallCtx);
}

int callCallback(DeviceProxy *proxyP, const int16_t a[6], const int32_t r[5], CallbackReturn &ret) {
    int rc = 0;
    ret.mIsInCallback = true;
    if (gCallGateP != nullptr) {
        const int32_t values[11] = {a[0], a[1], a[2], a[3], a[4], a[5],
                                    r[0], r[1], r[2], r[3], r[4]};
        rc = gCallGateP(
            proxyP->mCbFunction, values, &ret.mIsToEnd,
            reinterpret_cast<void (*)(void *)>(reinterpret_cast<void (*)()>(&setcontext)),
            &ret.mFreeCtx);
    } else if (ret.mIsOnContext) {
        callOnContext(ret, proxyP->mCbFunction, a, r);
    } else {
        rc = proxyP->mCbFunction(a[0], a[1], a[2], a[3], a[4], a[5], r[0], r[1], r[2], r[3], r[4]);
    }
    ret.mIsInCallback = false;
    return rc;
}

// Makes ctx run fn(arg1, arg2) on the given stack, then continue at link
// (null: the thread's end).
void makeEndStep(ucontext_t &ctx, char *stackP, size_t stackSize, ucontext_t *link, void (*fn)(),
                 int argCount, long arg1, long arg2) {
    getcontext(&ctx);
    ctx.uc_stack.ss_sp = stackP;
    ctx.uc_stack.ss_size = stackSize;
    ctx.uc_stack.ss_flags = 0;
    ctx.uc_link = link;
    makecontext(&ctx, fn, argCount, arg1, arg2);
}

// Called by an unload on this thread while it runs a callback (of proxyP,
// or, in a forked child, of a proxy that stays the parent's: null): once the
// callback returns, the thread ends without running the library's code again
// (its page, through the gate, or its stack, on a context, is given back
// first). False when this thread runs no callback now, or runs it directly.
bool endAtCallbackReturn(DeviceProxy *proxyP) {
    CallbackReturn *retP = tReturnP;
    if (retP == nullptr || !retP->mIsInCallback)
        return false;
    const auto threadExit = reinterpret_cast<void (*)()>(&pthread_exit);
    const auto unmap = reinterpret_cast<void (*)()>(&munmap);
    makeEndStep(retP->mEndCtx, retP->mEndStack, END_STACK_SIZE, nullptr, threadExit, 1, 0, 0);
    if (gCallGateP != nullptr) {
        makeEndStep(retP->mFreeCtx, retP->mFreeStack, FREE_STACK_SIZE, &retP->mEndCtx, unmap, 2,
                    static_cast<long>(reinterpret_cast<uintptr_t>(gCallGatePageP)),
                    static_cast<long>(gCallGatePageSize));
        gIsCallGateInUse = true;
        retP->mIsToEnd = 1;
    } else if (retP->mIsOnContext) {
        // The context that the callback's return switches to becomes the
        // end; the stack the callback leaves is the thread's to give back
        // then, no longer the proxy's.
#if defined(__SANITIZE_ADDRESS__)
        __asan_unpoison_memory_region(retP->mStackMapP, retP->mStackMapSize);
#endif
        makeEndStep(retP->mBackCtx, retP->mFreeStack, FREE_STACK_SIZE, &retP->mEndCtx, unmap, 2,
                    static_cast<long>(reinterpret_cast<uintptr_t>(retP->mStackMapP)),
                    static_cast<long>(retP->mStackMapSize));
        if (proxyP != nullptr) {
            proxyP->mCallStackP = nullptr;
            proxyP->mCallStackSize = 0;
        }
    } else {
        return false;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The frames above this one are never returned to: the address checker
    // forgets their marks now, as before any call that does not return.
    __asan_handle_no_return();
#endif
    return true;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void storeSample(DeviceProxy *proxyP, const int16_t axes[6], const int32_t rest[5]) {
    {
        std::lock_guard<std::mutex> lock(proxyP->mSampleMutex);
        proxyP->mX = axes[0];
        proxyP->mY = axes[1];
        proxyP->mZ = axes[2];
        proxyP->mA = axes[3];
        proxyP->mB = axes[4];
        proxyP->mC = axes[5];
        proxyP->mTraLmh = rest[0];
        proxyP->mRotLmh = rest[1];
        proxyP->mEvent = rest[2];
        proxyP->mTvSec = rest[3];
        proxyP->mTvUsec = rest[4];
    }
    proxyP->mSampleStored.notify_one();
}

// Whether the stored sample is one not handed over yet; under mSampleMutex.
bool hasNewSample(const DeviceProxy *proxyP) {
    return proxyP->mTvSec != proxyP->mLastTvSec || proxyP->mTvUsec != proxyP->mLastTvUsec;
}

// Waits (at most one poll) for a stored sample whose time stamp is new and
// takes a copy of it (the stamp then counts as handed over); false when none
// came or the thread is to stop.
bool takeNewSample(DeviceProxy *proxyP, const WorkerThread &self, int16_t axes[6],
                   int32_t rest[5]) {
    std::unique_lock<std::mutex> lock(proxyP->mSampleMutex);
    bool isNew =
        proxyP->mSampleStored.wait_for(lock, std::chrono::milliseconds(WRITE_POLL_MS),
                                       [&] { return hasNewSample(proxyP) || !self.isToRun(); });
    if (!isNew || !hasNewSample(proxyP))
        return false;
    proxyP->mLastTvSec = proxyP->mTvSec;
    proxyP->mLastTvUsec = proxyP->mTvUsec;
    const int16_t a[6] = {proxyP->mX, proxyP->mY, proxyP->mZ, proxyP->mA, proxyP->mB, proxyP->mC};
    const int32_t r[5] = {proxyP->mTraLmh, proxyP->mRotLmh, proxyP->mEvent, proxyP->mTvSec,
                          proxyP->mTvUsec};
    std::memcpy(axes, a, sizeof(a));
    std::memcpy(rest, r, sizeof(r));
    return true;
}

// Wakes a writing thread that waits for a sample, so that a stop is seen at
// once.
void wakeWriter(DeviceProxy *proxyP) {
    std::lock_guard<std::mutex> lock(proxyP->mSampleMutex);
    proxyP->mSampleStored.notify_all();
}

// Asks one thread to stop and waits for it: ten waits of 100 ms; a thread
// that ends within the tenth counts as stopped. 0, or -1 when it still runs.
int stopThread(DeviceProxy *proxyP, WorkerThread &thread) {
    bool isStopped = thread.stopWithin(STOP_WAIT_COUNT, std::chrono::milliseconds(STOP_WAIT_MS),
                                       [proxyP] { wakeWriter(proxyP); });
    return isStopped ? 0 : -1;
}

}  // namespace

DeviceProxy::~DeviceProxy() {
    // Left by a writing thread that was ended inside a callback.
    releaseCallStack(mCallStackP, mCallStackSize);
}

bool checkDevIndex(int devIdx) {
    int devNum = 0, publishedDevNum = 0, maxDevIdx = 0;
    int rc = zvGetDevNum(&devNum, &publishedDevNum, &maxDevIdx);
    if (rc != ZV_OK) {
        ZV_LOG(ERR, "ZvDll", "checkDevIndex") << "zvGetDevNum() failed! rc: " << rc << LOG_END;
        return false;
    }
    ZV_LOG(CRT, "ZvDll", "checkDevIndex") << "Devices found: " << devNum << LOG_END;
    // Bounded by the devices a daemon can have, whatever the count said.
    const int lastIdx = clampDevIdx(maxDevIdx);
    for (int i = 0; i <= lastIdx && !CallBudget::isSpent(); ++i) {
        ZvDevInfo info{};
        if (zvGetDevInfo(i, &info) != ZV_OK)
            continue;
        ZV_LOG(CRT, "ZvDll", "checkDevIndex")
            << "Device found: " << info.mSerialNo << ", idx: " << info.mId << LOG_END;
        if (info.mId == devIdx)
            return true;
    }
    return false;
}

int createDeviceProxyThreads(int devIdx, ZvCbFunction function) {
    std::call_once(gCallGateOnce, makeCallGate);
    auto *proxyP = new DeviceProxy();
    proxyP->mDevIdx = devIdx;
    proxyP->mCbFunction = function;
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads")
        << "DeviceProxy created; proxyP: " << std::hex << reinterpret_cast<uintptr_t>(proxyP)
        << std::dec << LOG_END;
    // The list is held from before the threads start until the proxy is in
    // it: the first callback can come before this function returns, and a
    // disconnect from it must find its own proxy to end its threads.
    std::lock_guard<RequestLock> listLock(gProxyListLock);
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Creating reading thread ..." << LOG_END;
    auto reading = [proxyP](const WorkerThread &self) { readDataFromDevice(proxyP, self); };
    int rc = proxyP->mReadingThread.start(reading) ? 0 : THREAD_START_FAILED;
    if (rc != 0) {
        ZV_LOG(ERR, "ZvDll", "createDeviceProxyThreads")
            << "Error creating reading thread!" << LOG_END;
        freeDeviceProxy(proxyP);
        return rc;
    }
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Reading thread created." << LOG_END;
    auto writing = [proxyP](const WorkerThread &self) { writeDataToCbFunction(proxyP, self); };
    rc = proxyP->mWritingThread.start(writing) ? 0 : THREAD_START_FAILED;
    if (rc != 0) {
        ZV_LOG(ERR, "ZvDll", "createDeviceProxyThreads")
            << "Error creating writing thread!" << LOG_END;
        // A reading thread that does not end keeps its proxy, listed so that
        // a later disconnect or the unload ends it.
        if (freeDeviceProxy(proxyP) != 0)
            dllGlobals().mDeviceProxies.push_back(proxyP);
        return rc;
    }
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Writing thread created." << LOG_END;
    dllGlobals().mDeviceProxies.push_back(proxyP);
    return 0;
}

void readDataFromDevice(DeviceProxy *proxyP, const WorkerThread &self) {
    ZV_LOG(CRT, "ZvDll", "readDataFromDevice")
        << "Thread for reading device[" << proxyP->mDevIdx << "] started." << LOG_END;
    while (self.isToRun()) {
        // Without a connection (the daemon went away) a fetch can only fail:
        // wait for a new one instead.
        if (gComId.load() == 0) {
            sleepMs(FAILED_FETCH_PAUSE_MS);
            continue;
        }
        int16_t axes[6];
        int32_t rest[5];
        const auto start = std::chrono::steady_clock::now();
        int rc = zvFetchStdData(proxyP->mDevIdx, &axes[0], &axes[1], &axes[2], &axes[3], &axes[4],
                                &axes[5], &rest[0], &rest[1], &rest[2], &rest[3], &rest[4]);
        if (rc == ZV_OK) {
            storeSample(proxyP, axes, rest);
            if (rest[2] >= 0)
                sleepMs(EVENT_PAUSE_MS);
            continue;
        }
        if (rc != ZV_COMMUNICATION_ERROR) {
            ZV_LOG(ERR, "ZvDll", "readDataFromDevice")
                << "zvFetchStdData() failed! rc: " << rc << LOG_END;
        }
        // A fetch that failed without its wait (the connection is gone)
        // would otherwise be repeated at full speed.
        if (std::chrono::steady_clock::now() - start <
            std::chrono::milliseconds(FAILED_FETCH_PAUSE_MS))
            sleepMs(FAILED_FETCH_PAUSE_MS);
    }
    ZV_LOG(CRT, "ZvDll", "readDataFromDevice")
        << "Thread for reading device[" << proxyP->mDevIdx << "] ended." << LOG_END;
}

void writeDataToCbFunction(DeviceProxy *proxyP, const WorkerThread &self) {
    tCallbackProxyP = proxyP;
    // How the callbacks come back, and how the thread ends once the library
    // is unloaded from inside one: in this first frame, which outlasts the
    // library.
    CallbackReturn ret;
    if (gCallGateP == nullptr && !prepareCallbackContext(proxyP, ret)) {
        ZV_LOG(ERR, "ZvDll", "writeDataToCbFunction")
            << "The callbacks of device proxy " << proxyP->mDevIdx
            << " are called directly: an unload from one of them is not safe." << LOG_END;
    }
    tReturnP = &ret;
    while (self.isToRun()) {
        int16_t a[6];
        int32_t r[5];
        if (!takeNewSample(proxyP, self, a, r))
            continue;
        int rc = callCallback(proxyP, a, r, ret);
        if (rc != 0) {
            ZV_LOG(ERR, "ZvDll", "writeDataToCbFunction")
                << "Calling callback function for device[" << proxyP->mDevIdx
                << " failed! rc: " << rc << LOG_END;
        }
    }
    tReturnP = nullptr;
    releaseCallStack(proxyP->mCallStackP, proxyP->mCallStackSize);
    ZV_LOG(CRT, "ZvDll", "writeDataToCbFunction")
        << "Thread for writing of device proxy " << proxyP->mDevIdx << " ended." << LOG_END;
}

int stopReadingThread(DeviceProxy *proxyP) {
    if (stopThread(proxyP, proxyP->mReadingThread) == 0)
        return 0;
    ZV_LOG(ERR, "ZvDll", "stopReadingThread")
        << "Stopping reading thread for device[" << proxyP->mDevIdx << "] failed!" << LOG_END;
    return -1;
}

int stopWritingThread(DeviceProxy *proxyP) {
    if (stopThread(proxyP, proxyP->mWritingThread) == 0)
        return 0;
    ZV_LOG(ERR, "ZvDll", "stopWritingThread")
        << "Stopping writing thread for device[" << proxyP->mDevIdx << "] failed!" << LOG_END;
    return -1;
}

bool isCallbackThread() {
    return tCallbackProxyP != nullptr;
}

int freeDeviceProxy(DeviceProxy *proxyP) {
    if (proxyP->mWritingThread.isCurrentThread()) {
        // The callback itself disconnects: its thread ends when it returns.
        proxyP->mWritingThread.requestStop();
        return stopReadingThread(proxyP) == 0 ? PROXY_ENDING : -1;
    }
    int writingRc = stopWritingThread(proxyP);
    int readingRc = stopReadingThread(proxyP);
    if (writingRc != 0 || readingRc != 0)
        return -1;
    delete proxyP;
    return 0;
}

int freeAllDeviceProxies() {
    const int64_t deadlineMs =
        isCallbackThread() ? TrncvCom::nowMs() + CallBudget::cut(ZV_DLL_REPLY_WAIT_MS) : INT64_MAX;
    RequestTurn turn(gProxyListLock, deadlineMs);
    if (!turn.isHeld()) {
        ZV_LOG(ERR, "ZvDll", "freeAllDeviceProxies")
            << "The callbacks are being stopped by another thread!" << LOG_END;
        return -1;
    }
    int rc = 0;
    for (DeviceProxy *&proxyP : dllGlobals().mDeviceProxies) {
        if (proxyP == nullptr)
            continue;
        const int freed = freeDeviceProxy(proxyP);
        if (freed == 0)
            proxyP = nullptr;
        else if (freed != PROXY_ENDING)
            rc = -1;
    }
    return rc;
}

void joinAllDeviceProxies() {
    settleForkedCallback();
    std::lock_guard<RequestLock> lock(gProxyListLock);
    for (DeviceProxy *&proxyP : dllGlobals().mDeviceProxies) {
        if (proxyP == nullptr)
            continue;
        if (proxyP->mWritingThread.isCurrentThread()) {
            // The host unloads the library from this callback: waiting for
            // this thread would never end. It is let go; once the callback
            // returns, it ends without touching anything of the library
            // (this proxy included) again.
            if (!endAtCallbackReturn(proxyP)) {
                ZV_LOG(ERR, "ZvDll", "joinAllDeviceProxies")
                    << "Unloaded from a callback without the gate!" << LOG_END;
            }
            proxyP->mWritingThread.abandon();
        }
        proxyP->mReadingThread.requestStop();
        proxyP->mWritingThread.stop([proxyP] { wakeWriter(proxyP); });
        proxyP->mReadingThread.stop();
        delete proxyP;
        proxyP = nullptr;
    }
}

void settleForkedCallback() {
    if (!gHasForkedCallback)
        return;
    gHasForkedCallback = false;
    if (pthread_equal(pthread_self(), gForkedCallbackThread)) {
        // Unloaded from inside the callback during which this child was
        // forked: the thread ends when the callback returns (the process with
        // it, when it is the last one).
        if (!endAtCallbackReturn(nullptr)) {
            ZV_LOG(ERR, "ZvDll", "joinAllDeviceProxies")
                << "Unloaded from a callback without the gate!" << LOG_END;
            return;
        }
        pthread_detach(pthread_self());
        return;
    }
    // Another thread of the child unloads: the copy of the callback thread
    // leaves the library (it ends once its callback returns) before the
    // library goes.
    pthread_join(gForkedCallbackThread, nullptr);
}

bool isCallGateInUse() {
    return gIsCallGateInUse;
}

void releaseCallGate() {
    if (gCallGatePageP == nullptr || gIsCallGateInUse)
        return;
    munmap(gCallGatePageP, gCallGatePageSize);
    gCallGatePageP = nullptr;
    gCallGateP = nullptr;
}

void forgetParentProxies() {
    // The lock may have been held by a thread that does not exist here. The
    // list itself stays with the parent's globals, which the child keeps
    // without ever using them.
    new (&gProxyListLock) RequestLock();
    if (tCallbackProxyP != nullptr) {
        // Forked from a callback: this copy of the callback thread ends when
        // the callback returns, and an unload waits for that (or, from
        // inside the callback, ends it there).
        tCallbackProxyP->mWritingThread.requestStop();
        tCallbackProxyP = nullptr;
        gHasForkedCallback = true;
        gForkedCallbackThread = pthread_self();
    }
}

ZV_DLL_EXPORT int zvTransferCallbackFunction(int devIdx, ZvCbFunction function) {
    // Counted until the new proxy is listed: an unload (from a callback of
    // an earlier proxy, or from this proxy's first callback) waits for it,
    // and so finds and ends its threads.
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    // The device checks, however many requests they take, share one wait.
    CallBudget budget;
    if (!checkDevIndex(devIdx))
        return ZV_WRONG_DEVICE_INDEX;
    // The callback's thread keeps its proxy and how its callbacks come back
    // (and end, when the host unloads the library from inside one) under
    // keys of their own: without them such an unload would return into the
    // unmapped library. A host that has used up the keys gets the error.
    if (!tCallbackProxyP.hasKey() || !tReturnP.hasKey()) {
        ZV_LOG(ERR, "ZvDll", "zvTransferCallbackFunction")
            << "No thread-specific key left for the callback's thread!" << LOG_END;
        return ZV_THREAD_ERROR;
    }
    if (createDeviceProxyThreads(devIdx, function) == 0)
        return ZV_OK;
    ZV_LOG(ERR, "ZvDll", "zvTransferCallbackFunction")
        << "Error creating reading thread!" << LOG_END;
    return ZV_THREAD_ERROR;
}
