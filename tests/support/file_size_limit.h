// Makes file writes of this process fail midway: while the limit is in
// force, no file can grow past maxBytes, and a write that would pass it
// writes what fits and then fails (EFBIG) instead of ending the process.
// Only the soft limit is lowered; the limit and the signal's handling come
// back at the end of the scope. For tests of writers that must leave the old
// file whole when the new content cannot be written.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/resource.h>

namespace zvtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t maxBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return mIsActive; }

private:
    struct rlimit mSaved {};
    struct sigaction mSavedAction {};
    bool mIsActive = false;
};

}  // namespace zvtest
