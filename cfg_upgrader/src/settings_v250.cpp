/*
 * Hands the 2.5.x parameter reads and writes to the current settings' static helpers, so a change
 * to those also changes how 2.5.x files are read and rewritten.
 */
#include "settings_v250.h"

#include "settings.h"

namespace V250 {

int Settings::readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, const std::string &key,
                            std::string &value, const std::string &section) {
    // Without the leading :: the name would mean this class, and the call would recurse.
    return ::Settings::readParameter(cnfg, secondCnfgP, key, value, section);
}

int Settings::readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                            const std::string &section, int index) {
    return ::Settings::readParameter(cnfg, secondCnfgP, key, value, section, index);
}

int8_t Settings::writeParameter(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                const std::string &value, const std::string &section,
                                int lineInSection) {
    // The results, 0 and -1 to -4, fit int8_t.
    return static_cast<int8_t>(
        ::Settings::writeParameter(cnfg, commonCnfgP, key, value, section, lineInSection));
}

}  // namespace V250
