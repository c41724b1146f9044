#pragma once

#include <stdint.h>

// Bytes of an image at 64-bit offsets. A read past the end delivers what
// there is.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to count bytes from offset; returns how many it copied.
    virtual uint32_t Read(uint64_t offset, void* out, uint32_t count) = 0;
};

// Bytes in memory: the host's buffer of a memory-only image, or a test's.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override;

private:
    const uint8_t* data_;
    uint64_t size_;
};
