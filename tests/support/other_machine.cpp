#include "other_machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "program_run.h"
#include "wait.h"

extern char **environ;

namespace zvtest {

namespace {

// Interfaces of this equipment carry this prefix: the checks below know them
// as the tests' own, whichever test program added them.
constexpr const char *LINK_PREFIX = "zvt";

// A generous limit for a connection that the kernel sets up at once.
constexpr int CONNECT_LIMIT_S = 30;

bool isOwnLink(const char *name) {
    return std::strncmp(name, LINK_PREFIX, std::strlen(LINK_PREFIX)) == 0;
}

// A system program by its name, from the usual folders; "" when missing.
std::string systemProgram(const std::string &name) {
    for (const char *dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = dir + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// The identity of a network namespace as /proc shows it; 0 when unknown.
ino_t netNamespaceOf(const std::string &procPath) {
    struct stat st {};
    return ::stat(procPath.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string dotted(uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// A connection on sd (any bind already done) to dest:port; closes sd and
// gives -1 when it fails.
int connectSocket(int sd, const std::string &dest, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{CONNECT_LIMIT_S, 0};
    ::setsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (inet_pton(AF_INET, dest.c_str(), &to.sin_addr) != 1 ||
        ::connect(sd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(sd);
        return -1;
    }
    return sd;
}

}  // namespace

bool isOwnNetwork() {
    struct if_nameindex *all = ::if_nameindex();
    if (all == nullptr)
        return false;
    bool isOwn = true;
    for (struct if_nameindex *i = all; i->if_index != 0; ++i)
        isOwn = isOwn && (std::strcmp(i->if_name, "lo") == 0 || isOwnLink(i->if_name));
    ::if_freenameindex(all);
    return isOwn;
}

std::vector<std::string> machineAddresses() {
    std::vector<std::string> found;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return found;
    for (ifaddrs *i = all; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || isOwnLink(i->ifa_name))
            continue;
        const auto *sa = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        const uint32_t a = ntohl(sa->sin_addr.s_addr);
        if ((a >> 24) != 127)
            found.push_back(dotted(a));
    }
    ::freeifaddrs(all);
    return found;
}

int connectFrom(const std::string &source, const std::string &dest, int port, int uid) {
    int sd = -1;
    // The file-system uid belongs to one thread: the socket is made on a
    // thread of its own, which gives the uid back before it ends.
    std::thread maker([&] {
        int s = -1;
        if (uid >= 0) {
            // setfsuid answers with the uid before the call: the second call
            // shows whether the first took.
            const uid_t old = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(uid)));
            if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(uid))) == static_cast<uid_t>(uid))
                s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setfsuid(old);
        } else {
            s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }
        if (s < 0)
            return;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            ::close(s);
            return;
        }
        sd = connectSocket(s, dest, port);
    });
    maker.join();
    return sd;
}

OtherMachine::OtherMachine() {
    if (::geteuid() != 0) {
        mWhyNot = "needs root to add a network namespace and a link";
        return;
    }
    if (!isOwnNetwork()) {
        mWhyNot =
            "this network namespace has interfaces of the machine's own: run sealed, as CI does, "
            "where the test may add a link";
        return;
    }
    const std::string unshareExe = systemProgram("unshare");
    const std::string sleepExe = systemProgram("sleep");
    if (unshareExe.empty() || sleepExe.empty() || systemProgram("ip").empty() ||
        systemProgram("nsenter").empty()) {
        mWhyNot = "the programs ip, unshare, nsenter and sleep are needed";
        return;
    }
    std::vector<std::string> args = {unshareExe, "--net", "--", sleepExe, "infinity"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&mHolder, unshareExe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        mHolder = -1;
        mWhyNot = "cannot start unshare";
        return;
    }
    const std::string holderNs = "/proc/" + std::to_string(mHolder) + "/ns/net";
    const ino_t ownNs = netNamespaceOf("/proc/self/ns/net");
    const bool isApart = waitFor([&] {
        const ino_t ns = netNamespaceOf(holderNs);
        return ns != 0 && ns != ownNs;
    });
    if (!isApart) {
        mWhyNot = "unshare --net made no network namespace (refused here?)";
        tearDown();
        return;
    }
    // One /30 of 10.0.0.0/8 per process and link: no two tests that run at
    // once in the namespace share an address.
    static std::atomic<unsigned> links{0};
    const unsigned n = links++;
    const uint32_t block = (10u << 24) | ((((unsigned)::getpid() * 4u + n % 4u) & 0x3fffffu) << 2);
    mHere = dotted(block + 1);
    mThere = dotted(block + 2);
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(n % 100);
    mLink = std::string(LINK_PREFIX) + "a" + tag;
    const std::string far = std::string(LINK_PREFIX) + "b" + tag;
    mFar = far;
    const std::string pid = std::to_string(mHolder);
    const std::string ip = systemProgram("ip");
    const std::string nsenter = systemProgram("nsenter");
    const bool isSetUp =
        run(ip, {"link", "add", mLink, "type", "veth", "peer", "name", far, "netns", pid}) &&
        run(ip, {"addr", "add", mHere + "/30", "dev", mLink}) &&
        run(ip, {"link", "set", mLink, "up"}) &&
        run(nsenter, {"-t", pid, "-n", ip, "link", "set", "lo", "up"}) &&
        run(nsenter, {"-t", pid, "-n", ip, "addr", "add", mThere + "/30", "dev", far}) &&
        run(nsenter, {"-t", pid, "-n", ip, "link", "set", far, "up"});
    if (!isSetUp)
        tearDown();
}

OtherMachine::~OtherMachine() {
    tearDown();
}

bool OtherMachine::run(const std::string &exe, const std::vector<std::string> &args) {
    const RunResult r = runProgram(exe, args);
    if (r.exitCode == 0)
        return true;
    mWhyNot = exe;
    for (const auto &a : args)
        mWhyNot += " " + a;
    mWhyNot += " failed: " + r.err;
    return false;
}

void OtherMachine::tearDown() {
    if (!mLink.empty()) {
        // Gone already when the far end went with its namespace.
        runProgram(systemProgram("ip"), {"link", "del", mLink});
        mLink.clear();
    }
    if (mHolder > 0) {
        ::kill(mHolder, SIGKILL);
        while (::waitpid(mHolder, nullptr, 0) < 0 && errno == EINTR) {
        }
        mHolder = -1;
    }
}

bool OtherMachine::setAnswering(bool isAnswering) {
    return isReady() && run(systemProgram("nsenter"),
                            {"-t", std::to_string(mHolder), "-n", systemProgram("ip"), "addr",
                             isAnswering ? "add" : "del", mThere + "/30", "dev", mFar});
}

int OtherMachine::connectFromThere(const std::string &address, int port) const {
    if (!isReady())
        return -1;
    int sd = -1;
    // A socket belongs to the namespace it was made in: one thread enters
    // the other namespace for that moment only.
    std::thread maker([&] {
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there =
            ::open(("/proc/" + std::to_string(mHolder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        if (own >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Back at once (the thread ends soon anyway); the socket stays
            // where it was made.
            const bool isBack = ::setns(own, CLONE_NEWNET) == 0;
            if (s >= 0 && isBack)
                sd = connectSocket(s, address, port);
            else if (s >= 0)
                ::close(s);
        }
        if (own >= 0)
            ::close(own);
        if (there >= 0)
            ::close(there);
    });
    maker.join();
    return sd;
}

}  // namespace zvtest
