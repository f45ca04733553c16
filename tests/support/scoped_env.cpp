/*
 * Changes an environment variable on construction and restores it on destruction; the time zone
 * class wraps one such object and calls tzset after each change.
 */
#include "scoped_env.h"

#include <cstdlib>
#include <ctime>

namespace zvtest {

ScopedEnv::ScopedEnv(const std::string &name, const char *value) : mName(name) {
    const char *old = std::getenv(name.c_str());
    // Kept apart from mOld, since a variable set to an empty string must not be restored as
    // absent.
    mHadOld = old != nullptr;
    if (mHadOld)
        mOld = old;
    if (value != nullptr)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::ScopedEnv(const std::string &name, const std::string &value)
    : ScopedEnv(name, value.c_str()) {}

ScopedEnv::~ScopedEnv() {
    if (mHadOld)
        ::setenv(mName.c_str(), mOld.c_str(), 1);
    else
        ::unsetenv(mName.c_str());
}

ScopedTimeZone::ScopedTimeZone(const std::string &zone) {
    mTz.emplace("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    mTz.reset();  // TZ as it was, then read again
    ::tzset();
}

}  // namespace zvtest
