// The one-shot client: the daemon's program started with an option tells a
// running daemon to stop, to reload its settings, to remove a device or to run
// a command, and ends. It does not read the daemon's answer, but it keeps
// the connection until the answer arrives (or a short wait has passed): the
// daemon serves only a peer whose socket is still held by its user's
// process when it takes the connection.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arg_parse.h"
#include "daemon.h"
#include "daemon_cmd_line.h"
#include "daemon_lock.h"
#include "logging.h"
#include "message_classes.h"
#include "translation.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"

namespace {

// How long the connection is kept for the daemon's answer: long enough for a
// busy daemon to take the connection (one that finds it closed already
// cannot tell whose it was and refuses it), short enough not to hang on a
// daemon that no longer answers.
constexpr int ANSWER_WAIT_MS = 5000;

// The local end of the one connection, and the daemon of the settings
// folder as its lock names it.
struct OneShotLink {
    TcpIpCom mCom;
    TrncvZvProt mProt{&mCom, -1};
    int mConnectResult = -1;
    std::string mSettingsDir;
    bool mIsHeld = false;
    DaemonLock::Holder mHolder;
    bool mIsSignalled = false;  // stopped as SIGTERM stops it
};

bool isDelivered(const OneShotLink &link, int written) {
    return link.mIsSignalled || (link.mConnectResult >= 0 && written >= 1);
}

// Each action returns what the write of its message returned.
using OptionAction = int (*)(OneShotLink &link, const std::string &rest);
// Whether the text after a prefix option is good; why not in why.
using RestCheck = bool (*)(const std::string &rest, std::string &why);

int send(OneShotLink &link, Message &&msg) {
    return msg.write(link.mProt);
}

// Why the holder of the lock got no stop signal, in one line.
void tellUnsignalled(const OneShotLink &link) {
    const DaemonLock::Holder &holder = link.mHolder;
    const std::string lock = "'" + DaemonLock::pathOf(link.mSettingsDir) + "'";
    std::string line = "zv_daemon: ";
    if (holder.mIsSure && holder.mIsUpgrader) {
        line += "no daemon holds " + lock + " but the configuration upgrader (process " +
                std::to_string(holder.mPid) + "), which is not stopped";
    } else if (!holder.mIsSure) {
        line += lock + " is held by " +
                (holder.mKernelPid > 0 ? "process " + std::to_string(holder.mKernelPid)
                                       : std::string("a process that cannot be named")) +
                (holder.mPid > 0 ? ", while its record names process " + std::to_string(holder.mPid)
                                 : std::string(", without a record")) +
                "; which process holds it is not certain, so no stop signal was sent";
    } else {
        line += "process " + std::to_string(holder.mPid) + ", which holds " + lock +
                ", could not be sent a stop signal";
    }
    std::cerr << line << "." << std::endl;
}

// The stop request; a daemon of the settings folder that takes no request
// now (it is starting, a box of its start waits) is stopped as SIGTERM stops
// it, when the kernel names it as the holder of the lock. The starts that
// wait for the lock (for the configuration upgrader, which is not stopped)
// are stopped in any case, and first: one of them would otherwise take the
// lock that the stopped daemon lets go of, and serve. 1 when any of them was
// reached.
int sendStop(OneShotLink &link) {
    const bool isWaiterStopped = DaemonLock::stopWaiters(link.mSettingsDir) > 0;
    int written = send(link, MsgStopDaemon());
    if (!isDelivered(link, written) && link.mIsHeld) {
        link.mIsSignalled = DaemonLock::stopHolder(link.mSettingsDir, link.mHolder);
        if (!link.mIsSignalled)
            link.mIsSignalled = isWaiterStopped;
        if (!link.mIsSignalled)
            tellUnsignalled(link);
    }
    return written;
}

int stopLoudly(OneShotLink &link, const std::string &) {
    int written = sendStop(link);
    ZV_LOG(TRC, "Daemon", "Daemon") << "Stopping daemon ..." << LOG_END;
    if (!isDelivered(link, written))
        Util::showMessage(nullptr, translate("Stopping Daemon failed.", 0),
                          translate("Stopping Daemon", 0), MB_OK);
    return written;
}

int stopSilently(OneShotLink &link, const std::string &) {
    return sendStop(link);
}

int reloadIniFile(OneShotLink &link, const std::string &) {
    return send(link, MsgReloadIniFile());
}

// The device index after "-d": blanks may stand before it, as when the
// number is an argument of its own ("-d 2").
bool readDevIdx(const std::string &rest, int &devIdx, std::string &why) {
    const size_t start = rest.find_first_not_of(' ');
    long long idx = 0;
    if (start == std::string::npos ||
        !ArgParse::toWhole(rest.substr(start), 0, Daemon::MAX_DEV_SLOTS - 1, idx)) {
        why = "-d needs a device number from 0 to " + std::to_string(Daemon::MAX_DEV_SLOTS - 1) +
              (start == std::string::npos ? std::string() : ", not '" + rest.substr(start) + "'");
        return false;
    }
    devIdx = static_cast<int>(idx);
    return true;
}

bool isDevIdxGood(const std::string &rest, std::string &why) {
    int devIdx = 0;
    return readDevIdx(rest, devIdx, why);
}

int removeDevice(OneShotLink &link, const std::string &rest) {
    ZV_LOG(TRC, "Daemon", "Daemon") << "Deleting device ..." << LOG_END;
    int devIdx = 0;
    std::string why;
    // The command line was checked before the client was made; a text that
    // is no device number sends nothing.
    if (!readDevIdx(rest, devIdx, why))
        return 0;
    return send(link, MsgRemoveDevice(devIdx));
}

int execCmd(OneShotLink &link, const std::string &rest) {
    // The message cuts the text to what its 256-byte body holds with its end.
    return send(link, MsgExecCmd(0, NO_TRN_IDX, 0, rest));
}

// The options, looked at in this order. A whole option is the entire command
// text; a prefix option takes what follows its two characters. A command
// without a daemon to take it fails with the exit code; the loud stop has
// shown its box and the silent one stays silent, the others say so in a line.
struct CmdLineOption {
    const char *mText;
    bool mIsPrefix;
    OptionAction mAction;
    RestCheck mRestCheck;
    bool mIsUndeliveredLine;
};

constexpr CmdLineOption CMD_LINE_OPTIONS[] = {
    {"-s", false, stopLoudly, nullptr, false},   {"-ss", false, stopSilently, nullptr, false},
    {"-r", false, reloadIniFile, nullptr, true}, {"-d", true, removeDevice, isDevIdxGood, true},
    {"-c", true, execCmd, nullptr, true},
};

const CmdLineOption *findOption(const std::string &cmd) {
    for (const CmdLineOption &option : CMD_LINE_OPTIONS) {
        bool isMatch =
            option.mIsPrefix ? cmd.compare(0, 2, option.mText) == 0 : cmd == option.mText;
        if (isMatch)
            return &option;
    }
    return nullptr;
}

bool isServiceFlag(const std::string &arg) {
    return arg == "-i" || arg == "-sm";
}

}  // namespace

