// The version step from 2.4.x to 2.5.0: the parameter sets move to the 2.5.x
// format, with the function numbering and the longer key assignment and
// function list of 2.5.0; daemon.ini gets the top-window search.
#pragma once

#include <cstdint>
#include <string>

#include "cfg_step_table.h"

// The 2.5.0 position of a 2.4.x function position; 44, which 2.5.0 has no
// counterpart for, is kept after a line on standard output.
int16_t remapFunctionIndex250(int16_t index);

using FunctionIndexRemap = int16_t (*)(int16_t index);

// A function text with every "M", "m" and "K" code moved to the position that
// remap gives; other codes are copied. A code whose new position needs more
// than two hexadecimal digits, or whose rewrite would make the text longer
// than a function text can be, is kept as it was (after a WRN entry).
std::string remapFunctionCodes(const std::string &text, FunctionIndexRemap remap);

// One 2.4.x parameter-set file read with the 2.3.0 reader and written over as
// a complete 2.5.0 file.
CfgFileResult convertFrom24xTo250Cfg(const std::string &path);
// daemon.ini through the 2.5.x settings, the top-window search switched on:
// the writer's result.
int convertFrom24xTo250(UpgradeContext &context, const std::string &workIniPath);

extern const CfgStep STEP_24X_TO_250;
