// Whole-file reading and writing, byte for byte (no line-end translation),
// and folder listings.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string &path);
// Replaces the file's content; missing parent folders are made.
void writeFile(const std::string &path, const std::string &bytes);
// The lines of a file without their '\n' (a '\r' before it stays).
std::vector<std::string> readLines(const std::string &path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> listDir(const std::string &path);

}  // namespace zvtest
