// Loading a plug-in module: the host's own exports are already in the process
// (libzv_acad_host.so), so the module's references to them resolve at dlopen.
#include "host_state.h"

#include <dlfcn.h>

namespace zvacad {

PluginModule::~PluginModule() {
    unload();
}

bool PluginModule::load(const std::string &path, std::string &error) {
    // The old module goes first, so a failed load leaves nothing loaded.
    unload();
    // RTLD_NOW makes an unresolved function fail here with a reason, not at its first call.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    auto entry = reinterpret_cast<AcRx::AppRetCode (*)(AcRx::AppMsgCode, void *)>(
        dlsym(handle, "acrxEntryPoint"));
    auto version = reinterpret_cast<int (*)()>(dlsym(handle, "acrxGetApiVersion"));
    if (entry == nullptr || version == nullptr) {
        error = path + " exports no " + (entry == nullptr ? "acrxEntryPoint" : "acrxGetApiVersion");
        dlclose(handle);
        return false;
    }
    // Checked before any member is set, so a refusal needs only dlclose.
    int v = version();
    if (v != kAcrxApiVersion) {
        error = path + " is built for interface version " + std::to_string(v) + ", not " +
                std::to_string(kAcrxApiVersion);
        dlclose(handle);
        return false;
    }
    mHandleP = handle;
    mEntryP = entry;
    mDllMainP = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(dlsym(handle, "DllMain"));
    // "/opt/a.so" is recorded as "a.so"; without a slash, npos + 1 wraps to 0 and the whole path
    // stays.
    host().record("loaded " + path.substr(path.find_last_of('/') + 1));
    if (mDllMainP != nullptr)
        mDllMainP(instance(), DLL_PROCESS_ATTACH, nullptr);
    return true;
}

// Gives -1, with no record, when nothing is loaded; otherwise the module's own answer.
int PluginModule::sendMessage(int code) {
    if (mEntryP == nullptr)
        return -1;
    host().record("message " + std::to_string(code));
    int rc = mEntryP(static_cast<AcRx::AppMsgCode>(code), mHandleP);
    host().record("message " + std::to_string(code) + " answered " + std::to_string(rc));
    return rc;
}

// Sends no acrxEntryPoint message: callers send theirs beforehand. A repeated call does nothing.
void PluginModule::unload() {
    if (mHandleP == nullptr)
        return;
    // Must precede dlclose, since DllMain's code lies in the module.
    if (mDllMainP != nullptr)
        mDllMainP(instance(), DLL_PROCESS_DETACH, nullptr);
    dlclose(mHandleP);
    host().record("unloaded");
    mHandleP = nullptr;
    mEntryP = nullptr;
    mDllMainP = nullptr;
}

}  // namespace zvacad
