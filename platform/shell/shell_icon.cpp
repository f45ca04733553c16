/*
 * Serves icon handles from icon files that lie by a program, named after it and numbered from 1.
 * ExtractIconExA turns a program and group index into a path, reads that file once per requested
 * size, and hands out the address of a heap object as the handle. Each handle is entered in a
 * shared set under a mutex, and iconDescription and DestroyIcon look it up there before they touch
 * the object. An object lives until DestroyIcon takes it out of the set.
 */
#include "shell_icon.h"

#include "zvplat/win_system.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSmallSize = 16;
constexpr int kLargeSize = 32;
constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kBitmapHeaderSize = 40;
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct IconObject {
    zvplat::IconImage image;
};

std::mutex gIconMutex;
std::set<IconObject *> gIcons;  // the icons alive, so that a stale handle is refused

// Low byte first: the bytes 0x20 0x01 give 0x0120, which is 288. The caller must have checked that
// at + 1 lies in the buffer.
uint16_t le16(const std::vector<unsigned char> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t le32(const std::vector<unsigned char> &b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The image data must lie in the file and start as a bitmap or a PNG image.
bool isImageData(const std::vector<unsigned char> &bytes, uint32_t offset, uint32_t size) {
    // The offset is compared first so that the subtraction cannot wrap; adding offset and size
    // could overflow 32 bits. In a 100-byte file, offset 90 with size 20 is refused, as only 10
    // bytes remain. The minimum size keeps the memcmp below inside the buffer.
    if (size < sizeof kPngSignature || offset > bytes.size() || size > bytes.size() - offset)
        return false;
    if (std::memcmp(bytes.data() + offset, kPngSignature, sizeof kPngSignature) == 0)
        return true;
    return size >= kBitmapHeaderSize && le32(bytes, offset) == kBitmapHeaderSize;
}

// "zv_daemon.exe" and "zv_daemon" both name the program zv_daemon.
std::string programBase(const std::string &file) {
    std::string base = file;
    // A name that is just ".exe" stays whole, so the base never becomes empty by the cut.
    if (base.size() > 4) {
        std::string tail = base.substr(base.size() - 4);
        for (char &c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".exe")
            base.resize(base.size() - 4);
    }
    return base;
}

// The file of icon group `group` (from 0) of the program, "" when there is none.
std::string groupFile(const std::string &program, int group) {
    // Group 0 of "zv_daemon.exe" is "zv_daemon.1.ico".
    std::string name = programBase(program) + "." + std::to_string(group + 1) + ".ico";
    std::error_code ec;
    // A name with a folder is looked up only there; a bare name is tried in the current directory
    // first, then in the folder from exeDir.
    if (fs::path(name).has_parent_path())
        return fs::is_regular_file(name, ec) ? name : "";
    if (fs::is_regular_file(name, ec))
        return name;
    std::string exeDir = zvplat::exeDir();
    if (!exeDir.empty()) {
        std::string beside = zvplat::joinPath(exeDir, name);
        if (fs::is_regular_file(beside, ec))
            return beside;
    }
    return "";
}

// Counts up to the first gap: with files 1, 2 and 4 present the result is 2.
int groupCount(const std::string &program) {
    int n = 0;
    while (!groupFile(program, n).empty())
        ++n;
    return n;
}

HICON makeIcon(const std::string &path, int wanted) {
    zvplat::IconImage image;
    if (!zvplat::readIconFile(path, wanted, image))
        return nullptr;
    auto *icon = new IconObject{image};
    std::lock_guard<std::mutex> lock(gIconMutex);
    gIcons.insert(icon);
    return reinterpret_cast<HICON>(icon);
}

}  // namespace

namespace zvplat {

// Use image only after a true result: a bad later entry returns false when an earlier one may
// already have filled in its size.
bool readIconFile(const std::string &path, int wanted, IconImage &image) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderSize || le16(bytes, 0) != 0 || le16(bytes, 2) != 1)
        return false;
    size_t count = le16(bytes, 4);
    // The whole entry table must be present before the loop indexes it; two entries need 6 + 2 *
    // 16 = 38 bytes.
    if (count == 0 || bytes.size() < kHeaderSize + count * kEntrySize)
        return false;
    int bestDistance = -1;
    for (size_t i = 0; i < count; ++i) {
        size_t at = kHeaderSize + i * kEntrySize;
        // A byte cannot hold 256, so the format writes that size as 0.
        int width = bytes[at] == 0 ? 256 : bytes[at];
        int height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        if (!isImageData(bytes, le32(bytes, at + 12), le32(bytes, at + 8)))
            return false;
        int distance = width > wanted ? width - wanted : wanted - width;
        // On a tie the earlier entry stays: for wanted 32, widths 16 and 48 are both 16 away and
        // the first listed wins.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            image.width = width;
            image.height = height;
            image.bitCount = le16(bytes, at + 6);
        }
    }
    image.file = fs::path(path).filename().string();
    return true;
}

std::string iconDescription(HICON icon) {
    auto *object = reinterpret_cast<IconObject *>(icon);
    // Held until the text is built, so that DestroyIcon on another thread cannot delete the object
    // in between.
    std::lock_guard<std::mutex> lock(gIconMutex);
    if (object == nullptr || gIcons.count(object) == 0)
        return "";
    const IconImage &i = object->image;
    return i.file + " " + std::to_string(i.width) + "x" + std::to_string(i.height);
}

}  // namespace zvplat

UINT ExtractIconExA(LPCSTR lpszFile, int nIconIndex, HICON *phiconLarge, HICON *phiconSmall,
                    UINT nIcons) {
    if (lpszFile == nullptr)
        return 0;
    std::string program = lpszFile;
    if (nIconIndex == -1 && phiconLarge == nullptr && phiconSmall == nullptr)
        return static_cast<UINT>(groupCount(program));
    if (nIconIndex < 0)
        return 0;
    UINT extracted = 0;
    for (UINT k = 0; k < nIcons; ++k) {
        std::string path = groupFile(program, nIconIndex + static_cast<int>(k));
        // A missing group still gets null in its slots, and the loop goes on to the next. Large
        // and small are separate objects, so each needs its own DestroyIcon.
        HICON large = path.empty() || phiconLarge == nullptr ? nullptr : makeIcon(path, kLargeSize);
        HICON small = path.empty() || phiconSmall == nullptr ? nullptr : makeIcon(path, kSmallSize);
        if (phiconLarge != nullptr)
            phiconLarge[k] = large;
        if (phiconSmall != nullptr)
            phiconSmall[k] = small;
        if (large != nullptr || small != nullptr)
            ++extracted;
    }
    return extracted;
}

BOOL DestroyIcon(HICON hIcon) {
    auto *object = reinterpret_cast<IconObject *>(hIcon);
    {
        std::lock_guard<std::mutex> lock(gIconMutex);
        // The erase decides who deletes: if two threads pass the same handle, one removes it and
        // the other gets the error.
        if (object == nullptr || gIcons.erase(object) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete object;
    return TRUE;
}
