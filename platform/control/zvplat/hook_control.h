// Test control of the hook kit: whether a function is redirected now.
// Never used by product code.
#pragma once

namespace zvplat {

// True while a hook is set on the function name of the module ("user32").
bool isHooked(const char *module, const char *name);

}  // namespace zvplat
