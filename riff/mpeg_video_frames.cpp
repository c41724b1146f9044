/*
 * Finds a chunk's first picture start code by a bytewise scan and maps the coding bits behind it
 * to a PictureType.
 */
#include "riff/mpeg_video_frames.h"

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint32_t kIntraCoded = 1;
constexpr uint32_t kPredictiveCoded = 2;
constexpr uint32_t kBidirectionallyCoded = 3;

}  // namespace

PictureType MpegVideoPictureType(const uint8_t* data, uint32_t size)
{
    // Six bytes reach data[i + 5]; a shorter chunk skips the loop.
    for (uint32_t i = 0; i + 6 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != kPictureStartCode)
            continue;
        // temporal_reference (10 bits), picture_coding_type (3 bits)
        uint32_t coding = (data[i + 5] >> 3) & 7;
        // A sixth byte of 0x10 gives 2, predicted.
        switch (coding) {
        case kIntraCoded:
            return PictureType::kIntra;
        case kPredictiveCoded:
            return PictureType::kPredicted;
        case kBidirectionallyCoded:
            return PictureType::kBidirectional;
        // Other values end the search too: no later header is tried.
        default:
            return PictureType::kUnknown;
        }
    }
    return PictureType::kUnknown;
}
