// A message read again by its class's reader from a heap copy of exactly its
// bytes, for the targets whose readers see the bytes through a larger buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "message.h"
#include "message_factory.h"

// Reads one message again, as its class's reader, from a heap copy of
// exactly the bytes that the framing keeps of it (its head and as much of its
// body as the class holds): a reader that takes a byte more than the body
// reads past the copy, which the address sanitizer reports. The framing's own
// read goes through a buffer that may be larger than the message.
inline std::unique_ptr<Message> readFromExactCopy(const char *image, size_t size) {
    if (size < MsgHead::SIZE)
        return nullptr;
    int32_t type = 0;
    std::memcpy(&type, image, sizeof type);
    std::unique_ptr<Message> msg(createMessage(type));
    if (!msg)
        return nullptr;
    const size_t keep = std::min(size, MsgHead::SIZE + static_cast<size_t>(std::max(0, msg->bodySize())));
    const std::vector<uint8_t> copy = zvfuzz::exactCopy(image, keep);
    msg->fromBytes(reinterpret_cast<const char *>(copy.data()), static_cast<int>(copy.size()), true);
    return msg;
}
