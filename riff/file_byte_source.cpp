/*
 * Serves reads at 64-bit offsets from a file handle, keeping one window of recently read bytes so
 * that neighbouring small reads cost one system call. Open gets the handle, size, write time and
 * window, and must succeed before Read is used. Read either goes straight to ReadDirect or copies
 * from the window, which Fill moves as needed.
 */
#include "riff/file_byte_source.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kWindowBytes = 16 * 1024;

}  // namespace

FileByteSource::FileByteSource()
    : file_(INVALID_HANDLE_VALUE), size_(0), last_write_(0), window_(nullptr), window_offset_(0), window_bytes_(0)
{
}

FileByteSource::~FileByteSource()
{
    Close();
    free(window_);
}

void FileByteSource::Close()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
    // The invalid handle makes large reads fail, and the zero size ends small ones before they
    // touch the window. The buffer itself stays until the destructor.
    file_ = INVALID_HANDLE_VALUE;
    size_ = 0;
    window_bytes_ = 0;
}

bool FileByteSource::Open(const char* path)
{
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        return false;
    // Not GetFileInformationByHandle: under Wine it also asks for the
    // volume's serial number, which costs over a millisecond.
    LARGE_INTEGER size;
    FILETIME created, accessed, written;
    // On failure the handle stays open, for Close or the destructor to release.
    if (!GetFileSizeEx(file_, &size) || !GetFileTime(file_, &created, &accessed, &written))
        return false;
    size_ = uint64_t(size.QuadPart);
    last_write_ = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    window_ = static_cast<uint8_t*>(malloc(kWindowBytes));
    return window_ != nullptr;
}

bool FileByteSource::Fill(uint64_t offset)
{
    // The window starts at the very offset asked for, not at a multiple of its size. A failed read
    // leaves it empty, so nothing stale can match.
    window_bytes_ = ReadDirect(offset, window_, kWindowBytes);
    window_offset_ = offset;
    return window_bytes_ > 0;
}

// A seek and a plain read: under Wine a read with its offset in an
// OVERLAPPED block costs several times as much on a synchronous handle.
uint32_t FileByteSource::ReadDirect(uint64_t offset, void* out, uint32_t count)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD got = 0;
    // Near the end of the file ReadFile succeeds with fewer bytes than asked, so the count
    // returned may be short.
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !ReadFile(file_, out, count, &got, nullptr))
        return 0;
    return got;
}

uint32_t FileByteSource::Read(uint64_t offset, void* out, uint32_t count)
{
    if (count >= kWindowBytes)
        return ReadDirect(offset, out, count);
    uint8_t* to = static_cast<uint8_t*>(out);
    uint32_t copied = 0;
    while (copied < count && offset < size_) {
        // The first comparison keeps the subtraction from wrapping.
        bool inside = offset >= window_offset_ && offset - window_offset_ < window_bytes_;
        if (!inside && !Fill(offset))
            break;
        uint32_t from = uint32_t(offset - window_offset_);
        // A read may straddle the window's end: with 16384 bytes held from 1000, 100 bytes at
        // 17350 take 34 here, and the next turn refills at 17384 for the other 66.
        uint32_t run = window_bytes_ - from;
        if (run > count - copied)
            run = count - copied;
        memcpy(to + copied, window_ + from, run);
        copied += run;
        offset += run;
    }
    return copied;
}
