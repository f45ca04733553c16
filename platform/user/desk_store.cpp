#include "desk_store.h"

#include "zvplat/desk_sweep.h"
#include "zvplat/file_lock.h"
#include "zvplat/file_replace.h"
#include "zvplat/user_folder.h"
#include "zvplat/win_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

namespace zvplat::desk {

namespace {

constexpr uint32_t kFirstHandle = 0x00010010;
constexpr uint32_t kHandleStep = 2;
constexpr UINT kFirstMessageId = 0xC000;
constexpr UINT kLastMessageId = 0xFFFF;
const char *const kLockFile = "desktop.lock";
const char *const kHandlesFile = "handles";
const char *const kMessagesFile = "messages";
const char *const kOrderFile = "zorder";
const char *const kForegroundFile = "foreground";
const char *const kWindowsPrefix = "windows.";
const char *const kHeldMark = "held";

struct Store {
    std::mutex mutex;
    bool isResolved = false;
    std::string dir;
    std::map<std::string, std::string> memFiles;  // without a folder
    std::map<std::string, UINT> messageCache;     // by lower-case name
    // Other processes' lists, reread when their file changes.
    struct PeerFile {
        struct timespec mtime {};
        off_t size = 0;
        uint64_t startTime = 0;
        // The list says that its writer holds it for its life: it is judged
        // by that hold, not by its process id and start time.
        bool isHeld = false;
        std::vector<WinInfo> windows;
    };
    std::map<std::string, PeerFile> peers;  // by endpoint name
    // The folder as last seen by a reader: the tables read then and whether
    // the peer lists were scanned since (see isFolderUnchanged).
    struct stat folderStat {};
    bool isFolderStatSettled = false;
    std::map<std::string, std::string> tableCache;
    bool isPeerScanCurrent = false;
    // The end of the handles this copy has drawn: a folder made anew must
    // not give them out again.
    uint64_t handlesEnd = 0;
    // This copy's window list, open and held for as long as the copy lives
    // (replaceHeldFile); -1 before the first list.
    int ownListFd = -1;
};

Store &store() {
    static Store *s = new Store;
    return *s;
}

// Under the store's mutex.
const std::string &dirLocked(Store &s) {
    if (!s.isResolved) {
        s.dir = desktopDir();
        s.isResolved = true;
    }
    return s.dir;
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string readTable(Store &s, const std::string &name) {
    const std::string &dir = dirLocked(s);
    if (dir.empty())
        return s.memFiles[name];
    return readWhole(dir + "/" + name);
}

// Every table and every list in the folder is replaced by a rename or
// removed by an unlink, so any change to them changes the folder's own
// modification time: an unchanged folder needs no file read. A time stamp is
// trusted only when it was already older than the file system's clock step
// when it was read; a change within the same step could keep the time (any
// change also moves the status time, which counts for the comparison).
constexpr long long kStampSettleNs = 2'000'000'000LL;

long long nsOf(const struct timespec &t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool isSameStat(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == b.st_nlink &&
           a.st_size == b.st_size && nsOf(a.st_mtim) == nsOf(b.st_mtim) &&
           nsOf(a.st_ctim) == nsOf(b.st_ctim);
}

// Under the store's mutex, with a folder: true when nothing in the folder
// changed since the last call; otherwise the cached tables and the peer scan
// are dropped.
bool isFolderUnchanged(Store &s) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st {};
    const bool isStat = ::stat(s.dir.c_str(), &st) == 0;
    const bool isSame = isStat && s.isFolderStatSettled && isSameStat(st, s.folderStat);
    if (!isSame) {
        s.tableCache.clear();
        s.isPeerScanCurrent = false;
    }
    s.folderStat = st;
    s.isFolderStatSettled = isStat && nsOf(st.st_mtim) + kStampSettleNs < nsOf(now);
    return isSame;
}

// A table that readers look at often (the foreground, the window order):
// read again only when the folder changed.
std::string readSharedTable(Store &s, const std::string &name) {
    const std::string &dir = dirLocked(s);
    if (dir.empty())
        return s.memFiles[name];
    isFolderUnchanged(s);
    auto cached = s.tableCache.find(name);
    if (cached != s.tableCache.end())
        return cached->second;
    std::string text = readWhole(dir + "/" + name);
    s.tableCache[name] = text;
    return text;
}

void writeTable(Store &s, const std::string &name, const std::string &contents) {
    const std::string &dir = dirLocked(s);
    s.tableCache.erase(name);
    if (dir.empty()) {
        s.memFiles[name] = contents;
        return;
    }
    replaceFileContents(dir + "/" + name, contents, false);
}

// Runs fn under the store's mutex and, with a folder, the folder's lock, so
// that a read-change-write of a shared table is one step on the desktop.
template <class Fn> auto withTableLock(Fn fn) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string &dir = dirLocked(s);
    // Without a folder the tables are this process's own; a folder lock that
    // cannot be taken leaves the step to the mutex rather than lose it.
    std::optional<FileLock> folderLock;
    if (!dir.empty())
        folderLock.emplace(dir + "/" + kLockFile);
    return fn(s);
}

std::string escapeField(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescapeField(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::vector<uint32_t> parseOrder(const std::string &text) {
    std::vector<uint32_t> order;
    std::istringstream in(text);
    unsigned long v = 0;
    while (in >> v)
        order.push_back(static_cast<uint32_t>(v));
    return order;
}

std::string formatOrder(const std::vector<uint32_t> &order) {
    std::string out;
    for (uint32_t v : order)
        out += std::to_string(v) + "\n";
    return out;
}

std::string ownWindowsName() {
    return windowsFileName(ownEndpoint());
}

}  // namespace

std::string windowsFileName(const Endpoint &copy) {
    return kWindowsPrefix + copy.name();
}

Endpoint ownEndpoint() {
    static const uint32_t instance = [] {
        std::random_device rd;
        uint32_t v = 0;
        while (v == 0)
            v = rd();
        return v;
    }();
    return Endpoint{static_cast<uint32_t>(::getpid()), instance};
}

std::string storeDir() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return dirLocked(s);
}

void resetStore() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.isResolved = false;
    s.dir.clear();
    s.memFiles.clear();
    s.messageCache.clear();
    s.peers.clear();
    s.isFolderStatSettled = false;
    s.tableCache.clear();
    s.isPeerScanCurrent = false;
}

uint64_t processStartTime(DWORD pid) {
    // Asked for every window another process is asked about: one read into
    // a buffer, no streams.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", static_cast<unsigned long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // Fields after the name (which may hold anything, ')' too): state is
    // field 3, the start time field 22.
    const char *at = std::strrchr(buf, ')');
    if (at == nullptr)
        return 0;
    ++at;
    for (int field = 3; field <= 22; ++field) {
        while (*at == ' ')
            ++at;
        if (*at == '\0')
            return 0;
        if (field == 22) {
            char *end = nullptr;
            const unsigned long long start = std::strtoull(at, &end, 10);
            return end != at ? static_cast<uint64_t>(start) : 0;
        }
        while (*at != ' ' && *at != '\0')
            ++at;
    }
    return 0;
}

bool hasProcessEnded(DWORD pid, uint64_t startTime) {
    errno = 0;
    const uint64_t now = processStartTime(pid);
    if (now != 0)
        return now != startTime;
    return errno == ENOENT || errno == ESRCH;
}

uint32_t allocHandles(uint32_t count) {
    return withTableLock([count](Store &s) {
        uint32_t next = kFirstHandle;
        std::istringstream in(readTable(s, kHandlesFile));
        unsigned long v = 0;
        if (in >> v && v >= kFirstHandle)
            next = static_cast<uint32_t>(v);
        // Wrapping past 32 bits starts again low; windows live far shorter.
        uint64_t after = uint64_t(next) + uint64_t(count) * kHandleStep;
        if (after > 0x7FFFFF00u) {
            next = kFirstHandle;
            after = uint64_t(next) + uint64_t(count) * kHandleStep;
        }
        writeTable(s, kHandlesFile, std::to_string(after) + "\n");
        s.handlesEnd = std::max(s.handlesEnd, after);
        return next;
    });
}

UINT registeredMessageId(const std::string &name) {
    if (name.empty())
        return 0;
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    {
        Store &s = store();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.messageCache.find(key);
        if (it != s.messageCache.end())
            return it->second;
    }
    return withTableLock([&](Store &s) -> UINT {
        std::string table = readTable(s, kMessagesFile);
        std::istringstream in(table);
        std::string line;
        UINT last = kFirstMessageId - 1;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            UINT id = static_cast<UINT>(std::strtoul(line.substr(0, tab).c_str(), nullptr, 16));
            std::string known = unescapeField(line.substr(tab + 1));
            std::transform(known.begin(), known.end(), known.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            last = std::max(last, id);
            if (known == key) {
                s.messageCache[key] = id;
                return id;
            }
        }
        if (last >= kLastMessageId)
            return 0;
        UINT id = last + 1;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%04X", id);
        writeTable(s, kMessagesFile, table + hex + "\t" + escapeField(name) + "\n");
        s.messageCache[key] = id;
        return id;
    });
}

void republishTables() {
    withTableLock([](Store &s) {
        s.isFolderStatSettled = false;
        s.tableCache.clear();
        s.isPeerScanCurrent = false;
        s.peers.clear();
        if (s.dir.empty())
            return;
        std::istringstream handles(readTable(s, kHandlesFile));
        unsigned long next = 0;
        if (s.handlesEnd > 0 && (!(handles >> next) || next < s.handlesEnd))
            writeTable(s, kHandlesFile, std::to_string(s.handlesEnd) + "\n");
        // The ids this copy has handed out keep their names; a name or an id
        // that the new table already has is left to it.
        std::string table = readTable(s, kMessagesFile);
        std::map<std::string, UINT> names;
        std::map<UINT, bool> ids;
        std::istringstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            const UINT id =
                static_cast<UINT>(std::strtoul(line.substr(0, tab).c_str(), nullptr, 16));
            std::string name = unescapeField(line.substr(tab + 1));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            names[name] = id;
            ids[id] = true;
        }
        bool isChanged = false;
        for (const auto &[key, id] : s.messageCache) {
            if (names.count(key) != 0 || ids.count(id) != 0)
                continue;
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", id);
            table += std::string(hex) + "\t" + escapeField(key) + "\n";
            isChanged = true;
        }
        if (isChanged)
            writeTable(s, kMessagesFile, table);
    });
}

