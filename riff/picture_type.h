#pragma once

#include <stdint.h>

// What a coded picture is to the pictures around it, as the bitstream
// peeks of the reordering codings (MPEG-4 Part 2, H.264) tell it.
enum class PictureType : uint8_t {
    kUnknown,        // not told: cut short, damaged, or a header not read
    kIntra,          // decodes on its own (an I-VOP, an H.264 IDR picture)
    kPredicted,      // a reference picture that needs those before it
    kBidirectional,  // referenced by nothing (an MPEG-4 B-VOP)
    kNotCoded,       // codes no picture: the one before is shown again
};
