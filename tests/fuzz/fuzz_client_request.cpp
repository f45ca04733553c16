// The daemon's reading of a client's bytes: message heads, bodies and every
// message class's body reader, through the framing the daemon reads its
// clients with. The input is what one client sent on its connection, which
// then ends. Each message read, written again, must give its head unchanged
// and a body of the length read, and read back from that image it must give
// the same image (a field may keep a value in its own form: a switch byte of
// 7 is on, and written as 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "exceptions.h"
#include "message.h"
#include "message_factory.h"
#include "trncv_com.h"
#include "trncv_prot.h"

namespace {

// A connection whose partner has sent the input and closed its end.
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
    int write(const char *, int len, int) override { return len; }
    void shutdownConnection() override { mIsShut = true; }

    size_t pos() const { return mPos; }

private:
    const uint8_t *mData;
    size_t mSize;
    size_t mPos = 0;
    bool mIsShut = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputCom com(data, size);
    TrncvZvProt prot(&com, -1);
    // Each read takes at least a head's worth of bytes or ends the loop.
    for (size_t reads = 0; reads <= size / MsgHead::SIZE + 1; ++reads) {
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
        (void)msg->toString("");
        const std::vector<char> image = msg->toBytes();
        const size_t taken = com.pos() - start;
        if (image.size() != taken || std::memcmp(image.data(), data + start, MsgHead::SIZE) != 0) {
            std::fprintf(stderr, "message of type %d read from %zu bytes is written as %zu others\n",
                         msg->mType, taken, image.size());
            std::abort();
        }
        std::unique_ptr<Message> again(createMessage(msg->mType));
        again->fromBytes(image.data(), static_cast<int>(image.size()), true);
        if (again->toBytes() != image) {
            std::fprintf(stderr, "message of type %d does not read back as written\n", msg->mType);
            std::abort();
        }
    }
    return 0;
}