std::vector<uint32_t> windowOrder() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return parseOrder(readSharedTable(s, kOrderFile));
}

void raiseInOrder(uint32_t hwnd) {
    withTableLock([hwnd](Store &s) {
        std::vector<uint32_t> order = parseOrder(readTable(s, kOrderFile));
        order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
        order.insert(order.begin(), hwnd);
        writeTable(s, kOrderFile, formatOrder(order));
        return 0;
    });
}

void lowerInOrder(uint32_t hwnd) {
    withTableLock([hwnd](Store &s) {
        std::vector<uint32_t> order = parseOrder(readTable(s, kOrderFile));
        order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
        order.push_back(hwnd);
        writeTable(s, kOrderFile, formatOrder(order));
        return 0;
    });
}

void removeFromOrder(const std::vector<uint32_t> &hwnds) {
    if (hwnds.empty())
        return;
    withTableLock([&hwnds](Store &s) {
        std::vector<uint32_t> order = parseOrder(readTable(s, kOrderFile));
        auto gone = [&hwnds](uint32_t v) {
            return std::find(hwnds.begin(), hwnds.end(), v) != hwnds.end();
        };
        order.erase(std::remove_if(order.begin(), order.end(), gone), order.end());
        writeTable(s, kOrderFile, formatOrder(order));
        return 0;
    });
}

