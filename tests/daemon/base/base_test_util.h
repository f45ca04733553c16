// Small helpers shared by the base tests.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace basetest {

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X in place, so it needs a writable, NUL-terminated copy of
        // the template.
        std::string templ = (std::filesystem::temp_directory_path() / "zvbaseXXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        mPath = mkdtemp(buf.data());
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string &path() const { return mPath; }
    // Plain text joining: unlike std::filesystem::path, a name starting with "/" stays below the
    // folder.
    std::string operator/(const std::string &name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// A file that cannot be opened gives "", the same as an empty one.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Only "\n" is removed: "a\r\nb\n" gives "a\r" and "b", with no empty last line.
inline std::vector<std::string> readLines(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : mName(name) {
        // The old value is copied before the change, since setenv or unsetenv may invalidate the
        // pointer.
        const char *old = std::getenv(name);
        mHad = old != nullptr;
        if (mHad)
            mOld = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects for the same name must end in reverse order, or an inner value is restored last.
    ~EnvVar() {
        if (mHad) {
            setenv(mName.c_str(), mOld.c_str(), 1);
        } else {
            unsetenv(mName.c_str());
        }
    }

private:
    std::string mName;
    std::string mOld;
    bool mHad = false;
};

}  // namespace basetest
