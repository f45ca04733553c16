// The menu file of an application: its functions, in menu order, as the
// entries of the [MenuBar] section of <settings>/Applications/<name>.mnu.
// Every reader that numbers the entries of the same file counts as here: a
// line whose text is empty gets no index.
#include <string>

#include "cnfg.h"
#include "daemon.h"
#include "device.h"
#include "logging.h"
#include "util.h"

namespace {

const char *const MENU_SECTION = "MenuBar";
const char *const MENU_FILE_EXT = ".mnu";

// The text of an entry's value "{label}text|description": up to the first
// '|', and of that what follows the first '}'.
std::string entryTextOf(const std::string &value) {
    std::string text = value.substr(0, value.find('|'));
    const size_t brace = text.find('}');
    return brace == std::string::npos ? text : text.substr(brace + 1);
}

}  // namespace

void Daemon::loadMenuFile(const std::string &applName, ApplFuncList &list) {
    // The name comes from a window title or a client: it becomes part of a
    // path only when it is one harmless file name.
    if (!isSettingsPathName(applName)) {
        ZV_LOG(WRN, "Daemon", "loadMenuFile")
            << "No menu file for application '" << applName << "': unusable file name!" << LOG_END;
        return;
    }
    std::string settingsDir;
    std::string applsDir;
    {
        std::lock_guard<std::mutex> lock(mReloadMutex);
        settingsDir = mSettings.mSettingsDirName;
        applsDir = mSettings.mApplsDirName;
    }
    const std::string path = Util::joinPath(
        Util::joinPath(Util::joinPath(Util::getUserProfileDir(), settingsDir), applsDir),
        applName + MENU_FILE_EXT);
    ZV_LOG(TRC, "Daemon", "loadMenuFile") << "Loading menu file: '" << path << "' ..." << LOG_END;
    Cnfg cnfg;
    if (cnfg.open(path) != 0) {
        ZV_LOG(WRN, "Daemon", "loadMenuFile")
            << "File '" << path << "' could not be read!" << LOG_END;
        return;
    }
    if (cnfg.findSection(MENU_SECTION) == 0) {
        std::string key;
        std::string value;
        while (cnfg.readNextParameter(key, value, false) != Cnfg::NO_FURTHER_PARAMETER) {
            const std::string text = entryTextOf(value);
            if (text.empty() || key.empty())
                continue;
            list.emplace_back(key.substr(1), text);
            ZV_LOG(DBG, "Daemon", "loadMenuFile")
                << "menuEntry: " << list.back().first << ", " << list.back().second << LOG_END;
        }
    }
    ZV_LOG(TRC, "Daemon", "loadMenuFile")
        << "Menu file '" << path << "' loaded. Number of entries: " << list.size() << LOG_END;
}
