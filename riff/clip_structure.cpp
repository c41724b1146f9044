#include "riff/clip_structure.h"

#include "riff/fourcc.h"
#include "riff/little_endian.h"

namespace {

constexpr uint32_t kBiCompressionOffset = 16;  // in a BITMAPINFOHEADER
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;


}  // namespace

uint32_t ClipStream::Type() const { return Le32(header); }

bool ClipStream::IsVideo() const { return Type() == kFourCCVids; }

bool ClipStream::IsUncompressedVideo() const
{
    if (!IsVideo() || format.Count() < kBitmapInfoHeaderBytes)
        return false;
    uint32_t compression = Le32(format.begin() + kBiCompressionOffset);
    return compression == kBiRgb || compression == kBiBitfields;
}

bool DecodeStart(const ClipStream& stream, uint32_t n, uint32_t* start)
{
    if (n >= stream.samples.Count())
        return false;
    bool uncompressed = stream.IsUncompressedVideo();
    bool found = false;
    for (uint32_t i = n + 1; i-- > 0;) {
        const Sample& sample = stream.samples[i];
        if (sample.size == 0)
            continue;
        *start = i;
        found = true;
        if (uncompressed || sample.key == kSampleKey)
            return true;
    }
    return found;
}