Foreground readForeground() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read on every pass of the daemon's foreground check: two numbers taken
    // as a stream would take them (a field that is no number ends the read),
    // without building a stream each time.
    const std::string text = readSharedTable(s, kForegroundFile);
    const char *at = text.c_str();
    char *end = nullptr;
    errno = 0;
    const unsigned long window = std::strtoul(at, &end, 10);
    const bool isWindowRead = end != at && errno != ERANGE;
    const unsigned long focus = isWindowRead ? std::strtoul(end, nullptr, 10) : 0;
    return {static_cast<uint32_t>(window), static_cast<uint32_t>(focus)};
}

void writeForeground(const Foreground &fg) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    writeTable(s, kForegroundFile,
               std::to_string(fg.window) + " " + std::to_string(fg.focus) + "\n");
}

std::string formatWindows(const std::vector<WinInfo> &windows) {
    std::ostringstream out;
    for (const WinInfo &w : windows) {
        out << w.hwnd << '\t' << w.parent << '\t' << w.owner << '\t' << w.threadId << '\t'
            << w.reportedProcessId << '\t' << w.style << '\t' << w.rect.left << '\t' << w.rect.top
            << '\t' << w.rect.right << '\t' << w.rect.bottom << '\t' << int(w.isVisible) << '\t'
            << int(w.isIconic) << '\t' << w.childIndex;
        for (int bar = 0; bar < 2; ++bar) {
            const SCROLLINFO &si = w.scroll[bar];
            out << '\t' << int(w.isScrollSet[bar]) << '\t' << si.nMin << '\t' << si.nMax << '\t'
                << si.nPage << '\t' << si.nPos << '\t' << si.nTrackPos;
        }
        out << '\t' << escapeField(w.className) << '\t' << escapeField(w.title) << '\n';
    }
    return out.str();
}

