// The installation folder as the installer registers it: the daemon's
// "App Paths" entry names the daemon program in that folder, and the programs
// the daemon starts from its folder (the upgrader) are looked for beside it.
#pragma once

#include <string>

#include "windows.h"

namespace zvtest {

// Registers dir as the folder of the installed daemon; false when the
// registry refuses the entry.
inline bool registerDaemonFolder(const std::string &dir) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\zv_daemon.exe", 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    const std::string exe = dir + "/zv_daemon";
    const LONG rc = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE *>(exe.c_str()),
                                   static_cast<DWORD>(exe.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace zvtest
