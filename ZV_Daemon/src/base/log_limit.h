// Lines that something outside can repeat at will (a noisy line, a peer that
// keeps connecting) are written at a limited rate, so that a flood never
// pushes the log's earlier entries out of the file and its backup: the first
// of a spell and each that brings its count to a power of two at the level
// asked for, with the count; every other one at the level of the byte dump.
//
//   const int64_t n = mRefusedLines.note();
//   ZV_LOG(limitedType(ERR, n), "Daemon", "addFullMsgTransceiver")
//       << "Connection ... refused!" << countText(n) << LOG_END;
//
// Lines that a peer can repeat are counted per peer (PeerLogLimit), and a
// count names the peer whose count it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "logging.h"

inline bool isPowerOfTwo(int64_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The level of the count-th line of a kind: type for the first and each
// power of two, the byte dump's level for the rest.
inline LogType limitedType(LogType type, int64_t count) {
    return isPowerOfTwo(count) ? type : DCM;
}

struct PeerCount;
LogType limitedType(LogType type, const PeerCount &count);

// " (count times)" after the first line of a spell, nothing on the first.
std::string countText(int64_t count);

// The count of one kind of line, over a spell: a kind that has been quiet for
// SPELL_QUIET_MS starts again at one, so that its first line after a quiet
// time is written whatever came long before. Any thread.
class LogLimit {
public:
    static constexpr int64_t SPELL_QUIET_MS = 60000;

    // One more line of the kind at nowMs (a steady clock's milliseconds);
    // its number within the spell.
    int64_t note(int64_t nowMs);
    // The same at the steady clock's time.
    int64_t note();

private:
    std::mutex mMutex;
    int64_t mCount = 0;
    int64_t mLastMs = 0;
};

// A peer as the lines that peers can repeat tell them apart: one on this
// machine by the user that owns its socket, one on another machine by its
// address. A local and a remote peer are never the same peer.
struct LogPeer {
    static constexpr int64_t UNKNOWN_UID = -1;
    bool mIsRemote = false;
    // The uid (UNKNOWN_UID when the kernel could not tell), or the IPv4
    // address in host order.
    int64_t mId = UNKNOWN_UID;

    static LogPeer local(int64_t uid) { return LogPeer{false, uid < 0 ? UNKNOWN_UID : uid}; }
    static LogPeer remote(uint32_t addr) { return LogPeer{true, addr}; }
    // The peer of the connected socket sd: remote by its address, local by
    // uid.
    static LogPeer ofSocket(int sd, bool isRemote, int64_t uid);
    // "user 1234", "an unknown user" or "10.0.0.5".
    std::string text() const;
    bool operator<(const LogPeer &o) const {
        return mIsRemote != o.mIsRemote ? mIsRemote < o.mIsRemote : mId < o.mId;
    }
};

// A peer's number of one kind of line within its spell; mIsPooled when the
// count is the pool's (more peers at once than the limiter keeps apart).
struct PeerCount {
    int64_t mCount;
    bool mIsPooled;
};

// " (count times from <peer>)" after the first line of a peer's spell,
// nothing on the first: for lines that name their peer.
std::string countText(const PeerCount &count, const LogPeer &peer);
// The same, and " (from <peer>)" on the first: for lines that do not.
std::string peerText(const PeerCount &count, const LogPeer &peer);

// The counts of one kind of line, one spell per peer: a flood of one peer
// never hides another peer's first line, and a peer's spell ends after a
// quiet SPELL_QUIET_MS of that peer.
//
// Local users and remote addresses have places of their own (MAX_PEERS
// each), so that a sender with a subnet never takes the places of the
// machine's users; the owner's own user has a place that nobody takes. A new
// peer that finds its side's places taken still has its first line written
// at its level and named, up to a fixed number of such lines a minute per
// side; its later lines, and the first lines beyond that number, share the
// side's pooled count. Memory stays bounded however many peers come. Any
// thread.
class PeerLogLimit {
public:
    static constexpr int64_t SPELL_QUIET_MS = LogLimit::SPELL_QUIET_MS;
    // Peers kept apart with counts of their own, per side.
    static constexpr size_t MAX_PEERS = 256;
    // First lines of new peers beyond the kept places, per side and minute.
    // Local users are accounts of this machine, each made by its
    // administrator: room for every account of a large shared machine.
    // Remote addresses cost a sender nothing.
    static constexpr size_t NEWCOMER_LINES_LOCAL = 1024;
    static constexpr size_t NEWCOMER_LINES_REMOTE = 64;

    // ownerUid: the user whose lines are never pooled (the process's own).
    explicit PeerLogLimit(int64_t ownerUid = ownUid());

    PeerCount note(const LogPeer &peer, int64_t nowMs);
    PeerCount note(const LogPeer &peer);
    // The peers kept apart now (both sides, the owner not counted).
    size_t peerCount();
    // The new peers beyond the kept places remembered in the current
    // minute (both sides).
    size_t newcomerCount();

    static int64_t ownUid();

private:
    struct Spell {
        int64_t mCount = 0;
        int64_t mLastMs = 0;
        int64_t note(int64_t nowMs);
    };
    struct Side {
        std::map<int64_t, Spell> mSpells;
        // The peers beyond the places whose first line of the current
        // minute was written, sorted; at most the side's newcomer lines.
        std::vector<int64_t> mNewcomers;
        int64_t mNewcomersSinceMs = 0;
        Spell mPool;
    };
    static PeerCount noteOnSide(Side &side, int64_t id, size_t newcomerLines, int64_t nowMs);

    std::mutex mMutex;
    const int64_t mOwnerUid;
    Spell mOwner;
    Side mLocal;
    Side mRemote;
};