std::vector<WinInfo> parseWindows(const std::string &text, const Endpoint &owner) {
    std::vector<WinInfo> windows;
    std::istringstream in(text);
    std::string line;
    constexpr size_t kFields = 13 + 12 + 2;
    while (std::getline(in, line)) {
        std::vector<std::string> f = splitTabs(line);
        if (f.size() != kFields)
            continue;
        try {
            WinInfo w;
            size_t i = 0;
            // Numbers are checked whole: a damaged field drops the line.
            auto num = [&f, &i]() {
                const std::string &text = f[i++];
                char *end = nullptr;
                long long v = std::strtoll(text.c_str(), &end, 10);
                if (text.empty() || *end != '\0')
                    throw std::invalid_argument(text);
                return v;
            };
            w.hwnd = static_cast<uint32_t>(num());
            w.parent = static_cast<uint32_t>(num());
            w.owner = static_cast<uint32_t>(num());
            w.threadId = static_cast<DWORD>(num());
            w.reportedProcessId = static_cast<DWORD>(num());
            w.style = static_cast<DWORD>(num());
            w.rect.left = static_cast<LONG>(num());
            w.rect.top = static_cast<LONG>(num());
            w.rect.right = static_cast<LONG>(num());
            w.rect.bottom = static_cast<LONG>(num());
            w.isVisible = num() != 0;
            w.isIconic = num() != 0;
            w.childIndex = static_cast<int>(num());
            for (int bar = 0; bar < 2; ++bar) {
                w.isScrollSet[bar] = num() != 0;
                SCROLLINFO &si = w.scroll[bar];
                si.cbSize = sizeof(SCROLLINFO);
                si.fMask = SIF_ALL;
                si.nMin = static_cast<int>(num());
                si.nMax = static_cast<int>(num());
                si.nPage = static_cast<UINT>(num());
                si.nPos = static_cast<int>(num());
                si.nTrackPos = static_cast<int>(num());
            }
            w.className = unescapeField(f[i++]);
            w.title = unescapeField(f[i++]);
            w.processId = owner.pid;
            w.instance = owner.instance;
            windows.push_back(w);
        } catch (const std::exception &) {
            // A damaged line is skipped; the rest of the list still counts.
        }
    }
    return windows;
}

namespace {

int sweepLocked(Store &s);

// The process that wrote its window list, whose clean end removes it: a
// forked child that exits is not that process.
pid_t gListWriter = 0;

// A clean end takes the list with it, empty or not: only a copy that ended
// without its clean-up leaves one, for the others to clear. Never waits for
// a thread that the end cut off under the store's lock.
void removeOwnWindowsAtExit() {
    Store &s = store();
    if (::getpid() != gListWriter || !s.mutex.try_lock())
        return;
    if (s.isResolved && !s.dir.empty())
        ::unlink((s.dir + "/" + ownWindowsName()).c_str());
    s.mutex.unlock();
}

// A forked child is not the program whose windows its parent's list names:
// it lets go of its copy of the list's descriptor as it starts, so that the
// hold ends with the program whatever its children do. The child has only
// the thread that forked, so nothing here waits for a lock.
void dropListHoldInChild() {
    Store &s = store();
    if (s.ownListFd >= 0)
        ::close(s.ownListFd);
    s.ownListFd = -1;
}

}  // namespace

