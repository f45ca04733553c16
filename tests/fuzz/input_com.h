// A client connection over bytes in memory, for the targets that feed the
// framing: reads give what is left of the input (the peer has closed its end
// after it), writes are kept for the target to look at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "exact_read.h"
#include "exceptions.h"
#include "message.h"
#include "trncv_com.h"
#include "trncv_prot.h"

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
    size_t size() const { return mSize; }
    std::string mWritten;

private:
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
    bool mIsShut = false;
};

// Reads the messages of com's input through prot, one at a time, and hands
// each to take with the input position it began at; take returns whether to
// read on. Each read takes at least a head's worth of bytes or ends the loop.
template <typename Take> void forEachMessage(InputCom &com, TrncvProt &prot, Take take) {
    for (size_t reads = 0; reads <= com.size() / MsgHead::SIZE + 1; ++reads) {
        const size_t start = com.pos();
        std::unique_ptr<Message> msg;
        try {
            msg.reset(prot.readMsg(1000));
        } catch (const TermSignal &) {
            break;
        }
        if (!msg) {
            if (com.pos() == start)
                break;
            continue;
        }
        if (!take(std::move(msg), start))
            break;
    }
}

