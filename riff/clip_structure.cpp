#include "riff/clip_structure.h"

#include "riff/fourcc.h"
#include "riff/frame_keys.h"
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
    // The length test comes first, so that bytes 16 to 19 are there to read.
    if (!IsVideo() || format.Count() < kBitmapInfoHeaderBytes)
        return false;
    uint32_t compression = Le32(format.begin() + kBiCompressionOffset);
    return compression == kBiRgb || compression == kBiBitfields;
}

void SettleKeyFlags(ClipStream& stream)
{
    if (!stream.IsVideo() || stream.IsUncompressedVideo())
        return;
    GrowableArray<Sample>& samples = stream.samples;
    // Bound: the stream's samples, three passes at most.
    uint32_t first = 0;
    while (first < samples.Count() && samples[first].size == 0)
        ++first;
    if (first == samples.Count())
        return;
    samples[first].key = kSampleKey;
    for (uint32_t i = first + 1; i < samples.Count(); ++i)
        if (samples[i].size > 0 && samples[i].key == kSampleKey)
            return;
    for (uint32_t i = first + 1; i < samples.Count(); ++i)
        if (samples[i].key == kSampleDelta)
            samples[i].key = kSampleKeyUnknown;
}

bool DecodeStart(ByteSource& file, ClipStream& stream, uint32_t n, uint32_t* start)
{
    if (n >= stream.samples.Count())
        return false;
    bool uncompressed = stream.IsUncompressedVideo();
    FrameFormat format = FrameFormatOf(stream.format.begin(), stream.format.Count());
    bool found = false;
    // Bound: the samples from n back to the key frame found, each one's bits
    // read at most once in the structure's life.
    for (uint32_t i = n + 1; i-- > 0;) {
        Sample& sample = stream.samples[i];
        if (sample.size == 0)
            continue;
        *start = i;
        found = true;
        if (uncompressed)
            return true;
        if (sample.key == kSampleKeyUnknown)
            sample.key = FrameStandsAlone(format, file, sample.offset, sample.size) ? kSampleKey : kSampleDelta;
        if (sample.key == kSampleKey)
            return true;
    }
    // No key frame before it: the first chunk with data, which nothing
    // precedes (SettleKeyFlags makes it one).
    return found;
}
