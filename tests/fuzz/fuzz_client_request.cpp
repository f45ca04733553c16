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
#include <string>
#include <vector>

#include "exceptions.h"
#include "fuzz_input.h"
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
        if (image.size() != taken || std::memcmp(image.data(), data + start, MsgHead::SIZE) != 0)
            zvfuzz::oracleFailed("client_request: message of type " + std::to_string(msg->mType) +
                                 " read from " + std::to_string(taken) + " bytes is written as " +
                                 std::to_string(image.size()) + " others");
        // The bytes read, again, from a heap copy of exactly what the
        // framing keeps of them: a reader that takes a byte more is seen.
        (void)readFromExactCopy(reinterpret_cast<const char *>(data + start), taken);
        std::unique_ptr<Message> again(createMessage(msg->mType));
        const std::vector<uint8_t> exact = zvfuzz::exactCopy(image.data(), image.size());
        again->fromBytes(reinterpret_cast<const char *>(exact.data()), static_cast<int>(exact.size()),
                         true);
        if (again->toBytes() != image)
            zvfuzz::oracleFailed("client_request: message of type " + std::to_string(msg->mType) +
                                 " does not read back as written");
        return true;
    });
    return 0;
}
