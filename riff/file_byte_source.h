#pragma once

#include <windows.h>

#include "riff/byte_source.h"

// A file opened by name and read with ReadFile: small reads, such as chunk
// headers, through a window of 16 KB; large ones straight into the caller's
// buffer. The file is shared for reading, writing and deleting, so that
// the user may rename, move or delete it while it is read.
class FileByteSource : public ByteSource {
public:
    FileByteSource();
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False when the file cannot be opened or the window cannot be had.
    bool Open(const char* path);
    // Lets go of the file; later reads deliver nothing.
    void Close();
    uint64_t Size() const override { return size_; }
    // When the file was last written, as the file system keeps it.
    uint64_t LastWriteTime() const { return last_write_; }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override;

private:
    bool Fill(uint64_t offset);
    uint32_t ReadDirect(uint64_t offset, void* out, uint32_t count);

    HANDLE file_;
    uint64_t size_;
    uint64_t last_write_;
    uint8_t* window_;
    uint64_t window_offset_;
    uint32_t window_bytes_;
};
