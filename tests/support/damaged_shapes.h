#pragma once

// Damaged and odd clips as users' folders hold them: truncated downloads,
// carved files, indexes cut short or wrong, sizes that lie, lists in odd
// places. Each shape is a small uncompressed clip whose frames carry their
// index in their pixels (test_avi::FrameBits). The structure walk's tests
// feed the bytes to the walk and the view; the plug-in's tests open them
// through the exports.

#include <cstdint>
#include <functional>
#include <vector>

namespace damaged {

using Bytes = std::vector<uint8_t>;

struct Shape {
    const char* name;
    std::function<Bytes()> make;
    // The frames of stream 0 that stand whole, as writer frame indexes in
    // the order the clip plays them (an empty chunk shows the frame before
    // it); empty when nothing can be shown.
    std::vector<uint32_t> frames;
    // False when the walk itself finds no clip (no stream list at all).
    bool walks = true;
};

// Frames first, first + 1, ... last.
std::vector<uint32_t> Run(uint32_t first, uint32_t last);

const std::vector<Shape>& Shapes();

}  // namespace damaged
