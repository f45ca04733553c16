#include "desk_link.h"

#include "desk_kept.h"

#include "desk_store.h"
#include "zvplat/user_folder.h"
#include "zvplat/win_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace zvplat::desk {

namespace {

struct Link {
    std::mutex mutex;  // guards the fields below, not the receiving
    // Held shared by a send while it uses fd, exclusively by the close of fd,
    // so that a send never goes through a number that was closed and given
    // to something else meanwhile. Taken before mutex.
    std::shared_mutex sendGuard;
    int fd = -1;
    bool isClosing = false;
    int stopPipe[2] = {-1, -1};
    std::string path;
    std::thread receiver;
    uint64_t nextSeq = 1;
    std::unordered_map<uint64_t, std::shared_ptr<SendState>> pending;  // under state().mutex
};

Link &link() {
    static Link *l = new Link;
    return *l;
}

// The socket goes with the process that made it, as its windows do: a
// process that ends normally leaves no file behind in the desktop folder.
// Only the path is removed (the link itself is never destroyed), and only by
// the process that bound it, not by a child forked from it that exits.
pid_t gLinkOwner = 0;

void removeSocketAtExit() {
    Link &l = link();
    if (::getpid() != gLinkOwner || !l.mutex.try_lock())
        return;
    if (l.fd >= 0)
        ::unlink(l.path.c_str());
    l.mutex.unlock();
}

bool socketAddress(const Endpoint &to, sockaddr_un &addr, socklen_t &len) {
    std::string dir = storeDir();
    if (dir.empty())
        return false;
    std::string path = dir + "/sock." + to.name();
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

void answerRemote(const Wire &in, LRESULT result) {
    Wire out;
    out.magic = kWireMagic;
    out.kind = static_cast<uint32_t>(WireKind::Reply);
    out.hwnd = in.hwnd;
    out.msg = in.msg;
    out.result = static_cast<int64_t>(result);
    out.seq = in.seq;
    linkSend(Endpoint{in.senderPid, in.senderInstance}, out);
}

void handleWire(const Wire &w) {
    State &st = state();
    HWND h = toHwnd(w.hwnd);
    switch (static_cast<WireKind>(w.kind)) {
        case WireKind::Post: {
            std::lock_guard<std::mutex> lock(st.mutex);
            queuePosted(st, h, w.msg, static_cast<WPARAM>(w.wParam), static_cast<LPARAM>(w.lParam));
            return;
        }
        case WireKind::Send: {
            std::unique_lock<std::mutex> lock(st.mutex);
            Window *win = findWindow(st, h);
            if (win == nullptr || queueOf(st, win->threadId) == nullptr) {
                lock.unlock();
                answerRemote(w, 0);
                return;
            }
            SentMsg sent;
            sent.hwnd = h;
            sent.msg = w.msg;
            sent.wParam = static_cast<WPARAM>(w.wParam);
            sent.lParam = static_cast<LPARAM>(w.lParam);
            sent.replyPid = w.senderPid;
            sent.replyInstance = w.senderInstance;
            sent.seq = w.seq;
            queueSent(st, std::move(sent));
            return;
        }
        case WireKind::Reply: {
            std::lock_guard<std::mutex> lock(st.mutex);
            Link &l = link();
            auto it = l.pending.find(w.seq);
            if (it == l.pending.end())
                return;
            it->second->result = static_cast<LRESULT>(w.result);
            it->second->isDone = true;
            if (it->second->waiter)
                it->second->waiter->cv.notify_all();
            l.pending.erase(it);
            return;
        }
        case WireKind::Show: applyShowWindow(h, static_cast<int>(w.wParam)); return;
        case WireKind::Move: {
            RECT r{static_cast<LONG>(static_cast<int32_t>(w.wParam & 0xFFFFFFFF)),
                   static_cast<LONG>(static_cast<int32_t>(w.wParam >> 32)),
                   static_cast<LONG>(
                       static_cast<int32_t>(static_cast<uint64_t>(w.lParam) & 0xFFFFFFFF)),
                   static_cast<LONG>(static_cast<int32_t>(static_cast<uint64_t>(w.lParam) >> 32))};
            applyMoveWindow(h, r);
            return;
        }
    }
}

// Reads one datagram with its sender's credentials; false when the socket
// has nothing more or failed.
bool receiveOne(int fd) {
    Wire w;
    iovec iov{&w, sizeof w};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &mh, MSG_DONTWAIT);
    if (n < 0)
        return errno == EINTR;
    bool isSameUser = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            isSameUser = cred.uid == ::getuid();
        }
    }
    if (isSameUser && n == static_cast<ssize_t>(sizeof w) && w.magic == kWireMagic)
        handleWire(w);
    return true;
}

