// The version steps from 2.0.0 and from 2.1.1 to 2.2.0: every parameter set is
// read in its own version, carried into a set holding the 2.2.0 defaults with
// its function positions moved to the 2.2.0 numbering, and written over the
// old file as a complete 2.2.0 file. daemon.ini only gets the new version.
#pragma once

#include <cstdint>
#include <string>

#include "cfg_step_table.h"

// The 2.2.0 display language of a 2.0.0 or 2.1.1 one: 0 English and 1 German
// there are 1 and 2 in 2.2.0; other values stay.
int32_t remapLanguage220(int32_t language);

// A 2.0.0 function position in the 2.2.0 numbering: 1 to 39 by the table of
// the step, 40 to 58 twenty-one places later, every other value 0.
int16_t remapFunctionIndex200To220(int16_t index);
// A 2.1.1 function position in the 2.2.0 numbering: 9 to 60 one place
// earlier, every other value itself.
int16_t remapFunctionIndex211To220(int16_t index);

CfgFileResult convertFrom200To220Cfg(const std::string &path);
CfgFileResult convertFrom211To220Cfg(const std::string &path);

extern const CfgStep STEP_200_TO_220;
extern const CfgStep STEP_211_TO_220;
