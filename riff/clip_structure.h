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
// Every chunk it hands on lies inside a movi list: an indexed chunk inside
// the one the index places it in, a scanned chunk inside the list that holds
// it (the movi list, or the 'rec ' list it stands in). A scanned chunk that
// runs past its list is damage, as a damaged chunk header is: the scan goes
// on at the next chunk an index lists whose header is its entry's, or ends
// the list there.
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

// Key frames. Which chunk a page decodes from is decided by the file's
// index and the frames' own bits alone, never by what was asked before, so
// that a page finds the same answer however the pages before it were taken:
// - an uncompressed video frame stands alone, and so does every sound
//   chunk (and any other stream's) that no index speaks for;
// - in a compressed video stream, the first chunk with data in file order
//   is a key frame, whichever index listed it, or none: nothing before it
//   can be decoded;
// - an index's key flags speak for its chunks where the index flags a chunk
//   with data besides that first one; an index that flags no other says
//   nothing of the rest;
// - a chunk no index speaks for is a key frame when its own bits say it
//   stands alone (FrameStandsAlone).
// Sample::key says where a frame stands: a key frame, a frame that needs the
// one before it, or a frame whose own bits tell. The walk settles what the
// index decides (SettleKeyFlags); DecodeStart reads the bits where it must
// and keeps their answer in the sample, the one that every call gets.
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

// The key rule as far as the index decides it, on a compressed video
// stream's samples in file order: its first chunk with data becomes a key
// frame, and where no other chunk with data is flagged one, the delta
// flags give way to the frames' bits (kSampleKeyUnknown). Other streams are
// left as they are. ReadClipStructure applies it to every stream it finds.
void SettleKeyFlags(ClipStream& stream);

// The sample that decoding of sample `n` of `stream` starts from, by the key
// rule above: the last key frame at or before it whose chunk holds data (an
// empty chunk repeats the frame before it), or for uncompressed video the
// last chunk with data. A sample whose bits tell is tested from `file` when
// the walk back reaches it, and the answer is kept in it. It walks back no
// further than the key frame it finds, so a page in order costs what its
// own key interval holds. False when no chunk at or before `n` holds data.
bool DecodeStart(ByteSource& file, ClipStream& stream, uint32_t n, uint32_t* start);
