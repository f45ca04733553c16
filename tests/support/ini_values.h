// The values of a settings file (.ini or .cfg) as the settings code writes
// them: "[SECTION]" lines, then "\tkey = value   # comment" lines, with CR LF
// or LF line ends. Used to compare a written file with a table of expected
// values without depending on its column layout or comments.
#pragma once

#include <optional>
#include <sstream>
#include <string>

namespace zvtest {

inline std::string trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of the first line of key in section, without its comment (from
// the first "#" that follows a blank); nothing when there is no such line.
inline std::optional<std::string> iniValue(const std::string &text, const std::string &section,
                                           const std::string &key) {
    std::istringstream in(text);
    std::string line;
    bool isInSection = false;
    while (std::getline(in, line)) {
        const std::string clean = trimmed(line);
        if (!clean.empty() && clean[0] == '[') {
            isInSection = clean.compare(0, section.size() + 2, "[" + section + "]") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!isInSection || eq == std::string::npos || trimmed(line.substr(0, eq)) != key)
            continue;
        std::string value = line.substr(eq + 1);
        for (size_t hash = value.find('#'); hash != std::string::npos;
             hash = value.find('#', hash + 1)) {
            if (hash > 0 && (value[hash - 1] == ' ' || value[hash - 1] == '\t')) {
                value.erase(hash);
                break;
            }
        }
        return trimmed(value);
    }
    return std::nullopt;
}

}  // namespace zvtest
