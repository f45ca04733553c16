// zv_devsim: one simulated device on the device bus, for end-to-end tests
// and for trying the daemon by hand.
//
//   zv_devsim --serial ZV123 [--description Zelvapad] [--protocol byte|ascii]
//             [--id 0x04036001] [--bus DIR] [--versions DEV,MAIN,DSPL,BALL]
//             [--script FILE|-] [--log FILE] [--exit] [--line-speed FACTOR]
//             [--pty LINK]
//
// --pty serves the device on a pseudo-terminal instead of the bus, its host
// side linked at LINK (a stand-in for /dev/ttyUSB<n>, for the driver calls'
// back end over the kernel's USB serial devices).
//
// --line-speed scales the line rate that the wire time of every byte follows
// (10 bits at the device's rate): 1 real time (the default), 10 ten times as
// fast, 0 no wire time.
//
// Commands come from the script file, or from standard input with "-" (see
// sim_script.h). Every frame received and every line setting of the host is
// written to the log (standard output by default), one line each:
//   rx <hex bytes>            a complete frame
//   rx-partial <hex bytes>    bytes outside a frame, or a frame broken off
//   rx-garbled <hex bytes>    bytes received while the line rates differed
//   host <event>              open, close and line settings
// Without --exit the device stays on the bus after the script until SIGINT or
// SIGTERM. The exit code is 0, or 1 when a script line failed, 2 for bad usage.
#include "dev_sim.h"
#include "sim_script.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

void usage() {
    std::cerr << "usage: zv_devsim --serial S [--description D] [--protocol byte|ascii] [--id N]\n"
                 "                 [--bus DIR] [--versions DEV,MAIN,DSPL,BALL] [--script FILE|-]\n"
                 "                 [--log FILE] [--exit] [--line-speed FACTOR] [--pty LINK]\n";
}

}  // namespace

int main(int argc, char **argv) {
    zvsim::DevSimConfig cfg;
    std::string script, logPath, bus;
    bool isExitAfterScript = false, hasSerial = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](std::string &v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--serial" && next(v)) {
            cfg.serialNumber = v;
            hasSerial = true;
        } else if (a == "--description" && next(v)) {
            cfg.description = v;
        } else if (a == "--protocol" && next(v) && (v == "byte" || v == "ascii")) {
            cfg.protocol = v == "ascii" ? zvsim::Protocol::Ascii : zvsim::Protocol::Byte;
        } else if (a == "--id" && next(v)) {
            char *end = nullptr;
            cfg.node.id = ULONG(std::strtoul(v.c_str(), &end, 0));
            if (v.empty() || *end != '\0') {
                usage();
                return 2;
            }
        } else if (a == "--pty" && next(v)) {
            cfg.ptyLink = v;
        } else if (a == "--bus" && next(v)) {
            bus = v;
        } else if (a == "--versions" && next(v)) {
            if (std::sscanf(v.c_str(), "%d,%d,%d,%d", &cfg.deviceNo, &cfg.mainBoard, &cfg.dsplBoard,
                            &cfg.ballBoard) != 4) {
                usage();
                return 2;
            }
        } else if (a == "--script" && next(v)) {
            script = v;
        } else if (a == "--log" && next(v)) {
            logPath = v;
        } else if (a == "--line-speed" && next(v)) {
            char *end = nullptr;
            cfg.lineSpeed = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(cfg.lineSpeed >= 0)) {
                usage();
                return 2;
            }
        } else if (a == "--exit") {
            isExitAfterScript = true;
        } else {
            usage();
            return 2;
        }
    }
    if (!hasSerial) {
        usage();
        return 2;
    }
    if (!bus.empty())
        zvplat::setFtdiBusDir(bus);

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGUSR1);  // the script has ended
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    std::ofstream logFile;
    if (!logPath.empty()) {
        logFile.open(logPath, std::ios::app);
        if (!logFile) {
            std::cerr << "zv_devsim: cannot open log " << logPath << '\n';
            return 2;
        }
    }
    std::ostream &log = logPath.empty() ? std::cout : logFile;
    std::mutex logMutex;
    auto logLine = [&](const std::string &s) {
        std::lock_guard<std::mutex> lock(logMutex);
        log << s << std::endl;
    };

    int rc = 0;
    try {
        zvsim::DevSim dev(cfg, false);
        dev.setFrameObserver([&](const zvsim::ReceivedFrame &f) {
            logLine(std::string(f.isGarbled    ? "rx-garbled "
                                : f.isComplete ? "rx "
                                               : "rx-partial ") +
                    f.hex());
        });
        dev.setEventObserver([&](const zvplat::FtdiHostEvent &ev) {
            logLine("host " + zvplat::ftdiHostEventToString(ev));
        });
        dev.plug();
        logLine("plugged " + cfg.serialNumber + " on " +
                (cfg.ptyLink.empty() ? zvplat::ftdiBusName() : cfg.ptyLink));
        // The script runs on a thread of its own so that SIGINT and SIGTERM
        // stop the device at once, also in the middle of a long script.
        std::atomic<int> failures{0};
        std::atomic<bool> isScriptDone{script.empty()};
        std::thread scriptThread;
        if (!script.empty()) {
            std::ifstream in;
            if (script != "-") {
                in.open(script);
                if (!in) {
                    std::cerr << "zv_devsim: cannot open script " << script << '\n';
                    return 2;
                }
            }
            scriptThread = std::thread([&, in = std::move(in)]() mutable {
                failures = zvsim::runScript(dev, script == "-" ? std::cin : in, std::cerr);
                isScriptDone = true;
                kill(getpid(), SIGUSR1);
            });
        }
        bool isStopped = false;
        while (!isStopped && !(isScriptDone && isExitAfterScript)) {
            int sig = 0;
            sigwait(&sigs, &sig);
            isStopped = sig != SIGUSR1;
        }
        if (!isScriptDone) {
            // Stopped in the middle of the script: leave the bus and end
            // without waiting for the script's next line.
            dev.unplug();
            logLine("unplugged");
            std::cout.flush();
            std::_Exit(rc);
        }
        if (scriptThread.joinable())
            scriptThread.join();
        if (failures)
            rc = 1;
        dev.unplug();
        logLine("unplugged");
    } catch (const std::exception &e) {
        std::cerr << "zv_devsim: " << e.what() << '\n';
        return 2;
    }
    return rc;
}