void writeOwnWindows(const std::vector<WinInfo> &windows) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const DWORD pid = static_cast<DWORD>(::getpid());
    const bool isFirstList = gListWriter != static_cast<pid_t>(pid);
    if (isFirstList) {
        // A forked child's copy of its parent's descriptor: closing it lets
        // go of nothing while the parent holds the list.
        if (s.ownListFd >= 0)
            ::close(s.ownListFd);
        s.ownListFd = -1;
        gListWriter = static_cast<pid_t>(pid);
        std::atexit(removeOwnWindowsAtExit);
        static std::once_flag isForkWatched;
        std::call_once(isForkWatched,
                       [] { ::pthread_atfork(nullptr, nullptr, dropListHoldInChild); });
    }
    // The process id and start time stay for readers that judge a list by
    // them; "held" tells the others to judge it by its hold.
    std::string text = "P\t" + std::to_string(pid) + "\t" + std::to_string(processStartTime(pid)) +
                       "\t" + kHeldMark + "\n" + formatWindows(windows);
    const std::string &dir = dirLocked(s);
    if (dir.empty())
        writeTable(s, ownWindowsName(), text);
    else
        replaceHeldFile(dir + "/" + ownWindowsName(), text, s.ownListFd);
    // A program that comes to the desktop clears what ended ones left: the
    // daemon's sweeps do it too, but a desktop may have none.
    if (isFirstList)
        sweepLocked(s);
}

void removeOwnWindows() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string &dir = dirLocked(s);
    if (dir.empty())
        s.memFiles.erase(ownWindowsName());
    else
        ::unlink((dir + "/" + ownWindowsName()).c_str());
    // Let go only once the name is gone: a list at the name is always held.
    if (s.ownListFd >= 0 && gListWriter == ::getpid()) {
        ::close(s.ownListFd);
        s.ownListFd = -1;
    }
}

namespace {

bool isSameFile(const Store::PeerFile &pf, const struct stat &st) {
    return pf.size == st.st_size && pf.mtime.tv_sec == st.st_mtim.tv_sec &&
           pf.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// One process's list as its file holds it now (st: the file's stat); false
// when the file is not that process's list.
bool readPeerFile(const std::string &path, const Endpoint &peer, DWORD pid, const struct stat &st,
                  Store::PeerFile &pf) {
    pf.mtime = st.st_mtim;
    pf.size = st.st_size;
    std::string text = readWhole(path);
    const size_t nl = text.find('\n');
    std::istringstream head(text.substr(0, nl));
    std::string tag;
    std::string mark;
    unsigned long filePid = 0;
    head >> tag >> filePid >> pf.startTime;
    if (tag != "P" || filePid != pid)
        return false;
    pf.isHeld = head >> mark && mark == kHeldMark;
    pf.windows = parseWindows(nl == std::string::npos ? "" : text.substr(nl + 1), peer);
    return true;
}

// Under the store's mutex: the other processes' files, reread when changed.
void refreshPeers(Store &s) {
    const std::string &dir = dirLocked(s);
    if (dir.empty() || (isFolderUnchanged(s) && s.isPeerScanCurrent))
        return;
    const std::string self = ownEndpoint().name();
    std::map<std::string, Store::PeerFile> seen;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    s.isPeerScanCurrent = true;
    const std::string prefix = kWindowsPrefix;
    while (struct dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = name.substr(prefix.size());
        size_t dot = rest.find('.');
        auto isNumber = [](const std::string &t) {
            return !t.empty() && t.size() <= 10 && std::all_of(t.begin(), t.end(), ::isdigit);
        };
        if (dot == std::string::npos || !isNumber(rest.substr(0, dot)) ||
            !isNumber(rest.substr(dot + 1)) || rest == self)
            continue;
        Endpoint peer{
            static_cast<uint32_t>(std::strtoul(rest.substr(0, dot).c_str(), nullptr, 10)),
            static_cast<uint32_t>(std::strtoul(rest.substr(dot + 1).c_str(), nullptr, 10))};
        DWORD pid = peer.pid;
        struct stat st {};
        std::string path = dir + "/" + name;
        if (::stat(path.c_str(), &st) != 0)
            continue;
        auto old = s.peers.find(rest);
        if (old != s.peers.end() && isSameFile(old->second, st)) {
            seen[rest] = std::move(old->second);
            continue;
        }
        Store::PeerFile pf;
        if (readPeerFile(path, peer, pid, st, pf))
            seen[rest] = std::move(pf);
    }
    ::closedir(d);
    s.peers = std::move(seen);
}

}  // namespace

namespace {

// Under the store's mutex: whether the process of that list still lives. A
// process that ended (or whose id now names another process) left its list
// behind, empty or not: it counts for nothing, and its files are cleared for
// the next readers.
bool isPeerLive(Store &s, const std::string &name, const Store::PeerFile &pf) {
    const std::string listPath = s.dir + "/" + kWindowsPrefix + name;
    if (pf.isHeld) {
        // Held by its writer for the writer's life (replaceHeldFile): the
        // kernel lets go when the writer ends, whatever process namespace
        // it or this process is in; a process id would name another
        // process there, or none.
        switch (heldFileWriter(listPath)) {
            case HeldFileWriter::Runs: return true;
            // Its writer took it away itself: nothing of it is left to clear
            // (the socket goes with the writer).
            case HeldFileWriter::NoFile: return false;
            case HeldFileWriter::Ended: break;
        }
    } else {
        // A list of a copy that does not hold it: by the process id and the
        // start time it records, as that copy judges lists itself.
        const DWORD pid = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
        if (pf.startTime != 0 && !hasProcessEnded(pid, pf.startTime))
            return true;
    }
    ::unlink(listPath.c_str());
    ::unlink((s.dir + "/sock." + name).c_str());
    return false;
}

}  // namespace

std::vector<WinInfo> otherWindows() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    refreshPeers(s);
    std::vector<WinInfo> all;
    for (auto it = s.peers.begin(); it != s.peers.end();) {
        if (!isPeerLive(s, it->first, it->second)) {
            it = s.peers.erase(it);
            continue;
        }
        all.insert(all.end(), it->second.windows.begin(), it->second.windows.end());
        ++it;
    }
    return all;
}

