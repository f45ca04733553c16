// Helpers shared by the settings sources, and the few places where they meet
// the base services (INI reader state, the logger, the path separator).
#pragma once

#include <string>

#include "util.h"

class Cnfg;
class LogPars;

namespace settings_detail {

// Result code of an INI file that could not be opened.
constexpr int CNFG_FILE_NOT_FOUND = 1;

int cnfgErrCode(const Cnfg &cnfg);
std::string cnfgFilePath(const Cnfg &cnfg);
const std::string &pathSep();

// The logger's own settings folder, set before the settings file is read, and
// the logger's parameters after it was read; both only while the logger lives.
void setLoggerSettingsDir(const std::string &dir);
void initLogger(const LogPars &logPars);

// Whether a key and value can be set into an INI line without changing the
// file's structure (no line break, no "#", a key that stays one key).
bool isWritableParameter(const std::string &key, const std::string &value);

// Sets one key of an INI file and writes the file back, logging under
// logClass: 0, -1 file not readable, -2 key not set (or, with
// isValueChecked, a value that would change the file's structure), -3 file
// not written.
int writeIniParameter(const char *logClass, const std::string &file, const std::string &section,
                      const std::string &key, const std::string &value, bool isValueChecked);

}  // namespace settings_detail
