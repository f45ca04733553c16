#include "desk_kept.h"

#include "zvplat/desk_keep.h"

#include "desk_state.h"
#include "desk_view.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zvplat::desk {

namespace {

struct Kept {
    WinInfo info;
    // Connected to the process's socket while it was in the folder; the
    // connection outlives the socket's name, and tells when the process
    // has ended (isKeptGone).
    int fd = -1;
};

struct KeptTable {
    std::mutex mutex;
    std::map<uint32_t, Kept> windows;  // by handle
};

KeptTable &table() {
    static KeptTable *t = new KeptTable;
    return *t;
}

void closeKept(Kept &k) {
    if (k.fd >= 0)
        ::close(k.fd);
    k.fd = -1;
}

// A socket connected to that copy's socket in the folder; -1 when none.
int connectTo(const Endpoint &to) {
    const std::string path = storeDir() + "/sock." + to.name();
    sockaddr_un addr{};
    if (storeDir().empty() || path.size() >= sizeof(addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A blocked peer must not hold a sender for ever.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the process of a kept window has ended: the kernel refuses a
// datagram to a socket that its process no longer holds, whatever process
// namespace that process was in. The probe is an empty datagram, which the
// receiver drops as it drops anything that is not a whole message; a full
// queue or any other failure says the process lives.
bool isKeptGone(const Kept &k) {
    for (;;) {
        if (::send(k.fd, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL) == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == ECONNREFUSED || errno == ECONNRESET || errno == ENOTCONN ||
               errno == EPIPE || errno == EDESTADDRREQ;
    }
}

// Whether that copy has its window list in the folder in use: the list, not
// the socket, says which windows the copy has. A folder being removed loses
// its files one by one, in no set order; a copy whose list is gone while its
// socket is still there has no list to speak for it.
bool hasListInFolder(const Endpoint &e) {
    const std::string dir = storeDir();
    struct stat st {};
    return !dir.empty() && ::lstat((dir + "/" + windowsFileName(e)).c_str(), &st) == 0;
}

}  // namespace

std::vector<WinInfo> keptStandIns(const std::vector<uint32_t> &skip) {
    KeptTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<WinInfo> out;
    for (auto it = t.windows.begin(); it != t.windows.end();) {
        Kept &k = it->second;
        if (std::find(skip.begin(), skip.end(), it->first) != skip.end() ||
            hasListInFolder(endpointOf(k.info))) {
            ++it;
            continue;
        }
        if (isKeptGone(k)) {
            // Its process has ended: nothing is left to reach.
            closeKept(k);
            it = t.windows.erase(it);
            continue;
        }
        out.push_back(k.info);
        ++it;
    }
    return out;
}

std::optional<WinInfo> keptStandIn(uint32_t hwnd) {
    KeptTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end() || hasListInFolder(endpointOf(it->second.info)))
        return std::nullopt;
    if (isKeptGone(it->second)) {
        closeKept(it->second);
        t.windows.erase(it);
        return std::nullopt;
    }
    return it->second.info;
}

int sendKept(const Endpoint &to, const void *data, size_t len, int flags) {
    KeptTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto &[h, k] : t.windows) {
        if (!(endpointOf(k.info) == to) || k.fd < 0)
            continue;
        for (;;) {
            const ssize_t n = ::send(k.fd, data, len, MSG_NOSIGNAL | flags);
            if (n == static_cast<ssize_t>(len))
                return 0;
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 ? errno : EIO;
        }
    }
    return ENOENT;
}

}  // namespace zvplat::desk

namespace zvplat {

bool keepWindowReachable(HWND window) {
    using namespace desk;
    const uint32_t h = handleValue(window);
    const std::optional<WinInfo> w = findWindowInfo(h);
    if (!w || endpointOf(*w) == ownEndpoint())
        return false;
    Kept k;
    k.info = *w;
    k.fd = connectTo(endpointOf(*w));
    if (k.fd < 0) {
        closeKept(k);
        return false;
    }
    KeptTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto at = t.windows.find(h);
    if (at != t.windows.end())
        closeKept(at->second);
    t.windows[h] = k;
    return true;
}

void forgetKeptWindow(HWND window) {
    using namespace desk;
    KeptTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto at = t.windows.find(handleValue(window));
    if (at == t.windows.end())
        return;
    closeKept(at->second);
    t.windows.erase(at);
}

}  // namespace zvplat
