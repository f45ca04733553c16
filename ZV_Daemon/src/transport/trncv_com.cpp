#include "trncv_com.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "trncv_iface.h"
#include "trncv_owner.h"
#include "exceptions.h"
#include "log_limit.h"
#include "logging.h"
#include "util.h"
#include "zvplat/net_local.h"
#include "zvplat/net_peer.h"

namespace {

constexpr const char *START_ERR_CAPTION = "Zelvane - Driver Start Error";
constexpr const char *LISTEN_ERR_CAPTION = "Zelvane Driver Start Error";
constexpr unsigned MB_OK_STYLE = 0x0;  // OK button only

std::string errnoText(int err) {
    char buf[256];
    buf[0] = '\0';
    // The GNU form returns the text, which may or may not be in buf.
    return strerror_r(err, buf, sizeof buf);
}

std::string comPrefix(int line, const char *cls, const char *fn) {
    return Util::makeLogPrefix(__FILE__, line, cls, fn);
}

long threadId() {
    return Util::getThreadId();
}

std::string toDotted(const in_addr &a) {
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<TrncvCom::ClockFn> gClock{&steadyNowMs};

// The milliseconds left until deadlineMs of the transport's clock; 0 when
// it has passed.
int msUntil(int64_t deadlineMs) {
    const int64_t left = deadlineMs - TrncvCom::nowMs();
    return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : (int)left;
}

int64_t deadlineIn(int timeoutMs) {
    return TrncvCom::nowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
}

// Polls fds until one is ready or deadlineMs has passed, restarting after
// signals with the time still left: poll's result.
int pollUntil(pollfd *fds, nfds_t count, int64_t deadlineMs) {
    for (;;) {
        int rc = ::poll(fds, count, msUntil(deadlineMs));
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

// Waits until sd is readable (or closed / in error), at the latest until
// deadlineMs. 1 readable, 0 time-out, -1 error.
int waitReadable(int sd, int64_t deadlineMs) {
    pollfd pfd{sd, POLLIN, 0};
    int rc = pollUntil(&pfd, 1, deadlineMs);
    return rc < 0 ? -1 : rc > 0 ? 1 : 0;
}

// Connects sd without blocking and waits for the connection at the latest
// until deadlineMs: 0 when it is made; else -1 with errno set (ETIMEDOUT
// when the wait ran out). The socket is left blocking, as it was.
int connectUntil(int sd, const sockaddr_in &sa, int64_t deadlineMs) {
    const int flags = ::fcntl(sd, F_GETFL);
    if (flags < 0 || ::fcntl(sd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    int rc = ::connect(sd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        pollfd pfd{sd, POLLOUT, 0};
        const int ready = pollUntil(&pfd, 1, deadlineMs);
        int soErr = 0;
        if (ready == 0) {
            soErr = ETIMEDOUT;
        } else if (ready < 0) {
            soErr = errno;
        } else {
            socklen_t l = sizeof soErr;
            if (::getsockopt(sd, SOL_SOCKET, SO_ERROR, &soErr, &l) != 0)
                soErr = errno;
        }
        rc = soErr == 0 ? 0 : -1;
        errno = soErr;
    }
    const int err = errno;
    if (::fcntl(sd, F_SETFL, flags) < 0 && rc == 0)
        return -1;
    errno = err;
    return rc;
}

// Says which user listens on the port that the daemon could not bind, when
// the kernel can tell: one line on standard error and in the log.
// False when no listening socket of this machine holds the port.
bool tellPortHolder(const sockaddr_in &at) {
    const int uid = zvplat::localListenerUid(at);
    if (uid < 0)
        return false;
    std::ostringstream t;
    t << "Port " << ntohs(at.sin_port) << " of " << toDotted(at.sin_addr)
      << " is held by a listening socket of user " << uid << ".";
    std::cerr << t.str() << std::endl;
    ZV_LOG(ERR, "TcpIpCom", "createListeningSocket") << t.str() << LOG_END;
    return true;
}

// A bind of the daemon's port that the system refused: the box and the
// port's holder told, sd closed. isHeldPort: the bind of a start that holds
// the port before it reads its settings folder, which another start may
// hold the same way, bound and not listening yet.
[[noreturn]] void refuseBind(int sd, const sockaddr_in &sa, int port, int err,
                             bool isHeldPort = false) {
    std::ostringstream t;
    t << "Error binding listening socket " << sd << " to port " << port << "! errno = " << err
      << ", error: " << errnoText(err) << ". Try again later.";
    TcpIpCom::winLinClose(sd);
    if (!tellPortHolder(sa) && isHeldPort && err == EADDRINUSE) {
        std::ostringstream held;
        held << "Port " << port << " of " << toDotted(sa.sin_addr)
             << " is held by a socket that does not listen yet: a start of a daemon, or another"
             << " program.";
        std::cerr << held.str() << std::endl;
        ZV_LOG(ERR, "HeldPort", "hold") << held.str() << LOG_END;
    }
    Util::showMessage(nullptr, t.str(), START_ERR_CAPTION, MB_OK_STYLE);
    throw ComError(ERR, comPrefix(__LINE__, "TcpIpCom", "createListeningSocket"), t.str());
}

std::atomic<int> gWritePauseMs{TcpIpCom::WRITE_PAUSE_MS};

// Longest wait of the writer thread for room in the kernel's buffer before it
// looks at its stop flag again.
constexpr int SENDER_WAIT_SLICE_MS = 100;

// receive(): the first part is not there yet (only when the caller did not
// wait for readiness).
constexpr int NOTHING_YET = -3;

// The peer of a connection the accept thread closes, as its lines count it.
LogPeer logPeerOf(int sd, bool isRemote) {
    return LogPeer::ofSocket(sd, isRemote, isRemote ? -1 : TcpIpCom::findLocalPeerUid(sd));
}

}  // namespace

// ---------------------------------------------------------------- HeldPort

HeldPort::~HeldPort() {
    if (mSd >= 0)
        TcpIpCom::winLinClose(mSd);
}

void HeldPort::hold(const std::string &address, int port) {
    if (mSd >= 0 || port <= 0)
        return;
    const sockaddr_in sa = TcpIpCom::listenSockAddr(address, port);
    const int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing held: the transport opens its socket later, as it would.
    if (sd < 0)
        return;
    const auto *at = reinterpret_cast<const sockaddr *>(&sa);
    int err = 0;
    if (::bind(sd, at, sizeof sa) != 0) {
        err = errno;
        // Only sockets that let others bind beside them (the ends of an
        // earlier daemon's connections) may be in the way: a listening
        // socket keeps every other bind out.
        if (err == EADDRINUSE) {
            int one = 1;
            ::setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            err = ::bind(sd, at, sizeof sa) == 0 && ::listen(sd, TcpIpCom::listenBacklog()) == 0
                      ? 0
                      : errno;
        }
    }
    if (err != 0)
        refuseBind(sd, sa, port, err, true);
    ZV_LOG(CRT, "HeldPort", "hold")
        << "Port " << port << " held on socket " << sd << "." << LOG_END;
    mSd = sd;
    mAddress = address;
    mPort = port;
}

int HeldPort::take(const std::string &address, int port) {
    const int sd = mSd;
    mSd = -1;
    if (sd >= 0 && (address != mAddress || port != mPort)) {
        TcpIpCom::winLinClose(sd);
        return -1;
    }
    return sd;
}

// ---------------------------------------------------------------- TrncvCom

TrncvCom::TrncvCom() {
    ZV_LOG(CRT, "TrncvCom", "TrncvCom")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    ZV_LOG(CRT, "TrncvCom", "TrncvCom") << "Constructed." << LOG_END;
}

TrncvCom::TrncvCom(DaemonIface *owner, int sd) : mOwner(owner), mSd(sd) {
    ZV_LOG(CRT, "TrncvCom", "TrncvCom")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    ZV_LOG(CRT, "TrncvCom", "TrncvCom") << "Constructed." << LOG_END;
}

TrncvCom::~TrncvCom() {
    ZV_LOG(CRT, "TrncvCom", "~TrncvCom") << "Destructing ..." << LOG_END;
    stopAcceptThread();
    ZV_LOG(CRT, "TrncvCom", "~TrncvCom") << "Destructed." << LOG_END;
}

int64_t TrncvCom::nowMs() {
    return gClock.load()();
}

void TrncvCom::setClock(ClockFn fn) {
    gClock = fn != nullptr ? fn : &steadyNowMs;
}

int TrncvCom::acceptClients(bool) {
    return 0;
}
int TrncvCom::read(char *, int, int *, int, int) {
    return 0;
}
int TrncvCom::write(const char *, int, int) {
    return 0;
}
void TrncvCom::init() {}
void TrncvCom::shutdownConnection() {}

void TrncvCom::stopAcceptThread() {
    if (!mIsAcceptRunning.load()) {
        // A loop that ended on its own (or never ran) may still need joining.
        mAcceptThread.stop();
        return;
    }
    ZV_LOG(CRT, "TrncvCom", "stopAcceptThread")
        << "Waiting for accept thread to be ended ..." << LOG_END;
    mIsToAccept = false;
    int n = 0;
    const int step = mPollInterval / 2 > 0 ? mPollInterval / 2 : 1;
    while (mIsAcceptRunning.load()) {
        // Look at the flag often, so that shutting down takes no longer than
        // the accept loop needs to notice.
        for (int waited = 0; waited < step && mIsAcceptRunning.load(); waited += 5)
            Util::sleepMs(5);
        ++n;
        ZV_LOG(CRT, "TrncvCom", "stopAcceptThread")
            << "Waiting for accept thread to be ended ... (" << n << ", " << n * (mPollInterval / 2)
            << "ms)" << LOG_END;
    }
    if (mAcceptThread.nativeHandle() != 0) {
        ZV_LOG(CRT, "TrncvCom", "stopAcceptThread")
            << "Joining accept thread " << mAcceptThread.nativeHandle() << " ..." << LOG_END;
        mAcceptThread.stop();
        ZV_LOG(CRT, "TrncvCom", "stopAcceptThread")
            << "pthread_join() returned with rc = 0, listeningPtRetP = "
            << Util::toString(static_cast<const void *>(nullptr)) << LOG_END;
    }
    ZV_LOG(CRT, "TrncvCom", "stopAcceptThread") << "Accept thread ended." << LOG_END;
}

// ---------------------------------------------------------------- TcpIpCom

TcpIpCom::TcpIpCom(DaemonIface *owner, int sd) : TrncvCom(owner, sd) {
    ZV_LOG(CRT, "TcpIpCom", "TcpIpCom")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    init();
    if (owner) {
        mListenPort = owner->getListenPort();
        mListenAddr = owner->getListenAddr();
    } else {
        mListenPort = 31415;
    }
    // Only the server transport compares peer addresses with our own; the
    // per-client transports skip the host-name lookup, which could stall
    // the accept thread on a machine with a slow resolver.
    if (sd < 0)
        retrieveOwnIpAddresses(mIpAddrList);
    ZV_LOG(CRT, "TcpIpCom", "TcpIpCom") << "Constructed." << LOG_END;
}

TcpIpCom::TcpIpCom() : TrncvCom() {
    ZV_LOG(CRT, "TcpIpCom", "TcpIpCom")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    init();
    ZV_LOG(CRT, "TcpIpCom", "TcpIpCom") << "Constructed." << LOG_END;
}

TcpIpCom::~TcpIpCom() {
    ZV_LOG(CRT, "TcpIpCom", "~TcpIpCom")
        << "Destructing " << Util::toString(this) << ", mMaxSd: " << mMaxSd << " ..." << LOG_END;
    stopAcceptThread();
    // A listening socket whose loop was never started (ownThread without a
    // thread, or a failed thread start) is closed here.
    int lsd = mListenSd.exchange(-1);
    if (lsd >= 0)
        winLinClose(lsd);
    endConnection();
    std::vector<int> set = mFdSet;
    std::sort(set.begin(), set.end());
    for (int sd : set) {
        winLinClose(sd);
        ZV_LOG(CRT, "TcpIpCom", "~TcpIpCom") << "Socket " << sd << " closed." << LOG_END;
    }
    mFdSet.clear();
    mMaxSd = -1;
    ZV_LOG(CRT, "TcpIpCom", "~TcpIpCom") << "Destructed." << LOG_END;
}

void TcpIpCom::init() {
    // BSD sockets need no start-up and no clean-up; what is left is the
    // state reset.
    mListenSd = -1;
    mMaxSd = -1;
    mFdSet.clear();
}

void TcpIpCom::retrieveOwnIpAddresses(std::vector<std::string> &list) {
    char host[128];
    std::memset(host, 0, sizeof host);
    int rc = ::gethostname(host, sizeof host - 1);
    ZV_LOG(TRC, "TcpIpCom", "retrieveOwnIpAddresses")
        << "hostName: " << std::string(host) << LOG_END;
    list.push_back("127.0.0.1");
    if (rc != 0) {
        ZV_LOG(WRN, "TcpIpCom", "retrieveOwnIpAddresses")
            << "gethostname() failed! rc: " << rc << LOG_END;
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        int gai = ::getaddrinfo(host, nullptr, &hints, &res);
        if (gai != 0) {
            const char *name = gai == EAI_NONAME  ? "HOST_NOT_FOUND"
                               : gai == EAI_AGAIN ? "TRY_AGAIN "
                               : gai == EAI_FAIL  ? "NO_RECOVERY"
#ifdef EAI_NODATA
                               : gai == EAI_NODATA ? "NO_DATA"
#endif
                                                   : "unknown error code!";
            ZV_LOG(WRN, "TcpIpCom", "retrieveOwnIpAddresses")
                << "gethostbyname() failed! h_errno: " << gai << " (" << name << ")" << LOG_END;
        } else {
            for (addrinfo *ai = res; ai; ai = ai->ai_next) {
                auto *sin = reinterpret_cast<sockaddr_in *>(ai->ai_addr);
                std::string a = toDotted(sin->sin_addr);
                if (std::find(list.begin(), list.end(), a) == list.end())
                    list.push_back(a);
            }
            ::freeaddrinfo(res);
        }
    }
    for (size_t i = 0; i < list.size(); ++i)
        ZV_LOG(TRC, "TcpIpCom", "retrieveOwnIpAddresses")
            << "addrList[" << (int)i << "]: " << list[i] << LOG_END;
}

bool TcpIpCom::isIpAddressThere(const std::string &addr) {
    ZV_LOG(DBG, "TcpIpCom", "isIpAddressThere")
        << "addr: " << addr << ", mIpAddrList.size(): " << (int)mIpAddrList.size() << LOG_END;
    for (const auto &a : mIpAddrList) {
        ZV_LOG(DBG, "TcpIpCom", "isIpAddressThere") << " adr: " << a << LOG_END;
        if (a == addr)
            return true;
    }
    return false;
}

in_addr_t TcpIpCom::listenAddrToBind(const std::string &addr, const std::string &resolved) {
    in_addr a{};
    if (addr.empty() || addr == "localhost")
        return htonl(INADDR_LOOPBACK);
    if (inet_pton(AF_INET, addr.c_str(), &a) == 1)
        return a.s_addr;
    if (inet_pton(AF_INET, resolved.c_str(), &a) == 1)
        return a.s_addr;
    return htonl(INADDR_LOOPBACK);
}

sockaddr_in TcpIpCom::listenSockAddr(const std::string &address, int port) {
    // Listen on the configured address only (loopback by default), never on
    // every interface: the daemon serves the desktop it runs on.
    std::string resolved;
    in_addr probe{};
    if (!address.empty() && address != "localhost" &&
        inet_pton(AF_INET, address.c_str(), &probe) != 1)
        resolved = hostnameToAddr(address);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = listenAddrToBind(address, resolved);
    return sa;
}

int TcpIpCom::createListeningSocket() {
    ZV_LOG(CRT, "TcpIpCom", "createListeningSocket")
        << "Opening port " << mListenPort << " ..." << LOG_END;
    // The port held since the start, when it is still the one to listen on.
    int sd = mHeldPortP != nullptr ? mHeldPortP->take(mListenAddr, mListenPort) : -1;
    mHeldPortP = nullptr;
    const bool isHeld = sd >= 0;
    if (isHeld) {
        ZV_LOG(CRT, "TcpIpCom", "createListeningSocket")
            << "Listening socket " << sd << " held since the start." << LOG_END;
    } else {
        sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sd < 0)
            throw ComError(ERR, comPrefix(__LINE__, "TcpIpCom", "createListeningSocket"),
                           "Error opening listening socket!");
        ZV_LOG(CRT, "TcpIpCom", "createListeningSocket")
            << "Listening socket " << sd << " opened." << LOG_END;
    }

    // Also on a held socket: the connections it accepts take the option
    // with them, so that their ends keep no later start off the port.
    int one = 1;
    ::setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int fl = ::fcntl(sd, F_GETFL, 0);
    ::fcntl(sd, F_SETFL, fl | O_NONBLOCK);

    sockaddr_in sa = listenSockAddr(mListenAddr, mListenPort);
    if (!isHeld && ::bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        refuseBind(sd, sa, mListenPort, errno);
    // A burst of clients must not find the queue of pending connections full:
    // the kernel would drop their connection attempts and they would retry
    // only after a second or more.
    if (::listen(sd, listenBacklog()) != 0) {
        int err = errno;
        std::ostringstream t;
        t << "Error setting listening socket " << sd << " to listen mode! errno: " << err
          << ". WSAGetLastError(): " << err << ".";
        // Another start bound the port beside this one and listens first:
        // the port is taken, as a refused bind says.
        if (err == EADDRINUSE)
            tellPortHolder(sa);
        Util::showMessage(
            nullptr,
            "Listening socket could not be created!\nCheck your firewall settings.\n\nAborting ...",
            LISTEN_ERR_CAPTION, MB_OK_STYLE);
        winLinClose(sd);
        throw ComError(ERR, comPrefix(__LINE__, "TcpIpCom", "createListeningSocket"), t.str());
    }
    // Port 0 asks the system for a free port (tests, tools): report the real one.
    sockaddr_in bound{};
    socklen_t bl = sizeof bound;
    if (::getsockname(sd, reinterpret_cast<sockaddr *>(&bound), &bl) == 0)
        mListenPort = ntohs(bound.sin_port);
    return sd;
}

int TcpIpCom::acceptClients(bool ownThread) {
    // The peers' users are looked up on one socket of the platform's, opened
    // now, before any client can make descriptors scarce.
    if (!zvplat::openPeerLookup()) {
        ZV_LOG(WRN, "TcpIpCom", "acceptClients")
            << "Socket diagnostics not available: peers are looked up in the system tables."
            << LOG_END;
    }
    // Whether a peer is on this machine is asked of the kernel's routing on
    // a socket kept likewise; without it every peer counts as local.
    if (!zvplat::openLocalityLookup()) {
        ZV_LOG(WRN, "TcpIpCom", "acceptClients")
            << "Routing look-up not available: every peer is taken for a local one." << LOG_END;
    }
    mListenSd = createListeningSocket();
    ZV_LOG(CRT, "TcpIpCom", "acceptClients")
        << "Accepting TCP/IP clients on socket " << mListenSd.load() << LOG_END;
    mIsToAccept = true;
    if (ownThread) {
        mIsAcceptRunning = true;
        if (!mAcceptThread.start([this](const WorkerThread &) { connectToClients(this); })) {
            int lsd = mListenSd.exchange(-1);
            if (lsd >= 0)
                winLinClose(lsd);
            mIsAcceptRunning = false;
            throw ComError(ERR, comPrefix(__LINE__, "TcpIpCom", "acceptClients"),
                           "Error creating accepting thread!");
        }
    } else {
        connectToClients(this);
    }
    return 0;
}

int TcpIpCom::connectToClients(TcpIpCom *com) {
    if (com->mIsAcceptRunning.load())
        ZV_LOG(CRT, "TcpIpCom", "connectToClients")
            << "New accepting thread with TID " << threadId() << " is started." << LOG_END;
    else
        ZV_LOG(CRT, "TcpIpCom", "connectToClients")
            << "Waiting on clients with my own thread " << threadId() << "." << LOG_END;
    for (;;) {
        if (!com->mIsToAccept.load()) {
            int lsd = com->mListenSd.exchange(-1);
            if (lsd >= 0)
                winLinClose(lsd);
            ZV_LOG(CRT, "TcpIpCom", "connectToClients")
                << "Accepting thread with TID " << threadId() << " ended." << LOG_END;
            // Cleared last: the stopping thread may destroy us once it sees it.
            com->mIsAcceptRunning = false;
            return 0;
        }
        com->acceptLoopBody();
    }
}

void TcpIpCom::acceptLoopBody() {
    int lsd = mListenSd.load();
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    int sd = ::accept4(lsd, reinterpret_cast<sockaddr *>(&peer), &pl, SOCK_CLOEXEC);
    if (sd < 0) {
        int err = errno;
        if (err == EINTR || err == ECONNABORTED)
            return;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            // Out of descriptors or similar: a pending connection would wake
            // the wait below at once, so pause blind as the loop always did.
            Util::sleepMs(mPollInterval);
            return;
        }
        // Waiting for the next connection instead of sleeping blind: a new
        // client is served at once, and the stop flag is still seen within
        // one poll interval.
        pollfd pfd{lsd, POLLIN, 0};
        ::poll(&pfd, 1, mPollInterval);
        return;
    }
    int one = 1;
    ::setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    signalNewClient(peer, sd);
    std::string addr = toDotted(peer.sin_addr);
    // Decided by the kernel for this connection, now: any process of this
    // machine may bind its end to any of the machine's addresses (all of
    // 127.0.0.0/8, every interface's), and must still be judged by its user.
    bool isRemote = isPeerRemote(sd, peer);
    ZV_LOG(TRC, "TcpIpCom", "connectToClients")
        << "ipAddr: " << addr << ", isRemote: " << (isRemote ? 1 : 0) << LOG_END;
    if (!mOwner) {
        // Nobody to hand the client to: do not leave it hanging.
        winLinClose(sd);
        return;
    }
    try {
        // NOT_ADMITTED: the owner has taken the socket over without making
        // it a client.
        if (mOwner->addFullMsgTransceiver(sd, isRemote) == DaemonIface::NO_FREE_SLOT) {
            // Every client slot is taken: the client learns it at once
            // instead of waiting on a connection that nobody serves. The
            // owner has named the refusal, with what it knows of the peer.
            winLinClose(sd);
        }
    } catch (...) {
        // The endpoint could not be built; the socket is then ours to close,
        // and the accept thread goes on serving the next client.
        const LogPeer logPeer = logPeerOf(sd, isRemote);
        const PeerCount n = mTakeOverLines.note(logPeer);
        ZV_LOG(limitedType(ERR, n), "TcpIpCom", "connectToClients")
            << "Client on socket " << sd << " could not be taken over."
            << peerText(n, logPeer) << LOG_END;
        winLinClose(sd);
    }
}

void TcpIpCom::signalNewClient(const sockaddr_in &peer, int sd) {
    int snd = 0, rcv = 0;
    socklen_t l = sizeof snd;
    ::getsockopt(sd, SOL_SOCKET, SO_SNDBUF, &snd, &l);
    l = sizeof rcv;
    ::getsockopt(sd, SOL_SOCKET, SO_RCVBUF, &rcv, &l);
    ZV_LOG(ICM, "TcpIpCom", "signalNewClient")
        << "Connection accepted on socket " << sd << ", using listening socket " << mListenSd.load()
        << " on port " << mListenPort << ", from client " << toDotted(peer.sin_addr) << ", port "
        << (int)ntohs(peer.sin_port) << LOG_END;
    ZV_LOG(ICM, "TcpIpCom", "signalNewClient") << "Send buffer size: " << snd << LOG_END;
    ZV_LOG(ICM, "TcpIpCom", "signalNewClient") << "Receive buffer size: " << rcv << LOG_END;
    ZV_LOG(ICM, "TcpIpCom", "signalNewClient")
        << "Server FD set: my own socket descriptors: " << fdSetToStr() << LOG_END;
}

std::string TcpIpCom::fdSetToStr() const {
    std::string s;
    for (int sd : mFdSet)
        s += std::to_string(sd) + " ";
    return s;
}

std::string TcpIpCom::hostnameToAddr(const std::string &host) {
    // No host is this machine, as the settings take it (not remote): a file
    // naming only the port connects to the loopback address without asking
    // the resolver, and without an error at every connect.
    if (host.empty())
        return "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
        ZV_LOG(ERR, "TcpIpCom", "hostnameToAddr") << "gethostbyname() failed!" << LOG_END;
        return "127.0.0.1";
    }
    ZV_LOG(INF, "TcpIpCom", "hostnameToAddr")
        << "hp->h_name: " << std::string(res->ai_canonname ? res->ai_canonname : host.c_str())
        << LOG_END;
    std::string first;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        std::string a = toDotted(reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr);
        ZV_LOG(INF, "TcpIpCom", "hostnameToAddr") << "addr: " << a << LOG_END;
        if (first.empty())
            first = a;
    }
    ::freeaddrinfo(res);
    return first;
}

int TcpIpCom::connectToServer(const std::string &host, int port, int waitMs) {
    std::string addr = hostnameToAddr(host);
    int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sd < 0) {
        int err = errno;
        ZV_LOG(ERR, "TcpIpCom", "connectToServer")
            << "Error opening socket! errno = " << err << ", error: " << errnoText(err) << LOG_END;
        return sd;
    }
    ZV_LOG(CRT, "TcpIpCom", "connectToServer")
        << "Socket " << sd << " opened for connecting to daemon." << LOG_END;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    // Bounded: a listener that never accepts (its queue full, the host's
    // packets dropped) must not hold the caller for the kernel's retries.
    const int rc = connectUntil(sd, sa, deadlineIn(waitMs));
    if (rc != 0) {
        int err = errno;
        ZV_LOG(WRN, "TcpIpCom", "connectToServer")
            << "Error connecting with server " << addr << " on port " << port << "! errno = " << err
            << ", error: " << errnoText(err) << LOG_END;
        winLinClose(sd);
        return -2;
    }
    if (!isServerOfOwnUser(sd)) {
        winLinClose(sd);
        return -2;
    }
    if ((int)mFdSet.size() < FD_SET_MAX &&
        std::find(mFdSet.begin(), mFdSet.end(), sd) == mFdSet.end())
        mFdSet.push_back(sd);
    mMaxSd = std::max(mMaxSd, sd);
    ZV_LOG(CRT, "TcpIpCom", "connectToServer")
        << "Client socket " << sd << " of " << Util::toString(this) << " opened." << LOG_END;
    mSd = sd;
    return sd;
}

int TcpIpCom::read(char *buf, int len, int *sdP, int timeoutMs, int restWaitMs) {
    int s = sdP ? *sdP : -1;
    if (len == 0)
        return 0;

    std::array<pollfd, FD_SET_MAX> pfds;
    size_t count = 0;
    if (s >= 0) {
        pfds[count++] = pollfd{s, POLLIN, 0};
    } else {
        for (int sd : mFdSet)
            if (count < pfds.size())
                pfds[count++] = pollfd{sd, POLLIN, 0};
    }
    int n = s < 0 ? mMaxSd + 1 : s + 1;
    ZV_LOG(ICM, "TcpIpCom", "read")
        << "Observed sockets for reading " << len << " bytes: " << fdSetToStr() << ", maxSd: " << n
        << ", given socket: " << s << ", timeout [ms]: " << timeoutMs << ", " << timeoutMs / 1000
        << ", " << (timeoutMs % 1000) * 1000 << LOG_END;
    if (count == 0) {
        // Nothing left to read from: the connection was closed before.
        ZV_LOG(ICM, "TcpIpCom", "read") << "No socket to read from." << LOG_END;
        return -1;
    }

    // One deadline for the whole block: the wait for its first part and for
    // every later one.
    const int64_t deadlineMs = deadlineIn(timeoutMs);
    // The wait for the rest of the block, from when its first part is taken.
    auto restWait = [&] { return restWaitMs >= 0 ? restWaitMs : msUntil(deadlineMs); };
    int got = 0;
    int r = NOTHING_YET;
    // Data that is already waiting on the one socket is taken at once; the
    // readiness wait is only for a quiet line.
    if (count == 1) {
        // The one socket: the given one, or the only one of the set.
        s = pfds[0].fd;
        r = receive(s, buf, len, restWait(), &got, false);
    }
    if (r == NOTHING_YET) {
        int rc = pollUntil(pfds.data(), count, deadlineMs);
        if (rc == 0) {
            ZV_LOG(ICM, "TcpIpCom", "read") << "Leaving with timeout." << LOG_END;
            return -2;
        }
        if (rc < 0) {
            ZV_LOG(ERR, "TcpIpCom", "read") << "Error in select()! rc = " << errno << LOG_END;
            Util::sleepMs(1000);
            ZV_LOG(ICM, "TcpIpCom", "read") << "Reading ended" << LOG_END;
            return -1;
        }
        int active = -1;
        for (size_t i = 0; i < count; ++i)
            if (pfds[i].revents != 0 && (active < 0 || pfds[i].fd < active))
                active = pfds[i].fd;
        s = active;
        ZV_LOG(ICM, "TcpIpCom", "read") << "Active socket found: " << s << LOG_END;
        r = receive(s, buf, len, restWait(), &got, true);
    }
    if (sdP)
        *sdP = s;

    if (r == 0) {
        ZV_LOG(CRT, "TcpIpCom", "read")
            << "Closing socket " << s << " (partner offline)." << LOG_END;
        closeOwnOrSetSocket(s);
        return -1;
    }
    if (r == -2) {
        if (got > 0) {
            // Part of a block came and the rest did not: the position in the
            // stream is lost, and whatever follows would be misread. End the
            // connection; this call still reports the time-out.
            ZV_LOG(CRT, "TcpIpCom", "read") << "Closing socket " << s << " (incomplete data, "
                                            << got << " of " << len << " bytes)." << LOG_END;
            closeOwnOrSetSocket(s);
        }
        return -2;
    }
    ZV_LOG(ICM, "TcpIpCom", "read") << "Reading ended" << LOG_END;
    return r;
}

int TcpIpCom::bytesWaiting() {
    int avail = 0;
    const int sd = mSd.load();
    return sd >= 0 && ::ioctl(sd, FIONREAD, &avail) == 0 ? avail : 0;
}

int TcpIpCom::waitForData(int timeoutMs) {
    const int sd = mSd.load();
    // Without a socket the read that follows reports the end at once.
    return sd < 0 ? 1 : waitReadable(sd, deadlineIn(timeoutMs)) == 0 ? 0 : 1;
}

int TcpIpCom::readSocket(int sd, char *buf, int len, int timeoutMs, int *gotP) {
    return receive(sd, buf, len, timeoutMs, gotP, true);
}

int TcpIpCom::receive(int sd, char *buf, int len, int timeoutMs, int *gotP, bool isFirstReady) {
    // One wait for all parts: a partner that trickles its bytes does not
    // stretch it.
    const int64_t deadlineMs = deadlineIn(timeoutMs);
    int total = 0;
    if (gotP)
        *gotP = 0;
    while (total < len) {
        ZV_LOG(ICM, "TcpIpCom", "readSocket")
            << "actLen: " << total << ", timeout: " << timeoutMs << LOG_END;
        // Only a first part that the caller found waiting is received with
        // blocking; every other part is taken if there, else waited for.
        const bool isBlocking = total == 0 && isFirstReady;
        ssize_t n;
        do {
            n = ::recv(sd, buf + total, (size_t)(len - total), isBlocking ? 0 : MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (total == 0 && !isFirstReady)
                return NOTHING_YET;
            int w = waitReadable(sd, deadlineMs);
            if (w == 0) {
                ZV_LOG(ICM, "TcpIpCom", "readSocket") << "Socket timeout." << LOG_END;
                return -2;
            }
            if (w < 0) {
                int err = errno;
                ZV_LOG(ERR, "TcpIpCom", "readSocket") << "Error waiting on socket! errno = " << err
                                                      << ", error: " << errnoText(err) << LOG_END;
                return -1;
            }
            continue;
        }
        if (n < 0) {
            int err = errno;
            if (err == ECONNRESET) {
                ZV_LOG(ICM, "TcpIpCom", "readSocket") << "Socket reset." << LOG_END;
                return 0;
            }
            ZV_LOG(ERR, "TcpIpCom", "readSocket")
                << "Error reading socket! rc = " << err << ", errno = " << err
                << ", error: " << errnoText(err) << LOG_END;
            return -1;
        }
        if (n == 0) {
            ZV_LOG(ICM, "TcpIpCom", "readSocket") << "Socket closed by sender." << LOG_END;
            return 0;
        }
        total += (int)n;
        if (gotP)
            *gotP = total;
    }
    ZV_LOG(ICM, "TcpIpCom", "readSocket") << "final actLen: " << total << LOG_END;
    return total;
}

[[gnu::hot]] int TcpIpCom::write(const char *buf, int len, int retries) {
    if (mIsQueued)
        return queueWrite(buf, len, retries);
    std::lock_guard<std::mutex> lk(mWriteMutex);
    int sd = mSd.load();
    int r = writeSocketUntil(sd, buf, len, retries, mWriteDeadlineMs.load());
    if (r == -2 && sd >= 0) {
        // The block went out only in part: the peer would read the next
        // message from the middle of this one. End the connection; its
        // reader sees the end and the client is dropped.
        ZV_LOG(WRN, "TcpIpCom", "write") << "Dropping connection on socket " << sd
                                         << ": the partner does not take the data." << LOG_END;
        ::shutdown(sd, SHUT_RDWR);
    }
    return r;
}

void TcpIpCom::startSendQueue(int capacityBytes) {
    std::lock_guard<std::mutex> lk(mWriteMutex);
    if (mIsQueued)
        return;
    mQueueCapacity = capacityBytes > 0 ? capacityBytes : 1;
    // The kernel's part of the buffer is bounded too (left to itself it grows
    // to megabytes), so that a client that stops reading is found within
    // seconds and holds little memory until then.
    const int sd = mSd.load();
    int kernelBytes = SEND_BUFFER_BYTES;
    if (sd >= 0)
        ::setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &kernelBytes, sizeof kernelBytes);
    mIsSenderToStop = false;
    if (!mSender.start([this](const WorkerThread &) { sendQueued(); }))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "sending thread");
    // Set only once the thread exists: a failed start leaves direct writing.
    mIsQueued = true;
}

