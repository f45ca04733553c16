// Temporary folders filled from the fixtures, and parameter-line texts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "file_util.h"
#include "temp_dir.h"
#include "text_forms.h"

namespace devpars_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string &rel) {
    return fs::path(ZV_FIXTURES_DIR) / "devpars" / rel;
}

using zvtest::readFile;
using zvtest::writeFile;

// Replaces the first occurrence of from by to; the test fails when there is none.
inline std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << "no '" << from << "' in the text";
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}

// The value field of a parameter line as the writers lay it out.
inline std::string paddedValue(const std::string &value) {
    return zvtest::padded(value, 34);
}

inline std::string paddedKey(const std::string &key) {
    return zvtest::padded(key, 32);
}

// "\t<key> = <value>" as far as the comment.
inline std::string linePrefix(const std::string &key, const std::string &value) {
    return "\t" + paddedKey(key) + "= " + paddedValue(value);
}

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTempDir = std::make_unique<zvtest::TempDir>("zv_devpars");
        mDir = mTempDir->path();
    }
    void TearDown() override { mTempDir.reset(); }
    // Copies a fixture folder to dir/<name>.
    fs::path copyFixtureDir(const std::string &rel, const std::string &name) {
        const fs::path dst = mDir / name;
        fs::create_directories(dst);
        fs::copy(fixture(rel), dst, fs::copy_options::recursive);
        return dst;
    }
    std::string path(const std::string &rel) const { return (mDir / rel).string(); }

    std::unique_ptr<zvtest::TempDir> mTempDir;
    fs::path mDir;
};

}  // namespace devpars_test
