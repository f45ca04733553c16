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
#include "input_com.h"
#include "message.h"
#include "message_factory.h"
#include "trncv_com.h"
#include "trncv_prot.h"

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
            std::fprintf(stderr,
                         "message of type %d read from %zu bytes is written as %zu others\n",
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
