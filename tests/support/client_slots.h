// The client list of a daemon stand-in, as the daemon keeps it: one
// FullMsgTransceiver per accepted socket in the first free slot, ended
// clients removed by a checking pass, pushes to every client. Owns the
// endpoints; safe to use from the accepting thread, the endpoints' reading
// threads and the test thread at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class DaemonIface;
class Message;
class Transceiver;

namespace zvtest {

class ClientSlots {
public:
    ClientSlots() = default;
    ~ClientSlots();
    ClientSlots(const ClientSlots &) = delete;
    ClientSlots &operator=(const ClientSlots &) = delete;

    // An endpoint for the socket in the first free slot; its index.
    int add(DaemonIface *owner, int sd, bool isRemote);
    // The endpoint in slot i; null when the slot is free or beyond the list.
    Transceiver *at(size_t i);
    // Waits until slot i holds an endpoint; null when the limit passed first.
    Transceiver *waitAt(size_t i, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The checking pass: endpoints whose reading thread ended are deleted and
    // their slots freed; how many.
    int removeEnded();
    // Writes msg to every endpoint, stamped with the endpoint's index;
    // isOnlyReading skips endpoints whose reading thread ended.
    void pushToAll(Message &msg, bool isOnlyReading = false);
    // Deletes every endpoint (their threads stop before this returns).
    void clear();

private:
    std::mutex mMutex;
    std::condition_variable mAdded;
    std::vector<Transceiver *> mList;
};

}  // namespace zvtest
