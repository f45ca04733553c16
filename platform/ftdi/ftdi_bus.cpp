/*
 * Describes devices as files in a folder, the bus, where each has a node file of key=value lines
 * and a socket named after the same location id. formatNode makes a node's text and writeNodeFile
 * stores it; scanBus finds the folder through ftdiBusDir, reads the nodes and returns them by
 * rising location id. The result is cached and reused while the folder's time stamp stands still,
 * so a node must change by replacement or removal, not by editing in place. sendPacket and
 * recvPacket carry framed messages over a connected socket.
 */
#include "ftdi_bus.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvplat/file_replace.h"
#include "zvplat/user_folder.h"

namespace fs = std::filesystem;

namespace zvplat {

namespace {
std::mutex gBusMutex;
// Takes precedence over ZV_FTDI_BUS; an empty text means that no override is set.
std::string gBusOverride;
}  // namespace

std::string ftdiBusDir() {
    // The bus decides which sockets the driver connects to: it must be our
    // own folder, not a link or a folder that another user prepared.
    std::string dir;
    {
        // Held only for the copy, so the folder checks below run without the lock.
        std::lock_guard<std::mutex> lock(gBusMutex);
        dir = gBusOverride;
    }
    if (!dir.empty())
        return usablePrivateFolder(dir, "Device bus");
    return privateUserFolder("ZV_FTDI_BUS", "zv_ftdi_bus", "Device bus");
}

std::string ftdiBusName() {
    const std::string dir = ftdiBusDir();
    return dir.empty() ? dir : privateFolderName(dir);
}

void setFtdiBusDir(const std::string &dir) {
    std::lock_guard<std::mutex> lock(gBusMutex);
    gBusOverride = dir;
}

// Tells only whether a bus was named, not whether its folder exists or is usable. An empty
// ZV_FTDI_BUS counts as not set.
bool ftdibus::ftdiBusConfigured() {
    {
        std::lock_guard<std::mutex> lock(gBusMutex);
        if (!gBusOverride.empty())
            return true;
    }
    const char *env = std::getenv("ZV_FTDI_BUS");
    return env != nullptr && *env != '\0';
}

std::string ftdiHostEventToString(const FtdiHostEvent &ev) {
    std::ostringstream os;
    switch (ev.kind) {
        case FtdiHostEvent::Connected: os << "connected"; break;
        case FtdiHostEvent::Disconnected: os << "disconnected"; break;
        case FtdiHostEvent::Data: {
            os << "data";
            // Room for a blank, two hex digits and the terminator: the bytes 0x41 0x0a give "data
            // 41 0a".
            char b[4];
            for (uint8_t c : ev.bytes) {
                std::snprintf(b, sizeof b, " %02x", c);
                os << b;
            }
            break;
        }
        case FtdiHostEvent::BaudRate: os << "baud " << ev.value; break;
        case FtdiHostEvent::DataCharacteristics:
            os << "data-characteristics";
            // The cast makes the byte print as a number; a uint8_t would go out as a character.
            for (uint8_t c : ev.bytes)
                os << ' ' << int(c);
            break;
        case FtdiHostEvent::FlowControl:
            os << "flow-control " << ev.value;
            for (uint8_t c : ev.bytes)
                os << ' ' << int(c);
            break;
        case FtdiHostEvent::Rts: os << "rts " << ev.value; break;
        case FtdiHostEvent::Purge: os << "purge " << ev.value; break;
        case FtdiHostEvent::Reset: os << "reset"; break;
        case FtdiHostEvent::UsbParameters:
            os << "usb-parameters " << ev.value << ' ' << ev.value2;
            break;
        case FtdiHostEvent::Timeouts: os << "timeouts " << ev.value << ' ' << ev.value2; break;
    }
    return os.str();
}

namespace ftdibus {

std::string nodeFileName(DWORD locId) {
    char b[32];
    // Four digits are the minimum, not a limit: location 0x21 gives "dev0021.dev" and 0x12345
    // gives "dev12345.dev". socketFileName must format the number the same way.
    std::snprintf(b, sizeof b, "dev%04x.dev", unsigned(locId));
    return b;
}

std::string socketFileName(DWORD locId) {
    char b[32];
    std::snprintf(b, sizeof b, "dev%04x.sock", unsigned(locId));
    return b;
}

// The keys must stay in step with parseNode, which ignores those it does not know. The casts of
// the last two values to int keep them from being written as raw characters.
std::string formatNode(const FtdiDeviceInfo &i, bool isOpened, long pid) {
    std::ostringstream os;
    os << "serial=" << i.serialNumber << '\n'
       << "description=" << i.description << '\n'
       << "type=" << i.type << '\n'
       << "id=" << i.id << '\n'
       << "locid=" << i.locId << '\n'
       << "highspeed=" << (i.isHighSpeed ? 1 : 0) << '\n'
       << "opened=" << (isOpened ? 1 : 0) << '\n'
       << "pid=" << pid << '\n'
       << "vendorid=" << i.vendorId << '\n'
       << "productid=" << i.productId << '\n'
       << "manufacturer=" << i.manufacturer << '\n'
       << "manufacturerid=" << i.manufacturerId << '\n'
       << "eedescription=" << i.eeDescription << '\n'
       << "eeserial=" << i.eeSerialNumber << '\n'
       << "maxpower=" << i.maxPower << '\n'
       << "selfpowered=" << i.selfPowered << '\n'
       << "remotewakeup=" << i.remoteWakeup << '\n'
       << "risd2xx=" << int(i.rIsD2xx) << '\n'
       << "sernumenabler=" << int(i.serNumEnableR) << '\n';
    return os.str();
}

namespace {
unsigned long toNum(const std::string &s) {
    try {
        // Base 0 takes the base from the prefix: "12" is 12, "0x10" is 16 and "010" is 8. Text
        // without a number, or a number out of range, ends as 0.
        return std::stoul(s, nullptr, 0);
    } catch (...) {
        return 0;
    }
}
}  // namespace

std::optional<NodeFile> parseNode(const std::string &text) {
    NodeFile n;
    bool hasSerial = false, hasLoc = false;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Split at the first '=', so a value may contain more of them. When a key comes twice, the
        // later line wins.
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        FtdiDeviceInfo &i = n.info;
        if (k == "serial") {
            i.serialNumber = v;
            hasSerial = true;
        } else if (k == "description")
            i.description = v;
        else if (k == "type")
            i.type = toNum(v);
        else if (k == "id")
            i.id = toNum(v);
        else if (k == "locid") {
            i.locId = toNum(v);
            hasLoc = true;
        } else if (k == "highspeed")
            i.isHighSpeed = toNum(v) != 0;
        else if (k == "opened")
            n.isOpened = toNum(v) != 0;
        else if (k == "pid")
            n.pid = long(toNum(v));
        else if (k == "vendorid")
            i.vendorId = WORD(toNum(v));
        else if (k == "productid")
            i.productId = WORD(toNum(v));
        else if (k == "manufacturer")
            i.manufacturer = v;
        else if (k == "manufacturerid")
            i.manufacturerId = v;
        else if (k == "eedescription")
            i.eeDescription = v;
        else if (k == "eeserial")
            i.eeSerialNumber = v;
        else if (k == "maxpower")
            i.maxPower = WORD(toNum(v));
        else if (k == "selfpowered")
            i.selfPowered = WORD(toNum(v));
        else if (k == "remotewakeup")
            i.remoteWakeup = WORD(toNum(v));
        else if (k == "risd2xx")
            i.rIsD2xx = UCHAR(toNum(v));
        else if (k == "sernumenabler")
            i.serNumEnableR = UCHAR(toNum(v));
    }
    // Both keys must be present, which rejects foreign files and those cut off early; their values
    // may still be empty or 0.
    if (!hasSerial || !hasLoc)
        return std::nullopt;
    return n;
}

std::optional<NodeFile> readNode(const std::string &nodePath) {
    std::ifstream f(nodePath, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    auto n = parseNode(ss.str());
    if (!n)
        return std::nullopt;
    n->nodePath = nodePath;
    // The socket's name follows from the location id inside the file, not from the node's file
    // name: locid=33 leads to dev0021.sock in the same folder.
    n->socketPath = (fs::path(nodePath).parent_path() / socketFileName(n->info.locId)).string();
    return n;
}

namespace {

// The nodes of the last full read of the bus folder, with the folder's
// modification time then. A change of a node (plug, unplug, open, close) is a
// rename or removal in the folder, so an unchanged time means unchanged files.
struct ScanCache {
    // Stays locked during a full read, so threads that scan at the same time wait for one read
    // instead of each doing their own.
    std::mutex mutex;
    std::string dir;
    timespec mtime{};
    timespec readAt{};
    bool isValid = false;
    std::vector<NodeFile> nodes;
};
ScanCache gScanCache;

bool sameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A folder time stamp has the granularity of the kernel's clock tick: a change
// in the same tick as the read could keep the old stamp. So a read counts only
// when it came clearly after the stamp; otherwise the next scan reads again.
bool isReadSettled(const timespec &mtime, const timespec &readAt) {
    // With a stamp of 10.000 s, a read at 10.030 s is too close and is repeated next time, while
    // one at 10.060 s may be reused. A stamp later than the read gives a negative difference and
    // also counts as unsettled.
    const long long kSettleNs = 50'000'000;
    const long long m = mtime.tv_sec * 1'000'000'000LL + mtime.tv_nsec;
    const long long r = readAt.tv_sec * 1'000'000'000LL + readAt.tv_nsec;
    return r - m > kSettleNs;
}

std::vector<NodeFile> readBusFolder(const std::string &bus) {
    std::vector<NodeFile> nodes;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception.
    for (const auto &e : fs::directory_iterator(bus, ec)) {
        if (e.path().extension() != ".dev")
            continue;
        auto n = readNode(e.path().string());
        if (n)
            nodes.push_back(*n);  // else half-written or foreign file
    }
    // Directory order is unspecified; sorting keeps the devices in the same order from scan to
    // scan.
    std::sort(nodes.begin(), nodes.end(),
              [](const NodeFile &a, const NodeFile &b) { return a.info.locId < b.info.locId; });
    return nodes;
}

bool isProcessGone(long pid) {
    // Signal 0 only asks whether the process exists. Other errors, such as a missing permission,
    // mean that it does, so only ESRCH counts as gone. The test for pid > 0 matters because kill
    // treats 0 and negative ids as process groups.
    return pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::vector<NodeFile> scanBus() {
    std::string bus = ftdiBusDir();
    if (bus.empty())
        return {};
    struct stat st {};
    // The stamp must be taken before the files are read: a change in between then leaves an older
    // stamp in the cache, and the next scan reads again. The other way round, old nodes could be
    // kept under the new stamp.
    const bool hasStamp = ::stat(bus.c_str(), &st) == 0;
    std::vector<NodeFile> nodes;
    {
        std::lock_guard<std::mutex> lock(gScanCache.mutex);
        ScanCache &c = gScanCache;
        if (!(hasStamp && c.isValid && c.dir == bus && sameTime(c.mtime, st.st_mtim) &&
              isReadSettled(c.mtime, c.readAt))) {
            timespec readAt{};
            // Wall-clock time, since it is compared with a file time, and taken before the read so
            // that the read's own duration does not make it look settled.
            clock_gettime(CLOCK_REALTIME, &readAt);
            c.nodes = readBusFolder(bus);
            c.dir = bus;
            c.mtime = st.st_mtim;
            c.readAt = readAt;
            c.isValid = hasStamp;
        }
        // A copy, so that dropping ended processes below leaves the cache as it was read.
        nodes = c.nodes;
    }
    // A device whose process has ended without unplugging is gone; its
    // process can end without touching the folder, so this is asked each time.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](const NodeFile &n) { return isProcessGone(n.pid); }),
                nodes.end());
    return nodes;
}

int writeNodeFile(const std::string &path, const std::string &text) {
    // Not flushed to the disk: the bus holds live state only, nothing that
    // has to survive a crash of the machine.
    return replaceFileContents(path, text, false);
}

bool sendAll(int fd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would by default end the process.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool sendPacket(int fd, uint8_t kind, const std::vector<uint8_t> &payload) {
    // Refused before anything is sent, so the stream stays in step.
    if (payload.size() > kMaxPayload)
        return false;
    std::vector<uint8_t> pk;
    pk.reserve(3 + payload.size());
    pk.push_back(kind);
    // The length goes low byte first: 300 bytes give 2c 01 after the kind.
    putU16(pk, uint16_t(payload.size()));
    pk.insert(pk.end(), payload.begin(), payload.end());
    return sendAll(fd, pk.data(), pk.size());
}

namespace {
bool recvAll(int fd, void *data, size_t len) {
    char *p = static_cast<char *>(data);
    while (len > 0) {
        ssize_t n = ::recv(fd, p, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The peer has closed; bytes that came before are not enough, so the packet counts as
        // failed.
        if (n == 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}
}  // namespace

bool recvPacket(int fd, uint8_t &kind, std::vector<uint8_t> &payload) {
    uint8_t head[3];
    if (!recvAll(fd, head, 3))
        return false;
    kind = head[0];
    // Two bytes limit the length to 65535, which also bounds the resize below. On a false return,
    // kind and payload may already have been changed.
    size_t len = size_t(head[1]) | (size_t(head[2]) << 8);
    payload.resize(len);
    return len == 0 || recvAll(fd, payload.data(), len);
}

void putU32(std::vector<uint8_t> &v, uint32_t x) {
    // Low byte first whatever the machine's own order: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void putU16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
uint32_t getU32(const std::vector<uint8_t> &v, size_t at) {
    uint32_t x = 0;
    // Bytes beyond the end count as 0, so a short payload gives a value and no error: 10 27 alone
    // reads as 10000. The cast comes before the shift because a byte promoted to int could
    // overflow when moved up by 24 bits.
    for (int i = 0; i < 4; ++i)
        if (at + i < v.size())
            x |= uint32_t(v[at + i]) << (8 * i);
    return x;
}
uint16_t getU16(const std::vector<uint8_t> &v, size_t at) {
    uint16_t x = 0;
    if (at < v.size())
        x |= v[at];
    if (at + 1 < v.size())
        x |= uint16_t(v[at + 1]) << 8;
    return x;
}

}  // namespace ftdibus
}  // namespace zvplat
