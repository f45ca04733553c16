// A client connection over bytes in memory, for the targets that feed the
// framing: reads give what is left of the input (the peer has closed its end
// after it), writes are kept for the target to look at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "trncv_com.h"

class InputCom : public TrncvCom {
public:
    InputCom(const uint8_t *data, size_t size) : mData(data), mSize(size) {}

    int read(char *buf, int len, int *, int, int) override {
        if (mIsShut || mPos >= mSize)
            return -1;
        const size_t n = std::min(mSize - mPos, static_cast<size_t>(std::max(len, 0)));
        std::memcpy(buf, mData + mPos, n);
        mPos += n;
        return static_cast<int>(n);
    }
    int bytesWaiting() override { return static_cast<int>(mSize - mPos); }
    int write(const char *buf, int len, int) override {
        mWritten.append(buf, static_cast<size_t>(std::max(len, 0)));
        return len;
    }
    void shutdownConnection() override { mIsShut = true; }

    size_t pos() const { return mPos; }
    std::string mWritten;

private:
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
    bool mIsShut = false;
};
