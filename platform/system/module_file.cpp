// The file of a loaded module: the running program for no handle, else the
// shared object behind a handle of dlopen (as a DLL's entry receives it).
// Wide names carry one byte of the path per character.
#include "zvplat/system_control.h"
#include "zvplat/win_system.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex gModuleMutex;
std::map<HMODULE, std::string> gModuleNames;  // set by the test control

bool moduleFileOf(HMODULE hModule, std::string &path) {
    {
        std::lock_guard<std::mutex> lock(gModuleMutex);
        auto it = gModuleNames.find(hModule);
        if (it != gModuleNames.end()) {
            path = it->second;
            return true;
        }
    }
    if (hModule != nullptr) {
        link_map *map = nullptr;
        if (::dlinfo(hModule, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
            map->l_name != nullptr && map->l_name[0] != '\0') {
            path = map->l_name;
            return true;
        }
        // The program itself has no name in its link map.
    }
    char buffer[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer))
        return false;
    path.assign(buffer, n);
    return true;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, wchar_t *fileName, DWORD size) {
    std::string path;
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!moduleFileOf(hModule, path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const size_t n = path.size() < size ? path.size() : size - 1;
    for (size_t i = 0; i < n; ++i)
        fileName[i] = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
    fileName[n] = 0;
    if (n < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}

namespace zvplat {

void setModuleFileName(HMODULE hModule, const std::string &path) {
    std::lock_guard<std::mutex> lock(gModuleMutex);
    if (path.empty())
        gModuleNames.erase(hModule);
    else
        gModuleNames[hModule] = path;
}

}  // namespace zvplat
