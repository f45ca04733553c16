/*
 * Opens the master side of a new pseudo-terminal and keeps it with its device path; both stay
 * unset unless every setup step succeeds.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace zvtest {

PseudoTerminal::PseudoTerminal() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    const char *name = nullptr;
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || (name = ::ptsname(fd)) == nullptr) {
        ::close(fd);
        return;
    }
    mMasterFd = fd;
    // Copied, because ptsname may return a static buffer that its next call overwrites.
    mDevicePath = name;
}

PseudoTerminal::~PseudoTerminal() {
    if (mMasterFd >= 0)
        ::close(mMasterFd);
}

bool PseudoTerminal::type(const std::string &line) {
    const std::string text = line + "\n";
    return mMasterFd >= 0 &&
           ::write(mMasterFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace zvtest
