// The daemon's handling of a client's requests: the client's bytes are read
// through the framing the daemon reads its clients with and handed to the
// daemon's request dispatcher, with every handler, the routing and the exec
// commands behind it. The daemon is the real one, built once in a scratch
// profile (settings, registry, bus and desktop folders of its own) with its
// checking thread stopped and no listener; the client is a stand-in whose
// connection keeps what the daemon writes to it; device slot 0 holds a
// device object of the daemon, its threads stopped as in device_frames
// (a request forwarded to its line is answered as for a device that cannot
// take it now).
//
// Input: one byte: bit 0 whether the client is on another computer, bit 1
// whether slot 0 holds the device; the rest is what the client sent.
//
// The device object is made once and kept: each input finds it published
// (or not), and after the input its parameter set, protocol state and
// marks are put back as they were made.
//
// Checked for every input:
//   - each request read gets exactly one reply, of its row's reply type (or
//     the row's type for a request that names no device); the commands of
//     EXEC_CMD that answer twice by design ('3' to '6') send their DTA_ERROR
//     first; a type without a row gets none;
//   - every reply carries the device index the request asked and the
//     asker's transceiver index (the daemon-wide replies: -1 and 127);
//   - a value that a request sets (an axis switch, a sensitivity, the
//     dominant mode, the basic, advanced or whole parameter record, a daemon
//     parameter) is the value that a later get of the same thing answers, and
//     the value the set's own reply carries; what another request may have
//     changed meanwhile is forgotten;
//   - every request is read again from a heap copy of exactly its bytes, so
//     that a reader that takes a byte too many is seen;
//   - no file or folder anywhere is made, written, renamed or removed but in
//     the settings folder (and the folders of the platform's desktop,
//     registry and bus), or the file a local SAVE_DEV_PARS or LOAD_DEV_PARS
//     names: the calls that open files for writing, and those that make,
//     rename and remove them, are watched while a request is handled;
//   - when the client is gone, nothing holds the device, the process runs
//     the same threads as before and no child.
//
// Entry points of the daemon used: the constructor, stopCheckingThread,
// handleMsgFromFullMsgTransceiver, the slot lists mDevPList, mTrncvPList
// with their locks, and the device's parameter set and protocol object.
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_transceiver.h"
#include "daemon.h"
#include "daemon_dispatch_table.h"
#include "dev_prot.h"
#include "dev_prot_update.h"
#include "device.h"
#include "exceptions.h"
#include "file_replace.h"
#include "fuzz_input.h"
#include "input_com.h"
#include "logging.h"
#include "message.h"
#include "message_classes.h"
#include "message_factory.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

// The daemon's end of the client: replies go to its connection; what the
// routing pushes to it is only counted.
class FuzzClient : public Transceiver {
public:
    FuzzClient(Daemon *daemon, int idx, bool isRemote)
        : Transceiver(daemon, idx, COM_TCP, PROT_ZV, "unknown"), mProt(&mCom, idx) {
        mIsRemote = isRemote;
    }
    TrncvProt *getTrncvProt() override { return &mProt; }
    int writeMsg(Message *) override { return 0; }
    int getPeerUid() const override { return static_cast<int>(::geteuid()); }
    void dropClient() override { mIsDropped = true; }

    InputCom mCom{nullptr, 0};
    TrncvZvProt mProt;
    bool mIsDropped = false;
};

const fs::path &profileDir() {
    static const fs::path dir = zvfuzz::scratchDir();
    return dir;
}
fs::path settingsDir() {
    return profileDir() / "Zelvapad";
}

