/*
 * Turns commented hex text into bytes, and bytes back into hex text.
 */
#include "hex_bytes.h"

#include <fstream>
#include <sstream>

namespace zvtest {

std::vector<char> readHexFile(const std::string &path) {
    std::ifstream in(path);
    std::vector<char> bytes;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#' find returns npos, and substr then keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    }
    return bytes;
}

std::string hex(const std::vector<char> &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (char c : bytes) {
        // Where char is signed, 0xff is -1 and would give a negative index; as unsigned it gives
        // 15 twice, "ff ".
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
        s += ' ';
    }
    return s;
}

}  // namespace zvtest
