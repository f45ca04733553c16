// Sets or unsets one environment variable for a scope and gives back the
// previous value, or its absence, at the end.
#pragma once

#include <string>

namespace zvtest {

class ScopedEnv {
public:
    // value nullptr: the variable is unset for the scope.
    ScopedEnv(const std::string &name, const char *value);
    ScopedEnv(const std::string &name, const std::string &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};

}  // namespace zvtest
