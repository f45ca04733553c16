// The configuration upgrader's program. It takes no arguments (only --help):
// it converts the user's settings folder to the current version and reports
// the outcome as its exit code (cfg_upgrader.h). Any argument but --help is
// refused before a file is read or written.
//
// The objects the run stands on are built here, in this order, rather than
// left to the order of static initialisation: the legacy modules' start-up
// objects, then (the logger being alive from the start) the settings objects
// of 2.2.0, 2.3.0, 2.4.x, 2.5.x and the current version, each of which reads
// daemon.ini, and the first of which writes a 2.2.0 one where there is none.
// The current settings object then takes over the logger.
#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "arg_parse.h"
#include "cfg_upgrader.h"
#include "daemon_lock.h"
#include "dev_pars_2x.h"
#include "dev_pars_v250.h"
#include "logging.h"
#include "process_end.h"
#include "settings.h"
#include "settings_2x.h"
#include "settings_v250.h"
#include "util.h"

namespace {

// Built before the settings objects, destroyed after them.
struct LegacyGlobals {
    LegacyGlobals() {
        initLegacy2xGlobals();
        V250::gDefDevPars();
    }
};

struct StartUpObjects {
    StartUpObjects() : mV220(false), mV230(false), mV240(false), mV250(false), mCurrent("", false) {
        mContext.mSettings = {&mV220, &mV230, &mV240, &mV250, &mCurrent};
    }
    StartUpObjects(const StartUpObjects &) = delete;
    StartUpObjects &operator=(const StartUpObjects &) = delete;

    LegacyGlobals mLegacyGlobals;
    V220::Settings mV220;
    V230::Settings mV230;
    V240::Settings mV240;
    V250::Settings mV250;
    Settings mCurrent;
    // The run's lists start empty; the steps reach the objects above through it.
    UpgradeContext mContext;
};

void logEnd(int result) {
    ZV_LOG(TRC, "Configuration Upgrader", "main")
        << "Configuration Upgrader ended with code " << result << "." << LOG_END;
}

// The version the start-up objects give a folder without daemon.ini.
const char *const MISSING_INI_VERSION = "2.2.0";

bool backUpFolderWithoutIni() {
    std::string folder = UpgradeContext().settingsDir();
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec) ||
        std::filesystem::exists(std::filesystem::symlink_status(folder + Util::PATH_SEP + "daemon.ini", ec)))
        return true;
    return CfgUpgrader::ensureBackup(folder, MISSING_INI_VERSION);
}

// The settings folder's lock for this run; false (said in a line) when a
// daemon or another upgrader of the folder holds it.
bool takeFolderLock(const std::string &folder) {
    DaemonLock::Holder other;
    std::string problem;
    switch (DaemonLock::take(folder, DaemonLock::Role::UPGRADER, other, problem)) {
        case DaemonLock::Taken::OWN: return true;
        case DaemonLock::Taken::NONE:
            // As a daemon's start: said, and gone on without it.
            std::cerr << "cfg_upgrader: " << problem << "; converting without the lock of '"
                      << folder << "'." << std::endl;
            return true;
        case DaemonLock::Taken::OTHER:
        case DaemonLock::Taken::STOPPED: break;
    }
    std::cerr << "cfg_upgrader: '" << folder << "' is in use by "
              << (other.mIsUpgrader ? "another configuration upgrader" : "the daemon of this folder");
    if (other.mPid > 0)
        std::cerr << " (process " << other.mPid << ")";
    std::cerr << "; nothing was converted. Run it again once that has ended." << std::endl;
    return false;
}

int runUpgrader() {
    // Nothing is read or written before the settings folder is known to be an
    // absolute path: a relative one would name a folder below wherever the
    // program was started.
    std::string profile = Util::getUserProfileDir();
    if (profile.empty() || !std::filesystem::path(profile).is_absolute()) {
        std::cerr << "The user's profile folder '" << profile
                  << "' is not an absolute path; nothing was converted." << std::endl;
        return -1;
    }
    // Without a settings folder there is nothing to convert; the start-up
    // objects would otherwise make one.
    const std::string folder = UpgradeContext().settingsDir();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "There is no settings folder '" << folder << "'; nothing to convert."
                  << std::endl;
        return -1;
    }
    // One upgrade of a folder at a time, and none beside its daemon: the
    // upgrader holds the folder's lock (the one its daemon hands on, when a
    // daemon started it) until it ends.
    if (!takeFolderLock(folder))
        return -1;
    // Without daemon.ini the start-up objects write a 2.2.0 one: the backup of
    // the folder as it was found comes first, so that a run that goes no
    // further leaves the folder untouched.
    if (!backUpFolderWithoutIni())
        return -1;
    StartUpObjects objects;
    int result = CfgUpgrader::convertToCurrentVersion(objects.mContext);
    logEnd(result);
    return result;
}

// A stop (a daemon that ran the upgrader and stops, a Ctrl-C, a logout)
// takes the working copy being written with it; the process then ends as the
// signal ends it.
extern "C" void endOnStopSignal(int signalNumber) {
    CfgUpgrader::removeNotedWork();
    ::raise(signalNumber);
}

void removeWorkOnStop() {
    struct sigaction action {};
    action.sa_handler = endOnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    // A file grown past the size the user may write is a write that fails
    // (EFBIG), which the run answers as any disk that refuses bytes, rather
    // than a signal that ends it half way.
    ::signal(SIGXFSZ, SIG_IGN);
}

const char *const USAGE =
    "usage: cfg_upgrader\n"
    "Converts the settings folder ($USERPROFILE/Zelvapad, or $HOME/Zelvapad) to the\n"
    "current version, one version step at a time, after a backup copy of it beside\n"
    "it (<folder>_<version>). It takes no arguments.\n"
    "Exit codes: 0 done, -1 failed or no settings folder, -2 declined, -3 cancelled,\n"
    "2 wrong arguments.\n";

}  // namespace

int main(int argc, char **argv) {
    ArgParse::ArgReader args("cfg_upgrader", argc, argv);
    if (std::optional<int> exitCode = args.takeNone(USAGE, std::cout, std::cerr))
        return *exitCode;
    removeWorkOnStop();
    try {
        return runUpgrader();
    } catch (const ProcessEnd &end) {
        logEnd(end.exitCode());
        return end.exitCode();
    } catch (const std::exception &e) {
        ZV_LOG(ERR, "Configuration Upgrader", "main")
            << "Exception caught: " << e.what() << LOG_END;
    } catch (...) {
        ZV_LOG(ERR, "Configuration Upgrader", "main") << "Unknown exception caught!" << LOG_END;
    }
    logEnd(-1);
    return -1;
}
