// Helpers shared by the message tests.
#pragma once

#include <string>
#include <vector>

#include "hex_bytes.h"
#include "scoped_env.h"

namespace msgtest {

using zvtest::hex;

// The bytes of a hex fixture of the message tests.
inline std::vector<char> readHexFixture(const std::string &name) {
    // Appended step by step: g++ 12 at -O2 warns (-Warray-bounds, wrongly) on
    // a chain of + that starts from a short literal string.
    std::string path(ZV_FIXTURES_DIR);
    path.append("/messages/").append(name);
    return zvtest::readHexFile(path);
}

}  // namespace msgtest
