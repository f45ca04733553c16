// The client library's reading of what its daemon sends: the replies to its
// requests and the messages pushed meanwhile, through the library's own
// calls. A daemon of this process (a loopback listener named in the
// profile's zv_api_dll.ini) answers the connection with the input's bytes
// and then closes it; the library's calls must take whatever comes.
//
// Input: one byte giving the number of calls (1 to 4), a byte choosing each
// call, then the messages the daemon sends. The daemon sends them in turns:
// when a call has sent its request (a call that sends none: when it
// starts), the messages up to and including the first that answers it (of
// its reply type and the device index it asked), or all that are left; the
// rest when the calls are done. So every call's answer has one place in the
// stream, after its request.
//
// Checked, by the message format, for every call that hands out values or a
// result: its result is that of the reply that answered it (none: a failure),
// and the values it handed out are that reply's (a record of the parameter
// set byte for byte, its bools as on or off, its padding aside). A pushed
// motion record waits for the call that fetches one: the oldest not yet
// fetched answers it. Every message the daemon sent is also read again by
// the library's reader from a heap copy of exactly its bytes, so that a
// reader that takes a byte more than the body is seen.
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
#include <condition_variable>
#include <mutex>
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

// Reads every message of the stream again with the library's readers, each
// from a heap copy of exactly its bytes (client_replies_exact.cpp).
void readEachFromExactCopy(std::string_view stream);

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

// ---- the calls --------------------------------------------------------

// What a call must hand out: bytes, and which of them the reply sets (a
// body shorter than its class leaves the rest as the reader had it).
struct Expected {
    std::string mBytes;
    std::string mIsKnown;  // 1 where the byte comes from the reply
    void body(const zvfuzz::WireMsg &m, size_t at, size_t n) {
        for (size_t i = at; i < at + n; ++i) {
            mBytes += i < m.mBody.size() ? m.mBody[i] : '\0';
            mIsKnown += i < m.mBody.size() ? '\1' : '\0';
        }
    }
    void word(int32_t v) {
        mBytes.append(reinterpret_cast<const char *>(&v), sizeof v);
        mIsKnown.append(sizeof v, '\1');
    }
};

// One call of the library: whether it sends a request, the reply type and
// device index it waits for (-1: any), how the reply's result becomes its
// own, and its run, which gives the call's result and what it handed out.
enum class ResultOf { Std, Always, Exec, Sample };
struct Call {
    const char *mName;
    bool mIsRequest;
    int mReplyType;
    // The body length of the reply type; a longer body is no reply of it
    // (the reader refuses it).
    int mBodySize;
    int mDevIdx;
    ResultOf mResult;
    // What the call hands out when it succeeds, by the reply's format.
    std::function<Expected(const zvfuzz::WireMsg &)> mExpected;
    // Runs the call: its result, and its outputs in the form of mExpected.
    std::function<int(std::string &)> mRun;
    // The record name for a record's comparison ("" : exactly).
    const char *mRecord = "";
};

// The outputs the interface gives a call, each on the heap at its size so
// that a write past one is seen.
template <class T> std::unique_ptr<T[]> out(size_t n = 1) {
    return std::make_unique<T[]>(n);
}

std::string bytesOf(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}
template <class T> void put(std::string &s, T v) {
    s.append(reinterpret_cast<const char *>(&v), sizeof v);
}
// A body's bytes from at, n of them.
Expected bodyOf(const zvfuzz::WireMsg &m, size_t at, size_t n) {
    Expected e;
    e.body(m, at, n);
    return e;
}

// The LED the zvGetLed call asks about: a DTA_LED about another LED is no
// answer of it.
constexpr int32_t ASKED_LED = 3;

