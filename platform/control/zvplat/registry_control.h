// Test control of the registry family. Never used by product code.
#pragma once
#include "zvplat/win_registry.h"
#include <string>

namespace zvplat {

// Folder of the registry files; an empty text goes back to $ZV_REGISTRY_DIR or
// the default below $HOME.
void setRegistryDir(const std::string &dir);
std::string registryDir();
// The next call of the named function ("RegCloseKey", "RegSetValueExA", ...)
// fails with code; 0 clears it.
void failNextRegCall(const std::string &function, LSTATUS code);

}  // namespace zvplat
