#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/growable_array.h"

// A clip as its own bytes describe it: the main header, the first two
// streams with their headers and formats, and for each stream the chunks
// that stand whole in the file, in the order the stream plays them, with
// their key flags. Found by the structure walk (ReadClipStructure), which
// reads only headers and indexes, never trusts a size beyond the bytes that
// are there, and keeps 64-bit positions throughout.
//
// What an index says is checked before it is kept: an indexed chunk lies in
// the file and inside a movi list, after the stream's chunk before it
// without overlap and outside every index; an OpenDML index of chunks is
// its stream's by its dwChunkId and is read once however often the super
// indexes list it; the chunk headers of each stream's first, middle and
// last samples are read (and for a stream that can change its palette,
// every OpenDML entry's). An index that fails is not used: the movi lists
// are scanned, and only entries that name the very chunk found (stream,
// type, size) give flags.
//
// Cost, for a file of F bytes: every loop advances by an entry or a chunk
// header, so one walk reads at most 5 F bytes plus 64 KB (the header and
// movi chunks' headers 1.5 times over, the super indexes 3.25 times, each
// index of chunks at most three times, idx1 at most four). It keeps at most
// 16 bytes a chunk header or index entry it reads, and at most
// kMaxStreamSamples samples and as many key flags a stream: under 4 F bytes
// of memory, and never more than 256 MB.

constexpr uint32_t kClipStreams = 2;          // only the first two streams are ever read
constexpr uint32_t kMainHeaderBytes = 56;     // avih
constexpr uint32_t kStreamHeaderBytes = 56;   // strh
constexpr uint32_t kMaxFormatBytes = 64 * 1024;
// More frames than anything real holds (a day at 48 frames a second).
constexpr uint32_t kMaxStreamSamples = 4u << 20;

// One chunk of a stream: where its data lies in the file, how long it is,
// its two-character type ("dc", "db", "wb", ...) and whether it is a key frame.
struct Sample {
    uint64_t offset;
    uint32_t size;
    uint16_t type;
    uint8_t key;
    uint8_t reserved;
};
static_assert(sizeof(Sample) == 16, "samples are kept by the million");

// Sample::key: a key frame, a frame that needs the one before it, or a
// frame no index speaks for, whose own bits tell.
constexpr uint8_t kSampleDelta = 0;
constexpr uint8_t kSampleKey = 1;
constexpr uint8_t kSampleKeyUnknown = 2;

// A palette-change chunk ('pc', AVIPALCHANGE), applying from frame `frame`
// on. A stream keeps every one, in the order of the frames they apply from.
struct PaletteChange {
    uint64_t offset;
    uint32_t size;
    uint32_t frame;
};

struct ClipStream {
    uint8_t header[kStreamHeaderBytes] = {};  // strh, zero where the file's is shorter
    GrowableArray<uint8_t> format;            // strf as far as the file holds it
    GrowableArray<Sample> samples;
    GrowableArray<PaletteChange> palette_changes;

    uint32_t Type() const;                 // strh fccType
    bool IsVideo() const;
    // A video stream whose frames are the bits themselves (BI_RGB or
    // BI_BITFIELDS): every frame stands alone.
    bool IsUncompressedVideo() const;
};

// How the walk found the samples, for the tests.
enum class SampleSource { kNone, kIndex1, kOpenDml, kScan };

struct ClipStructure {
    uint64_t file_size = 0;
    uint8_t main_header[kMainHeaderBytes] = {};
    uint32_t stream_count = 0;
    ClipStream streams[kClipStreams];
    SampleSource source = SampleSource::kNone;
};

// How the walk may use the file's indexes: for the samples themselves, or
// only for the key flags of the chunks a scan of the movi lists finds.
enum class IndexUse { kSamples, kKeyFlagsOnly };

// Walks the file's chunks into a fresh `out`. False when it is no RIFF 'AVI '
// with a header list holding a stream, or when memory runs out; `out` is
// then meaningless.
bool ReadClipStructure(ByteSource& source, ClipStructure* out, IndexUse use = IndexUse::kSamples);

// The sample that decoding of sample `n` of `stream` starts from: the last
// key frame at or before it whose chunk holds data (an empty chunk repeats
// the frame before it), or for uncompressed video the last chunk with data.
// The first chunk with data counts as a key frame. A chunk no index speaks
// for (kSampleKeyUnknown) is a key frame when its own bits, read from
// `file`, say it stands alone (FrameStandsAlone), and the answer is written
// into its sample; where the index flags only the first chunk with data,
// the chunks after it are tested the same way. False when no chunk at or
// before `n` holds data.
bool DecodeStart(ByteSource& file, ClipStream& stream, uint32_t n, uint32_t* start);
