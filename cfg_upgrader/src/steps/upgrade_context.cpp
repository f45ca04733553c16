// The context of one run: the chain in use and the settings folder.
#include "upgrade_context.h"

#include <filesystem>

#include "settings.h"
#include "util.h"

namespace {

const char *const SETTINGS_DIR_NAME = "Zelvapad";

}  // namespace

const CfgStepTable &UpgradeContext::table() const {
    return mTableP != nullptr ? *mTableP : builtInStepTable();
}

std::string UpgradeContext::settingsDir() const {
    // Without a current settings object both parts fall back: the profile to Util's answer and the
    // folder name to the constant above.
    const Settings *currentP = mSettings.mCurrentP;
    std::string profile =
        currentP != nullptr ? currentP->mUserProfileDir : Util::getUserProfileDir();
    // A relative profile would make the result depend on the process's working directory, so it
    // yields no folder at all.
    if (profile.empty() || !std::filesystem::path(profile).is_absolute())
        return std::string();
    std::string name = currentP != nullptr ? currentP->mSettingsDirName : SETTINGS_DIR_NAME;
    return profile + Util::PATH_SEP + name;
}
