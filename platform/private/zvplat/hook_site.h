// Inside the platform layer: a function that the hook kit can redirect.
// Callers reach its public entry, which calls the replacement while one is
// set and its own body otherwise. Each family lists its sites; the module
// table (GetProcAddress) and the hook kit work on these lists.
#pragma once
#include "zvplat/win_types.h"
#include <atomic>
#include <span>

namespace zvplat {

struct HookSite {
    const char *mModule;  // lower case, without ".dll"
    const char *mName;
    void *mEntry;     // the public function
    void *mOriginal;  // its body, which the replacement may call
    std::atomic<void *> mRedirect{nullptr};

    template <typename F> F target() const {
        void *redirect = mRedirect.load(std::memory_order_acquire);
        return reinterpret_cast<F>(redirect != nullptr ? redirect : mOriginal);
    }
};

// The redirectable functions of the raw-input family.
std::span<HookSite> rawInputHookSites();

}  // namespace zvplat
