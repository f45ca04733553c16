// A message's byte sink and source over plain memory: what a message writes
// is kept in a buffer, and a message reads from a buffer as from a
// connection that holds exactly those bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "message_io.h"

class MsgBufferSink : public MsgByteSink {
public:
    int writeBuf(const char *buf, int len, int) override {
        mBytes.insert(mBytes.end(), buf, buf + len);
        return len;
    }

    std::vector<char> mBytes;
};

// Hands out its bytes in order; a read beyond the end gets what is left,
// and its count says so.
class MsgBufferSource : public MsgByteSource {
public:
    explicit MsgBufferSource(std::vector<char> bytes) : mBytes(std::move(bytes)) {}

    int read(char *buf, int len, int) override {
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(len, 0)), left());
        std::copy_n(mBytes.begin() + static_cast<std::ptrdiff_t>(mPos), n, buf);
        mPos += n;
        return static_cast<int>(n);
    }

    std::size_t left() const { return mBytes.size() - mPos; }

private:
    std::vector<char> mBytes;
    std::size_t mPos = 0;
};
