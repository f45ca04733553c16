// A fuzz input copied into a heap block of exactly its length, so that a
// read one byte past its end is a finding of the address sanitizer (the
// engine's and the replay driver's own buffers may be larger).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace zvfuzz {

class ExactCopy {
public:
    ExactCopy(const uint8_t *data, size_t size) : mBytes(new uint8_t[size]), mSize(size) {
        if (size > 0)
            std::memcpy(mBytes.get(), data, size);
    }
    // Bytes taken from another input (its rest, say), copied alike.
    explicit ExactCopy(std::string_view bytes)
        : ExactCopy(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()) {}

    const uint8_t *data() const { return mBytes.get(); }
    size_t size() const { return mSize; }
    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char *>(mBytes.get()), mSize);
    }

private:
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mSize;
};

}  // namespace zvfuzz
