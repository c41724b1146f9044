#include "host/host_image.h"

#include <stdio.h>

#include <utility>

bool HostImage::Load(const std::string& path)
{
    path_ = path;
    bytes_.clear();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes_.insert(bytes_.end(), chunk, chunk + n);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

void HostImage::Assign(std::vector<uint8_t> bytes, const std::string& path)
{
    bytes_ = std::move(bytes);
    path_ = path;
}

// The whole file is in memory already: every request is met at once.
int __cdecl HostImage::Loader(uint32_t context, uint32_t, uint32_t* available)
{
    const HostImage* image = reinterpret_cast<const HostImage*>(context);
    uint32_t size = uint32_t(image->bytes_.size());
    *available = size;
    return 1;
}

ImageSource HostImage::Source(bool in_memory) const
{
    ImageSource source;
    source.flags = in_memory ? kSourceInMemory : 0;
    source.file_name = path_.c_str();
    source.data = bytes_.data();
    source.size = uint32_t(bytes_.size());
    source.load = Loader;
    source.load_context = uint32_t(reinterpret_cast<uintptr_t>(this));
    return source;
}
