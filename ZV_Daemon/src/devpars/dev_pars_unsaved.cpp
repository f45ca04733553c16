// The sets whose file could not be written (a full disk, the user's file
// size limit) when the set in use went over to another file.
#include <map>
#include <mutex>
#include <utility>

#include "dev_pars.h"
#include "logging.h"

namespace {

// By file; a working copy each, which writes nothing at its end. Built on
// first use, as the file's other users may be global objects of their own.
struct KeptSets {
    std::mutex mMutex;
    std::map<std::string, std::unique_ptr<DevPars>> mSets;
};

KeptSets &keptSets() {
    static KeptSets kept;
    return kept;
}

}  // namespace

void DevPars::keepUnsaved(const DevPars &set) {
    if (set.mSettingsPath.empty())
        return;
    auto copy = std::make_unique<DevPars>(WorkCopy{}, set);
    KeptSets &all = keptSets();
    std::lock_guard<std::mutex> lock(all.mMutex);
    std::unique_ptr<DevPars> &kept = all.mSets[set.mSettingsPath];
    // Said once while the file stays refused: a client can make the daemon
    // keep the same set again and again.
    if (kept == nullptr) {
        ZV_LOG(WRN, "DevPars", "keepUnsaved")
            << "The set of '" << set.mSettingsPath << "' is kept until its file can be written."
            << LOG_END;
    }
    kept = std::move(copy);
}

void DevPars::saveUnsaved() {
    // Under the lock throughout: a set taken up meanwhile (an application
    // change on another thread) would else read its older file while the
    // kept one is out being written.
    KeptSets &all = keptSets();
    std::lock_guard<std::mutex> lock(all.mMutex);
    for (auto it = all.mSets.begin(); it != all.mSets.end();) {
        // A failure has been told by the writer; the set stays kept.
        if (it->second->saveBack(it->first) == 0)
            it = all.mSets.erase(it);
        else
            ++it;
    }
}

bool DevPars::takeUnsaved(const std::string &path, DevPars &set) {
    KeptSets &all = keptSets();
    std::unique_ptr<DevPars> kept;
    {
        std::lock_guard<std::mutex> lock(all.mMutex);
        const auto it = all.mSets.find(path);
        if (it == all.mSets.end())
            return false;
        kept = std::move(it->second);
        all.mSets.erase(it);
    }
    static_cast<ZvDevPars &>(set) = *kept;
    return true;
}
