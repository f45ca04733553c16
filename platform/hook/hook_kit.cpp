// The module table (GetModuleHandleA, GetProcAddress) over the families'
// redirectable functions, and the hook kit that redirects them.
#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

#include "mhook.h"
#include "zvplat/hook_control.h"
#include "zvplat/hook_site.h"

namespace {

// The one system library that lists functions here; its handle is the
// address of its name, which no loaded module can have.
constexpr const char USER_MODULE_NAME[] = "user32";

HMODULE userModule() {
    return reinterpret_cast<HMODULE>(const_cast<char *>(USER_MODULE_NAME));
}

// Set and remove run one at a time; the redirect itself is an atomic store,
// so calls of a function never take a lock.
std::mutex &hookMutex() {
    static std::mutex mutex;
    return mutex;
}

template <typename Match> zvplat::HookSite *findSite(Match match) {
    for (zvplat::HookSite &site : zvplat::rawInputHookSites())
        if (match(site))
            return &site;
    return nullptr;
}

bool isUserModuleName(const std::string &name) {
    return strcasecmp(name.c_str(), "user32") == 0 || strcasecmp(name.c_str(), "user32.dll") == 0;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName != nullptr && isUserModuleName(moduleName))
        return userModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE *module) {
    Dl_info info{};
    if (module == nullptr || (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 ||
        dladdr(moduleName, &info) == 0) {
        if (module != nullptr)
            *module = nullptr;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    zvplat::HookSite *site = nullptr;
    if (module == userModule() && procName != nullptr)
        site = findSite(
            [procName](const zvplat::HookSite &s) { return std::strcmp(s.mName, procName) == 0; });
    if (site == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(site->mEntry);
}

BOOL Mhook_SetHook(PVOID *systemFunction, PVOID hookFunction) {
    if (systemFunction == nullptr || hookFunction == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(hookMutex());
    void *entry = *systemFunction;
    zvplat::HookSite *site =
        findSite([entry](const zvplat::HookSite &s) { return s.mEntry == entry; });
    if (site == nullptr || site->mRedirect.load() != nullptr)
        return FALSE;
    site->mRedirect.store(hookFunction, std::memory_order_release);
    *systemFunction = site->mOriginal;
    return TRUE;
}

BOOL Mhook_Unhook(PVOID *hookedFunction) {
    if (hookedFunction == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> lock(hookMutex());
    void *original = *hookedFunction;
    zvplat::HookSite *site = findSite([original](const zvplat::HookSite &s) {
        return s.mOriginal == original && s.mRedirect.load() != nullptr;
    });
    if (site == nullptr)
        return FALSE;
    site->mRedirect.store(nullptr, std::memory_order_release);
    *hookedFunction = site->mEntry;
    return TRUE;
}

bool zvplat::isHooked(const char *module, const char *name) {
    const zvplat::HookSite *site = findSite([module, name](const zvplat::HookSite &s) {
        return std::strcmp(s.mModule, module) == 0 && std::strcmp(s.mName, name) == 0;
    });
    return site != nullptr && site->mRedirect.load() != nullptr;
}
