#pragma once

// An image as the viewer holds it: the file's bytes in a buffer, made
// available through the loader callback, and its ImageSource record.

#include <windows.h>

#include <stdint.h>
#include <string>
#include <vector>

#include "plugin/records.h"

class HostImage {
public:
    // Reads the whole file; false when it cannot be read.
    bool Load(const std::string& path);
    // An image made in memory, named `path`.
    void Assign(std::vector<uint8_t> bytes, const std::string& path);
    ImageSource Source(bool in_memory) const;

    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    static int __cdecl Loader(uint32_t context, uint32_t needed, uint32_t* available);

    std::string path_;
    std::vector<uint8_t> bytes_;
};
