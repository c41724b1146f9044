#pragma once

#include <windows.h>

#include "avi/byte_source.h"

// An image opened by name, read with ReadFile through a window of 64 KB, so
// that walking chunk headers and an index costs few system calls.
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

    HANDLE file_;
    uint32_t size_;
    uint8_t* window_;
    uint32_t window_offset_;
    uint32_t window_bytes_;
};