const std::vector<Call> &calls() {
    static const std::vector<Call> table = [] {
        std::vector<Call> c;
        c.push_back({"zvGetDevNum", true, DTA_DEV_NUM, 12, -1, ResultOf::Always,
                     [](const zvfuzz::WireMsg &m) {
                         // Counts within what a daemon can have.
                         Expected e;
                         e.word(std::clamp(m.i32(0), 0, 16));
                         e.word(std::clamp(m.i32(4), 0, 16));
                         e.word(std::clamp(m.i32(8), -1, 15));
                         if (m.mBody.size() < 12)
                             e.mIsKnown.assign(12, '\0');
                         return e;
                     },
                     [](std::string &got) {
                         auto a = out<int>(), b = out<int>(), d = out<int>();
                         const int rc = zvGetDevNum(a.get(), b.get(), d.get());
                         put<int>(got, a[0]);
                         put<int>(got, b[0]);
                         put<int>(got, d[0]);
                         return rc;
                     }});
        c.push_back({"zvGetDevInfo", true, DTA_DEV_INFO, 84, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) {
                         // Id, then the two texts, each ended within its field.
                         Expected e;
                         e.body(m, 0, 84);
                         e.mBytes[4 + 15] = e.mBytes[20 + 63] = '\0';
                         e.mIsKnown[4 + 15] = e.mIsKnown[20 + 63] = '\1';
                         return e;
                     },
                     [](std::string &got) {
                         auto info = out<ZvDevInfo>();
                         const int rc = zvGetDevInfo(0, info.get());
                         put<int32_t>(got, info[0].mId);
                         got += bytesOf(info[0].mSerialNo, 16) + bytesOf(info[0].mDescrptn, 64);
                         return rc;
                     }});
        c.push_back({"zvGetDmnVrsn", true, DTA_DMN_VRSN, 272, -1, ResultOf::Always,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 272); },
                     [](std::string &got) {
                         auto v = out<char>(16), p = out<char>(256);
                         const int rc = zvGetDmnVrsn(v.get(), p.get());
                         got = bytesOf(v.get(), 16) + bytesOf(p.get(), 256);
                         return rc;
                     }});
        c.push_back({"zvGetFgAppl", true, DTA_FG_APPL, 64, -1, ResultOf::Always,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 64); },
                     [](std::string &got) {
                         auto a = out<char>(32), st = out<char>(32);
                         const int rc = zvGetFgAppl(a.get(), st.get());
                         got = bytesOf(a.get(), 32) + bytesOf(st.get(), 32);
                         return rc;
                     }});
        c.push_back({"zvGetCfgFilename", true, DTA_CFG_FILENAME, 256, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 256); },
                     [](std::string &got) {
                         auto n = out<char>(256);
                         const int rc = zvGetCfgFilename(0, n.get());
                         got = bytesOf(n.get(), 256);
                         return rc;
                     }});
        c.push_back({"zvGetBasicSettings", true, DTA_BS_DEV_PARS, 24, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 24); },
                     [](std::string &got) {
                         auto bs = out<ZvBasicSettings>();
                         const int rc = zvGetBasicSettings(0, bs.get());
                         got = bytesOf(bs.get(), sizeof(ZvBasicSettings));
                         return rc;
                     },
                     "bs"});
        c.push_back({"zvGetAdvancedSettings", true, DTA_AS_DEV_PARS, 148, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 148); },
                     [](std::string &got) {
                         auto as = out<ZvAdvancedSettings>();
                         const int rc = zvGetAdvancedSettings(0, as.get());
                         got = bytesOf(as.get(), sizeof(ZvAdvancedSettings));
                         return rc;
                     },
                     "as"});
        c.push_back({"zvGetDevPars", true, DTA_DEV_PARS, 41620, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 41620); },
                     [](std::string &got) {
                         auto dp = out<ZvDevPars>();
                         const int rc = zvGetDevPars(0, dp.get());
                         got = bytesOf(dp.get(), sizeof(ZvDevPars));
                         return rc;
                     },
                     "devpars"});
        c.push_back({"zvGetLedsEx", true, DTA_LEDS_EX, 33, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 33); },
                     [](std::string &got) {
                         auto l = out<unsigned char>(33);
                         const int rc = zvGetLedsEx(0, l.get());
                         got = bytesOf(l.get(), 33);
                         return rc;
                     }});
        c.push_back({"zvGetRawData", true, DTA_RAW_DATA, 28, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 28); },
                     [](std::string &got) {
                         auto r = out<int>(7);
                         const int rc = zvGetRawData(0, r.get());
                         for (int i = 0; i < 7; ++i)
                             put<int32_t>(got, r[static_cast<size_t>(i)]);
                         return rc;
                     }});
        c.push_back({"zvGetSens", true, DTA_SENS, 8, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 8); },
                     [](std::string &got) {
                         auto a = out<int>(), b = out<int>();
                         const int rc = zvGetSens(0, a.get(), b.get());
                         put<int32_t>(got, a[0]);
                         put<int32_t>(got, b[0]);
                         return rc;
                     }});
        c.push_back({"zvGetDaemonPar", true, DTA_DAEMON_PAR, 4, -1, ResultOf::Always,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 4); },
                     [](std::string &got) {
                         auto v = out<int>();
                         const int rc = zvGetDaemonPar(1, v.get());
                         put<int32_t>(got, v[0]);
                         return rc;
                     }});
        c.push_back({"zvExecCmd", true, DTA_OK, 8, 0, ResultOf::Exec,
                     [](const zvfuzz::WireMsg &) { return Expected(); },
                     [](std::string &) { return zvExecCmd(0, "fuzz"); }});
        c.push_back({"zvFetchStdData", false, DTA_STD_DATA, 24, -1, ResultOf::Sample,
                     [](const zvfuzz::WireMsg &m) {
                         // Six int16 axes, three int32, then the time stamp of the head.
                         Expected e;
                         e.body(m, 0, 24);
                         e.word(m.mSec);
                         e.word(m.mUsec);
                         return e;
                     },
                     [](std::string &got) {
                         auto v = out<int16_t>(6);
                         auto i = out<int>(5);
                         const int rc = zvFetchStdData(-1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                                       &i[0], &i[1], &i[2], &i[3], &i[4]);
                         got = bytesOf(v.get(), 12);
                         for (size_t k = 0; k < 5; ++k)
                             put<int32_t>(got, i[k]);
                         return rc;
                     }});
        c.push_back({"zvGetFmwUpdtState", true, DTA_FMW_UPDT_STATE, 8, 0, ResultOf::Std,
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 0, 8); },
                     [](std::string &got) {
                         auto a = out<int>(), b = out<int>();
                         const int rc = zvGetFmwUpdtState(0, a.get(), b.get());
                         put<int32_t>(got, a[0]);
                         put<int32_t>(got, b[0]);
                         return rc;
                     }});
        c.push_back({"zvGetLed", true, DTA_LED, 8, 0, ResultOf::Std,
                     // The LED's value is the second int of the body.
                     [](const zvfuzz::WireMsg &m) { return bodyOf(m, 4, 4); },
                     [](std::string &got) {
                         auto v = out<int>();
                         const int rc = zvGetLed(0, ASKED_LED, v.get());
                         put<int32_t>(got, v[0]);
                         return rc;
                     }});
        return c;
    }();
    return table;
}

