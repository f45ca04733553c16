// One value of a settings file changed in its text: the line of key in
// section (any section when section is empty) becomes "\t<key> = <value>"
// (its comment dropped), with the file's line end kept. For tests that start
// a program with other settings than the written defaults.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

#include "ini_values.h"

namespace zvtest {

inline std::string withIniValue(const std::string &text, const std::string &section,
                                const std::string &key, const std::string &value) {
    std::istringstream in(text);
    std::string out;
    bool isInSection = false;
    bool isDone = false;
    for (std::string line; std::getline(in, line);) {
        const bool hasCr = !line.empty() && line.back() == '\r';
        const std::string clean = trimmed(line);
        if (!clean.empty() && clean[0] == '[') {
            isInSection = section.empty() ||
                          clean.compare(0, section.size() + 2, "[" + section + "]") == 0;
        } else if (isInSection && !isDone) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && trimmed(line.substr(0, eq)) == key) {
                line = "\t" + key + " = " + value + (hasCr ? "\r" : "");
                isDone = true;
            }
        }
        out += line + "\n";
    }
    if (!isDone)
        throw std::runtime_error("no key " + key + " in [" + section + "]");
    return out;
}

// The first line of key in any section.
inline std::string withIniValue(const std::string &text, const std::string &key,
                                const std::string &value) {
    return withIniValue(text, std::string(), key, value);
}

// The same settings file without the logging of each message and step
// (internal communication, info, debug, trace, device communication): for
// tests that pass thousands of messages through a client.
inline std::string withMessageLoggingOff(const std::string &text) {
    std::string out = text;
    for (const char *key : {"intcom", "info", "debug", "trace", "devcom"})
        out = withIniValue(out, key, "off");
    return out;
}

}  // namespace zvtest
