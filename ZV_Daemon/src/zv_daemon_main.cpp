// The entry of the daemon's program. Without an option (or with "-i" or "-sm")
// it runs the service until it is told to stop; with one of the commands of
// daemon_cmd_line.h it is a one-shot client that sends one request to the
// running daemon; "--help" prints the usage and anything else is refused.
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "arg_parse.h"
#include "daemon.h"
#include "daemon_cmd_line.h"
#include "daemon_core_exit.h"
#include "daemon_core_signals.h"
#include "daemon_lock.h"
#include "dev_pars.h"
#include "file_replace.h"
#include "logging.h"
#include "process_end.h"
#include "zvplat/win_system.h"

const char *zvDefaultLogFileName() {
    return "zv_daemon_log.txt";
}

namespace {

// Set once the service's loop has ended: what is written from then on is the
// stop's save, the last one this run makes.
std::atomic<bool> gIsServiceEnding{false};

// A settings file that could not be written is told where a user of a
// terminal or a service manager looks, with the file and the cause, and with
// what became of the settings; the log has its own line. A device's set
// (.cfg) stays in memory while the daemon runs and is written at its next
// save; daemon.ini's values stay in use. A client can make the daemon save
// a refused file again and again: it is told once until it is written
// again, and once more if it is still refused at the stop.
void tellUnsavedFile(const std::string &path, int err, bool isNewlyUnsaved) {
    static std::mutex toldMutex;
    static std::set<std::string> toldAtStop;
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        const bool isFirstAtStop = gIsServiceEnding.load() && toldAtStop.insert(path).second;
        if (!isNewlyUnsaved && !isFirstAtStop)
            return;
    }
    std::error_code ec;
    const bool isThere = std::filesystem::exists(path, ec);
    const bool isSet = path.size() > 4 && path.compare(path.size() - 4, 4, ".cfg") == 0;
    std::string line = "zv_daemon: the settings file '" + path + "' could not be " +
                       (isThere ? "written" : "made") +
                       (gIsServiceEnding.load() ? " at the stop: " : ": ") + std::strerror(err);
    if (gIsServiceEnding.load())
        line += isThere ? "; it keeps what it held before, and the changes since are lost."
                        : "; its settings are lost.";
    else if (isSet)
        line += isThere ? "; it keeps what it held before, and the daemon keeps the set in "
                          "memory and writes it at its next save."
                        : "; the daemon keeps the set in memory and makes the file at its next "
                          "save.";
    else
        line += isThere ? "; it keeps what it held before." : ".";
    std::cerr << line << std::endl;
}

// The daemon, made and listening; null when its port cannot be had. A start
// that ends the process ends it with a code other than 0, since nothing was
// served; its box has told the reason on standard error.
std::unique_ptr<Daemon> startService(HINSTANCE hInstance, const std::vector<std::string> &args,
                                     std::string &startLine) {
    try {
        auto daemon = std::make_unique<Daemon>(hInstance, args);
        // Told before clients are taken: a client's reload may change the
        // settings from then on.
        const std::string addr = daemon->getListenAddr();
        startLine = "zv_daemon: settings in '" + daemon->mSettings.getSettingsDir() +
                    "', clients on " + (addr.empty() ? std::string("localhost") : addr) + " port " +
                    std::to_string(daemon->getListenPort()) + ".";
        try {
            daemon->startAcceptingClients();
            // One-shot commands reach the daemon where it listens, whatever
            // daemon.ini says after a reload.
            DaemonLock::recordListening(addr, daemon->getListenPort());
        } catch (const ProcessEnd &) {
            throw;
        } catch (...) {
            // The box has told the user; a script that started us learns it
            // from the exit code.
            ZV_LOG(ERR, "", "runDaemon") << "ComError caught!" << LOG_END;
            return nullptr;
        }
        return daemon;
    } catch (const ProcessEnd &end) {
        if (end.exitCode() != 0)
            throw;
        std::cerr << "zv_daemon: not started." << std::endl;
        throw ProcessEnd(START_GIVEN_UP_EXIT_CODE);
    }
}

