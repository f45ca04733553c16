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
    return zvtest::readHexFile(std::string(ZV_FIXTURES_DIR) + "/messages/" + name);
}

}  // namespace msgtest
