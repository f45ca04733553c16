// Temporary folders filled from the fixtures, and small file helpers.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace devpars_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string &rel) {
    return fs::path(ZV_FIXTURES_DIR) / "devpars" / rel;
}

inline std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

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
    return value.size() < 34 ? value + std::string(34 - value.size(), ' ') : value;
}

inline std::string paddedKey(const std::string &key) {
    return key.size() < 32 ? key + std::string(32 - key.size(), ' ') : key;
}

// "\t<key> = <value>" as far as the comment.
inline std::string linePrefix(const std::string &key, const std::string &value) {
    return "\t" + paddedKey(key) + "= " + paddedValue(value);
}

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::temp_directory_path() / ("zv_devpars_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(counter++) + "_" + info->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    // Copies a fixture folder to dir/<name>.
    fs::path copyFixtureDir(const std::string &rel, const std::string &name) {
        const fs::path dst = mDir / name;
        fs::create_directories(dst);
        fs::copy(fixture(rel), dst, fs::copy_options::recursive);
        return dst;
    }
    std::string path(const std::string &rel) const { return (mDir / rel).string(); }

    fs::path mDir;
};

}  // namespace devpars_test