// The exit code of the service's run.
int runService(HINSTANCE hInstance, const std::vector<std::string> &args) {
    // Before anything of the daemon exists: a stop signal during the start is
    // kept and taken once the daemon can stop.
    SignalWatch signals;
    // No address is the loopback address, as the transport takes it.
    std::string startLine;
    std::unique_ptr<Daemon> daemon = startService(hInstance, args, startLine);
    if (!daemon)
        return START_REFUSED_EXIT_CODE;
    std::cout << startLine << std::endl;
    Daemon *service = daemon.get();
    signals.serve({[service] { service->mWinMsgHandler.postStopDriverCommand(); },
                   [service] { service->reloadIniFile(); },
                   [service] { service->mWinMsgHandler.endRegistrations(); }});
    {
        // The actions go before the daemon: a signal during its stop finds
        // none. Once the loop has ended the daemon stops, however it was told
        // to: a stop signal then ends it at once, as a second one does.
        struct Unserve {
            SignalWatch &mSignals;
            ~Unserve() {
                mSignals.unserve();
                mSignals.noteStopUnderWay();
            }
        } unserve{signals};
        // A ProcessEnd that the checking thread reported leaves here, after
        // the loop, as one raised on this thread would.
        daemon->runMainLoop();
        gIsServiceEnding = true;
        ZV_LOG(CRT, "", "runDaemon") << "ZV_Daemon ended." << LOG_END;
    }
    // The devices' sets are saved as the daemon goes, then the sets kept
    // since their files could not be written.
    daemon.reset();
    DevPars::saveUnsaved();
    const std::vector<std::string> unsaved = unsavedReplaceFiles();
    if (unsaved.empty())
        return 0;
    ZV_LOG(ERR, "", "runDaemon") << unsaved.size() << " settings file(s) could not be saved."
                                 << LOG_END;
    return SETTINGS_UNSAVED_EXIT_CODE;
}

}  // namespace

int runDaemon(HINSTANCE hInstance, const std::vector<std::string> &args) {
    ZV_LOG(CRT, "", "runDaemon") << "Starting Zelvane Daemon ..." << LOG_END;
    // The command line is read before the settings are: a wrong one is
    // refused without a file read or written.
    const DaemonCmdLine cmdLine = readDaemonCmdLine(args);
    switch (cmdLine.mRole) {
        case DaemonCmdLine::Role::HELP: std::cout << DAEMON_USAGE << std::flush; return 0;
        case DaemonCmdLine::Role::REFUSED:
            std::cerr << cmdLine.mProblem << std::endl;
            return ArgParse::USAGE_EXIT_CODE;
        case DaemonCmdLine::Role::SERVICE: return runService(hInstance, args);
        case DaemonCmdLine::Role::ONE_SHOT: break;
    }
    Daemon client(cmdLine.mCommand);
    return client.isOneShotDelivered() ? 0 : ONE_SHOT_UNDELIVERED_EXIT_CODE;
}

int runAppl(HINSTANCE hInstance, const std::vector<std::string> &args) {
    int exitCode = 0;
    try {
        exitCode = runDaemon(hInstance, args);
    } catch (const ProcessEnd &) {
        // The daemon's own end with its exit code, not a fault.
        throw;
    } catch (...) {
        ZV_LOG(ERR, "", "runAppl") << "Unhandled exception occurred!" << LOG_END;
        throw ProcessEnd(-1);
    }
    ZV_LOG(INF, "", "runAppl") << "Main thread ended." << LOG_END;
    return exitCode;
}

int main(int argc, char **argv) {
    // A file grown past the user's size limit (ulimit -f) is a write that the
    // disk refuses (EFBIG), told and handled as a full disk, never a signal
    // that ends the daemon with a temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    setReplaceFailureReport(tellUnsavedFile);
    // The daemon works in its program's folder and starts other programs:
    // a relative profile folder is fixed as the start names it, for all.
    zvplat::anchorProfileEnvironment();
    // This platform has no console window whose instance could be read.
    HINSTANCE hInstance = nullptr;
    ZV_LOG(CRT, "", "main") << "Starting Zelvapad daemon ..." << LOG_END;
    std::vector<std::string> args(argv, argv + argc);
    return runToExitCode([&] { return runAppl(hInstance, args); });
}
