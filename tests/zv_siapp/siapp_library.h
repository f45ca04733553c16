// The SiApp library as a host loads it: by file name, each export looked up
// by its name with the signature that host programs use.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "siapp_types.h"

namespace siapptest {

// Loads a shared library by path and resolves its exports into typed members, so that a test calls
// the library directly through them. The constructor opens the library and then binds the whole
// table; a failure in either step throws, so a finished object has no bound member left null.
// errorP points into the library's own data, which lets a test preset the error code before a call
// and read it afterwards. The members must not be used once the destructor has closed the handle.
struct SiAppLibrary {
    // RTLD_NOW resolves the library's undefined symbols during the load, so a missing dependency
    // fails here with the text of dlerror and not in the middle of a test.
    explicit SiAppLibrary(const std::string &path) : mHandle(dlopen(path.c_str(), RTLD_NOW)) {
        if (mHandle == nullptr)
            throw std::runtime_error(dlerror());
        bindAll();
    }
    ~SiAppLibrary() { dlclose(mHandle); }
    // A copy would hold the same handle and close it a second time.
    SiAppLibrary(const SiAppLibrary &) = delete;
    SiAppLibrary &operator=(const SiAppLibrary &) = delete;

    int32_t error() const { return *errorP; }
    void setError(int32_t code) { *errorP = code; }

    void *mHandle;
    // This export is a variable, not a function, so the looked-up address is the variable itself.
    int32_t *errorP = nullptr;
    int (*initialize)() = nullptr;
    void (*terminate)() = nullptr;
    void (*openWinInit)(SiOpenData *, HWND) = nullptr;
    SiHdl (*open)(const char *, int, SiTypeMask *, int, SiOpenData *) = nullptr;
    int (*close)(SiHdl) = nullptr;
    int (*dispatch)(SiHdl, SiGetEventData *, SiSpwEvent *, SiSpwHandlers *) = nullptr;
    int (*numDevices)() = nullptr;
    int (*rezero)(SiHdl) = nullptr;
    int (*driverInfo)(SiVerInfo *) = nullptr;
    int (*libraryInfo)(SiVerInfo *) = nullptr;
    int (*deviceInfo)(SiHdl, SiDevInfo *) = nullptr;
    int (*deviceName)(SiHdl, char *) = nullptr;
    int (*buttonName)(SiHdl, uint32_t, char *) = nullptr;
    int (*deviceImage)(SiHdl, char *, uint32_t *) = nullptr;
    int (*logo)(char *, uint32_t *) = nullptr;
    const char *(*errorString)(int32_t) = nullptr;
    int (*setUiMode)(SiHdl, uint32_t) = nullptr;
    // The last pointer works both ways: it brings the capacity in wide characters and takes back
    // the text length.
    int (*syncGetFunction)(SiHdl, int32_t, int32_t *, char16_t *, uint32_t *) = nullptr;
    int (*syncGetAxisLabel)(SiHdl, uint32_t, char16_t *, uint32_t *) = nullptr;
    int (*syncGetVersion)(SiHdl, int32_t *, int32_t *) = nullptr;
    int (*syncGetOrientation)(SiHdl, int32_t *) = nullptr;
    int (*syncGetAxesState)(SiHdl, int32_t *) = nullptr;
    int (*syncGetScaleRz)(SiHdl, float *) = nullptr;
    int (*syncGetButtonAssignment)(SiHdl, int32_t, int32_t *) = nullptr;
    int (*syncSetButtonName)(SiHdl, uint32_t, const char16_t *) = nullptr;
    int (*syncSetFilter)(SiHdl, int32_t, int32_t) = nullptr;
    int (*registerCallback)(uint32_t, void *) = nullptr;
    // A separate export from registerCallback, with other parameters.
    void (*siRegisterCallback)(SiHdl, void *, void *) = nullptr;

    // Any export by name, with the caller's signature.
    template <typename F> F find(const char *name) const {
        // One lookup serves functions and variables alike. The cast to F is unchecked, so a wrong
        // signature shows only when the pointer is used.
        void *symbol = dlsym(mHandle, name);
        if (symbol == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return reinterpret_cast<F>(symbol);
    }

private:
    // F is deduced from the member, so a signature is written once, at the member's declaration.
    template <typename F> void bind(F &function, const char *name) { function = find<F>(name); }

    // A new export needs both a member above and a line here; the first name not found ends the
    // construction.
    void bindAll() {
        bind(errorP, "SpwErrorVal");
        bind(initialize, "SiInitialize");
        bind(terminate, "SiTerminate");
        bind(openWinInit, "SiOpenWinInit");
        bind(open, "SiOpen");
        bind(close, "SiClose");
        bind(dispatch, "SiDispatch");
        bind(numDevices, "SiGetNumDevices");
        bind(rezero, "SiRezero");
        bind(driverInfo, "SiGetDriverInfo");
        bind(libraryInfo, "SiGetLibraryInfo");
        bind(deviceInfo, "SiGetDeviceInfo");
        bind(deviceName, "SiGetDeviceName");
        bind(buttonName, "SiGetButtonName");
        bind(deviceImage, "SiGetDeviceImageFileName");
        bind(logo, "SiGetCompanyLogoFileName");
        bind(errorString, "SpwErrorString");
        bind(setUiMode, "SiSetUiMode");
        bind(syncGetFunction, "SiSyncGetFunction");
        bind(syncGetAxisLabel, "SiSyncGetAxisLabel");
        bind(syncGetVersion, "SiSyncGetVersion");
        bind(syncGetOrientation, "SiSyncGetOrientation");
        bind(syncGetAxesState, "SiSyncGetAxesState");
        bind(syncGetScaleRz, "SiSyncGetScaleRz");
        bind(syncGetButtonAssignment, "SiSyncGetButtonAssignment");
        bind(syncSetButtonName, "SiSyncSetButtonName");
        bind(syncSetFilter, "SiSyncSetFilter");
        bind(registerCallback, "RegisterCallback");
        bind(siRegisterCallback, "SiRegisterCallback");
    }
};

}  // namespace siapptest
