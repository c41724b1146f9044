#pragma once

// A canonical view read back by a test, the way the platform's reader needs
// it laid out: every departure is a test failure.

#include <cstdint>
#include <vector>

#include "riff/byte_source.h"
#include "riff/canonical_view.h"

// What a view holds: its streams' headers and formats and each index entry
// with the chunk it points at.
struct ViewEntry {
    uint32_t id, flags, offset, size;
    std::vector<uint8_t> data;
};
struct ParsedView {
    uint32_t avih_flags = 0;
    uint32_t streams = 0;
    std::vector<std::vector<uint8_t>> stream_headers;
    std::vector<std::vector<uint8_t>> stream_formats;
    std::vector<uint32_t> list_children;  // chunk ids inside each strl
    std::vector<ViewEntry> entries;
};

ParsedView ParseView(const CanonicalView& view, ByteSource& file);
