/*
 * Loads the mode names and command macros by walking two sections of one file. From the first
 * section only the keys count, from the second only the values, which menuBarEntriesOf turns into
 * entries whose macros are moved out in their order. That order matters, since callers pick a
 * macro by its position.
 */
#include "acad_menu_file.h"

#include "cnfg.h"
#include "logging.h"
#include "menu_bar_rule.h"
#include "util.h"

namespace {

// The section's parameter lines, keys and values as they stand.
void readSection(Cnfg &cnfg, const char *section, std::vector<std::string> &keys,
                 std::vector<std::string> &values) {
    // A missing section adds nothing and is no error, so the file still counts as loaded.
    if (cnfg.findSection(section) != 0)
        return;
    std::string key;
    std::string value;
    while (cnfg.readNextParameter(key, value, false) != Cnfg::NO_FURTHER_PARAMETER) {
        keys.push_back(key);
        values.push_back(value);
    }
}

}  // namespace

bool readAcadMenuFile(const std::string &path, std::vector<std::string> &modes,
                      std::vector<std::string> &menuItems) {
    modes.clear();
    menuItems.clear();
    if (!Util::fileExists(path))
        return false;
    Cnfg cnfg;
    if (cnfg.open(path) != 0)
        return false;
    std::vector<std::string> values;
    readSection(cnfg, "Modes", modes, values);
    std::vector<std::string> keys;
    // readSection appends, so the values of [Modes] must go first or they would be taken for menu
    // entries.
    values.clear();
    readSection(cnfg, "MenuBar", keys, values);
    for (MenuBarEntry &entry : menuBarEntriesOf(values))
        menuItems.push_back(std::move(entry.mMacro));
    ZV_LOG(CRT, "AutoCadProxy", "loadMenufile")
        << "Menu file '" << path << "' with " << static_cast<int>(menuItems.size())
        << " entries loaded." << LOG_END;
    return true;
}