void receiveLoop(int fd, int stopFd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            while (receiveOne(fd)) {
            }
    }
}

}  // namespace

namespace {

// The desktop folder removed and taken up again: the socket, the windows and
// the tables this copy published in the old folder go to the new one.
void onFolderRetaken(const std::string &path) {
    if (path != storeDir())
        return;
    republishTables();
    linkReopen();
    publishWindows();
}

}  // namespace

bool linkOpen() {
    Link &l = link();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.fd >= 0)
        return true;
    // A copy with a socket has windows to publish again.
    static std::once_flag hooked;
    // Through a lambda: a plain function pointer in the std::function would
    // give its function type a typeinfo that the libraries would export.
    std::call_once(hooked, [] {
        addFolderRetakenHook([](const std::string &path) { onFolderRetaken(path); });
    });
    if (l.isClosing)
        return false;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!socketAddress(ownEndpoint(), addr, len))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // A blocked peer must not hold a sender for ever.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::pipe2(l.stopPipe, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    l.fd = fd;
    l.path = addr.sun_path;
    l.receiver = std::thread(receiveLoop, fd, l.stopPipe[0]);
    if (gLinkOwner != ::getpid()) {
        gLinkOwner = ::getpid();
        std::atexit(removeSocketAtExit);
    }
    return true;
}

void linkClose() {
    Link &l = link();
    std::thread receiver;
    int stopPipe[2];
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.fd < 0)
            return;
        l.isClosing = true;
        receiver = std::move(l.receiver);
        stopPipe[0] = l.stopPipe[0];
        stopPipe[1] = l.stopPipe[1];
    }
    // The receiver may be answering through the link: it is joined unlocked.
    char c = 0;
    while (::write(stopPipe[1], &c, 1) < 0 && errno == EINTR) {
    }
    receiver.join();
    std::unique_lock<std::shared_mutex> closing(l.sendGuard);
    std::lock_guard<std::mutex> lock(l.mutex);
    ::close(l.fd);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    ::unlink(l.path.c_str());
    l.fd = -1;
    l.stopPipe[0] = l.stopPipe[1] = -1;
    l.path.clear();
    l.isClosing = false;
}

void linkReopen() {
    {
        Link &l = link();
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.fd < 0)
            return;
    }
    linkClose();
    linkOpen();
}

namespace {

// One datagram; flags MSG_DONTWAIT for a try that does not wait for room.
// 0, or the errno of the failure.
int sendWire(const Endpoint &to, Wire w, int flags) {
    if (!linkOpen())
        return EIO;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!socketAddress(to, addr, len))
        return EINVAL;
    const Endpoint self = ownEndpoint();
    w.magic = kWireMagic;
    w.senderPid = self.pid;
    w.senderInstance = self.instance;
    Link &l = link();
    std::shared_lock<std::shared_mutex> sending(l.sendGuard);
    int fd;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        fd = l.fd;
    }
    if (fd < 0)
        return EIO;
    for (;;) {
        ssize_t n = ::sendto(fd, &w, sizeof w, MSG_NOSIGNAL | flags,
                             reinterpret_cast<sockaddr *>(&addr), len);
        if (n == static_cast<ssize_t>(sizeof w))
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        const int err = n < 0 ? errno : EIO;
        // No socket of that name in the folder (one made anew that the
        // copy has not taken up): a kept connection still reaches it.
        if (err == ENOENT || err == ECONNREFUSED) {
            const int keptErr = sendKept(to, &w, sizeof w, flags);
            if (keptErr != ENOENT)
                return keptErr;
        }
        return err;
    }
}

}  // namespace

bool linkSend(const Endpoint &to, Wire w) {
    return sendWire(to, w, 0) == 0;
}

LinkPostResult linkPost(const Endpoint &to, Wire w) {
    const int err = sendWire(to, w, MSG_DONTWAIT);
    if (err == 0)
        return LinkPostResult::Sent;
    return err == EAGAIN || err == EWOULDBLOCK ? LinkPostResult::Full : LinkPostResult::Failed;
}

uint64_t linkExpectAnswer(std::shared_ptr<SendState> pending) {
    Link &l = link();
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        seq = l.nextSeq++;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    l.pending[seq] = std::move(pending);
    return seq;
}

void linkForgetAnswer(uint64_t seq) {
    std::lock_guard<std::mutex> lock(state().mutex);
    link().pending.erase(seq);
}

}  // namespace zvplat::desk
