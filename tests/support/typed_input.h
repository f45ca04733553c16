// Standard input replaced by a pipe for the life of the object, as a box that
// reads the terminal reads it: text is what was typed, and the pipe's end is
// then closed (the end of the input), unless isKeptOpen.
#pragma once

#include <string>

namespace zvtest {

class TypedInput {
public:
    explicit TypedInput(const std::string &text, bool isKeptOpen = false);
    ~TypedInput();
    TypedInput(const TypedInput &) = delete;
    TypedInput &operator=(const TypedInput &) = delete;

    bool isMade() const { return mIsMade; }

private:
    bool mIsMade = false;
    int mSaved = -1;
    int mWriteFd = -1;
};

}  // namespace zvtest
