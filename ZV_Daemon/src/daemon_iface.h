// The few operations of the daemon core and of the window handler that the
// client transport and the client endpoints call.
//
// The transport is built and tested before the daemon core and the window
// handler exist, and the client libraries compile the transport without any
// daemon at all. So the endpoints do not know `Daemon` or `WinMsgHandler`
// themselves: they talk to these two abstract classes, which the real `Daemon`
// and `WinMsgHandler` implement (class Daemon : public DaemonIface, ...), and
// which the tests implement with a recording double.
#pragma once

#include <string>

#include "windows.h"

class Message;
class Transceiver;

class DaemonIface {
public:
    virtual ~DaemonIface() = default;

    // The TCP port the server transport listens on (the settings' port).
    virtual int getListenPort() const = 0;
    // The IPv4 address (or host name) the server transport listens on (the
    // settings' ipv4Addr); empty and "localhost" mean the loopback address.
    virtual std::string getListenAddr() const = 0;
    // Whether legacy window-message clients get motion data (enableLegacyCom1).
    virtual bool isLegacyCom1() const = 0;

    // Called by the accept thread for every accepted socket, with no lock of
    // the transport held. Takes over the socket by building a
    // FullMsgTransceiver over it; returns the slot index (ignored by the
    // caller). An exception from building the endpoint passes through.
    virtual int addFullMsgTransceiver(int sd, bool isRemote) = 0;

    // The dispatcher of client requests: called on the client's reading thread
    // while the endpoint's lock is held and with msg's mTrnIdx already set.
    // It answers through trncv->getTrncvProt(), neither deletes nor keeps msg,
    // may throw ComError or another ZvError, and must not destroy trncv.
    virtual void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) = 0;
};

class WinMsgHandlerIface {
public:
    virtual ~WinMsgHandlerIface() = default;

    // Posts a motion message to a legacy client's window; msg stays the
    // caller's. Returns 0 in every case.
    virtual int writeMsg(HWND hwnd, Message *msg) = 0;
};