Daemon &fuzzDaemon() {
    static Daemon *daemon = nullptr;
    static std::once_flag made;
    std::call_once(made, [] {
        const fs::path p = profileDir();
        // The settings folder is the daemon's to make, as at a first start.
        for (const char *sub : {"registry", "bus", "desktop", "bin"})
            fs::create_directories(p / sub);
        fs::permissions(p / "desktop", fs::perms::owner_all);
        fs::permissions(p / "bus", fs::perms::owner_all);
        setenv("USERPROFILE", p.c_str(), 1);
        setenv("ZV_REGISTRY_DIR", (p / "registry").c_str(), 1);
        setenv("ZV_FTDI_BUS", (p / "bus").c_str(), 1);
        setenv("ZV_DESKTOP_DIR", (p / "desktop").c_str(), 1);
        // A box is answered with its most cautious button, not from a terminal.
        unsetenv("ZV_MSGBOX_ANSWERS");
        if (FILE *null = std::fopen("/dev/null", "r")) {
            ::dup2(fileno(null), STDIN_FILENO);
            std::fclose(null);
        }
        // The device threads made and stopped for each input, and a device's
        // end, pause in steps of at most a millisecond (their clock stays
        // the system's).
        Util::setTimeSource(nullptr, [](int32_t ms) {
            if (ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                std::this_thread::yield();
        });
        // An update started by EXEC_CMD waits for answers that never come.
        DevUpdate::sTiming = DevUpdateTiming{1, 0, 0, 0, 1};
        // The scratch profile's files need not reach the disk: a write is
        // not flushed (it stays whole all the same).
        setReplaceDurable(false);
        Device::sTiming.mInitDelayMs = 0;
        Device::sTiming.mAnswerPollMs = 1;
        auto *d = new Daemon(nullptr, {(p / "bin" / "zv_daemon").string(), "-i"});
        d->stopCheckingThread();
        // Its threads end before the process's objects go (and before the
        // scratch folder, whose removal was registered earlier).
        std::atexit([] { delete daemon; });
        // Quiet: the log would grow with every request.
        gLogging.mIsLogToFile = false;
        gLogging.mIsLogToCnsl = false;
        daemon = d;
    });
    return *daemon;
}

int threadCount() {
    int n = 0;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (const dirent *e = ::readdir(dir))
            n += e->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

// The children of this process, each with its state and command line; the
// sanitizer's symbolizer, which the fuzzing engine starts, left out.
std::string childrenText() {
    std::string text;
    const std::string children = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
    FILE *in = std::fopen(children.c_str(), "r");
    int pid = 0;
    while (in != nullptr && std::fscanf(in, "%d", &pid) == 1) {
        std::string stat, cmd;
        char buf[512];
        if (FILE *s = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
            stat.assign(buf, std::fread(buf, 1, sizeof buf, s));
            std::fclose(s);
        }
        if (FILE *c = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r")) {
            cmd.assign(buf, std::fread(buf, 1, sizeof buf, c));
            std::fclose(c);
        }
        for (char &ch : cmd)
            ch = ch == '\0' ? ' ' : ch;
        if (stat.find("(llvm-symbolizer") != std::string::npos)
            continue;
        text += "\n  " + stat.substr(0, 60) + " [" + cmd + "]";
    }
    if (in != nullptr)
        std::fclose(in);
    return text;
}

[[noreturn]] void fail(const std::string &what) {
    zvfuzz::oracleFailed("daemon_dispatch: " + what);
}

// The replies a request got, read from what its client was sent by the
// message format (not by the daemon's own framing).
std::vector<zvfuzz::WireMsg> repliesIn(const std::string &bytes) {
    size_t rest = 0;
    std::vector<zvfuzz::WireMsg> replies = zvfuzz::wireMessages(bytes, 0, &rest);
    if (rest != bytes.size())
        fail("a reply cut short: " + std::to_string(bytes.size() - rest) + " bytes of " +
             std::to_string(bytes.size()) + " left over");
    return replies;
}

std::string execCommandText(const Message &msg) {
    const auto &buf = static_cast<const MsgCharBuf &>(msg);
    return std::string(buf.mBuf, strnlen(buf.mBuf, MsgCharBuf::BUF_LEN));
}

void checkReplies(const Message &request, const std::vector<zvfuzz::WireMsg> &replies,
                  bool isRemote) {
    const DispatchRow *row = findDispatchRow(request.mType);
    const std::string what = "request " + msgTypeToStr(request.mType) + " of device " +
                             std::to_string(request.mDevIdx) + " got " +
                             std::to_string(replies.size()) + " replies";
    if (row == nullptr) {
        if (!replies.empty())
            fail(what + " (a type without a row gets none)");
        return;
    }
    // A client's DTA_OK acknowledges something the daemon sent: nothing
    // answers it.
    if (request.mType == DTA_OK) {
        if (!replies.empty())
            fail(what + " (an acknowledgement gets none)");
        return;
    }
    // Two requests answer twice by design: the exec commands '3' to '6'
    // send their own DTA_ERROR before the DTA_OK, and a parameter set saved
    // is loaded again, its DTA_ERROR 0 followed by the load's DTA_DEV_PARS.
    std::vector<int> expect;
    if (request.mType == EXEC_CMD) {
        const std::string text = execCommandText(request);
        const bool isRefused = isRemote && (text.empty() || text[0] != '3');
        if (!isRefused && !text.empty() && text[0] >= '3' && text[0] <= '6')
            expect.push_back(DTA_ERROR);
    } else if (request.mType == SAVE_DEV_PARS && !replies.empty() &&
               replies[0].mType == DTA_ERROR && replies[0].mErrCode == OK) {
        expect.push_back(DTA_ERROR);
        expect.push_back(DTA_DEV_PARS);
    }
    if (expect.empty() || request.mType == EXEC_CMD) {
        if (replies.empty() ||
            (replies.back().mType != row->mReplyType && replies.back().mType != row->mErrType))
            fail(what + (replies.empty()
                             ? std::string()
                             : ", the last of type " + msgTypeToStr(replies.back().mType)));
        expect.push_back(replies.back().mType);
    }
    if (replies.size() != expect.size())
        fail(what + ", " + std::to_string(expect.size()) + " expected");
    for (size_t i = 0; i < expect.size(); ++i)
        if (replies[i].mType != expect[i])
            fail(what + ", reply " + std::to_string(i) + " of type " +
                 msgTypeToStr(replies[i].mType));
}

// ---- every reply's head -------------------------------------------------

// The replies that name no device and no asker: the daemon's own version,
// the foreground application, the stop and the reload, the device count.
bool isDaemonWideReply(int requestType) {
    switch (requestType) {
        case GET_DMN_VRSN:
        case GET_FG_APPL:
        case STOP_DAEMON:
        case RELOAD_INI_FILE:
        case GET_DEV_NUM:
            return true;
        default:
            return false;
    }
}

void checkReplyHeads(const zvfuzz::WireMsg &request, const std::vector<zvfuzz::WireMsg> &replies,
                     int asker) {
    for (size_t i = 0; i < replies.size(); ++i) {
        const zvfuzz::WireMsg &r = replies[i];
        int devIdx = request.mDevIdx;
        int trnIdx = asker;
        // A refusal (a remote client's request that only a local one may
        // send) is the asker's, whatever the request.
        if (isDaemonWideReply(request.mType) && r.mErrCode == OK) {
            devIdx = -1;
            trnIdx = NO_TRN_IDX;
        } else if (request.mType == SET_STATE) {
            // An application named is told so as the daemon; a refusal
            // goes to the asker.
            devIdx = -1;
            trnIdx = r.mErrCode == OK ? NO_TRN_IDX : asker;
        }
        if (r.mDevIdx != devIdx || r.mTrnIdx != trnIdx)
            fail("reply " + std::to_string(i) + " (" + msgTypeToStr(r.mType) + ") to " +
                 msgTypeToStr(request.mType) + " of device " + std::to_string(request.mDevIdx) +
                 " from client " + std::to_string(asker) + " carries device " +
                 std::to_string(r.mDevIdx) + " and client " + std::to_string(r.mTrnIdx) + " (result " +
                 std::to_string(r.mErrCode) + "), not " + std::to_string(devIdx) + " and " + std::to_string(trnIdx));
    }
}

// ---- values set, and got again -----------------------------------------
//
// What this input has set on device 0 and in the daemon's parameters, by
// the message formats: the axis switches and their reversal (one byte, any
// byte but 0 is on), the six sensitivities (int32), the dominant mode, the
// records ZvBasicSettings (24 bytes), ZvAdvancedSettings (148), ZvAdvSens
// (24) and the whole ZvDevPars (41,620), and the daemon's parameters by id.
// A request that may change more than it names (an application change, a
// file loaded, a key pressed, a request the device answers) makes the model
// forget everything it held.
class ValueModel {
public:
    void clear() { mKnown.clear(); }

    // A request and its replies: first the values the replies show, then
    // what the request has set.
    void take(const zvfuzz::WireMsg &q, const std::vector<zvfuzz::WireMsg> &replies) {
        const zvfuzz::WireMsg *r = replies.empty() ? nullptr : &replies.back();
        const bool isDone = r != nullptr && r->mErrCode == OK;
        if (q.mType == GET_DAEMON_PAR || q.mType == SET_DAEMON_PAR) {
            takeDaemonPar(q, r, isDone);
            return;
        }
        if (!isDeviceRequest(q.mType)) {
            if (!isHarmless(q.mType))
                clear();
            return;
        }
        if (q.mDevIdx != 0 || !isDone) {
            // Refused, or of no device: nothing changed, but a refusal
            // that changed something is not this model's to judge.
            if (q.mDevIdx == 0 && isSet(q.mType))
                clear();
            return;
        }
        if (isShortSet(q)) {
            // The daemon reads the bytes that came over what the message's
            // construction gave the rest: not this model's to judge.
            clear();
            return;
        }
        check(q, *r);
        set(q, *r);
    }

private:
    using Bytes = std::string;

    static std::string axisName(int kind, int axis) {
        static const char *const kinds[] = {"tra", "rot", "trarev", "rotrev", "trasens",
                                            "rotsens"};
        return std::string(kinds[kind]) + std::to_string(axis);
    }
    // The request types of the axis values: kind (as axisName), axis (3:
    // all three), and whether it sets.
    struct Axis {
        int mKind = -1, mAxis = 0;
        bool mIsSet = false;
    };
    static Axis axisOf(int type) {
        struct Row {
            int mSet, mGet, mKind, mAxis;
        };
        static const Row rows[] = {
            {SET_TRA, GET_TRA, 0, 3},
            {SET_X_TRA, GET_X_TRA, 0, 0},
            {SET_Y_TRA, GET_Y_TRA, 0, 1},
            {SET_Z_TRA, GET_Z_TRA, 0, 2},
            {SET_ROT, GET_ROT, 1, 3},
            {SET_X_ROT, GET_X_ROT, 1, 0},
            {SET_Y_ROT, GET_Y_ROT, 1, 1},
            {SET_Z_ROT, GET_Z_ROT, 1, 2},
            {SET_X_TRA_REV, GET_X_TRA_REV, 2, 0},
            {SET_Y_TRA_REV, GET_Y_TRA_REV, 2, 1},
            {SET_Z_TRA_REV, GET_Z_TRA_REV, 2, 2},
            {SET_X_ROT_REV, GET_X_ROT_REV, 3, 0},
            {SET_Y_ROT_REV, GET_Y_ROT_REV, 3, 1},
            {SET_Z_ROT_REV, GET_Z_ROT_REV, 3, 2},
            {SET_X_TRA_SENS, GET_X_TRA_SENS, 4, 0},
            {SET_Y_TRA_SENS, GET_Y_TRA_SENS, 4, 1},
            {SET_Z_TRA_SENS, GET_Z_TRA_SENS, 4, 2},
            {SET_X_ROT_SENS, GET_X_ROT_SENS, 5, 0},
            {SET_Y_ROT_SENS, GET_Y_ROT_SENS, 5, 1},
            {SET_Z_ROT_SENS, GET_Z_ROT_SENS, 5, 2},
        };
        for (const Row &row : rows) {
            if (row.mSet == type)
                return {row.mKind, row.mAxis, true};
            if (row.mGet == type)
                return {row.mKind, row.mAxis, false};
        }
        return {};
    }
    // The records: name, size, set and get types.
    struct Record {
        const char *mName = nullptr;
        size_t mSize = 0;
        bool mIsSet = false;
    };
    static Record recordOf(int type) {
        switch (type) {
            case SET_BS_DEV_PARS: return {"bs", 24, true};
            case GET_BS_DEV_PARS: return {"bs", 24, false};
            case SET_AS_DEV_PARS: return {"as", 148, true};
            case GET_AS_DEV_PARS: return {"as", 148, false};
            case SET_ADV_SENS: return {"advsens", 24, true};
            case GET_ADV_SENS: return {"advsens", 24, false};
            case SET_DEV_PARS: return {"devpars", 41620, true};
            case GET_DEV_PARS: return {"devpars", 41620, false};
            default: return {};
        }
    }
    static bool isDeviceRequest(int type) {
        return axisOf(type).mKind >= 0 || recordOf(type).mName != nullptr || type == SET_DOM ||
               type == GET_DOM || type == GET_SENS || type == GET_NULL_RAD;
    }
    // A set whose body is shorter than the value it carries.
    static bool isShortSet(const zvfuzz::WireMsg &q) {
        const Axis axis = axisOf(q.mType);
        if (axis.mKind >= 0)
            return axis.mIsSet && q.mBody.size() < (axis.mKind >= 4 ? 4u : 1u);
        const Record record = recordOf(q.mType);
        return record.mIsSet && q.mBody.size() < record.mSize;
    }
    static bool isSet(int type) {
        return axisOf(type).mIsSet || recordOf(type).mIsSet || type == SET_DOM;
    }
    // Requests that change none of the values above.
    static bool isHarmless(int type) {
        switch (type) {
            case GET_DEV_NUM:
            case GET_DEV_INFO:
            case GET_DMN_VRSN:
            case GET_FG_APPL:
            case GET_CFG_FILENAME:
            case GET_FMW_UPDT_STATE:
            case GET_DEF_DEV_PARS:
            case DTA_OK:
                return true;
            default:
                return false;
        }
    }

    static void compareRecord(const std::string &record, const Bytes &expected, const Bytes &got,
                              const std::string &what) {
        if (got.size() != expected.size())
            fail(what + ": a body of " + std::to_string(got.size()) + " bytes, not " +
                 std::to_string(expected.size()));
        const long i = zvfuzz::recordDiff(record, expected, got);
        if (i >= 0)
            fail(what + " differs at byte " + std::to_string(i) + ": " +
                 std::to_string(static_cast<uint8_t>(got[static_cast<size_t>(i)])) + " where " +
                 std::to_string(static_cast<uint8_t>(expected[static_cast<size_t>(i)])) +
                 " was set");
    }
    const Bytes *known(const std::string &name) const {
        auto it = mKnown.find(name);
        return it == mKnown.end() ? nullptr : &it->second;
    }
    static Bytes word(int32_t v) {
        Bytes b(4, '\0');
        for (size_t i = 0; i < 4; ++i)
            b[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        return b;
    }
    static int32_t wordAt(const Bytes &b, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    }
    static Bytes flag(bool on) { return Bytes(1, on ? '\1' : '\0'); }

    // The reply to q, of a get or a set: what it carries against what is known.
    void check(const zvfuzz::WireMsg &q, const zvfuzz::WireMsg &r) const {
        const std::string what = "reply " + msgTypeToStr(r.mType) + " to " + msgTypeToStr(q.mType);
        const Axis axis = axisOf(q.mType);
        if (axis.mKind >= 0) {
            const bool isSens = axis.mKind >= 4;
            if (axis.mIsSet) {
                // The set's reply carries the value stored.
                if (isSens ? r.i32(0) != q.i32(0) : (r.u8(0) != 0) != (q.u8(0) != 0))
                    fail(what + " carries " + std::to_string(isSens ? r.i32(0) : r.u8(0)) +
                         ", not the value set, " + std::to_string(isSens ? q.i32(0) : q.u8(0)));
                return;
            }
            if (axis.mAxis == 3) {
                // All three: the first switch that is on, else off.
                bool isAny = false;
                for (int a = 0; a < 3; ++a) {
                    const Bytes *v = known(axisName(axis.mKind, a));
                    if (v == nullptr)
                        return;
                    isAny = isAny || (*v)[0] != 0;
                }
                if ((r.u8(0) != 0) != isAny)
                    fail(what + " answers " + std::to_string(r.u8(0)) + " where the three set are " +
                         (isAny ? "not all off" : "all off"));
                return;
            }
            const Bytes *v = known(axisName(axis.mKind, axis.mAxis));
            if (v == nullptr)
                return;
            if (isSens ? r.i32(0) != wordAt(*v, 0) : (r.u8(0) != 0) != ((*v)[0] != 0))
                fail(what + " answers " + std::to_string(isSens ? r.i32(0) : r.u8(0)) +
                     " where " + std::to_string(isSens ? wordAt(*v, 0) : (*v)[0]) + " was set");
            return;
        }
        const Record rec = recordOf(q.mType);
        if (rec.mName != nullptr) {
            if (rec.mIsSet) {
                Bytes sent = q.mBody.substr(0, rec.mSize);
                sent.resize(rec.mSize, '\0');
                compareRecord(rec.mName, sent, r.mBody, what + " (the record stored)");
                return;
            }
            if (const Bytes *v = known(rec.mName))
                compareRecord(rec.mName, *v, r.mBody, what);
            else if (std::string(rec.mName) == "advsens")
                for (size_t i = 0; i < 6; ++i)
                    if (const Bytes *w = known(axisName(4 + static_cast<int>(i / 3), static_cast<int>(i % 3))))
                        if (r.i32(4 * i) != wordAt(*w, 0))
                            fail(what + " answers " + std::to_string(r.i32(4 * i)) +
                                 " for sensitivity " + std::to_string(i) + " where " +
                                 std::to_string(wordAt(*w, 0)) + " was set");
            return;
        }
        if (q.mType == GET_DOM) {
            if (const Bytes *v = known("dom"))
                if ((r.u8(0) != 0) != ((*v)[0] != 0))
                    fail(what + " answers " + std::to_string(r.u8(0)) + " where " +
                         std::to_string((*v)[0]) + " was set");
            return;
        }
        if (q.mType == GET_SENS || q.mType == GET_NULL_RAD) {
            const Bytes *bs = known("bs");
            if (bs == nullptr)
                return;
            if (q.mType == GET_SENS && (r.i32(0) != wordAt(*bs, 4) || r.i32(4) != wordAt(*bs, 8)))
                fail(what + " answers " + std::to_string(r.i32(0)) + ", " + std::to_string(r.i32(4)) +
                     " where the basic settings set hold " + std::to_string(wordAt(*bs, 4)) + ", " +
                     std::to_string(wordAt(*bs, 8)));
            if (q.mType == GET_NULL_RAD && r.i32(0) != (wordAt(*bs, 12) & 0xff))
                fail(what + " answers " + std::to_string(r.i32(0)) +
                     " where the basic settings set hold " + std::to_string(wordAt(*bs, 12)));
        }
    }

    void forgetRecordsHolding(bool isBasic) {
        mKnown.erase(isBasic ? "bs" : "as");
        mKnown.erase("devpars");
    }
    void setAdvanced(const Bytes &as) {
        mKnown["as"] = as;
        mKnown["advsens"] = as.substr(0, 24);
        for (int a = 0; a < 3; ++a) {
            mKnown[axisName(4, a)] = as.substr(4 * static_cast<size_t>(a), 4);
            mKnown[axisName(5, a)] = as.substr(12 + 4 * static_cast<size_t>(a), 4);
            mKnown[axisName(0, a)] = as.substr(24 + static_cast<size_t>(a), 1);
            mKnown[axisName(2, a)] = as.substr(27 + static_cast<size_t>(a), 1);
            mKnown[axisName(1, a)] = as.substr(44 + static_cast<size_t>(a), 1);
            mKnown[axisName(3, a)] = as.substr(47 + static_cast<size_t>(a), 1);
        }
    }
    void setBasic(const Bytes &bs) {
        mKnown["bs"] = bs;
        mKnown["dom"] = bs.substr(0, 1);
    }

    void set(const zvfuzz::WireMsg &q, const zvfuzz::WireMsg &) {
        const Axis axis = axisOf(q.mType);
        if (axis.mKind >= 0) {
            if (!axis.mIsSet)
                return;
            const bool isSens = axis.mKind >= 4;
            const Bytes value = isSens ? word(q.i32(0)) : flag(q.u8(0) != 0);
            for (int a = axis.mAxis == 3 ? 0 : axis.mAxis; a <= (axis.mAxis == 3 ? 2 : axis.mAxis); ++a) {
                mKnown[axisName(axis.mKind, a)] = value;
                if (isSens) {
                    if (auto it = mKnown.find("advsens"); it != mKnown.end())
                        it->second.replace(4 * static_cast<size_t>(a + (axis.mKind == 5 ? 3 : 0)), 4, value);
                }
            }
            forgetRecordsHolding(false);
            return;
        }
        if (q.mType == SET_DOM) {
            mKnown["dom"] = flag(q.u8(0) != 0);
            forgetRecordsHolding(true);
            return;
        }
        const Record rec = recordOf(q.mType);
        if (rec.mName == nullptr || !rec.mIsSet)
            return;
        // A shorter body leaves the rest of the record 0.
        Bytes body = q.mBody.substr(0, rec.mSize);
        body.resize(rec.mSize, '\0');
        const std::string name = rec.mName;
        if (name == "bs") {
            setBasic(body);
            mKnown.erase("devpars");
        } else if (name == "as") {
            setAdvanced(body);
            mKnown.erase("devpars");
        } else if (name == "advsens") {
            mKnown["advsens"] = body;
            for (int a = 0; a < 3; ++a) {
                mKnown[axisName(4, a)] = body.substr(4 * static_cast<size_t>(a), 4);
                mKnown[axisName(5, a)] = body.substr(12 + 4 * static_cast<size_t>(a), 4);
            }
            forgetRecordsHolding(false);
        } else {
            mKnown["devpars"] = body;
            setBasic(body.substr(320, 24));
            setAdvanced(body.substr(344, 148));
        }
    }

    // GET_DAEMON_PAR (id) and SET_DAEMON_PAR (id, value): ids 0 to 8 are
    // numbers, 9 to 13 switches (any value but 0 is on, answered as 1);
    // another id stores nothing and is answered 0 by a get. The set's reply
    // carries the value as sent.
    void takeDaemonPar(const zvfuzz::WireMsg &q, const zvfuzz::WireMsg *r, bool isDone) {
        const int32_t id = q.i32(0);
        const std::string name = "dpar" + std::to_string(id);
        const std::string what = msgTypeToStr(q.mType) + " " + std::to_string(id);
        if (!isDone) {
            mKnown.erase(name);
            return;
        }
        if (q.mType == SET_DAEMON_PAR) {
            if (r->i32(0) != q.i32(4))
                fail("reply to " + what + " carries " + std::to_string(r->i32(0)) +
                     ", not the value sent, " + std::to_string(q.i32(4)));
            if (id >= 0 && id <= 13)
                mKnown[name] = word(id >= 9 ? q.i32(4) != 0 : q.i32(4));
            return;
        }
        int32_t expected = 0;
        if (id >= 0 && id <= 13) {
            const Bytes *v = known(name);
            if (v == nullptr)
                return;
            expected = wordAt(*v, 0);
        }
        if (r->i32(0) != expected)
            fail("reply to " + what + " answers " + std::to_string(r->i32(0)) + " where " +
                 std::to_string(expected) + (id >= 0 && id <= 13 ? " was set" : " is due"));
    }

    std::map<std::string, Bytes> mKnown;
};

// ---- files written --------------------------------------------------------
//
// While a request is handled, every call of the process that opens a file
// for writing, or makes, renames or removes a file or folder, is noted with
// its path (made absolute, as the call would take it). The calls are those
// of the C library, found by every library of the process (the program
// exports them); each passes on to the C library's own.

std::atomic<bool> gIsWatching{false};
std::mutex gWrittenMutex;
std::vector<std::pair<std::string, std::string>> gWritten;  // call, path
thread_local bool tIsInWatch = false;

std::string fdPath(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : link;
}

std::string absolutePath(int dirFd, const char *path) {
    if (path == nullptr)
        return "";
    fs::path p(path);
    // A path through a folder held open: the folder's own path.
    static const std::string byFd = "/proc/self/fd/";
    if (p.string().compare(0, byFd.size(), byFd) == 0) {
        const std::string rest = p.string().substr(byFd.size());
        const size_t slash = rest.find('/');
        const int fd = std::atoi(rest.substr(0, slash).c_str());
        p = fs::path(fdPath(fd)) / (slash == std::string::npos ? "" : rest.substr(slash + 1));
    }
    if (p.is_relative()) {
        std::string base;
        if (dirFd == AT_FDCWD) {
            char buf[4096];
            if (::getcwd(buf, sizeof buf) != nullptr)
                base = buf;
        } else {
            base = fdPath(dirFd);
        }
        p = fs::path(base) / p;
    }
    return p.lexically_normal().string();
}

void noteWrite(const char *call, int dirFd, const char *path) {
    if (!gIsWatching.load() || tIsInWatch)
        return;
    tIsInWatch = true;
    {
        std::string abs = absolutePath(dirFd, path);
        std::lock_guard<std::mutex> lock(gWrittenMutex);
        gWritten.emplace_back(call, std::move(abs));
    }
    tIsInWatch = false;
}

bool isWriteFlags(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}
bool isWriteMode(const char *mode) {
    return mode != nullptr && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

template <class F> F real(const char *name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Whether a path noted may be written: inside the settings folder or a
// folder of the platform, or a parameter-set file that the request named
// (with the temporary file written beside it first).
bool isAllowedWrite(const std::string &path, const std::set<std::string> &named) {
    const auto isInside = [&](const fs::path &dir) {
        const std::string d = dir.lexically_normal().string();
        return path.compare(0, d.size(), d) == 0 && (path.size() == d.size() || path[d.size()] == '/');
    };
    if (isInside(settingsDir()) || isInside(profileDir() / "desktop") ||
        isInside(profileDir() / "registry") || isInside(profileDir() / "bus") || path == "/dev/null")
        return true;
    for (const std::string &file : named)
        if (path == file || path.compare(0, file.size() + 7, file + ".zvtmp.") == 0)
            return true;
    return false;
}

// ---- the device of slot 0 -------------------------------------------------

// Made once: a device object of the daemon with its threads and its
// start-up stopped; published for the inputs that have it. Its parameter
// set as made, and its list of last files, are put back after every input.
struct KeptDevice {
    Device *mDevice = nullptr;
    std::unique_ptr<DevPars> mPristine;
    std::map<std::string, std::string> mLastCfgs;
};

KeptDevice gKept;

KeptDevice &keptDevice(Daemon &daemon) {
    KeptDevice &kept = gKept;
    if (kept.mDevice == nullptr) {
        // It ends before the daemon (whose end was registered earlier).
        static const bool isEndRegistered = [] {
            std::atexit([] {
                delete gKept.mDevice;
                gKept.mDevice = nullptr;
            });
            return true;
        }();
        (void)isEndRegistered;
        DevInfoNode node;
        node.mSerialNumber = "ZVFUZZ01";
        node.mDescription = "Zelvapad";
        auto *device = new Device(&daemon, 0, node);
        device->stopStartUp();
        device->stopReadingThread();
        device->stopGstrDetectingThread();
        device->stopDpDetectingThread();
        device->stopRequestThread();
        kept.mDevice = device;
        kept.mPristine = device->copyDevPars();
        kept.mLastCfgs = device->mLastCfgs;
    }
    return kept;
}

void publishDevice(Daemon &daemon, Device *device) {
    std::lock_guard<std::mutex> lock(daemon.mDevSlotMutex);
    daemon.mDevPList[0] = device;
    device->mIsPublic = true;
    ++daemon.mDevNum;
}

// Takes the device out of its slot (when it is there) and puts its state
// back as it was made. False when the daemon has let it go meanwhile.
bool resetDevice(Daemon &daemon, KeptDevice &kept, bool wasPublished) {
    Device *device = kept.mDevice;
    if (wasPublished) {
        std::lock_guard<std::mutex> lock(daemon.mDevSlotMutex);
        if (daemon.mDevPList[0] != device)
            return false;
        daemon.mDevPList[0] = nullptr;
        device->mIsPublic = false;
        --daemon.mDevNum;
    }
    daemon.mIsDevToRemove[0] = false;
    // Its answers reach nobody now: what it owes is answered at once.
    device->answerOwedRequests();
    if (device->mHolderNum != 0)
        fail("the device is still held after its client has gone: holders " +
             std::to_string(device->mHolderNum));
    device->mDevProtP->stopBlinking();
    // An update that a command started runs on a thread of its own: it
    // leaves the protocol before the protocol is made anew.
    if (device->mDevProtP->mIsUpdateActive || device->mDevProtP->mIsUpdateRunning)
        device->mDevProtP->waitForUpdateEnd();
    device->mDevProtP = std::make_unique<DevZvProt>(device, device->mDevComP.get());
    device->loadDevPars(*kept.mPristine);
    device->mLastCfgs = kept.mLastCfgs;
    device->mAreLightsOff = false;
    device->mIsSleeping = false;
    return true;
}

int takeClientSlot(Daemon &daemon, FuzzClient *&client, bool isRemote) {
    std::lock_guard<Mutex> lock(daemon.mRemTrnscvMutex);
    const int idx = takeFreeSlot(daemon.mTrncvPList);
    if (idx < 0)
        fail("no client slot free");
    client = new FuzzClient(&daemon, idx, isRemote);
    daemon.mTrncvPList[static_cast<size_t>(idx)] = client;
    return idx;
}

void freeClientSlot(Daemon &daemon, FuzzClient *client) {
    {
        std::lock_guard<Mutex> lock(daemon.mRemTrnscvMutex);
        daemon.mTrncvPList[static_cast<size_t>(client->mIdx)] = nullptr;
    }
    delete client;
}

// The seeds: every request type of the table with a whole body (its class's
// zero body, parameter sets too), to a device and to none, and the texts
// that pick the handlers' ways. Written by a run with ZV_FUZZ_WRITE_SEEDS
// naming a folder.
void writeSeed(const fs::path &dir, const std::string &name, uint8_t setup,
               const std::vector<const Message *> &msgs) {
    std::string bytes(1, static_cast<char>(setup));
    for (const Message *msg : msgs) {
        const std::vector<char> image = msg->toBytes();
        bytes.append(image.begin(), image.end());
    }
    FILE *out = std::fopen((dir / name).c_str(), "wb");
    if (out == nullptr)
        fail("cannot write " + (dir / name).string());
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void writeSeeds(const fs::path &dir) {
    fs::create_directories(dir);
    for (const DispatchRow &row : DISPATCH_TABLE) {
        std::unique_ptr<Message> msg(createMessage(row.mType));
        msg->mDevIdx = 0;
        const std::string name = msgTypeToStr(row.mType);
        writeSeed(dir, "request_" + name, 2, {msg.get()});
        msg->mDevIdx = 5;
        writeSeed(dir, "request_" + name + "_no_device", 3, {msg.get()});
    }
    const std::pair<int, const char *> texts[] = {
        {EXEC_CMD, "30150"},
        {EXEC_CMD, "3015"},
        {EXEC_CMD, "30000"},
        {EXEC_CMD, "4{CTRL}a"},
        {EXEC_CMD, "5"},
        {EXEC_CMD, "6"},
        {EXEC_CMD, "2"},
        {EXEC_CMD, "7"},
        {EXEC_CMD, "00WSQ.hex"},
        {EXEC_CMD, "10img.qrb"},
        {EXEC_CMD, "10pic.bmp"},
        {SAVE_DEV_PARS, "fuzz.cfg"},
        {LOAD_DEV_PARS, "fuzz.cfg"},
        {SAVE_DEV_PARS, "../fuzz.cfg"},
    };
    int n = 0;
    for (const auto &[type, text] : texts) {
        std::unique_ptr<Message> msg(createMessage(type));
        msg->mDevIdx = 0;
        static_cast<MsgCharBuf *>(msg.get())->setBuf(text);
        const std::string name = "text_" + std::to_string(n++) + "_" + msgTypeToStr(type);
        writeSeed(dir, name, 2, {msg.get()});
        writeSeed(dir, name + "_remote", 3, {msg.get()});
    }
    std::unique_ptr<Message> state(createMessage(SET_STATE));
    static_cast<MsgSetDtaState *>(state.get())->setAppl("acad");
    static_cast<MsgSetDtaState *>(state.get())->setState("drawing");
    writeSeed(dir, "text_SET_STATE", 2, {state.get()});
    // A parameter set read, set again and saved, in one connection.
    std::unique_ptr<Message> get(createMessage(GET_DEV_PARS)), set(createMessage(SET_DEV_PARS)),
        save(createMessage(SAVE_DEV_PARS));
    get->mDevIdx = set->mDevIdx = save->mDevIdx = 0;
    static_cast<MsgCharBuf *>(save.get())->setBuf("fuzz.cfg");
    writeSeed(dir, "pars_get_set_save", 2, {get.get(), set.get(), save.get()});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzDaemon();
    if (const char *dir = std::getenv("ZV_FUZZ_WRITE_SEEDS")) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

// The C library's calls that write files, noted (see noteWrite) and passed on.
extern "C" {

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (isWriteFlags(flags))
        noteWrite("open", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, int, ...)>("open");
    return next(path, flags, mode);
}
int open64(const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (isWriteFlags(flags))
        noteWrite("open64", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    return next(path, flags, mode);
}
int openat(int dirFd, const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (isWriteFlags(flags))
        noteWrite("openat", dirFd, path);
    static const auto next = real<int (*)(int, const char *, int, ...)>("openat");
    return next(dirFd, path, flags, mode);
}
int openat64(int dirFd, const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (isWriteFlags(flags))
        noteWrite("openat64", dirFd, path);
    static const auto next = real<int (*)(int, const char *, int, ...)>("openat64");
    return next(dirFd, path, flags, mode);
}
int creat(const char *path, mode_t mode) {
    noteWrite("creat", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, mode_t)>("creat");
    return next(path, mode);
}
FILE *fopen(const char *path, const char *mode) {
    if (isWriteMode(mode))
        noteWrite("fopen", AT_FDCWD, path);
    static const auto next = real<FILE *(*)(const char *, const char *)>("fopen");
    return next(path, mode);
}
FILE *fopen64(const char *path, const char *mode) {
    if (isWriteMode(mode))
        noteWrite("fopen64", AT_FDCWD, path);
    static const auto next = real<FILE *(*)(const char *, const char *)>("fopen64");
    return next(path, mode);
}
FILE *freopen(const char *path, const char *mode, FILE *stream) {
    if (isWriteMode(mode))
        noteWrite("freopen", AT_FDCWD, path);
    static const auto next = real<FILE *(*)(const char *, const char *, FILE *)>("freopen");
    return next(path, mode, stream);
}
int rename(const char *from, const char *to) {
    noteWrite("rename from", AT_FDCWD, from);
    noteWrite("rename to", AT_FDCWD, to);
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}
int renameat(int fromFd, const char *from, int toFd, const char *to) {
    noteWrite("renameat from", fromFd, from);
    noteWrite("renameat to", toFd, to);
    static const auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    return next(fromFd, from, toFd, to);
}
int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned flags) {
    noteWrite("renameat2 from", fromFd, from);
    noteWrite("renameat2 to", toFd, to);
    static const auto next =
        real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    return next(fromFd, from, toFd, to, flags);
}
int unlink(const char *path) {
    noteWrite("unlink", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *)>("unlink");
    return next(path);
}
int unlinkat(int dirFd, const char *path, int flags) {
    noteWrite("unlinkat", dirFd, path);
    static const auto next = real<int (*)(int, const char *, int)>("unlinkat");
    return next(dirFd, path, flags);
}
int remove(const char *path) {
    noteWrite("remove", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *)>("remove");
    return next(path);
}
int rmdir(const char *path) {
    noteWrite("rmdir", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *)>("rmdir");
    return next(path);
}
int mkdir(const char *path, mode_t mode) {
    noteWrite("mkdir", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, mode_t)>("mkdir");
    return next(path, mode);
}
int mkdirat(int dirFd, const char *path, mode_t mode) {
    noteWrite("mkdirat", dirFd, path);
    static const auto next = real<int (*)(int, const char *, mode_t)>("mkdirat");
    return next(dirFd, path, mode);
}
int link(const char *from, const char *to) {
    noteWrite("link", AT_FDCWD, to);
    static const auto next = real<int (*)(const char *, const char *)>("link");
    return next(from, to);
}
int linkat(int fromFd, const char *from, int toFd, const char *to, int flags) {
    noteWrite("linkat", toFd, to);
    static const auto next = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    return next(fromFd, from, toFd, to, flags);
}
int symlink(const char *target, const char *path) {
    noteWrite("symlink", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, const char *)>("symlink");
    return next(target, path);
}
int truncate(const char *path, off_t len) {
    noteWrite("truncate", AT_FDCWD, path);
    static const auto next = real<int (*)(const char *, off_t)>("truncate");
    return next(path, len);
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Daemon &daemon = fuzzDaemon();
    KeptDevice &kept = keptDevice(daemon);
    zvfuzz::FuzzInput in(data, size);
    const uint8_t setup = in.byte();
    const bool isRemote = (setup & 1) != 0;
    const bool hasDevice = (setup & 2) != 0;
    const size_t start = size - in.left();

    const int threadsBefore = threadCount();
    if (hasDevice)
        publishDevice(daemon, kept.mDevice);
    FuzzClient *client = nullptr;
    const int idx = takeClientSlot(daemon, client, isRemote);

    InputCom sent(data + start, size - start);
    TrncvZvProt reader(&sent, idx);
    // A local client's parameter-set files are written where it names them.
    std::set<std::string> named;
    ValueModel model;
    {
        std::lock_guard<std::mutex> lock(gWrittenMutex);
        gWritten.clear();
    }
    forEachMessage(sent, reader, [&](std::unique_ptr<Message> msg, size_t at) {
        const char *raw = reinterpret_cast<const char *>(data + start + at);
        const size_t rawLen = sent.pos() - at;
        (void)readFromExactCopy(raw, rawLen);
        const std::vector<zvfuzz::WireMsg> asked =
            zvfuzz::wireMessages(std::string_view(raw, rawLen));
        if (asked.size() != 1)
            fail("a request of " + std::to_string(rawLen) + " bytes that the format reads as " +
                 std::to_string(asked.size()) + " messages");
        msg->mTrnIdx = idx;
        client->mCom.mWritten.clear();
        if (!isRemote && (msg->mType == SAVE_DEV_PARS || msg->mType == LOAD_DEV_PARS)) {
            std::error_code ec;
            const fs::path file =
                (fs::current_path(ec) / static_cast<MsgCharBuf &>(*msg).getBuf()).lexically_normal();
            named.insert(file.string());
            named.insert(file.parent_path().string());
        }
        gIsWatching = true;
        try {
            std::lock_guard<Mutex> lock(client->mMutex);
            daemon.handleMsgFromFullMsgTransceiver(msg.get(), client);
        } catch (const ZvError &) {
            gIsWatching = false;
            // The client's reading thread ends the connection.
            return false;
        }
        gIsWatching = false;
        const std::vector<zvfuzz::WireMsg> replies = repliesIn(client->mCom.mWritten);
        checkReplies(*msg, replies, isRemote);
        checkReplyHeads(asked[0], replies, idx);
        if (hasDevice)
            model.take(asked[0], replies);
        return !client->mIsDropped;
    });
    gIsWatching = false;

    freeClientSlot(daemon, client);
    if (!resetDevice(daemon, kept, hasDevice)) {
        // The daemon took it out of its slot: it is its to end; a new one
        // serves the next input.
        kept.mDevice = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(gWrittenMutex);
        for (const auto &[call, path] : gWritten)
            if (!isAllowedWrite(path, named))
                fail(call + " of '" + path + "', outside the settings folder");
    }
    // A thread that has been joined may still be listed for a moment.
    for (int i = 0; i < 1000 && threadCount() > threadsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (threadCount() > threadsBefore)
        fail("threads left running: " + std::to_string(threadCount()) + " where " +
             std::to_string(threadsBefore) + " ran before");
    const std::string children = childrenText();
    if (!children.empty())
        fail("a child process is left:" + children);
    return 0;
}
