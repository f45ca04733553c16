// The client library's reading of what its daemon sends: the replies to its
// requests and the messages pushed meanwhile, through the library's own
// calls. A daemon of this process (a loopback listener named in the
// profile's zv_api_dll.ini) answers the connection with the input's bytes
// and then closes it; the library's calls must take whatever comes.
//
// Input: one byte giving the number of calls (1 to 4), a byte choosing each
// call, then the bytes the daemon sends.
//
// The calls whose outputs are plain numbers of their reply (the two
// sensitivities, a daemon parameter) are checked: when such a call succeeds,
// what it handed out is the body of a reply of its type that the daemon sent
// with result 0.
//
// The library reads its settings when it is loaded, before any code of the
// target runs: the target makes its listener and profile, then starts itself
// anew on them (the listener inherited, named by ZV_FUZZ_LISTEN_FD).
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "message_types.h"
#include "zv_api.h"

namespace {

// The listening socket of this process's stand-in daemon.
int gListenSd = -1;

int listenOnLoopback(int &port) {
    const int sd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (sd < 0 || ::bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(sd, 8) != 0 || ::getsockname(sd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        std::abort();
    port = ntohs(sa.sin_port);
    return sd;
}

// The profile: the settings folder's zv_api_dll.ini is the shipped daemon.ini
// with this process's port.
void writeProfile(int port) {
    const std::filesystem::path profile = zvfuzz::scratchDir();
    std::filesystem::create_directories(profile / "Zelvapad");
    std::ifstream in(std::string(ZV_FIXTURES_DIR) + "/settings/daemon_first_start.ini",
                     std::ios::binary);
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = ini.find("= 31415");
    if (at == std::string::npos)
        std::abort();
    ini.replace(at, 7, "= " + std::to_string(port));
    std::ofstream(profile / "Zelvapad" / "zv_api_dll.ini", std::ios::binary) << ini;
    setenv("USERPROFILE", profile.c_str(), 1);
}

// Serves one connection: sends the bytes, ends its sending side, and reads
// what the library sends until it closes its end.
void serveOne(std::string_view bytes) {
    pollfd pfd{gListenSd, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) != 1)
        return;
    const int sd = ::accept4(gListenSd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sd < 0)
        return;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(sd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(sd, SHUT_WR);
    char scratch[4096];
    while (::recv(sd, scratch, sizeof scratch, 0) > 0) {
    }
    ::close(sd);
}

// What a checked call handed out: the reply type and the body's first bytes
// it must equal.
struct Handed {
    int mReplyType;
    std::vector<int32_t> mValues;
};
std::vector<Handed> gHanded;

void handed(int rc, int replyType, std::vector<int32_t> values) {
    if (rc == ZV_OK)
        gHanded.push_back({replyType, std::move(values)});
}

// Whether the daemon's bytes hold a message of that type with result 0
// whose body starts with those values (a shorter body read as zeros).
bool isSent(std::string_view bytes, const Handed &h) {
    constexpr size_t HEAD = 28;
    size_t at = 0;
    while (bytes.size() - at >= HEAD) {
        int32_t head[7];
        std::memcpy(head, bytes.data() + at, HEAD);
        const int64_t bodyLen = std::max<int32_t>(head[1], 0);
        const size_t bodyAt = at + HEAD;
        if (head[0] == h.mReplyType && head[4] == 0) {
            std::vector<char> body(h.mValues.size() * 4, 0);
            const size_t n = std::min<size_t>(
                {body.size(), static_cast<size_t>(bodyLen), bytes.size() - bodyAt});
            std::memcpy(body.data(), bytes.data() + bodyAt, n);
            if (std::memcmp(body.data(), h.mValues.data(), body.size()) == 0)
                return true;
        }
        if (static_cast<uint64_t>(bodyLen) > bytes.size() - bodyAt)
            break;
        at = bodyAt + static_cast<size_t>(bodyLen);
    }
    return false;
}

// The library's calls that read a reply or a pushed message, with outputs
// the size the interface gives them, each on the heap so that a write past
// one is seen.
template <class T> std::unique_ptr<T[]> out(size_t n = 1) {
    return std::make_unique<T[]>(n);
}

const std::function<void()> kCalls[] = {
    [] {
        auto a = out<int>(), b = out<int>(), c = out<int>();
        zvGetDevNum(a.get(), b.get(), c.get());
    },
    [] { zvGetDevInfo(0, out<ZvDevInfo>().get()); },
    [] { zvGetDmnVrsn(out<char>(16).get(), out<char>(256).get()); },
    [] { zvGetFgAppl(out<char>(32).get(), out<char>(32).get()); },
    [] { zvGetCfgFilename(0, out<char>(256).get()); },
    [] { zvGetBasicSettings(0, out<ZvBasicSettings>().get()); },
    [] { zvGetAdvancedSettings(0, out<ZvAdvancedSettings>().get()); },
    [] { zvGetDevPars(0, out<ZvDevPars>().get()); },
    [] { zvGetLedsEx(0, out<unsigned char>(33).get()); },
    [] { zvGetRawData(0, out<int>(7).get()); },
    [] {
        auto a = out<int>(), b = out<int>();
        a[0] = b[0] = 0x5a5a5a5a;
        const int rc = zvGetSens(0, a.get(), b.get());
        handed(rc, DTA_SENS, {a[0], b[0]});
    },
    [] {
        auto v = out<int>();
        v[0] = 0x5a5a5a5a;
        const int rc = zvGetDaemonPar(1, v.get());
        handed(rc, DTA_DAEMON_PAR, {v[0]});
    },
    [] { zvExecCmd(0, "fuzz"); },
    [] {
        auto v = out<int16_t>(6);
        auto i = out<int>(5);
        zvFetchStdData(-1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &i[0], &i[1], &i[2], &i[3],
                       &i[4]);
    },
    [] {
        auto a = out<int>(), b = out<int>();
        zvGetFmwUpdtState(0, a.get(), b.get());
    },
    [] { zvGetLed(0, 3, out<int>().get()); },
};
constexpr unsigned kCallCount = sizeof kCalls / sizeof kCalls[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    if (const char *fd = std::getenv("ZV_FUZZ_LISTEN_FD")) {
        gListenSd = std::atoi(fd);
        // The profile of the first start, read by the library as it loaded.
        zvfuzz::removeScratchAtExit();
        return 0;
    }
    int port = 0;
    const int sd = listenOnLoopback(port);
    writeProfile(port);
    setenv("ZV_FUZZ_LISTEN_FD", std::to_string(sd).c_str(), 1);
    ::execv("/proc/self/exe", *argv);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvfuzz::FuzzInput in(data, size);
    unsigned calls[4];
    const unsigned count = in.choose(4) + 1;
    for (unsigned i = 0; i < count; ++i)
        calls[i] = in.choose(kCallCount);
    const std::string_view sent = in.rest();
    gHanded.clear();
    std::thread daemon(serveOne, sent);
    if (zvConnect() == ZV_OK) {
        for (unsigned i = 0; i < count; ++i)
            kCalls[calls[i]]();
    }
    zvDisconnect();
    daemon.join();
    for (const Handed &h : gHanded) {
        if (!isSent(sent, h)) {
            std::fprintf(stderr,
                         "client_replies: a call handed out %d values of type %d that no reply held"
                         " (the first %d)\n",
                         static_cast<int>(h.mValues.size()), h.mReplyType, h.mValues.front());
            std::abort();
        }
    }
    return 0;
}
