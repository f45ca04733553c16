/*
 * Lowers the process's soft file size limit for one scope with SIGXFSZ ignored, and undoes both in
 * the destructor if the constructor got through all its steps.
 */
#include "file_size_limit.h"

namespace zvtest {

FileSizeLimit::FileSizeLimit(size_t maxBytes) {
    if (::getrlimit(RLIMIT_FSIZE, &mSaved) != 0)
        return;
    // The signal would end the process at the first write past the limit.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &ignore, &mSavedAction) != 0)
        return;
    struct rlimit limited = mSaved;
    limited.rlim_cur = static_cast<rlim_t>(maxBytes);
    // setrlimit refuses a soft limit above the hard one, so maxBytes is cut to the hard limit.
    if (mSaved.rlim_max != RLIM_INFINITY && limited.rlim_cur > mSaved.rlim_max)
        limited.rlim_cur = mSaved.rlim_max;
    // The signal's handling must come back here, since the destructor does nothing while mIsActive
    // is false.
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        ::sigaction(SIGXFSZ, &mSavedAction, nullptr);
        return;
    }
    mIsActive = true;
}

FileSizeLimit::~FileSizeLimit() {
    if (!mIsActive)
        return;
    ::setrlimit(RLIMIT_FSIZE, &mSaved);
    ::sigaction(SIGXFSZ, &mSavedAction, nullptr);
}

}  // namespace zvtest
