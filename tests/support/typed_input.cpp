/*
 * The constructor swaps the pipe's read end in for standard input and keeps a duplicate of the old
 * descriptor, which the destructor puts back.
 */
#include "typed_input.h"

#include <unistd.h>

namespace zvtest {

TypedInput::TypedInput(const std::string &text, bool isKeptOpen) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    mSaved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    // Written before the constructor returns, so the text has to fit the pipe's buffer.
    mIsMade = mSaved >= 0 &&
              ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    mWriteFd = fds[1];
    if (!isKeptOpen) {
        ::close(mWriteFd);
        mWriteFd = -1;
    }
}

TypedInput::~TypedInput() {
    if (mWriteFd >= 0)
        ::close(mWriteFd);
    if (mSaved >= 0) {
        ::dup2(mSaved, STDIN_FILENO);
        ::close(mSaved);
    }
}

}  // namespace zvtest
