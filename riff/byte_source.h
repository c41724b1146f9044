#pragma once

#include <stdint.h>

// Bytes of an image at 32-bit offsets, as the platform's reader addresses
// them. A read past the end delivers what there is.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint32_t Size() const = 0;
    // Copies up to count bytes from offset; returns how many it copied.
    virtual uint32_t Read(uint32_t offset, void* out, uint32_t count) = 0;
};

// The host's buffer of a memory-only image.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t Size() const override { return size_; }
    uint32_t Read(uint32_t offset, void* out, uint32_t count) override;

private:
    const uint8_t* data_;
    uint32_t size_;
};
