// The one-shot client: the daemon's program started with an option tells a
// running daemon to stop, to reload its settings, to remove a device or to run
// a command, and ends. It does not read the daemon's answer, but it keeps
// the connection until the answer arrives (or a short wait has passed): the
// daemon serves only a peer whose socket is still held by its user's
// process when it takes the connection.
#include <cstdlib>
#include <memory>

#include "daemon.h"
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

// The local end of the one connection.
struct OneShotLink {
    TcpIpCom mCom;
    TrncvZvProt mProt{&mCom, -1};
    int mConnectResult = -1;
};

using OptionAction = void (*)(OneShotLink &link, const std::string &rest);

int send(OneShotLink &link, Message &&msg) {
    return msg.write(link.mProt);
}

void stopLoudly(OneShotLink &link, const std::string &) {
    int written = send(link, MsgStopDaemon());
    ZV_LOG(TRC, "Daemon", "Daemon") << "Stopping daemon ..." << LOG_END;
    if (link.mConnectResult < 0 || written < 1)
        Util::showMessage(nullptr, translate("Stopping Daemon failed.", 0),
                          translate("Stopping Daemon", 0), MB_OK);
}

void stopSilently(OneShotLink &link, const std::string &) {
    send(link, MsgStopDaemon());
}

void reloadIniFile(OneShotLink &link, const std::string &) {
    send(link, MsgReloadIniFile());
}

void removeDevice(OneShotLink &link, const std::string &rest) {
    ZV_LOG(TRC, "Daemon", "Daemon") << "Deleting device ..." << LOG_END;
    send(link, MsgRemoveDevice(std::atoi(rest.c_str())));
}

void execCmd(OneShotLink &link, const std::string &rest) {
    // The message cuts the text to what its 256-byte body holds with its end.
    send(link, MsgExecCmd(0, NO_TRN_IDX, 0, rest));
}

// The options, looked at in this order. A whole option is the entire command
// text; a prefix option takes what follows its two characters.
struct CmdLineOption {
    const char *mText;
    bool mIsPrefix;
    OptionAction mAction;
};

constexpr CmdLineOption CMD_LINE_OPTIONS[] = {
    {"-s", false, stopLoudly},  {"-ss", false, stopSilently}, {"-r", false, reloadIniFile},
    {"-d", true, removeDevice}, {"-c", true, execCmd},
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

}  // namespace

Daemon::Daemon(const std::string &cmd)
    : mCheckDelay(0), mFgApplInfo(std::make_shared<const FgApplInfo>(FgApplInfo{"", "", ""})),
      mSettings((initLanguage(nullptr), cmd), false), mRemTrnscvMutex("remTrnscvMutex"),
      mFgApplChangeTime(steadyClockMs()), mCheckPause([this](int ms) { pauseChecking(ms); }) {
    auto link = std::make_unique<OneShotLink>();
    link->mConnectResult = link->mCom.connectToServer("127.0.0.1", mSettings.mPort);
    ZV_LOG(CRT, "Daemon", "Daemon")
        << "Constructing daemon with arg '" << cmd << "' ..." << LOG_END;
    const CmdLineOption *option = findOption(cmd);
    if (option != nullptr) {
        option->mAction(*link, cmd.substr(2));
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
