/*
 * Brings up a daemon process and then a simulated device for it, and reports ready once the daemon
 * counts that device as published. Readiness is polled over the wire: each probe opens a
 * short-lived client on the profile's port, so no connection outlasts its check. After a failed
 * start, whatever was already launched stays until the destructor.
 */
#include "real_daemon.h"

#include <chrono>
#include <optional>
#include <vector>

#include "file_util.h"
#include "message_classes.h"
#include "peer_process.h"
#include "server_process.h"
#include "wait.h"
#include "wire_client.h"

namespace {

// The log keys of daemon.ini: all off, as a fresh install has them, so that
// the figures hold no log writing.
const char *const LOG_KEYS[] = {"logToFile", "warning", "creation", "trace", "devcom",
                                "intcom",    "info",    "debug",    "tmp"};

// Turns "<key> = on" into "<key> = off" on the key's line; false when the
// line is missing.
bool switchOff(std::string &ini, const std::string &key) {
    // The tab and the space around the key make it match as a whole word, not as part of a longer
    // one.
    const size_t at = ini.find("\t" + key + " ");
    if (at == std::string::npos)
        return false;
    const size_t lineEnd = ini.find_first_of("\r\n", at);
    const size_t on = ini.find("= on ", at);
    // A match past the line's end belongs to a later key. Both strings are five characters, so "=
    // on  ;" becomes "= off ;" and the rest keeps its column.
    if (on != std::string::npos && on < lineEnd)
        ini.replace(on, 5, "= off");
    return true;
}

}  // namespace

RealDaemon::RealDaemon(const std::string &daemonExe, const std::string &devsimExe)
    : mDaemonExe(daemonExe), mDevsimExe(devsimExe) {}

RealDaemon::~RealDaemon() {
    if (mSim)
        mSim->kill();
    mDaemon.reset();
}

pid_t RealDaemon::pid() const {
    return mDaemon ? mDaemon->mPid : -1;
}

bool RealDaemon::isServing() const {
    zvtest::WireClient client(mProfile.port());
    return client.isConnected() && client.sync(nullptr, 1000);
}

// Skips up to 20 messages of other types; -1 means no answer, which start() polls through like a
// count of 0.
int RealDaemon::publishedDevices() const {
    zvtest::WireClient client(mProfile.port());
    if (!client.isConnected() || !client.send(MsgGetDevNum()))
        return -1;
    for (int i = 0; i < 20; ++i) {
        std::optional<zvtest::SeenMsg> msg = client.next(1000);
        if (!msg)
            return -1;
        if (auto num = msg->as<MsgDtaDevNum>())
            return num->mVal2;
    }
    return -1;
}

bool RealDaemon::start(std::string &why) {
    std::string ini = zvtest::readFile(mProfile.iniPath());
    for (const char *key : LOG_KEYS) {
        if (!switchOff(ini, key)) {
            why = std::string("daemon.ini has no line for ") + key;
            return false;
        }
    }
    zvtest::writeFile(mProfile.iniPath(), ini);
    mDaemon = std::make_unique<zvtest::ProgramProcess>(mDaemonExe, std::vector<std::string>{"-i"},
                                                       mOut.path());
    // A daemon that exits also ends the wait early, hence the second isRunning() check.
    if (!zvtest::waitFor([&] { return isServing() || !mDaemon->isRunning(); },
                         std::chrono::seconds(20)) ||
        !mDaemon->isRunning()) {
        why = "the daemon did not serve: " + mDaemon->stderrText();
        return false;
    }
    mSim = std::make_unique<zvtest::PeerProcess>(
        mDevsimExe, std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0",
                                             "--script", "-", "--log", "/dev/null"});
    if (!zvtest::waitFor([&] { return publishedDevices() >= 1; }, std::chrono::seconds(20))) {
        why = "the simulated device was not published";
        return false;
    }
    return true;
}
