// One parameter line of a settings file replaced in its text, as a test
// prepares daemon.ini or zv_api_dll.ini for a daemon of its own (header only).
#pragma once

#include <string>

namespace zvtest {

// The text with the first line "\t<key> ..." replaced by "\t<key> = <value>"
// (its comment goes too); unchanged when there is no such line.
inline std::string withIniValue(std::string text, const std::string &key,
                                const std::string &value) {
    const size_t at = text.find("\t" + key + " ");
    if (at != std::string::npos)
        text.replace(at + 1, text.find_first_of("\r\n", at) - at - 1, key + " = " + value);
    return text;
}

}  // namespace zvtest
