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

#include "arg_parse.h"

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
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const USAGE =
    "usage: zv_devsim --serial S [--description D] [--protocol byte|ascii] [--id N]\n"
    "                 [--bus DIR] [--versions DEV,MAIN,DSPL,BALL] [--script FILE|-]\n"
    "                 [--log FILE] [--exit] [--line-speed FACTOR] [--pty LINK]\n"
    "One simulated device on the device bus (DIR, else $ZV_FTDI_BUS), or on a\n"
    "pseudo-terminal linked at LINK. --id is decimal or 0x hex; --versions DEV is 0\n"
    "to 127, the boards 0 to 16383; --line-speed scales the wire time (1 real time,\n"
    "0 none). Exit code 0, 1 when a script line failed, 2 for wrong arguments.\n";

// The --versions value: four whole numbers, the device's 0 to 127, the
// boards' 0 to 16383.
bool readVersions(ArgParse::ArgReader &args, zvsim::DevSimConfig &cfg) {
    std::string text;
    if (!args.value(text))
        return false;
    int *fields[] = {&cfg.deviceNo, &cfg.mainBoard, &cfg.dsplBoard, &cfg.ballBoard};
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, ',');)
        words.push_back(word);
    bool isGood = words.size() == 4 && text.back() != ',';
    for (size_t i = 0; isGood && i < 4; ++i) {
        long long v = 0;
        isGood = ArgParse::toWhole(words[i], 0, i == 0 ? 127 : 16383, v);
        *fields[i] = static_cast<int>(v);
    }
    return isGood ||
           args.badValue(text, "is not four numbers DEV,MAIN,DSPL,BALL (DEV 0 to 127, the "
                               "others 0 to 16383)");
}

bool readProtocol(ArgParse::ArgReader &args, zvsim::DevSimConfig &cfg) {
    std::string v;
    if (!args.value(v))
        return false;
    if (v != "byte" && v != "ascii")
        return args.badValue(v, "is not byte or ascii");
    cfg.protocol = v == "ascii" ? zvsim::Protocol::Ascii : zvsim::Protocol::Byte;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    zvsim::DevSimConfig cfg;
    std::string script, logPath, bus;
    bool isExitAfterScript = false, hasSerial = false;
    ArgParse::ArgReader args("zv_devsim", argc, argv);
    while (args.next()) {
        using ArgParse::PathKind;
        if (args.isHelp()) {
            std::cout << USAGE;
            return 0;
        }
        bool isGood = true;
        if (args.is("--serial"))
            isGood = hasSerial = args.value(cfg.serialNumber);
        else if (args.is("--description"))
            isGood = args.value(cfg.description);
        else if (args.is("--protocol"))
            isGood = readProtocol(args, cfg);
        else if (args.is("--id"))
            isGood = args.whole(cfg.node.id, 0, 0xFFFFFFFFll, 0);
        else if (args.is("--pty"))
            isGood = args.path(cfg.ptyLink, PathKind::NEW_FILE);
        else if (args.is("--bus"))
            isGood = args.path(bus, PathKind::FOLDER);
        else if (args.is("--versions"))
            isGood = readVersions(args, cfg);
        else if (args.is("--script"))
            isGood = args.path(script, PathKind::FILE, true);
        else if (args.is("--log"))
            isGood = args.path(logPath, PathKind::NEW_FILE);
        else if (args.is("--line-speed"))
            isGood = args.decimal(cfg.lineSpeed, 0, 1e6);
        else if (args.is("--exit"))
            isExitAfterScript = true;
        else
            isGood = args.unknown();
        if (!isGood)
            return args.report(std::cerr);
    }
    if (!hasSerial) {
        args.fail("--serial is needed (--help lists the options)");
        return args.report(std::cerr);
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
