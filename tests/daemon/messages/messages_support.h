// Helpers shared by the message tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "hex_bytes.h"

namespace msgtest {

using zvtest::hex;

// The bytes of a hex fixture of the message tests.
inline std::vector<char> readHexFixture(const std::string &name) {
    return zvtest::readHexFile(std::string(ZV_FIXTURES_DIR) + "/messages/" + name);
}

// Head dumps print the time of day in local time; the tests read it in UTC.
inline void useUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace msgtest