const char *const DAEMON_USAGE =
    "usage: zv_daemon [-i | -sm]    run the daemon (-i: without looking for another running\n"
    "                               daemon; -sm: end without a box when another runs)\n"
    "       zv_daemon -s            stop the running daemon (a box says when none answers)\n"
    "       zv_daemon -ss           stop the running daemon without a box\n"
    "       zv_daemon -r            make the running daemon read its settings again\n"
    "       zv_daemon -d<n>         make the running daemon let go of device n (0 to 15);\n"
    "                               it finds the device again\n"
    "       zv_daemon -c<text>      run a command of the daemon's in the running daemon\n"
    "       zv_daemon -h | --help   print this text\n"
    "A command for the running daemon ends with exit code 0 when the daemon got it,\n"
    "1 when no daemon was reached, 2 when the command line is wrong.\n";

DaemonCmdLine readDaemonCmdLine(const std::vector<std::string> &args) {
    DaemonCmdLine cmdLine;
    if (args.size() <= 1)
        return cmdLine;
    if (args[1] == "--help" || args[1] == "-h") {
        cmdLine.mRole = DaemonCmdLine::Role::HELP;
        return cmdLine;
    }
    if (isServiceFlag(args[1])) {
        for (size_t i = 2; i < args.size(); ++i) {
            if (!isServiceFlag(args[i])) {
                cmdLine.mRole = DaemonCmdLine::Role::REFUSED;
                cmdLine.mProblem = "zv_daemon: unknown option '" + args[i] + "' after '" + args[1] +
                                   "' (--help lists the options)";
                return cmdLine;
            }
        }
        return cmdLine;
    }
    for (size_t i = 1; i < args.size(); ++i)
        cmdLine.mCommand += (i > 1 ? " " : "") + args[i];
    const CmdLineOption *option = findOption(cmdLine.mCommand);
    std::string why;
    if (option == nullptr) {
        why = "unknown command '" + cmdLine.mCommand + "' (--help lists the commands)";
    } else if (option->mRestCheck != nullptr &&
               !option->mRestCheck(cmdLine.mCommand.substr(2), why)) {
        why += " (--help lists the commands)";
    }
    cmdLine.mRole = why.empty() ? DaemonCmdLine::Role::ONE_SHOT : DaemonCmdLine::Role::REFUSED;
    if (!why.empty())
        cmdLine.mProblem = "zv_daemon: " + why;
    return cmdLine;
}

