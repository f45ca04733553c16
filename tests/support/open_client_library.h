// The client library's open build (its internal functions visible) loaded
// into the test's own process with dlopen, in a profile whose settings name
// a test server's port; the transport's clock is the stood-for clock until a
// test sets another. The library is loaded once per process: a second load
// finds the first one's settings, so one server serves a whole program.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "client_library_probe.h"
#include "ini_edit.h"
#include "stood_for_clock.h"
#include "zv_api.h"

namespace zvtest {

class OpenClientLibrary {
public:
    OpenClientLibrary(const char *libPath, int port, const std::string &profilePrefix)
        : mProfile(port, profilePrefix) {
        writeFile(mProfile.iniPath(), withMessageLoggingOff(readFile(mProfile.iniPath())));
        mHandle = dlopen(libPath, RTLD_NOW | RTLD_LOCAL);
        if (mHandle == nullptr)
            throw std::runtime_error(dlerror());
        find(connect, "zvConnect");
        find(disconnect, "zvDisconnect");
        find(getDevNum, "zvGetDevNum");
        find(getSens, "zvGetSens");
        find(getLed, "zvGetLed");
        find(setLed, "zvSetLed");
        find(getDmnVrsn, "zvGetDmnVrsn");
        find(getDevPars, "zvGetDevPars");
        find(execCmd, "zvExecCmd");
        find(transferCallback, "zvTransferCallbackFunction");
        find(requestStdData, "requestStdData");
        find(setClock, "setTransportClock");
        find(pendingCount, "pendingMessageCount");
        find(pendingBytes, "pendingMessageBytes");
        find(requestLockWaiting, "requestLockWaiting");
        resetStoodForClock();
        setClock(&stoodForClock);
    }
    ~OpenClientLibrary() {
        disconnect();
        setClock(nullptr);
        dlclose(mHandle);
    }
    OpenClientLibrary(const OpenClientLibrary &) = delete;
    OpenClientLibrary &operator=(const OpenClientLibrary &) = delete;

    int (*connect)() = nullptr;
    int (*disconnect)() = nullptr;
    int (*getDevNum)(int *, int *, int *) = nullptr;
    int (*getSens)(int, int *, int *) = nullptr;
    int (*getLed)(int, unsigned, int *) = nullptr;
    int (*setLed)(int, unsigned, int *) = nullptr;
    int (*getDmnVrsn)(char *, char *) = nullptr;
    int (*getDevPars)(int, void *) = nullptr;
    int (*execCmd)(int, const char *) = nullptr;
    int (*transferCallback)(int, ZvCbFunction) = nullptr;
    // A GET_STD_DATA and its answer (a sample that waits answers it too).
    int (*requestStdData)(int, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *,
                          int *, int *, int *, int *, int *) = nullptr;
    void (*setClock)(int64_t (*)()) = nullptr;
    int (*pendingCount)() = nullptr;
    int (*pendingBytes)() = nullptr;
    // The calls that wait for their turn at the library's request lock.
    int (*requestLockWaiting)() = nullptr;

private:
    template <typename F> void find(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(mHandle, name));
        if (fn == nullptr)
            throw std::runtime_error(std::string("no ") + name);
    }

    ClientProfile mProfile;
    void *mHandle = nullptr;
};

}  // namespace zvtest
