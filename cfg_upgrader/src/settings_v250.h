// The daemon-wide settings of versions 2.5.x. For now the parameter reader and
// writer through which the 2.5.x parameter sets read and rewrite their files;
// they are the shared helpers of the current settings, whose rules 2.5.x
// already had.
#pragma once

#include <cstdint>
#include <string>

class Cnfg;

namespace V250 {

class Settings {
public:
    // One value by key; a "-" is taken from the second (common) file.
    // 0 or the INI reader's error code.
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, const std::string &key,
                             std::string &value, const std::string &section);
    // The index-th parameter line of the section (from 0), key and value.
    static int readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                             const std::string &section, int index);
    // One value into the loaded lines of cnfg, or of commonCnfgP where cnfg
    // holds "-"; lineInSection < 0 by key, else by position. 0, -1 .. -4.
    static int8_t writeParameter(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                 const std::string &value, const std::string &section,
                                 int lineInSection);
};

}  // namespace V250
