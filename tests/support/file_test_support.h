// Shared helpers of the file tests: a temporary folder, whole-file reading
// and writing, and the listing of a folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zvtest {

// A fresh folder below the system's temporary folder, removed with all it
// holds at the end of the scope.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &stem = "zvtest") {
        std::string templ = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        const char *dir = mkdtemp(buf.data());
        mPath = dir != nullptr ? dir : templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return mPath; }
    std::string operator/(const std::string &name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void spit(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names of the entries of a folder.
inline std::set<std::string> listDir(const std::string &dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace zvtest
