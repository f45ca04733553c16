// zv_monitor: a client of a running daemon that prints, one line each, what
// the daemon pushes about its devices:
//
//   dev <idx> axes <x> <y> <z> <a> <b> <c>    a motion record
//   dev <idx> keys 0x<mask>                   the keys held now
//   dev <idx> event 0x<code>                  any other event
//   <type name> dev <idx>                     any other message
//
//   zv_monitor [--port N] [--host H] [--seconds S]
//
// The port is the daemon's (31415 by default). Without --seconds it runs until
// SIGINT or SIGTERM, or until the daemon ends the connection. Exit code 0, or
// 1 when the daemon could not be reached.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "exceptions.h"
#include "message.h"
#include "message_classes.h"
#include "message_types.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"

namespace {

volatile std::sig_atomic_t gIsToStop = 0;

void onSignal(int) {
    gIsToStop = 1;
}

// Event codes from this value on are codes; below it they are key masks.
constexpr int FIRST_EVENT_CODE = 0x20000;

void printRecord(const MsgDtaStdData &msg) {
    if (msg.mEvent == NOTHING_CHANGED) {
        std::printf("dev %d axes %d %d %d %d %d %d\n", msg.mDevIdx, msg.mX, msg.mY, msg.mZ, msg.mA,
                    msg.mB, msg.mC);
    } else if (msg.mEvent < FIRST_EVENT_CODE) {
        std::printf("dev %d keys 0x%x\n", msg.mDevIdx, static_cast<unsigned>(msg.mEvent));
    } else {
        std::printf("dev %d event 0x%x\n", msg.mDevIdx, static_cast<unsigned>(msg.mEvent));
    }
}

int usage() {
    std::cerr << "usage: zv_monitor [--port N] [--host H] [--seconds S]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int port = 31415;
    int seconds = 0;
    std::string host = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--host")
            host = value;
        else if (arg == "--seconds")
            seconds = std::atoi(value.c_str());
        else
            return usage();
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    TcpIpCom com;
    TrncvZvProt prot(&com, -1);
    if (com.connectToServer(host, port) < 0) {
        std::cerr << "zv_monitor: no daemon on " << host << ":" << port << "\n";
        return 1;
    }
    std::printf("connected to %s:%d\n", host.c_str(), port);
    const int32_t endMs = Util::getTimeMs() + seconds * 1000;
    try {
        while (gIsToStop == 0 && (seconds <= 0 || Util::getTimeMs() < endMs)) {
            std::unique_ptr<Message> msg(prot.readMsg(200));
            if (!msg)
                continue;
            if (auto *record = dynamic_cast<MsgDtaStdData *>(msg.get()))
                printRecord(*record);
            else
                std::printf("%s dev %d\n", msgTypeToStr(msg->mType).c_str(), msg->mDevIdx);
        }
    } catch (const TermSignal &) {
        std::printf("daemon closed the connection\n");
    }
    return 0;
}