namespace {

// What the lists read so far say of one window.
enum class Known {
    Listed,
    Gone,
    Unknown
};

// Under the store's mutex: the window as a list read earlier gives it,
// checked against its owner alone (its list read again when its file
// changed, and its process's life), so that a post to a known window costs
// the same however many processes have windows and however often the folder
// changes. Unknown when no list read so far holds it; Gone when its owner's
// list no longer holds it or its owner has ended.
Known knownOtherWindow(Store &s, uint32_t hwnd, WinInfo &out) {
    const auto holds = [hwnd](const WinInfo &w) { return w.hwnd == hwnd; };
    auto it = std::find_if(s.peers.begin(), s.peers.end(), [&holds](const auto &peer) {
        return std::any_of(peer.second.windows.begin(), peer.second.windows.end(), holds);
    });
    if (it == s.peers.end() || s.dir.empty())
        return Known::Unknown;
    const std::string path = s.dir + "/" + kWindowsPrefix + it->first;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Known::Unknown;
    if (!isSameFile(it->second, st)) {
        const Endpoint peer = endpointOf(it->second.windows.front());
        Store::PeerFile pf;
        if (!readPeerFile(path, peer, peer.pid, st, pf)) {
            s.peers.erase(it);
            return Known::Unknown;
        }
        it->second = std::move(pf);
    }
    const std::vector<WinInfo> &windows = it->second.windows;
    auto at = std::find_if(windows.begin(), windows.end(), holds);
    if (at == windows.end())
        return Known::Gone;
    if (!isPeerLive(s, it->first, it->second)) {
        s.peers.erase(it);
        return Known::Gone;
    }
    out = *at;
    return Known::Listed;
}

}  // namespace

std::optional<WinInfo> otherWindow(uint32_t hwnd) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    WinInfo known;
    switch (knownOtherWindow(s, hwnd, known)) {
        case Known::Listed: return known;
        case Known::Gone: return std::nullopt;
        case Known::Unknown: break;
    }
    refreshPeers(s);
    for (auto it = s.peers.begin(); it != s.peers.end(); ++it) {
        const std::vector<WinInfo> &windows = it->second.windows;
        auto at = std::find_if(windows.begin(), windows.end(),
                               [hwnd](const WinInfo &w) { return w.hwnd == hwnd; });
        if (at == windows.end())
            continue;
        // Only the owner's life is asked about: one look at the system per
        // message, however many processes have windows.
        if (!isPeerLive(s, it->first, it->second)) {
            s.peers.erase(it);
            return std::nullopt;
        }
        return *at;
    }
    return std::nullopt;
}

