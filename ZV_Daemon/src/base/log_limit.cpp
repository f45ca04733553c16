/*
 * Counts repeated log lines so that a flood can be thinned out. A peer's line takes the first
 * count that fits: the owner's, one of its own in its side's map, a single first line as a
 * newcomer, or the side's shared pool. The text functions then use the pooled flag of the
 * resulting PeerCount to name either one peer or a group. One mutex per limiter covers its counts.
 */
#include "log_limit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>

std::string countText(int64_t count) {
    return count > 1 ? " (" + std::to_string(count) + " times)" : std::string();
}

int64_t LogLimit::note(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCount > 0 && nowMs - mLastMs >= SPELL_QUIET_MS)
        mCount = 0;
    mLastMs = nowMs;
    return ++mCount;
}

int64_t LogLimit::note() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return note(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

int64_t steadyMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::string timesText(const PeerCount &count, const LogPeer &peer) {
    const std::string times =
        count.mCount == 1 ? std::string("once") : std::to_string(count.mCount) + " times";
    return " (" + times + " from " +
           (count.mIsPooled ? "peers beyond the " + std::to_string(PeerLogLimit::MAX_PEERS) +
                                  " counted one by one, the last " + peer.text()
                            : peer.text()) +
           ")";
}

}  // namespace

LogType limitedType(LogType type, const PeerCount &count) {
    return limitedType(type, count.mCount);
}

LogPeer LogPeer::ofSocket(int sd, bool isRemote, int64_t uid) {
    if (!isRemote)
        return local(uid);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // A failed call or a family other than IPv4 gives address 0, so such peers share one count and
    // print as 0.0.0.0.
    if (::getpeername(sd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET)
        return remote(0);
    return remote(ntohl(addr.sin_addr.s_addr));
}

std::string LogPeer::text() const {
    if (!mIsRemote)
        return mId == UNKNOWN_UID ? std::string("an unknown user") : "user " + std::to_string(mId);
    // Host order puts the first octet in the top byte: 0x0A000005 splits into 10, 0, 0 and 5.
    const uint32_t a = static_cast<uint32_t>(mId);
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string countText(const PeerCount &count, const LogPeer &peer) {
    // A pooled count gets its text even at 1, because the line then stands for a group and not
    // just the peer named last.
    return count.mCount > 1 || count.mIsPooled ? timesText(count, peer) : std::string();
}

std::string peerText(const PeerCount &count, const LogPeer &peer) {
    return count.mCount > 1 || count.mIsPooled ? timesText(count, peer)
                                               : " (from " + peer.text() + ")";
}

// Takes no lock of its own: PeerLogLimit::note() already holds mMutex.
int64_t PeerLogLimit::Spell::note(int64_t nowMs) {
    if (mCount > 0 && nowMs - mLastMs >= SPELL_QUIET_MS)
        mCount = 0;
    mLastMs = nowMs;
    return ++mCount;
}

PeerLogLimit::PeerLogLimit(int64_t ownerUid) : mOwnerUid(ownerUid) {}

int64_t PeerLogLimit::ownUid() {
    return static_cast<int64_t>(::geteuid());
}

PeerCount PeerLogLimit::noteOnSide(Side &side, int64_t id, size_t newcomerLines, int64_t nowMs) {
    auto it = side.mSpells.find(id);
    if (it == side.mSpells.end() && side.mSpells.size() >= MAX_PEERS) {
        // Quiet spells are swept out only when a peer without a place finds the side full, which
        // spares ordinary lines the scan.
        for (auto quiet = side.mSpells.begin(); quiet != side.mSpells.end();) {
            if (nowMs - quiet->second.mLastMs >= SPELL_QUIET_MS)
                quiet = side.mSpells.erase(quiet);
            else
                ++quiet;
        }
    }
    if (it == side.mSpells.end() && side.mSpells.size() < MAX_PEERS)
        it = side.mSpells.emplace(id, Spell{}).first;
    if (it != side.mSpells.end())
        return PeerCount{it->second.note(nowMs), false};

    // Beyond the places: the first line of each new peer of the minute is
    // its own, as long as the minute has such lines left.
    if (!side.mNewcomers.empty() && nowMs - side.mNewcomersSinceMs >= SPELL_QUIET_MS)
        side.mNewcomers.clear();
    auto at = std::lower_bound(side.mNewcomers.begin(), side.mNewcomers.end(), id);
    const bool isKnown = at != side.mNewcomers.end() && *at == id;
    if (!isKnown && side.mNewcomers.size() < newcomerLines) {
        // The minute runs from its first newcomer and later ones do not extend it, so a steady
        // stream of new peers cannot keep the list full.
        if (side.mNewcomers.empty())
            side.mNewcomersSinceMs = nowMs;
        side.mNewcomers.insert(at, id);
        return PeerCount{1, false};
    }
    // A remembered newcomer's second line lands here, as does the 65th new remote address of a
    // minute.
    return PeerCount{side.mPool.note(nowMs), true};
}

PeerCount PeerLogLimit::note(const LogPeer &peer, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Without the last test, peers of unknown uid would match an unknown owner, both being -1, and
    // take its count.
    if (!peer.mIsRemote && peer.mId == mOwnerUid && mOwnerUid != LogPeer::UNKNOWN_UID)
        return PeerCount{mOwner.note(nowMs), false};
    return peer.mIsRemote ? noteOnSide(mRemote, peer.mId, NEWCOMER_LINES_REMOTE, nowMs)
                          : noteOnSide(mLocal, peer.mId, NEWCOMER_LINES_LOCAL, nowMs);
}

PeerCount PeerLogLimit::note(const LogPeer &peer) {
    return note(peer, steadyMs());
}

size_t PeerLogLimit::peerCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Includes spells that have gone quiet but are not yet swept out.
    return mLocal.mSpells.size() + mRemote.mSpells.size();
}

size_t PeerLogLimit::newcomerCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLocal.mNewcomers.size() + mRemote.mNewcomers.size();
}