int TcpIpCom::getQueuedBytes() {
    std::lock_guard<std::mutex> lk(mWriteMutex);
    return mQueuedBytes;
}

void TcpIpCom::stopSendQueue() {
    {
        std::lock_guard<std::mutex> lk(mWriteMutex);
        mIsSenderToStop = true;
    }
    mQueueCv.notify_all();
    mSender.stop();
}

[[gnu::hot]] int TcpIpCom::queueWrite(const char *buf, int len, int retries) {
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lk(mWriteMutex);
    int sd = mSd.load();
    if (sd < 0)
        return -1;
    int sent = 0;
    if (mQueue.empty()) {
        // Nothing waits before this block: the kernel takes what it has room
        // for at once, without a wait and without waking the writer.
        ssize_t n;
        do {
            n = ::send(sd, buf, (size_t)len, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ZV_LOG(WRN, "TcpIpCom", "writeSocket")
                << "Error writing to socket " << sd << "! error: " << errno << LOG_END;
            return -1;
        }
        sent = n > 0 ? (int)n : 0;
        if (sent == len) {
            mIsFull = false;
            return len;
        }
    }
    const int rest = len - sent;
    // A block that went out in part is always taken (the queue was empty),
    // so that the stream never holds half a message.
    auto hasRoom = [&] {
        return mQueue.empty() || mQueuedBytes + rest <= mQueueCapacity || mIsSenderToStop ||
               mSd.load() != sd;
    };
    const int pauseMs = gWritePauseMs.load();
    if (!hasRoom()) {
        if (retries <= 1) {
            // A push never waits: it is refused, and a partner that has taken
            // nothing for a whole write pause is dropped.
            const auto now = clock::now();
            if (!mIsFull) {
                mIsFull = true;
                mFullSince = now;
            } else if (now - mFullSince >= std::chrono::milliseconds(pauseMs)) {
                dropSlowPartner(sd);
            }
            return -2;
        }
        const int pauses = std::max(1, std::min(retries, MAX_WRITE_PAUSES));
        if (!mQueueCv.wait_for(lk, std::chrono::milliseconds((long)pauses * pauseMs), hasRoom)) {
            dropSlowPartner(sd);
            return -2;
        }
        if (mIsSenderToStop || mSd.load() != sd)
            return -1;
    }
    mQueue.emplace_back(buf + sent, (size_t)rest);
    mQueuedBytes += rest;
    mIsFull = false;
    lk.unlock();
    mQueueCv.notify_all();
    return len;
}

void TcpIpCom::dropSlowPartner(int sd) {
    ZV_LOG(WRN, "TcpIpCom", "write") << "Dropping connection on socket " << sd
                                     << ": the partner does not take the data." << LOG_END;
    // Its reader sees the end at once, and the client is removed; what is
    // still queued would only reach a partner that is gone.
    ::shutdown(sd, SHUT_RDWR);
    mQueue.clear();
    mQueuedBytes = 0;
    mFrontSent = 0;
    mIsFull = false;
    mQueueCv.notify_all();
}

void TcpIpCom::sendQueued() {
    std::unique_lock<std::mutex> lk(mWriteMutex);
    for (;;) {
        mQueueCv.wait(lk, [&] { return mIsSenderToStop || !mQueue.empty(); });
        if (mIsSenderToStop)
            return;
        // Sent under the lock so that the socket cannot be closed (and its
        // number given to another connection) in between; the send never
        // blocks, so a pusher waits at most for one system call.
        const int sd = mSd.load();
        ssize_t n = -1;
        int err = EBADF;
        if (sd >= 0) {
            const std::string &front = mQueue.front();
            do {
                n = ::send(sd, front.data() + mFrontSent, front.size() - (size_t)mFrontSent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
                err = n < 0 ? errno : 0;
            } while (err == EINTR);
        }
        if (n > 0) {
            mFrontSent += (int)n;
            if (mFrontSent == (int)mQueue.front().size()) {
                mQueuedBytes -= mFrontSent;
                mFrontSent = 0;
                mQueue.pop_front();
            }
            // The partner takes data: it is slow, not stuck.
            mIsFull = false;
            mQueueCv.notify_all();
            continue;
        }
        if (err != 0 && err != EAGAIN && err != EWOULDBLOCK) {
            // The connection is gone; its reader ends and the client goes.
            if (sd >= 0) {
                ZV_LOG(WRN, "TcpIpCom", "writeSocket")
                    << "Error writing to socket " << sd << "! error: " << err << LOG_END;
            }
            mQueue.clear();
            mQueuedBytes = 0;
            mFrontSent = 0;
            mQueueCv.notify_all();
            continue;
        }
        // No room in the kernel's buffer: wait for the partner without the
        // lock, so that pushes and replies are queued meanwhile.
        lk.unlock();
        pollfd pfd{sd, POLLOUT, 0};
        ::poll(&pfd, 1, SENDER_WAIT_SLICE_MS);
        lk.lock();
    }
}

void TcpIpCom::setWritePauseMs(int ms) {
    gWritePauseMs = ms > 0 ? ms : 1;
}

int TcpIpCom::getWritePauseMs() {
    return gWritePauseMs.load();
}

int TcpIpCom::writeSocket(int sd, const char *buf, int len, int retries) {
    return writeSocketUntil(sd, buf, len, retries, NO_WRITE_DEADLINE);
}

int TcpIpCom::writeSocketUntil(int sd, const char *buf, int len, int retries,
                               int64_t deadlineMs) {
    ZV_LOG(ICM, "TcpIpCom", "writeSocket")
        << "Writing " << len << " bytes to socket " << sd << " ..." << LOG_END;
    int total = 0;
    int pauses = 0;
    const int maxPauses = std::max(1, std::min(retries, MAX_WRITE_PAUSES));
    bool gaveUp = false;
    while (total < len) {
        ssize_t n = ::send(sd, buf + total, (size_t)(len - total), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            int err = errno;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK) {
                ZV_LOG(WRN, "TcpIpCom", "writeSocket")
                    << "Error writing to socket " << sd << "! error: " << err << LOG_END;
                return -1;
            }
            n = 0;
        }
        total += (int)n;
        if (total >= len)
            break;
        // No room in the send buffer: wait for the partner to take data, at
        // most one pause; a pause that brings no room counts against the budget.
        // A pause never reaches past the deadline, and a pause that ends
        // there without room gives up.
        const bool hasDeadline = deadlineMs != NO_WRITE_DEADLINE;
        const int pauseMs = hasDeadline ? std::min(gWritePauseMs.load(), msUntil(deadlineMs))
                                        : gWritePauseMs.load();
        pollfd pfd{sd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&pfd, 1, pauseMs);
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0) {
            if (++pauses >= maxPauses || (hasDeadline && msUntil(deadlineMs) == 0)) {
                gaveUp = true;
                break;
            }
        }
    }
    ZV_LOG(ICM, "TcpIpCom", "writeSocket")
        << total << " bytes to socket " << sd << " written." << LOG_END;
    return gaveUp ? -2 : total;
}

