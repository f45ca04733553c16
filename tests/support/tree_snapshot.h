// A folder tree as text, to compare before and after an operation: every
// entry's path below the root, with the bytes of each file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "file_util.h"

namespace zvtest {

// Path below root -> "<dir>" or the file's bytes; empty when root is missing.
inline std::map<std::string, std::string> treeSnapshot(const std::string &root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (!fs::exists(root, ec))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        tree[rel] = it->is_directory() ? std::string("<dir>") : readFile(it->path().string());
    }
    return tree;
}

}  // namespace zvtest
