// A folder tree as text, to compare before and after an operation: every
// entry's path below the root, with the bytes of each file, or with the
// file's identity and times.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "file_util.h"

namespace zvtest {

// Path below root (generic form) -> describe(entry), for every entry below
// root; empty when root is missing.
template <typename Describe>
std::map<std::string, std::string> describeTree(const std::string &root, Describe describe) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (!fs::exists(root, ec))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        tree[fs::relative(it->path(), root).generic_string()] = describe(*it);
    return tree;
}

// Path below root -> "<dir>", the file's bytes, or "<special>" for what has
// no bytes to read (a FIFO, whose reading would wait for a writer, a socket,
// a device, a link to nothing); empty when root is missing.
inline std::map<std::string, std::string> treeSnapshot(const std::string &root) {
    return describeTree(root, [](const std::filesystem::directory_entry &entry) {
        std::error_code ec;
        if (entry.is_directory(ec))
            return std::string("<dir>");
        return entry.is_regular_file(ec) ? readFile(entry.path().string())
                                         : std::string("<special>");
    });
}

// Path below root -> "<dir>", or a file's inode, size and change time in
// nanoseconds: a file written again, even with the same bytes, or replaced
// by a renamed one, shows up as changed.
inline std::map<std::string, std::string> treeStamps(const std::string &root) {
    return describeTree(root, [](const std::filesystem::directory_entry &entry) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0)
            return std::string("<gone>");
        if (S_ISDIR(st.st_mode))
            return std::string("<dir>");
        return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
               std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    });
}

}  // namespace zvtest
