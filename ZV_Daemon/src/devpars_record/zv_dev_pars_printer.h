// Multi-line text forms of a parameter set and its parts, one
// "<label>: <value>" line per member, for the log and for the text form of the
// messages that carry these records.
#pragma once

#include <ostream>
#include <string>

#include "zv_dev_pars.h"

std::string printBasicSettings(const ZvBasicSettings &bs, const std::string &prefix);
std::string printAdvSens(const ZvAdvSens &sens, const std::string &prefix);
std::string printAdvancedSettings(const ZvAdvancedSettings &as, const std::string &prefix);
std::string printKeyAssignment(const ZvKeyAssignment &ka, const std::string &prefix);
std::string printDevPars(const ZvDevPars &pars, const std::string &prefix);

std::ostream &operator<<(std::ostream &os, const ZvDevPars &pars);
