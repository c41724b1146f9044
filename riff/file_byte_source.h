#pragma once

#include <windows.h>

#include "riff/byte_source.h"

// An image opened by name, read with ReadFile: small reads, such as chunk
// headers, through a window of 16 KB; large ones, such as index blocks,
// straight into the caller's buffer.
class FileByteSource : public ByteSource {
public:
    FileByteSource();
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False when the file cannot be opened or the window cannot be had.
    bool Open(const char* path);
    uint32_t Size() const override { return size_; }
    uint32_t Read(uint32_t offset, void* out, uint32_t count) override;

private:
    bool Fill(uint32_t offset);
    uint32_t ReadDirect(uint32_t offset, void* out, uint32_t count);

    HANDLE file_;
    uint32_t size_;
    uint8_t* window_;
    uint32_t window_offset_;
    uint32_t window_bytes_;
};
