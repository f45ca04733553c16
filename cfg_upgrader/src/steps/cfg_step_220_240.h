// The version steps from 2.2.0 to 2.3.0 and from 2.3.0 to 2.4.0: parameter
// sets rewritten in the target version's format (2.3.0 with its rebuilt
// function list), daemon.ini read and written through the target version's
// settings with the parameters that version introduced.
#pragma once

#include <cstdint>
#include <string>

#include "cfg_step_table.h"

// 13 to 26 one place earlier, 32 to 42 one place later, every other position
// itself.
int16_t remapFunctionIndex230(int16_t index);
// A 2.2.0 function position in the 2.3.0 numbering: 12 and 44 (dropped) 0,
// up to 11 itself, every other one by remapFunctionIndex230.
int16_t remapFunctionIndex220To230(int16_t index);

CfgFileResult convertFrom220To230Cfg(const std::string &path);
int convertFrom220To230(UpgradeContext &context, const std::string &workIniPath);
CfgFileResult convertFrom230To240Cfg(const std::string &path);
int convertFrom230To240(UpgradeContext &context, const std::string &workIniPath);

extern const CfgStep STEP_220_TO_230;
extern const CfgStep STEP_230_TO_240;
