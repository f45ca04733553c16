// Our own declarations of the Windows names that the product code uses,
// implemented on Linux by the families under platform/. Each family has its
// own header; this one gathers those that exist.
#pragma once
#include "zvplat/win_types.h"
#if __has_include("zvplat/win_system.h")
#include "zvplat/win_system.h"
#endif
#if __has_include("zvplat/win_registry.h")
#include "zvplat/win_registry.h"
#endif
#if __has_include("zvplat/win_user.h")
#include "zvplat/win_user.h"
#endif
#if __has_include("zvplat/win_shell.h")
#include "zvplat/win_shell.h"
#endif
#if __has_include("zvplat/win_input.h")
#include "zvplat/win_input.h"
#endif
#if __has_include("zvplat/win_power.h")
#include "zvplat/win_power.h"
#endif
#if __has_include("zvplat/win_rawinput.h")
#include "zvplat/win_rawinput.h"
#endif
#if __has_include("zvplat/win_module.h")
#include "zvplat/win_module.h"
#endif