namespace {

// How long a temporary file that nobody holds is left to its writer: one
// that writes without a hold (an older copy), or that is between its
// file's creation and the hold, or between the last write and the rename.
constexpr time_t kFreeTempGraceSeconds = 5;

// Whether the temporary file at path was left by a write that will never
// finish: nobody holds it (its writer holds it while it writes, and the
// kernel lets go when the writer ends, in whatever process namespace), and
// it was last written longer ago than the grace. A file that cannot be
// judged stays.
bool isTempAbandoned(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool isAbandoned = false;
    struct stat st {};
    if (holdOf(fd) == FileHold::Free && ::fstat(fd, &st) == 0) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        isAbandoned = st.st_mtim.tv_sec + kFreeTempGraceSeconds < now.tv_sec;
    }
    ::close(fd);
    return isAbandoned;
}

// Whether nothing is bound to the socket file at path any more: the kernel
// refuses a connection to a socket whose process has ended. A socket that
// takes the connection, or a look that fails for another cause, is alive.
bool isSocketUnbound(const std::string &path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len);
    const int err = errno;
    ::close(fd);
    return rc != 0 && err == ECONNREFUSED;
}

// The process id in an entry name after its prefix ("sock.", or ".zvtmp."
// of a temporary file) and before the next dot; 0 when there is none.
DWORD pidAfter(const std::string &name, size_t at) {
    size_t end = at;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    if (end == at || end - at > 10 || (end < name.size() && name[end] != '.'))
        return 0;
    const unsigned long v = std::strtoul(name.substr(at, end - at).c_str(), nullptr, 10);
    return v > 0 && v <= 0xFFFFFFFFul ? static_cast<DWORD>(v) : 0;
}

// Under the store's mutex: sweepDesktopFolder.
int sweepLocked(Store &s) {
    const std::string &dir = dirLocked(s);
    if (dir.empty())
        return 0;
    int removed = 0;
    // The lists, by their writers' holds (or, for a list not held, the start
    // time it records): a list that is gone takes its socket with it.
    refreshPeers(s);
    for (auto it = s.peers.begin(); it != s.peers.end();) {
        if (isPeerLive(s, it->first, it->second)) {
            ++it;
            continue;
        }
        ++removed;
        it = s.peers.erase(it);
    }
    const std::string self = ownEndpoint().name();
    const uid_t ownUid = ::geteuid();
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return removed;
    std::vector<std::string> gone;
    const std::string sockPrefix = "sock.";
    const std::string tempMark = ".zvtmp.";
    while (struct dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ownUid)
            continue;
        if (name.compare(0, sockPrefix.size(), sockPrefix) == 0 && S_ISSOCK(st.st_mode)) {
            // A socket without a list: its process ended before it published
            // any window, or has not yet published one.
            const std::string endpoint = name.substr(sockPrefix.size());
            struct stat listSt {};
            if (endpoint == self || pidAfter(name, sockPrefix.size()) == 0 ||
                s.peers.count(endpoint) != 0 ||
                ::lstat((dir + "/" + kWindowsPrefix + endpoint).c_str(), &listSt) == 0)
                continue;
            if (isSocketUnbound(path))
                gone.push_back(path);
            continue;
        }
        const size_t mark = name.rfind(tempMark);
        if (mark == std::string::npos || !S_ISREG(st.st_mode))
            continue;
        if (pidAfter(name, mark + tempMark.size()) != 0 && isTempAbandoned(path))
            gone.push_back(path);
    }
    ::closedir(d);
    for (const std::string &path : gone)
        removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    return removed;
}

}  // namespace

bool isPeerAlive(const Endpoint &peer) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.peers.find(peer.name());
    if (it == s.peers.end())
        return false;
    if (it->second.isHeld)
        return s.dir.empty() ||
               heldFileWriter(s.dir + "/" + windowsFileName(peer)) == HeldFileWriter::Runs;
    return it->second.startTime != 0 && processStartTime(peer.pid) == it->second.startTime;
}

}  // namespace zvplat::desk

namespace zvplat {

int sweepDesktopFolder() {
    desk::Store &s = desk::store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return desk::sweepLocked(s);
}

}  // namespace zvplat