void TcpIpCom::endConnection() {
    stopSendQueue();
    std::lock_guard<std::mutex> lk(mWriteMutex);
    int sd = mSd.exchange(-1);
    bool inSet = std::find(mFdSet.begin(), mFdSet.end(), sd) != mFdSet.end();
    // The connection's own socket is closed with its endpoint: a client
    // dropped by the daemon must see the connection end.
    if (sd >= 0 && !inSet) {
        winLinClose(sd);
        ZV_LOG(CRT, "TcpIpCom", "~TcpIpCom") << "Socket " << sd << " closed." << LOG_END;
    }
}

void TcpIpCom::shutdownConnection() {
    std::lock_guard<std::mutex> lk(mWriteMutex);
    int sd = mSd.load();
    if (sd >= 0)
        ::shutdown(sd, SHUT_RDWR);
}

int TcpIpCom::winLinClose(int sd) {
    if (::shutdown(sd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        ZV_LOG(WRN, "TcpIpCom", "winLinClose")
            << "Error shutting down socket '" << sd << "'! Error code: " << errno << "." << LOG_END;
    }
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    int rc = ::close(sd);
    if (rc != 0)
        ZV_LOG(WRN, "TcpIpCom", "winLinClose")
            << "Error closing socket '" << sd << "'! Error code: " << errno << "." << LOG_END;
    else
        ZV_LOG(INF, "TcpIpCom", "winLinClose") << "Socket " << sd << " closed." << LOG_END;
    return rc;
}

void TcpIpCom::removeFromSet(int sd) {
    auto it = std::find(mFdSet.begin(), mFdSet.end(), sd);
    if (it == mFdSet.end())
        return;
    mFdSet.erase(it);
    if (sd == mMaxSd) {
        int m = -1;
        for (int x : mFdSet)
            if (x <= sd && x > m)
                m = x;
        mMaxSd = m;
    }
}

int TcpIpCom::closeOwnOrSetSocket(int sd) {
    std::unique_lock<std::mutex> lk(mWriteMutex);
    const int rc = winLinClose(sd);
    // The number is released even when close reports an error, and may soon
    // name another connection: forget it in any case.
    removeFromSet(sd);
    int own = sd;
    mSd.compare_exchange_strong(own, -1);
    if (rc != 0) {
        ZV_LOG(WRN, "TcpIpCom", "closeSocket") << "Error closing socket " << sd << "!" << LOG_END;
        return -1;
    }
    ZV_LOG(INF, "TcpIpCom", "closeSocket") << "Socket " << sd << " closed." << LOG_END;
    return 0;
}

int TcpIpCom::closeSocket(int sd) {
    return closeOwnOrSetSocket(sd);
}

int TcpIpCom::findLocalPeerUid(int sd) {
    return zvplat::localPeerUid(sd);
}

bool TcpIpCom::isPeerRemote(int sd) {
    return !zvplat::isPeerOnThisMachine(sd);
}

bool TcpIpCom::isPeerRemote(int sd, const sockaddr_in &peer) {
    return !zvplat::isPeerOnThisMachine(sd, reinterpret_cast<const sockaddr *>(&peer),
                                        sizeof peer);
}

bool TcpIpCom::keepPeerAlive(int sd) {
    const int on = 1, idle = KEEPALIVE_IDLE_S, interval = KEEPALIVE_INTERVAL_S,
              probes = KEEPALIVE_PROBES;
    const unsigned unacked = UNACKED_LIMIT_MS;
    return ::setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(sd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(sd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           ::setsockopt(sd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           ::setsockopt(sd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked) == 0;
}

int TcpIpCom::listenBacklog() {
    int n = 0;
    std::ifstream in("/proc/sys/net/core/somaxconn");
    if (!(in >> n) || n <= 0)
        n = SOMAXCONN;
    return n;
}
