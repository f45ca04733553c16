// Byte images as hex text: golden files of wire images are written as pairs
// of hex digits, and failures print bytes the same way.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

// The bytes of a hex file: pairs of hex digits separated by blanks; "#"
// starts a comment that runs to the end of the line.
std::vector<char> readHexFile(const std::string &path);
// "0a ff 00 " - each byte as two digits and a blank.
std::string hex(const std::vector<char> &bytes);

}  // namespace zvtest
