// The datagram socket of this copy in the desktop folder ("sock.<pid>.<n>"):
// posted and sent messages for this process's windows, answers to its sent
// messages, and show and move requests for its windows. A datagram from a
// process of another user is dropped.
#pragma once
#include "desk_state.h"
#include "desk_store.h"

#include <cstdint>
#include <memory>

namespace zvplat::desk {

enum class WireKind : uint32_t {
    Post = 1,
    Send = 2,
    Reply = 3,
    Show = 4,
    Move = 5
};

// The fixed datagram: the same bytes from 32-bit and 64-bit processes.
struct Wire {
    uint32_t magic = 0;
    uint32_t kind = 0;
    uint32_t hwnd = 0;
    uint32_t msg = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    int64_t result = 0;
    uint64_t seq = 0;
    uint32_t senderPid = 0;
    uint32_t senderInstance = 0;
};
static_assert(sizeof(Wire) == 56, "one datagram layout for every build");

inline constexpr uint32_t kWireMagic = 0x5A564457;  // "ZVDW"

// Opens this process's socket and starts its receiver; true when open.
bool linkOpen();
// Stops the receiver, closes and removes the socket.
void linkClose();
// An open socket closed and opened again: bound anew in the desktop folder
// (one made anew after the old one was removed). Not on the receiver.
void linkReopen();
// To the socket of that copy; false when it cannot be delivered.
bool linkSend(const Endpoint &to, Wire w);

enum class LinkPostResult {
    Sent,
    Full,
    Failed
};
// The same without waiting: Full when the other copy's socket holds all it
// takes (a process that stopped reading), as a post to a full queue fails.
LinkPostResult linkPost(const Endpoint &to, Wire w);

// A sent message waiting for an answer from another process.
uint64_t linkExpectAnswer(std::shared_ptr<SendState> pending);
void linkForgetAnswer(uint64_t seq);

}  // namespace zvplat::desk
