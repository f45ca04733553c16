// What the daemon.ini tests of versions 2.0.0 to 2.4.x need to treat the
// five settings classes alike: each version's golden files, its member names
// where the versions named them differently, and edits of a file's text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "file_util.h"
#include "settings_2x.h"
#include "text_forms.h"

namespace legacy_ini_test {

namespace fs = std::filesystem;

inline std::string golden(const std::string &name) {
    return zvtest::golden("cfg_upgrader/v2x_ini/" + name);
}

using zvtest::padded;

// A [PROGRAM] or [LOGGING] line as far as its value.
inline std::string paramHead(const std::string &key) {
    return padded("\t" + key, 32) + " = ";
}

inline std::string paramLine(const std::string &key, const std::string &value,
                             const std::string &comment) {
    return paramHead(key) + padded(value, 34) + comment;
}

inline std::string listLine(const std::string &key, const std::string &value,
                            const std::string &comment = "# x") {
    return "\t" + padded(key, 32) + "= " + padded(value, 34) + comment;
}

// The text with the whole line that starts with head replaced by line (with
// an empty line: removed); the test fails when there is no such line.
inline std::string withLine(std::string text, const std::string &head, const std::string &line) {
    const size_t at = text.find("\n" + head);
    EXPECT_NE(at, std::string::npos) << "no line " << head;
    if (at == std::string::npos)
        return text;
    const size_t end = text.find("\r\n", at + 1);
    text.replace(at + 1, end + 2 - (at + 1), line.empty() ? "" : line + "\r\n");
    return text;
}

// The text with the value of the parameter line of key replaced.
inline std::string withValue(const std::string &text, const std::string &key,
                             const std::string &value) {
    const std::string head = paramHead(key);
    const size_t at = text.find("\n" + head);
    EXPECT_NE(at, std::string::npos) << "no line of " << key;
    if (at == std::string::npos)
        return text;
    const size_t from = at + 1 + head.size();
    const std::string comment =
        text.substr(text.find('#', from), text.find("\r\n", from) - text.find('#', from));
    return withLine(text, head, head + padded(value, 34) + comment);
}

// The text with the section from its section line to the empty line after
// it (or to the end) replaced by lines.
inline std::string withSection(std::string text, const std::string &section,
                               const std::string &lines) {
    const size_t at = text.find("\n[" + section + "]");
    EXPECT_NE(at, std::string::npos) << "no section " << section;
    if (at == std::string::npos)
        return text;
    size_t end = text.find("\r\n\r\n", at);
    end = end == std::string::npos ? text.size() : end + 4;
    text.replace(at + 1, end - (at + 1), lines);
    return text;
}

inline size_t crlfLineCount(const std::string &text) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++count;
    return count;
}

// ---- the versions ----

template <class S> struct Version;

template <> struct Version<V200::Settings> {
    static constexpr const char *TAG = "200";
    static constexpr bool IS_PATH_IN_ERROR = false;
    static constexpr size_t LINES = 59;
    static std::string path(const V200::Settings &s) { return s.mSettingsFilePath; }
    static bool inventor(const V200::Settings &s) { return s.mIsInventorInSuppAppls; }
};
template <> struct Version<V211::Settings> {
    static constexpr const char *TAG = "211";
    static constexpr bool IS_PATH_IN_ERROR = true;
    static constexpr size_t LINES = 59;
    static std::string path(const V211::Settings &s) { return s.mSettingsFilePath; }
    static bool inventor(const V211::Settings &s) { return s.mIsInventorInSuppAppls; }
};
template <> struct Version<V220::Settings> {
    static constexpr const char *TAG = "220";
    static constexpr bool IS_PATH_IN_ERROR = true;
    static constexpr size_t LINES = 60;
    static std::string path(const V220::Settings &s) { return s.mSettingsFilePath; }
    static bool inventor(const V220::Settings &s) { return s.mIsInventorListed; }
};
template <> struct Version<V230::Settings> {
    static constexpr const char *TAG = "230";
    static constexpr bool IS_PATH_IN_ERROR = false;
    static constexpr size_t LINES = 64;
    static std::string path(const V230::Settings &s) { return s.mSettingsPath; }
    static bool inventor(const V230::Settings &s) { return s.mIsInventorInSuppAppls; }
};
template <> struct Version<V240::Settings> {
    static constexpr const char *TAG = "240";
    static constexpr bool IS_PATH_IN_ERROR = false;
    static constexpr size_t LINES = 78;
    static std::string path(const V240::Settings &s) { return s.mSettingsPath; }
    static bool inventor(const V240::Settings &s) { return s.mIsInventorInSuppAppls; }
};

using AllVersions = ::testing::Types<V200::Settings, V211::Settings, V220::Settings, V230::Settings,
                                     V240::Settings>;

struct VersionNames {
    template <class S> static std::string GetName(int) { return Version<S>::TAG; }
};

}  // namespace legacy_ini_test
