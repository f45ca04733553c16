// A client of the daemon as the wire sees it: a loopback socket, messages
// sent as their images and everything that comes back read as heads and
// bodies, without the client library's framing (which buffers and drops).
//   WireClient::next      the next message, or none within the wait
//   WireClient::sync      a GET_DMN_VRSN round trip: what arrived before
//                         its reply; since the daemon handles one client's
//                         requests in order, everything a request of this
//                         client caused has arrived by then
//   connectAsUid          a loopback connection whose socket belongs to
//                         another user (needs the right to change the
//                         file-system uid, as root has)
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "seen_msgs.h"

class Message;

namespace zvtest {

class WireClient {
public:
    // Connects to the loopback port; isConnected() tells whether it did.
    explicit WireClient(int port);
    // Takes over a connected socket.
    static WireClient adopt(int sd);
    ~WireClient();
    WireClient(WireClient &&other) noexcept;
    WireClient &operator=(WireClient &&) = delete;
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    bool isConnected() const { return mSd >= 0; }
    int sd() const { return mSd; }
    bool send(const Message &msg);
    bool sendRaw(const std::string &bytes);
    // The next message within waitMs; none when nothing (whole) came or the
    // connection ended.
    std::optional<SeenMsg> next(int waitMs = 5000);
    // Messages that arrived before the reply of a GET_DMN_VRSN sent now; none
    // in the list and false when the reply did not come.
    bool sync(std::vector<SeenMsg> *before = nullptr, int waitMs = 5000);
    // Whether the daemon ends the connection within waitMs (what arrives
    // meanwhile is read and dropped).
    bool waitForClose(int waitMs = 5000);
    void close();

private:
    WireClient() = default;
    bool readAll(char *buf, size_t len, int waitMs);

    int mSd = -1;
    bool mIsEnded = false;
};

// A loopback connection made with the file-system uid uid; -1 when this
// process may not take that uid (the socket would be its own user's).
int connectAsUid(int port, uid_t uid);

}  // namespace zvtest
