#include "host/host_image.h"

#include <new>

#include "core/scoped_handle.h"

namespace {

HANDLE OpenForRead(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file's size, or false when it cannot be had.
bool SizeOf(HANDLE file, uint64_t* size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length))
        return false;
    *size = uint64_t(length.QuadPart);
    return true;
}

// ReadFile in pieces: one call is limited to a DWORD and may return less.
bool ReadExactly(HANDLE file, uint8_t* out, uint32_t count)
{
    constexpr DWORD kPiece = 1 << 24;
    while (count > 0) {
        DWORD want = count < kPiece ? count : kPiece;
        DWORD got = 0;
        if (!ReadFile(file, out, want, &got, nullptr) || got == 0)
            return false;
        out += got;
        count -= got;
    }
    return true;
}

}  // namespace

ImageLoad HostImage::OpenByName(const std::string& path)
{
    path_ = path;
    in_memory_ = false;
    block_.reset();
    first_bytes_held_ = 0;
    size_ = 0;
    file_size_ = 0;
    ScopedHandle file(OpenForRead(path));
    if (!file || !SizeOf(file.get(), &file_size_))
        return ImageLoad::kUnreadable;
    // The record's size is 32 bits: a file of 4 GB or more is passed with
    // its size clamped, which still covers the 32 bytes of the signature
    // test; the plug-in reads a file it opens by name at its own size.
    size_ = file_size_ > UINT32_MAX ? UINT32_MAX : uint32_t(file_size_);
    return ImageLoad::kOk;
}

ImageLoad HostImage::ReadIntoMemory(const std::string& path)
{
    path_ = path;
    in_memory_ = true;
    block_.reset();
    size_ = 0;
    file_size_ = 0;
    ScopedHandle file(OpenForRead(path));
    if (!file || !SizeOf(file.get(), &file_size_))
        return ImageLoad::kUnreadable;
    if (file_size_ > UINT32_MAX || !MakeInMemory(uint32_t(file_size_), path))
        return ImageLoad::kTooLarge;
    if (!ReadExactly(file.get(), block_.get(), size_)) {
        block_.reset();
        size_ = 0;
        return ImageLoad::kUnreadable;
    }
    return ImageLoad::kOk;
}

uint8_t* HostImage::MakeInMemory(uint32_t size, const std::string& name)
{
    path_ = name;
    in_memory_ = true;
    block_.reset(new (std::nothrow) uint8_t[size]);
    size_ = block_ ? size : 0;
    return block_.get();
}

bool HostImage::ReadFirstBytes(uint32_t count)
{
    ScopedHandle file(OpenForRead(path_));
    if (!file || !ReadExactly(file.get(), first_bytes_, count))
        return false;
    first_bytes_held_ = count;
    return true;
}

int __cdecl HostImage::Loader(uint32_t context, uint32_t needed, uint32_t* available)
{
    HostImage* image = reinterpret_cast<HostImage*>(context);
    if (image->in_memory_) {
        *available = image->size_;
        return 1;
    }
    // By name, the buffer holds the file's first bytes only: never more than
    // the file has, nor more than the buffer.
    uint32_t count = needed < image->size_ ? needed : image->size_;
    if (count > kByNameBytes)
        count = kByNameBytes;
    bool read = image->first_bytes_held_ >= count || image->ReadFirstBytes(count);
    *available = image->first_bytes_held_;
    return read ? 1 : 0;
}

ImageSource HostImage::Source()
{
    ImageSource source;
    source.flags = in_memory_ ? kSourceInMemory : 0;
    source.file_name = path_.c_str();
    source.data = in_memory_ ? block_.get() : first_bytes_;
    source.size = size_;
    source.load = Loader;
    source.load_context = uint32_t(reinterpret_cast<uintptr_t>(this));
    return source;
}
