// The sets whose file could not be written (a full disk, the user's file
// size limit) when the set in use went over to another file.
#include <map>
#include <mutex>
#include <utility>

#include "dev_pars.h"
#include "logging.h"

namespace {

std::mutex gKeptSetsMutex;
// By file; a working copy each, which writes nothing at its end.
std::map<std::string, std::unique_ptr<DevPars>> gKeptSets;

}  // namespace

void DevPars::keepUnsaved(const DevPars &set) {
    if (set.mSettingsPath.empty())
        return;
    auto copy = std::make_unique<DevPars>(WorkCopy{}, set);
    ZV_LOG(WRN, "DevPars", "keepUnsaved")
        << "The set of '" << set.mSettingsPath << "' is kept until its file can be written."
        << LOG_END;
    std::lock_guard<std::mutex> lock(gKeptSetsMutex);
    gKeptSets[set.mSettingsPath] = std::move(copy);
}

void DevPars::saveUnsaved() {
    std::map<std::string, std::unique_ptr<DevPars>> kept;
    {
        std::lock_guard<std::mutex> lock(gKeptSetsMutex);
        kept.swap(gKeptSets);
    }
    for (auto it = kept.begin(); it != kept.end();) {
        // A failure has been told by the writer; the set stays kept.
        if (it->second->saveBack(it->first) == 0)
            it = kept.erase(it);
        else
            ++it;
    }
    std::lock_guard<std::mutex> lock(gKeptSetsMutex);
    // A set kept meanwhile is the newer one.
    for (auto &[path, set] : gKeptSets)
        kept[path] = std::move(set);
    gKeptSets.swap(kept);
}

bool DevPars::takeUnsaved(const std::string &path, DevPars &set) {
    std::unique_ptr<DevPars> kept;
    {
        std::lock_guard<std::mutex> lock(gKeptSetsMutex);
        const auto it = gKeptSets.find(path);
        if (it == gKeptSets.end())
            return false;
        kept = std::move(it->second);
        gKeptSets.erase(it);
    }
    static_cast<ZvDevPars &>(set) = *kept;
    return true;
}
