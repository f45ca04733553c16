// Sets or unsets one environment variable for a scope and gives back the
// previous value, or its absence, at the end; and the time zone (TZ) for a
// scope, in force for the C library's local times at once.
#pragma once

#include <optional>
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

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<ScopedEnv> mTz;
};

}  // namespace zvtest
