// The daemon's handling of a client's requests: the client's bytes are read
// through the framing the daemon reads its clients with and handed to the
// daemon's request dispatcher, with every handler, the routing and the exec
// commands behind it. The daemon is the real one, built once in a scratch
// profile (settings, registry, bus and desktop folders of its own) with its
// checking thread stopped and no listener; the client is a stand-in whose
// connection keeps what the daemon writes to it; device slot 0 holds a
// device object made for the input, its threads stopped as in device_frames
// (a request forwarded to its line is answered as for a device that cannot
// take it now).
//
// Input: one byte: bit 0 whether the client is on another computer, bit 1
// whether slot 0 holds the device; the rest is what the client sent.
//
// Checked for every input:
//   - each request read gets exactly one reply, of its row's reply type (or
//     the row's type for a request that names no device); the commands of
//     EXEC_CMD that answer twice by design ('3' to '6') send their DTA_ERROR
//     first; a type without a row gets none;
//   - nothing in the profile outside the settings folder (and the folders
//     of the platform's desktop, registry and bus) is made, changed or
//     removed; a local client's SAVE_DEV_PARS and LOAD_DEV_PARS write the
//     file they name;
//   - when the client and the device are gone, the process runs the same
//     threads as before and no child.
//
// Entry points of the daemon used: the constructor, stopCheckingThread,
// handleMsgFromFullMsgTransceiver, remDevice, and the slot lists mDevPList,
// mTrncvPList with their locks.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "dev_prot_update.h"
#include "device.h"
#include "exceptions.h"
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

// What a profile holds outside its settings folder: every path with its
// size and change time. The folders that stand in for the desktop, the
// registry and the device bus are the platform's, not files of the daemon.
using Tree = std::map<std::string, std::pair<uintmax_t, int64_t>>;
Tree outsideSettings() {
    Tree tree;
    std::error_code ec;
    const fs::path settings = settingsDir();
    for (auto it = fs::recursive_directory_iterator(profileDir(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path &path = it->path();
        if (path == settings || path == profileDir() / "desktop" ||
            path == profileDir() / "registry" || path == profileDir() / "bus") {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        tree[path.string()] = {S_ISDIR(st.st_mode) ? 0 : static_cast<uintmax_t>(st.st_size),
                               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                   st.st_mtim.tv_nsec};
    }
    return tree;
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
    std::fprintf(stderr, "daemon_dispatch: %s\n", what.c_str());
    std::abort();
}

struct Reply {
    int mType;
    int mErrCode;
};

// The replies a request gets, read from what its client was sent.
std::vector<Reply> repliesIn(const std::string &bytes) {
    InputCom com(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    TrncvZvProt prot(&com, -1);
    std::vector<Reply> replies;
    while (com.pos() < bytes.size()) {
        const size_t start = com.pos();
        std::unique_ptr<Message> msg;
        try {
            msg.reset(prot.readMsg(1000));
        } catch (const TermSignal &) {
            break;
        }
        if (!msg) {
            if (com.pos() == start)
                fail("a reply that the framing cannot read");
            replies.push_back({-1, 0});
            continue;
        }
        replies.push_back({msg->mType, msg->mErrCode});
    }
    return replies;
}

std::string execCommandText(const Message &msg) {
    const auto &buf = static_cast<const MsgCharBuf &>(msg);
    return std::string(buf.mBuf, strnlen(buf.mBuf, MsgCharBuf::BUF_LEN));
}

void checkReplies(const Message &request, const std::vector<Reply> &replies, bool isRemote) {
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

// Device slot 0 for the input: a device object of the daemon with its
// threads and its start-up stopped, published.
void plugDevice(Daemon &daemon) {
    DevInfoNode node;
    node.mSerialNumber = "ZVFUZZ01";
    node.mDescription = "Zelvapad";
    auto *device = new Device(&daemon, 0, node);
    device->stopStartUp();
    device->stopReadingThread();
    device->stopGstrDetectingThread();
    device->stopDpDetectingThread();
    std::lock_guard<std::mutex> lock(daemon.mDevSlotMutex);
    daemon.mDevPList[0] = device;
    device->mIsPublic = true;
    ++daemon.mDevNum;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Daemon &daemon = fuzzDaemon();
    zvfuzz::FuzzInput in(data, size);
    const uint8_t setup = in.byte();
    const bool isRemote = (setup & 1) != 0;
    const bool hasDevice = (setup & 2) != 0;
    const size_t start = size - in.left();

    const int threadsBefore = threadCount();
    const Tree treeBefore = outsideSettings();
    if (hasDevice)
        plugDevice(daemon);
    FuzzClient *client = nullptr;
    const int idx = takeClientSlot(daemon, client, isRemote);

    InputCom sent(data + start, size - start);
    TrncvZvProt reader(&sent, idx);
    // A local client's parameter-set files are written where it names them.
    std::set<std::string> named;
    forEachMessage(sent, reader, [&](std::unique_ptr<Message> msg, size_t) {
        msg->mTrnIdx = idx;
        client->mCom.mWritten.clear();
        try {
            std::lock_guard<Mutex> lock(client->mMutex);
            daemon.handleMsgFromFullMsgTransceiver(msg.get(), client);
        } catch (const ZvError &) {
            // The client's reading thread ends the connection.
            return false;
        }
        checkReplies(*msg, repliesIn(client->mCom.mWritten), isRemote);
        if (!isRemote && (msg->mType == SAVE_DEV_PARS || msg->mType == LOAD_DEV_PARS)) {
            std::error_code ec;
            const fs::path file = fs::weakly_canonical(
                fs::current_path(ec) / static_cast<MsgCharBuf &>(*msg).getBuf(), ec);
            named.insert(file.string());
            named.insert(file.parent_path().string());
        }
        return !client->mIsDropped;
    });

    freeClientSlot(daemon, client);
    if (daemon.mDevPList[0] != nullptr)
        daemon.remDevice(0);
    // The client is gone: nothing may hold the device any more.
    if (!daemon.mRemovedDevs.empty()) {
        const Device *device = daemon.mRemovedDevs.front();
        fail("the removed device is still in use: holders " + std::to_string(device->mHolderNum) +
             ", reading " + std::to_string(device->isReading()) + ", starting up " +
             std::to_string(device->isStartingUp()));
    }
    const Tree treeAfter = outsideSettings();
    for (const auto &[path, stamp] : treeAfter)
        if ((treeBefore.count(path) == 0 || treeBefore.at(path) != stamp) && named.count(path) == 0)
            fail("'" + path + "' outside the settings folder was made or changed");
    for (const auto &[path, stamp] : treeBefore)
        if (treeAfter.count(path) == 0 && named.count(path) == 0)
            fail("'" + path + "' outside the settings folder was removed");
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
