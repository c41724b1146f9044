#pragma once

// An image as the viewer holds it, with its ImageSource record and loader.
// Opened by name, it holds only the first bytes, read from the file when the
// loader is asked for them; memory-only, the whole file in one block of
// exactly its size, as an archive's member would be.

#include <windows.h>

#include <stdint.h>
#include <memory>
#include <string>

#include "core/records.h"

enum class ImageLoad {
    kOk,
    kUnreadable,
    kTooLarge,  // in memory: over the record's 32-bit size, or no block that big
};

class HostImage {
public:
    HostImage() = default;
    HostImage(const HostImage&) = delete;
    HostImage& operator=(const HostImage&) = delete;

    // By name: the file's size, clamped to 32 bits; its bytes stay in the file.
    ImageLoad OpenByName(const std::string& path);
    // Memory-only: the whole file, read once.
    ImageLoad ReadIntoMemory(const std::string& path);
    // Memory-only, named `name`: a block of `size` bytes for the caller to
    // fill. Null when the block cannot be had.
    uint8_t* MakeInMemory(uint32_t size, const std::string& name);

    // The record handed to the plug-in; its loader fills this image's buffer.
    ImageSource Source();

    uint32_t size() const { return size_; }
    // The whole image; null unless it is held in memory.
    const uint8_t* data() const { return block_.get(); }
    // The file's size as found, also when it is too large for the record.
    uint64_t file_size() const { return file_size_; }

private:
    // What the loader is asked for by name: the signature test's 32 bytes.
    static constexpr uint32_t kByNameBytes = 32;

    static int __cdecl Loader(uint32_t context, uint32_t needed, uint32_t* available);
    // Reads the first `count` bytes of the file into the by-name buffer.
    bool ReadFirstBytes(uint32_t count);

    std::string path_;
    bool in_memory_ = false;
    uint32_t size_ = 0;
    uint64_t file_size_ = 0;
    std::unique_ptr<uint8_t[]> block_;
    uint8_t first_bytes_[kByNameBytes] = {};
    uint32_t first_bytes_held_ = 0;
};