Daemon::Daemon(const std::string &cmd)
    : mCheckDelay(0), mFgApplInfo(std::make_shared<const FgApplInfo>(FgApplInfo{"", "", ""})),
      mSettings((initLanguage(nullptr), cmd), false), mRemTrnscvMutex("remTrnscvMutex"),
      mFgApplChangeTime(steadyClockMs()), mCheckPause([this](int ms) { pauseChecking(ms); }) {
    auto link = std::make_unique<OneShotLink>();
    // The running daemon of this settings folder listens where its lock
    // says; daemon.ini may name another port since.
    link->mSettingsDir = mSettings.getSettingsDir();
    link->mIsHeld = DaemonLock::readHolder(link->mSettingsDir, link->mHolder);
    // Only a record that stands for the holder: one left by a daemon that has
    // ended names where that one listened.
    const bool isListening = link->mIsHeld && link->mHolder.mIsStanding && link->mHolder.mPort > 0;
    const int port = isListening ? link->mHolder.mPort : mSettings.mPort;
    const std::string &address = link->mHolder.mAddress;
    const bool isThisMachine = !isListening || address.empty() || address == "localhost";
    link->mConnectResult =
        link->mCom.connectToServer(isThisMachine ? std::string("127.0.0.1") : address, port);
    ZV_LOG(CRT, "Daemon", "Daemon")
        << "Constructing daemon with arg '" << cmd << "' ..." << LOG_END;
    const CmdLineOption *option = findOption(cmd);
    if (option != nullptr) {
        int written = option->mAction(*link, cmd.substr(2));
        mIsOneShotDelivered = isDelivered(*link, written);
        if (!mIsOneShotDelivered && option->mIsUndeliveredLine)
            std::cerr << "zv_daemon: no running daemon was reached on port " << port << "; '" << cmd
                      << "' was not delivered." << std::endl;
    } else {
        ZV_LOG(ERR, "Daemon", "Daemon") << "Unknown command '" << cmd << "' detected!" << LOG_END;
    }
    ZV_LOG(CRT, "Daemon", "Daemon") << "Constructed." << LOG_END;
    if (option != nullptr && link->mConnectResult >= 0) {
        char head[MsgHead::SIZE];
        int sd = -1;
        link->mCom.read(head, sizeof head, &sd, ANSWER_WAIT_MS);
    }
    // Closes the connection; the rest of the daemon's answer stays unread.
    link.reset();
}
