/*
 * Holds a walked clip against the file's present bytes by reading chunk headers, not chunk data.
 * SampleChunksMatch looks back from each sample's data to the header in front of it, while
 * HeadBytes steps forward over top-level chunks. Neither keeps any state between calls.
 */
#include "riff/chunk_check.h"

#include "riff/fourcc.h"
#include "riff/little_endian.h"
#include "riff/riff_chunk.h"

namespace {

// Top-level chunks looked at before the movi list: a header list, an INFO
// list, JUNK, more than that is no AVI writer's.
constexpr uint32_t kMaxHeadChunks = 64;

}  // namespace

bool SampleChunksMatch(ByteSource& file, const ClipStream& stream, uint32_t stream_number, uint32_t first,
                       uint32_t last)
{
    if (last >= stream.samples.Count() || first > last)
        return false;
    for (uint32_t n = first; n <= last; ++n) {
        const Sample& sample = stream.samples[n];
        uint8_t header[kChunkHeaderBytes];
        // Tested first, because an offset below 8 would wrap the unsigned subtraction.
        if (sample.offset < kChunkHeaderBytes ||
            file.Read(sample.offset - kChunkHeaderBytes, header, sizeof header) != sizeof header)
            return false;
        uint32_t id = Le32(header);
        // In the word for "00dc" the upper half is "dc", the form Sample::type has.
        if (StreamOfChunk(id) != int(stream_number) || uint16_t(id >> 16) != sample.type ||
            Le32(header + 4) != sample.size)
            return false;
    }
    return true;
}

uint32_t HeadBytes(ByteSource& file)
{
    uint64_t limit = file.Size() < kMaxHeadBytes ? file.Size() : kMaxHeadBytes;
    uint64_t position = kRiffHeaderBytes;
    Chunk chunk;
    for (uint32_t i = 0; i < kMaxHeadChunks && ReadChunk(file, position, limit, &chunk); ++i) {
        if (IsList(chunk, kFourCCMovi))
            return uint32_t(chunk.data + 4 < limit ? chunk.data + 4 : limit);
        // No further header can lie below the limit.
        if (chunk.End() >= limit)
            break;
        position = chunk.End();
    }
    return uint32_t(limit);
}
