/*
 * Reads and writes whole files through binary streams and lists folders by name.
 */
#include "file_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zvtest {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // An empty or unopened file inserts nothing and sets failbit on out, but str() still returns
    // an empty string.
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    // A bare name such as "a.txt" has an empty parent path, so there is no folder to make.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> readLines(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // A final '\n' adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> listDir(const std::string &path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zvtest
