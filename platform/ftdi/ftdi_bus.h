// Shared inner parts of the driver family: bus folder, node files, packets.
#pragma once
#include "zvplat/ftdi_control.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvplat::ftdibus {

// Packet kinds, host to device.
enum : uint8_t {
    PK_H_DATA = 0x10,      // u32 sequence number, then the bytes
    PK_H_BAUD = 0x11,      // u32
    PK_H_DATACHAR = 0x12,  // u8 word length, u8 stop bits, u8 parity
    PK_H_FLOW = 0x13,      // u16 flow, u8 xon, u8 xoff
    PK_H_RTS = 0x14,       // u8 1 set, 0 cleared
    PK_H_PURGE = 0x16,     // u32 mask
    PK_H_RESET = 0x17,
    PK_H_USBPARAMS = 0x18,  // u32 in, u32 out
    PK_H_TIMEOUTS = 0x19,   // u32 read, u32 write
    PK_H_CLOSE = 0x1A,      // the handle closes; the device answers PK_D_CLOSED
    PK_H_LIMIT_SEEN = 0x1B,  // u32 token of the PK_D_WRITE_LIMIT now in force
};
// Packet kinds, device to host.
enum : uint8_t {
    PK_D_HELLO = 0x01,   // u8 0 accepted, 1 busy; then u32 write limit (kNoLimit: none)
    PK_D_DATA = 0x02,    // the bytes
    PK_D_ACK = 0x03,     // u32 sequence number, u32 bytes accepted
    PK_D_CLOSED = 0x04,  // the device is free again
    // u32 token, u32 write limit: the host's next write queues at most that
    // many bytes (the device's queue is full after them). The host answers
    // PK_H_LIMIT_SEEN before it writes again.
    PK_D_WRITE_LIMIT = 0x05,
};
constexpr uint32_t kNoLimit = 0xFFFFFFFF;
constexpr size_t kMaxPayload = 0xFFFF;

// A node as the node file gives it, with where it lives.
struct NodeFile {
    FtdiDeviceInfo info;
    bool isOpened = false;
    long pid = 0;
    std::string nodePath;
    std::string socketPath;
};

std::string nodeFileName(DWORD locId);    // "dev0101.dev"
std::string socketFileName(DWORD locId);  // "dev0101.sock"
std::string formatNode(const FtdiDeviceInfo &info, bool isOpened, long pid);
std::optional<NodeFile> parseNode(const std::string &text);
// True while a bus is configured: an override (setFtdiBusDir) or a non-empty
// $ZV_FTDI_BUS. The driver calls use the kernel's devices otherwise.
bool ftdiBusConfigured();
// All live nodes of the bus, ordered by location id. Nodes of ended processes
// are left out. The folder is read again only when it changed (node files are
// only ever replaced by a rename, which changes the folder).
std::vector<NodeFile> scanBus();
std::optional<NodeFile> readNode(const std::string &nodePath);
// Writes the node file atomically (a temporary file of this writer's own,
// then a rename). 0 when done, else the errno of the failed step.
int writeNodeFile(const std::string &path, const std::string &text);

// Socket helpers; both retry on EINTR and never raise SIGPIPE.
bool sendPacket(int fd, uint8_t kind, const std::vector<uint8_t> &payload);
bool sendAll(int fd, const void *data, size_t len);
// Reads one whole packet; false on end of stream or error.
bool recvPacket(int fd, uint8_t &kind, std::vector<uint8_t> &payload);

void putU32(std::vector<uint8_t> &v, uint32_t x);
void putU16(std::vector<uint8_t> &v, uint16_t x);
uint32_t getU32(const std::vector<uint8_t> &v, size_t at);
uint16_t getU16(const std::vector<uint8_t> &v, size_t at);

}  // namespace zvplat::ftdibus
