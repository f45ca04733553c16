/*
 * Reads a regular file into a string up to a size limit, and tests whether a path can be opened as
 * something other than a folder. Both open without blocking first and then examine the descriptor,
 * so the check applies to the very file that was opened.
 */
#include "zvplat/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zvplat {

namespace {

// The least by which the buffer grows once the size hint proves too small.
constexpr size_t READ_CHUNK = 16384;

int openNonBlocking(const std::string &path) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here before its type could
    // be checked.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Reads to the end, or until more than maxBytes have come; a read error ends
// the text where it happened, as for a stream.
bool readAtMost(int fd, uint64_t maxBytes, size_t sizeHint, std::string &text) {
    // The spare byte lets the read that finds the end happen without growing: a 10-byte file gets
    // 11 bytes. A file reporting size 0 starts with 1 and grows to 16385.
    text.resize(static_cast<size_t>(std::min<uint64_t>(sizeHint, maxBytes)) + 1);
    size_t used = 0;
    for (;;) {
        // The size can grow after fstat, so the limit is checked again here: with a limit of 100,
        // 100 bytes pass and 101 fail.
        if (used > maxBytes)
            return false;
        if (used == text.size())
            text.resize(used + std::max(used / 2, READ_CHUNK));
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    text.resize(used);
    return true;
}

}  // namespace

FileReadResult readRegularFile(const std::string &path, uint64_t maxBytes, std::string &text) {
    text.clear();
    const int fd = openNonBlocking(path);
    if (fd < 0) {
        // A socket does not open at all; it is still no file to read.
        struct stat info {};
        const bool isThere = ::stat(path.c_str(), &info) == 0;
        return isThere && !S_ISREG(info.st_mode) ? FileReadResult::NOT_REGULAR
                                                 : FileReadResult::NOT_OPENED;
    }
    struct stat info {};
    FileReadResult result = FileReadResult::OK;
    if (::fstat(fd, &info) != 0)
        result = FileReadResult::NOT_OPENED;
    else if (!S_ISREG(info.st_mode))
        result = FileReadResult::NOT_REGULAR;
    else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes)
        result = FileReadResult::TOO_LARGE;
    else if (!readAtMost(fd, maxBytes, static_cast<size_t>(info.st_size), text))
        result = FileReadResult::TOO_LARGE;
    ::close(fd);
    // A read stopped by the limit has left part of the file in text.
    if (result != FileReadResult::OK)
        text.clear();
    return result;
}

bool isFileOpenable(const std::string &path) {
    const int fd = openNonBlocking(path);
    if (fd < 0)
        return false;
    struct stat info {};
    // Folders open for reading too, so they are ruled out here; pipes and devices pass.
    const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

}  // namespace zvplat