// ---- the daemon's turns -------------------------------------------------

struct Turns {
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mStarted = -1;   // the call that has started
    int mFinished = -1;  // the call that has returned
    // Per call: where its answer begins in the stream (npos: none sent),
    // and how many bytes had been sent when its turn ended.
    std::vector<size_t> mAnswerAt;
    std::vector<size_t> mSentAfter;
};
Turns gTurns;

// The LED a DTA_LED names: its first int, read as the library reads a short
// body (the bytes that came, the rest 0).
int32_t ledIdxOf(const zvfuzz::WireMsg &m) {
    uint32_t v = 0;
    for (size_t i = std::min<size_t>(4, m.mBody.size()); i-- > 0;)
        v = v << 8 | static_cast<uint8_t>(m.mBody[i]);
    return static_cast<int32_t>(v);
}

bool isAnswer(const zvfuzz::WireMsg &m, const Call &call) {
    return m.mType == call.mReplyType && m.mBodyLen <= call.mBodySize &&
           (call.mDevIdx == -1 || m.mDevIdx == call.mDevIdx) &&
           (call.mReplyType != DTA_LED || ledIdxOf(m) == ASKED_LED);
}

bool sendAll(int sd, std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(sd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one whole message of the library (a request) from sd; false when
// the call k returned first (it sent none) or the connection ended.
bool readRequest(int sd, int k) {
    std::string got;
    size_t want = zvfuzz::WireMsg::HEAD;
    while (got.size() < want) {
        pollfd pfd{sd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, 5);
        if (ready == 1) {
            char buf[4096];
            const ssize_t n = ::recv(sd, buf, std::min(sizeof buf, want - got.size()), 0);
            if (n <= 0)
                return false;
            got.append(buf, static_cast<size_t>(n));
            if (got.size() == zvfuzz::WireMsg::HEAD) {
                int32_t len = 0;
                std::memcpy(&len, got.data() + 4, sizeof len);
                want += static_cast<size_t>(std::max(len, 0));
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(gTurns.mMutex);
        if (gTurns.mFinished >= k)
            return false;
    }
    return true;
}

// Serves one connection in turns (see the top), then sends the rest, ends
// its sending side and reads what the library sends until it closes its end.
void serveOne(std::string_view bytes, const std::vector<unsigned> &order) {
    pollfd pfd{gListenSd, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) != 1)
        return;
    const int sd = ::accept4(gListenSd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sd < 0)
        return;
    const std::vector<zvfuzz::WireMsg> msgs = zvfuzz::wireMessages(bytes);
    size_t next = 0;  // the next message to send
    size_t at = 0;    // the next byte to send
    for (size_t k = 0; k < order.size(); ++k) {
        const Call &call = calls()[order[k]];
        {
            std::unique_lock<std::mutex> lock(gTurns.mMutex);
            gTurns.mChanged.wait(lock, [&] { return gTurns.mStarted >= static_cast<int>(k); });
        }
        if (call.mIsRequest && !readRequest(sd, static_cast<int>(k))) {
            std::lock_guard<std::mutex> lock(gTurns.mMutex);
            gTurns.mSentAfter[k] = at;
            continue;
        }
        size_t end = bytes.size();
        size_t answer = std::string_view::npos;
        for (size_t i = next; i < msgs.size(); ++i) {
            if (isAnswer(msgs[i], call)) {
                answer = msgs[i].mAt;
                end = msgs[i].mAt + zvfuzz::WireMsg::HEAD + static_cast<size_t>(msgs[i].mBodyLen);
                next = i + 1;
                break;
            }
        }
        if (answer == std::string_view::npos)
            next = msgs.size();
        {
            std::lock_guard<std::mutex> lock(gTurns.mMutex);
            gTurns.mAnswerAt[k] = answer;
        }
        const bool isSent = end <= at || sendAll(sd, bytes.substr(at, end - at));
        at = std::max(at, end);
        // No answer is left: the daemon has nothing more to say.
        if (at == bytes.size())
            ::shutdown(sd, SHUT_WR);
        {
            std::lock_guard<std::mutex> lock(gTurns.mMutex);
            gTurns.mSentAfter[k] = at;
        }
        if (!isSent)
            break;
    }
    if (at < bytes.size())
        sendAll(sd, bytes.substr(at));
    ::shutdown(sd, SHUT_WR);
    char scratch[4096];
    while (::recv(sd, scratch, sizeof scratch, 0) > 0) {
    }
    ::close(sd);
}

// ---- the check --------------------------------------------------------

[[noreturn]] void fail(const std::string &what) {
    zvfuzz::oracleFailed("client_replies: " + what);
}

int stdResult(int code) {
    return code == 0 ? ZV_OK : ZV_WRONG_DEVICE_INDEX;
}
int execResult(int code) {
    switch (code) {
        case 0: return ZV_OK;
        case 1: return ZV_WRONG_DEVICE_INDEX;
        case 2: return ZV_FILE_IO_ERROR;
        default: return ZV_EXEC_ERROR;
    }
}

void checkCall(size_t k, const Call &call, int rc, const std::string &got,
               const zvfuzz::WireMsg *answer, const zvfuzz::WireMsg *execError) {
    const std::string what = "call " + std::to_string(k) + " " + call.mName;
    if (answer == nullptr) {
        if (rc == ZV_OK)
            fail(what + " succeeded, though no reply of type " + std::to_string(call.mReplyType) +
                 " for device " + std::to_string(call.mDevIdx) + " answered it");
        return;
    }
    const std::string from = " from the reply at byte " + std::to_string(answer->mAt) +
                             " (device " + std::to_string(answer->mDevIdx) + ", result " +
                             std::to_string(answer->mErrCode) + ")";
    int expectedRc = ZV_OK;
    switch (call.mResult) {
        case ResultOf::Std:
            // The daemon's answer for a device not reached (no answer in
            // time, its queue full) fails the call as no answer does.
            expectedRc = answer->mErrCode == ERR_CODE_NO_DEVICE_ANSWER ||
                                 answer->mErrCode == ERR_CODE_DEVICE_BUSY
                             ? ZV_COMMUNICATION_ERROR
                             : stdResult(answer->mErrCode);
            break;
        case ResultOf::Sample: expectedRc = stdResult(answer->mErrCode); break;
        case ResultOf::Always: expectedRc = ZV_OK; break;
        case ResultOf::Exec:
            expectedRc = execResult(execError != nullptr ? execError->mErrCode : answer->mErrCode);
            break;
    }
    if (rc != expectedRc)
        fail(what + " gave " + std::to_string(rc) + ", not " + std::to_string(expectedRc) + from);
    if (rc != ZV_OK)
        return;
    const Expected e = call.mExpected(*answer);
    // Bytes the reply does not set are not compared.
    std::string expected = e.mBytes, handedKnown = got;
    for (size_t i = 0; i < expected.size() && i < handedKnown.size(); ++i)
        if (e.mIsKnown[i] == '\0')
            expected[i] = handedKnown[i];
    const long diff = zvfuzz::recordDiff(call.mRecord, expected, handedKnown);
    if (diff >= 0)
        fail(what + " handed out " + std::to_string(got.size()) + " bytes that differ at byte " +
             std::to_string(diff) + " (" +
             std::to_string(static_cast<uint8_t>(got.size() > static_cast<size_t>(diff) ? got[static_cast<size_t>(diff)] : 0)) +
             " where " +
             std::to_string(static_cast<uint8_t>(expected.size() > static_cast<size_t>(diff) ? expected[static_cast<size_t>(diff)] : 0)) +
             " was sent)" + from);
}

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
    const unsigned count = in.choose(4) + 1;
    std::vector<unsigned> order;
    for (unsigned i = 0; i < count; ++i)
        order.push_back(in.choose(static_cast<unsigned>(calls().size())));
    const std::string_view sent = in.rest();
    const std::vector<zvfuzz::WireMsg> msgs = zvfuzz::wireMessages(sent);
    // Every message, read again from a heap copy of exactly its bytes.
    readEachFromExactCopy(sent);
    {
        std::lock_guard<std::mutex> lock(gTurns.mMutex);
        gTurns.mStarted = gTurns.mFinished = -1;
        gTurns.mAnswerAt.assign(count, std::string_view::npos);
        gTurns.mSentAfter.assign(count, 0);
    }
    std::thread daemon(serveOne, sent, order);
    std::vector<int> results(count, ZV_COMMUNICATION_ERROR);
    std::vector<std::string> handed(count);
    const bool isConnected = zvConnect() == ZV_OK;
    for (unsigned k = 0; k < count; ++k) {
        {
            std::lock_guard<std::mutex> lock(gTurns.mMutex);
            gTurns.mStarted = static_cast<int>(k);
        }
        gTurns.mChanged.notify_all();
        if (isConnected)
            results[k] = calls()[order[k]].mRun(handed[k]);
        std::lock_guard<std::mutex> lock(gTurns.mMutex);
        gTurns.mFinished = static_cast<int>(k);
    }
    zvDisconnect();
    daemon.join();

    // Each call against the reply that answered it. A motion record is
    // fetched from those sent so far, oldest first.
    std::vector<bool> isFetched(msgs.size(), false);
    size_t turnStart = 0;
    for (unsigned k = 0; k < count; ++k) {
        const Call &call = calls()[order[k]];
        const size_t sentAfter = gTurns.mSentAfter[k];
        const zvfuzz::WireMsg *answer = nullptr;
        const zvfuzz::WireMsg *execError = nullptr;
        for (const zvfuzz::WireMsg &m : msgs)
            if (m.mAt == gTurns.mAnswerAt[k])
                answer = &m;
        if (call.mResult == ResultOf::Sample) {
            // None in its short wait: it fetched nothing.
            if (results[k] == ZV_COMMUNICATION_ERROR) {
                turnStart = std::max(turnStart, sentAfter);
                continue;
            }
            answer = nullptr;
            for (size_t i = 0; i < msgs.size() && answer == nullptr; ++i)
                if (!isFetched[i] && msgs[i].mAt < sentAfter && isAnswer(msgs[i], call)) {
                    answer = &msgs[i];
                    isFetched[i] = true;
                }
        } else if (call.mResult == ResultOf::Exec && answer != nullptr) {
            // A command's own result comes in its turn before its DTA_OK.
            for (const zvfuzz::WireMsg &m : msgs)
                if (execError == nullptr && m.mAt >= turnStart && m.mAt < answer->mAt &&
                    m.mType == DTA_ERROR && m.mBodyLen <= 8 && m.mDevIdx == call.mDevIdx)
                    execError = &m;
        }
        checkCall(k, call, results[k], handed[k], answer, execError);
        turnStart = std::max(turnStart, sentAfter);
    }
    return 0;
}
