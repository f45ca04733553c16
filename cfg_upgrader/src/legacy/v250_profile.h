// The parameter-set files of versions 2.5.x as a profile of the legacy .cfg
// engine, and the 2.5.x function-type names.
#pragma once

#include <string>

#include "legacy_cfg_profile.h"

namespace V250 {

// The 2.5.x function-type table: the current one with the display names of
// types 4 and 46 to 49 (and the tokens of 46 to 49) of that version.
std::string getFuncTypeName(int type, int mode);

// Built on first use from the current key table and never destroyed, so that
// a set written back while the program ends still finds it.
const LegacyCfgProfile &getProfile();

}  // namespace V250
