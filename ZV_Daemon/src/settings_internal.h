// Helpers shared by the settings sources, and the few places where they meet
// the base services (INI reader state, the logger, the path separator).
#pragma once

#include <cstdint>
#include <ostream>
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

// atoi's reading of a number text, clamped to the int32 range.
int32_t atoiValue(const std::string &text);
std::string padRight(const std::string &text, int width);
// The member of Owner behind a key of the [PROGRAM] or [LOGGING] table: a
// text, a number (read as atoiValue reads it) or an on/off switch.
enum class ParKind {
    TEXT,
    NUMBER,
    SWITCH
};

template <class Owner> struct ParMember {
    ParKind mKind;
    std::string Owner::*mText;
    int32_t Owner::*mNumber;
    bool Owner::*mSwitch;

    void set(Owner &owner, const std::string &value) const {
        switch (mKind) {
            case ParKind::TEXT: owner.*mText = value; break;
            case ParKind::NUMBER: owner.*mNumber = atoiValue(value); break;
            case ParKind::SWITCH: owner.*mSwitch = Util::onOffToBool(value); break;
        }
    }

    // The value as a settings file holds it.
    std::string text(const Owner &owner) const {
        switch (mKind) {
            case ParKind::TEXT: return owner.*mText;
            case ParKind::NUMBER: return std::to_string(owner.*mNumber);
            case ParKind::SWITCH: return Util::boolToOnOff(owner.*mSwitch);
        }
        return std::string();
    }
};

// A parameter line of [PROGRAM] and [LOGGING]: TAB and key padded together to
// keyWidth, " = ", the value padded to valueWidth, the comment, CR LF.
void writeParLine(std::ostream &file, const std::string &key, const std::string &value,
                  const std::string &comment, int keyWidth, int valueWidth);

}  // namespace settings_detail
