// What reaches a folder from outside a test's view: an inotify watch that
// counts the opens and creations in it (of the folder itself and of any
// entry), so that a test can show that nothing was opened or made there.
#pragma once

#include <string>

namespace zvtest {

class OpenWatch {
public:
    explicit OpenWatch(const std::string &dir);
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // False when the kernel gave no watch (the counts then say nothing).
    bool isWatching() const { return mWatch >= 0; }
    // Opens, creations and entries moved in, seen so far.
    int events();

private:
    int mFd = -1;
    int mWatch = -1;
    int mEvents = 0;
};

}  // namespace zvtest
