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
    forEachMessage(com, prot, [&](std::unique_ptr<Message> msg, size_t start) {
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
        return true;
    });
    return 0;
}
