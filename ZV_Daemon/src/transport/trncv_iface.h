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
#include <vector>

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

    // What addFullMsgTransceiver returns instead of a slot index.
    static constexpr int NO_FREE_SLOT = -1;
    static constexpr int NOT_ADMITTED = -2;

    // Called by the accept thread for every accepted socket, with no lock of
    // the transport held. Takes over the socket by building a
    // FullMsgTransceiver over it and returns the slot index; NO_FREE_SLOT
    // when every client slot is taken (the callee has named the refusal in
    // its log), and the socket then stays the caller's, who closes it;
    // NOT_ADMITTED when the peer is refused: the
    // socket is then the callee's, and no client was made. An exception from
    // building the endpoint passes through.
    virtual int addFullMsgTransceiver(int sd, bool isRemote) = 0;

    // Called by a socket client's reading thread as its very last act, after
    // isReading() has turned false: the client has gone and its endpoint can
    // be removed now rather than on the next checking pass. Must not delete
    // the endpoint on this thread.
    virtual void onClientEnded(int /*idx*/) {}

    // The dispatcher of client requests: called on the client's reading thread
    // while the endpoint's lock is held and with msg's mTrnIdx already set.
    // It answers through trncv->getTrncvProt(), neither deletes nor keeps msg,
    // may throw ComError or another ZvError, and must not destroy trncv.
    virtual void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) = 0;
};

// The client list is a list of slots whose index is the client index that
// every message to or from that client carries (mTrnIdx), where 127 means
// "no client". The slots, and so the clients connected at once, are bounded
// below that: each socket client costs a reading and a writing thread.
constexpr int MAX_CLIENT_SLOTS = 126;

// The lowest empty slot of list; when none is empty, a slot appended while
// the limit allows; -1 when all MAX_CLIENT_SLOTS slots are taken. The caller
// holds the list's lock.
template <class T> int takeFreeSlot(std::vector<T *> &list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i])
            return (int)i;
    if ((int)list.size() >= MAX_CLIENT_SLOTS)
        return -1;
    list.push_back(nullptr);
    return (int)list.size() - 1;
}

class WinMsgHandlerIface {
public:
    virtual ~WinMsgHandlerIface() = default;

    // Posts a motion message to a legacy client's window; msg stays the
    // caller's. Returns 0 in every case.
    virtual int writeMsg(HWND hwnd, Message *msg) = 0;
};
