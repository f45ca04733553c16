/*
 * Turns fixed ordinals into callable functions and forwards the plug-in's daemon requests through
 * them. The constructor takes a handle on the loaded library, and bind() goes from ordinal to
 * table name to symbol address. The wrappers then only test the stored pointer, which is not
 * changed after construction, and answer ZV_COMMUNICATION_ERROR if it is null.
 */
#include "client_api.h"

#include <dlfcn.h>

#include "logging.h"
#include "zv_dll_ordinals.h"

namespace {

// The client library as the plug-in's needed library names it.
constexpr const char *CLIENT_LIBRARY_NAME = "libzv_api_64.so";

}  // namespace

const char *ClientApi::nameOfOrdinal(int ordinal64) {
    for (const ZvDllOrdinal &row : ZV_DLL_ORDINALS) {
        if (row.mOrdinal64 == ordinal64)
            return row.mName;
    }
    return nullptr;
}

ClientApi::ClientApi() {
    // Already loaded with the plug-in: this only takes a handle on it, which
    // the destructor gives back, so the library leaves with the plug-in.
    mLibP = dlopen(CLIENT_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
    // Returning early leaves every function pointer at its null default. dlerror() clears its
    // message when read and may give null, so it is called once and the library name stands in.
    if (mLibP == nullptr) {
        const char *why = dlerror();
        ZV_LOG(ERR, "ClientApi", "ClientApi")
            << "Client library not loaded: " << (why != nullptr ? why : CLIENT_LIBRARY_NAME)
            << LOG_END;
        return;
    }
    // dlsym carries no signature, so the compiler cannot check these casts: each alias must match
    // its export exactly.
    mConnect2 = reinterpret_cast<Connect2Fn>(bind(ORD_CONNECT2));
    mDisconnect = reinterpret_cast<DisconnectFn>(bind(ORD_DISCONNECT));
    mGetDevNum = reinterpret_cast<GetDevNumFn>(bind(ORD_GET_DEV_NUM));
    mGetDevInfo = reinterpret_cast<GetDevInfoFn>(bind(ORD_GET_DEV_INFO));
    mGetAdvancedSettings = reinterpret_cast<GetAdvancedSettingsFn>(bind(ORD_GET_ADVANCED_SETTINGS));
    mFetchStdData = reinterpret_cast<FetchStdDataFn>(bind(ORD_FETCH_STD_DATA));
    mSetState = reinterpret_cast<SetStateFn>(bind(ORD_SET_STATE));
}

ClientApi::~ClientApi() {
    if (mLibP != nullptr)
        dlclose(mLibP);
}

void *ClientApi::bind(int ordinal64) const {
    const char *name = nameOfOrdinal(ordinal64);
    // A null name must not reach dlsym. The handle is non-null here because the constructor
    // returns before binding without one.
    void *fn = name != nullptr ? dlsym(mLibP, name) : nullptr;
    if (fn == nullptr) {
        ZV_LOG(ERR, "ClientApi", "bind") << "No function of ordinal " << ordinal64 << " ("
                                         << (name != nullptr ? name : "not in the table")
                                         << ") in the client library!" << LOG_END;
    }
    return fn;
}

int ClientApi::zvConnect2(bool noPid, const char *applName) const {
    return mConnect2 != nullptr ? mConnect2(noPid, applName) : ZV_COMMUNICATION_ERROR;
}

int ClientApi::zvDisconnect() const {
    return mDisconnect != nullptr ? mDisconnect() : ZV_COMMUNICATION_ERROR;
}

// Without the function the three counts are still written, as 0, so all three pointers must be
// valid.
int ClientApi::zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx) const {
    if (mGetDevNum != nullptr)
        return mGetDevNum(devNum, publishedDevNum, maxDevIdx);
    *devNum = *publishedDevNum = *maxDevIdx = 0;
    return ZV_COMMUNICATION_ERROR;
}

int ClientApi::zvGetDevInfo(int devIdx, ZvDevInfo *info) const {
    return mGetDevInfo != nullptr ? mGetDevInfo(devIdx, info) : ZV_COMMUNICATION_ERROR;
}

// When unbound, the struct stays as the caller filled it; retrieveRotModeLocked() zeroes it first
// and so reads auto-fit as off.
int ClientApi::zvGetAdvancedSettings(int devIdx, ZvAdvancedSettings *as) const {
    return mGetAdvancedSettings != nullptr ? mGetAdvancedSettings(devIdx, as)
                                           : ZV_COMMUNICATION_ERROR;
}

int ClientApi::zvFetchStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a,
                              int16_t *b, int16_t *c, int32_t *traLmh, int32_t *rotLmh,
                              int32_t *event, int32_t *tvSec, int32_t *tvUsec) const {
    if (mFetchStdData != nullptr)
        return mFetchStdData(devIdx, x, y, z, a, b, c, traLmh, rotLmh, event, tvSec, tvUsec);
    // This returns without waiting, so the reading loop sees a failure within 10 ms and pauses 50
    // ms instead of spinning.
    return ZV_COMMUNICATION_ERROR;
}

int ClientApi::zvSetState(const char *appl, const char *state) const {
    return mSetState != nullptr ? mSetState(appl, state) : ZV_COMMUNICATION_ERROR;
}
