#include "translation.h"

#include <iostream>
#include <sstream>

#include "cnfg.h"
#include "daemon_lock.h"
#include "logging.h"
#include "process_end.h"
#include "util.h"

std::string gLanguage;
std::map<std::string, std::string> gTranslations;
bool gCheckForOtherDrivers = true;
bool gIsSilent = false;

namespace {
bool isGermanLangId(LANGID id) {
    return id == 0x0407 || id == 0x0807 || id == 0x0C07 || id == 0x1007 || id == 0x1407;
}
}  // namespace

std::string translate(const std::string &text, int language) {
    bool wanted = language == 2 || (language == 0 && gLanguage == "de");
    if (!wanted)
        return text;
    auto it = gTranslations.find(text);
    if (it == gTranslations.end() || it->second.empty())
        return text;
    return it->second;
}

void loadTranslations(const std::string &language, std::map<std::string, std::string> &table) {
    Cnfg cnfg;
    if (cnfg.open("translations_" + language + ".txt") != 0)
        return;
    std::string key, value;
    while (cnfg.readNextParameter(key, value, true) == 0)
        table[key] = value;
}

void initLanguage(const std::vector<std::string> *args) {
    bool isGerman = isGermanLangId(GetUserDefaultLangID());
    if (args != nullptr) {
        for (const auto &arg : *args) {
            if (arg == "-i")
                gCheckForOtherDrivers = false;
            if (arg == "-sm")
                gIsSilent = true;
        }
    } else {
        gCheckForOtherDrivers = false;
    }
    gLanguage = isGerman ? "de" : "en";
    loadTranslations("de", gTranslations);
    if (gCheckForOtherDrivers)
        checkIfDriverIsRunning();
}

void checkIfDriverIsRunning() {
    // The settings folder as the settings name it: a daemon of another
    // folder (another profile) is no other driver of this one.
    const std::string settingsDir = Util::getUserProfileDir() + Util::PATH_SEP + "Zelvapad";
    DaemonLock::Holder other;
    std::string problem;
    switch (DaemonLock::take(settingsDir, DaemonLock::Role::DAEMON, other, problem)) {
        case DaemonLock::Taken::OWN: return;
        case DaemonLock::Taken::STOPPED: {
            const std::string line = "zv_daemon: stopped while waiting for the lock of '" +
                                     settingsDir + "'; nothing was read or changed.";
            std::cerr << line << std::endl;
            ZV_LOG(ERR, "", "checkIfDriverIsRunning") << line << LOG_END;
            throw ProcessEnd(START_GIVEN_UP_EXIT_CODE);
        }
        case DaemonLock::Taken::NONE: {
            // Never in the way of a start: said, and gone on without it.
            const std::string line = "zv_daemon: " + problem +
                                     "; starting without the check for another daemon of '" +
                                     settingsDir + "'.";
            std::cerr << line << std::endl;
            ZV_LOG(ERR, "", "checkIfDriverIsRunning") << line << LOG_END;
            return;
        }
        case DaemonLock::Taken::OTHER: break;
    }
    // Which process stands in the way, for the user and the log.
    std::ostringstream t;
    t << "Another driver of this user runs already";
    if (other.mPid > 0)
        t << " as process " << other.mPid;
    t << ".";
    // A line, not a box: silent mode tells it too. The log may not be set up
    // yet (the settings are read later).
    std::cerr << t.str() << std::endl;
    ZV_LOG(ERR, "", "checkIfDriverIsRunning") << t.str() << LOG_END;
    if (!gIsSilent) {
        Util::showMessage(nullptr,
                          translate("A driver is running already.", 0) + "\n" +
                              translate("Stop that driver first and start me again.", 0),
                          translate("Zelvane Error", 0), MB_TOPMOST);
    }
    throw ProcessEnd(START_REFUSED_EXIT_CODE);
}
