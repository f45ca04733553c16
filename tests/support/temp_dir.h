// A fresh folder below the system's temporary folder ($TMPDIR, else /tmp),
// removed with everything in it at the end of its scope, or at the exit of
// the process that made it when the scope never ends (a death test's child
// leaves through exit()).
#pragma once

#include <string>

namespace zvtest {

class TempDir {
public:
    // The folder is named <prefix>_XXXXXX; characters of the prefix other
    // than letters, digits, '_' and '-' become '_', so that a test name with
    // '/' (parameterised tests) makes one folder, not a nested one.
    explicit TempDir(const std::string &prefix = "zv_test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return mPath; }
    // The path of an entry in the folder.
    std::string operator/(const std::string &name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

}  // namespace zvtest
