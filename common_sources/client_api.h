// The seven functions of the 64-bit client library that the plug-in calls,
// bound by their 64-bit ordinals. The library is a needed library of the
// plug-in (it is loaded with it); ELF has no ordinals, so each ordinal is
// turned into its export name through the library's ordinal table and the
// name is looked up in the loaded library.
#pragma once
#include <cstdint>

#include "zv_api.h"

class ClientApi {
public:
    // The ordinals, in the order the plug-in binds them.
    static constexpr int ORD_CONNECT2 = 104;
    static constexpr int ORD_DISCONNECT = 106;
    static constexpr int ORD_GET_DEV_NUM = 117;
    static constexpr int ORD_GET_DEV_INFO = 116;
    static constexpr int ORD_GET_ADVANCED_SETTINGS = 110;
    static constexpr int ORD_FETCH_STD_DATA = 108;
    static constexpr int ORD_SET_STATE = 180;

    using Connect2Fn = int (*)(bool noPid, const char *applName);
    using DisconnectFn = int (*)();
    using GetDevNumFn = int (*)(int *devNum, int *publishedDevNum, int *maxDevIdx);
    using GetDevInfoFn = int (*)(int devIdx, ZvDevInfo *info);
    using GetAdvancedSettingsFn = int (*)(int devIdx, ZvAdvancedSettings *as);
    using FetchStdDataFn = int (*)(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a,
                                   int16_t *b, int16_t *c, int32_t *traLmh, int32_t *rotLmh,
                                   int32_t *event, int32_t *tvSec, int32_t *tvUsec);
    using SetStateFn = int (*)(const char *appl, const char *state);

    // Binds every function; one that cannot be found is logged and answers
    // ZV_COMMUNICATION_ERROR when called.
    ClientApi();
    ~ClientApi();
    ClientApi(const ClientApi &) = delete;
    ClientApi &operator=(const ClientApi &) = delete;

    // The export name of a 64-bit ordinal; null when the table has none.
    static const char *nameOfOrdinal(int ordinal64);

    int zvConnect2(bool noPid, const char *applName) const;
    int zvDisconnect() const;
    int zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx) const;
    int zvGetDevInfo(int devIdx, ZvDevInfo *info) const;
    int zvGetAdvancedSettings(int devIdx, ZvAdvancedSettings *as) const;
    int zvFetchStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a, int16_t *b,
                       int16_t *c, int32_t *traLmh, int32_t *rotLmh, int32_t *event, int32_t *tvSec,
                       int32_t *tvUsec) const;
    int zvSetState(const char *appl, const char *state) const;

private:
    void *bind(int ordinal64) const;

    void *mLibP = nullptr;
    Connect2Fn mConnect2 = nullptr;
    DisconnectFn mDisconnect = nullptr;
    GetDevNumFn mGetDevNum = nullptr;
    GetDevInfoFn mGetDevInfo = nullptr;
    GetAdvancedSettingsFn mGetAdvancedSettings = nullptr;
    FetchStdDataFn mFetchStdData = nullptr;
    SetStateFn mSetState = nullptr;
};
