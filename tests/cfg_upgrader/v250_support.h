// Files of the 2.5.x parameter-set tests: the hand-written golden files, the
// line layout of the format, and edits of a file's text.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_pars_v250.h"
#include "file_util.h"
#include "temp_dir.h"
#include "text_forms.h"

namespace v250_test {

namespace fs = std::filesystem;

inline std::string golden(const std::string &name) {
    return zvtest::golden("cfg_upgrader/v250/" + name);
}

using zvtest::padded;

// A parameter line as far as its comment: TAB, key in 32, "= ", value in 34.
inline std::string linePrefix(const std::string &key, const std::string &value) {
    return "\t" + padded(key, 32) + "= " + padded(value, 34);
}

// The text with the value of the first line of key replaced (the comment
// stays); the test fails when there is no such line.
inline std::string withValue(std::string text, const std::string &key, const std::string &value) {
    const std::string head = "\n\t" + padded(key, 32) + "= ";
    const size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << "no line of " << key;
    if (at == std::string::npos)
        return text;
    const size_t from = at + head.size();
    const size_t lineEnd = text.find('\r', from);
    const size_t comment = text.find('#', from);
    const size_t end = comment < lineEnd ? comment : lineEnd;
    text.replace(from, end - from, padded(value, 34));
    return text;
}

// The text without the first line of key.
inline std::string withoutKey(std::string text, const std::string &key) {
    const size_t at = text.find("\n\t" + padded(key, 32) + "= ");
    EXPECT_NE(at, std::string::npos) << "no line of " << key;
    if (at != std::string::npos)
        text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// Lines of a text split at "\r\n".
inline std::vector<std::string> crlfLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// A default-constructed set of a folder, bound to no file.
inline std::unique_ptr<V250::DevPars> setOf(const std::string &dir) {
    auto set = std::make_unique<V250::DevPars>("", "", "");
    set->mSettingsDirPath = dir;
    return set;
}

// The members a file holds, compared as bytes (mName and mFileName are no
// part of a file).
inline bool sameFileValues(const ZvDevPars &a, const ZvDevPars &b) {
    return std::memcmp(&a.mBs, &b.mBs, sizeof a.mBs) == 0 &&
           std::memcmp(&a.mAs, &b.mAs, sizeof a.mAs) == 0 &&
           std::memcmp(&a.mKa, &b.mKa, sizeof a.mKa) == 0 && a.mSysFuncNum == b.mSysFuncNum &&
           std::memcmp(a.mFuncList, b.mFuncList, sizeof a.mFuncList) == 0;
}

}  // namespace v250_test
