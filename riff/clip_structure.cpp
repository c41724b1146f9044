/*
 * Answers questions about a walked stream: what kind it is, and where decoding of a given sample
 * must begin. DecodeStart walks back from the wanted sample to a key frame, settling unknown keys
 * from the frame's own bits on the way. What it learns is written into the stream's samples, so
 * later calls find those answers ready.
 */
#include "riff/clip_structure.h"

#include "riff/fourcc.h"
#include "riff/frame_keys.h"
#include "riff/little_endian.h"

namespace {

constexpr uint32_t kBiCompressionOffset = 16;  // in a BITMAPINFOHEADER
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

bool HasDataBefore(const ClipStream& stream, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (stream.samples[i].size > 0)
            return true;
    return false;
}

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

bool DecodeStart(ByteSource& file, ClipStream& stream, uint32_t n, uint32_t* start)
{
    if (n >= stream.samples.Count())
        return false;
    bool uncompressed = stream.IsUncompressedVideo();
    FrameFormat format = FrameFormatOf(stream.format.begin(), stream.format.Count());
    bool found = false, passed_indexed_delta = false;
    for (uint32_t i = n + 1; i-- > 0;) {
        Sample& sample = stream.samples[i];
        if (sample.size == 0)
            continue;
        *start = i;
        // Noted before the key is known: with no key frame found, the start ends at the first
        // chunk with data.
        found = true;
        if (uncompressed)
            return true;
        // Set only for deltas the index claimed; those judged by their bits need no second test.
        if (sample.key == kSampleDelta)
            passed_indexed_delta = true;
        else if (sample.key == kSampleKeyUnknown)
            sample.key = FrameStandsAlone(format, file, sample.offset, sample.size) ? kSampleKey : kSampleDelta;
        if (sample.key == kSampleKey)
            break;
    }
    // With keys 1 0 0 0 0 and n = 4, the walk ends at 0 with nothing before it, so samples 4 down
    // to 1 are tested; if 2 stands alone, it becomes the start.
    if (!found || !passed_indexed_delta || HasDataBefore(stream, *start))
        return found;
    // An index that flags only the first frame says nothing of the others:
    // the nearest one whose bits stand alone is the key frame.
    for (uint32_t i = n; i > *start; --i) {
        Sample& sample = stream.samples[i];
        if (sample.size > 0 && FrameStandsAlone(format, file, sample.offset, sample.size)) {
            sample.key = kSampleKey;
            *start = i;
            break;
        }
    }
    return true;
}
