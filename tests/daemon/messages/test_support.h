// Helpers shared by the message tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace msgtest {

// Bytes of a hex fixture: pairs of hex digits separated by blanks; "#" starts
// a comment that runs to the end of the line.
inline std::vector<char> readHexFixture(const std::string &name) {
    std::ifstream in(std::string(ZV_FIXTURES_DIR) + "/messages/" + name);
    std::vector<char> bytes;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    }
    return bytes;
}

inline std::string hex(const std::vector<char> &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
        s += ' ';
    }
    return s;
}

// Head dumps print the time of day in local time; the tests read it in UTC.
inline void useUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace msgtest
