#pragma once

#include <stdint.h>

#include "riff/byte_source.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"

// The canonical AVI 1.0 clip that the platform's reader is handed in place
// of the user's file: RIFF 'AVI ' { LIST 'hdrl' { avih, per stream LIST
// 'strl' { strh, strf } }, LIST 'movi' { the stream chunks }, idx1 }, built
// from a walked ClipStructure. Headers and index are the plug-in's own and
// say exactly what the view holds; the chunk data is the file's, read from
// it when the reader asks.
//
// What a view promises:
// - It lies below 2 GiB. Where the clip's chunks do not fit (or the caller
//   asks for it), only the wanted samples keep their data; every other
//   sample of a stream is listed in idx1 as one shared empty chunk of that
//   stream, whose id is that of the first sample left out. Such a sparse
//   view keeps the length of every stream without a sample size (one entry
//   a sample); a stream with one (PCM sound) counts the bytes it keeps, so
//   its length is the bytes of its wanted samples over its block size.
// - No palette-change chunk is listed: a video stream's strf can carry the
//   colour table in effect at the frame the operation decodes instead
//   (ViewLayout::palettes, FormatAtFrame), so that codec and host get its
//   colours: both take as many entries as its biClrUsed says.
// - A video stream is listed only when its strf is a whole
//   BITMAPINFOHEADER with the colour table it calls for (ViewListsStream):
//   the reader writes into the header's fields in place. Listed streams
//   keep their order and are numbered from 0.

// Where the view must end: the reader's seeks are signed 32-bit.
constexpr uint32_t kMaxViewBytes = 0x7FFF0000;

// Samples [first, first + count) of a stream.
struct SampleRange {
    uint32_t first;
    uint32_t count;
};

// How a view is laid out beyond the samples wanted.
struct ViewLayout {
    uint32_t limit = kMaxViewBytes;
    // Only the wanted samples keep their data, even where all would fit.
    bool wanted_only = false;
    // No sample past a stream's wanted range is listed (one at least of a
    // stream that has any), for an operation that reads no further: the
    // platform's reader keeps an index of every listed sample for as long
    // as it holds the view.
    bool through_wanted = false;
    // Where given, a video stream's strf carries the colour table in effect
    // at its last wanted sample that the stream holds, read from the
    // palette changes in this file.
    ByteSource* palettes = nullptr;
};

// Whether a view lists the stream: any stream but a video stream whose strf
// is no whole BITMAPINFOHEADER (40 bytes or more, biSize within them) with
// the colour table its depth of 8 bits or fewer calls for.
bool ViewListsStream(const ClipStream& stream);

// Video stream `stream_number`'s strf with the colour table in effect at
// frame `frame`: the strf's own with every palette change up to that frame
// applied in turn, read from `file`, as ffmpeg applies them. A change whose
// chunk header is not that stream's 'pc' chunk of its size, or that holds
// more than 256 entries, is passed over. Changes past biClrUsed keep their
// colours: the table grows to the highest entry the strf's table or a
// change has set (biClrUsed with it), at most the depth's (256 at 8 bits,
// 16 at 4), entries nothing set black; a change past entry 255 sets none,
// and entries past the depth's table are dropped. False when memory runs
// out.
bool FormatAtFrame(ByteSource& file, const ClipStream& stream, uint32_t stream_number, uint32_t frame,
                   GrowableArray<uint8_t>* format);

class CanonicalView {
public:
    CanonicalView() = default;
    CanonicalView(const CanonicalView&) = delete;
    CanonicalView& operator=(const CanonicalView&) = delete;

    // Lays the view out over the clip's samples, which it reads from the
    // clip while it lives: the clip must outlive the view, or DropTables
    // comes first. `wanted` (one range a stream, by the clip's stream
    // numbers) says which samples keep their data in a sparse view. False
    // when even those do not fit, no stream is listed, or memory runs out.
    bool Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], uint32_t limit = kMaxViewBytes);
    bool Build(const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams], const ViewLayout& layout);

    // Lets go of everything the view holds, the clip's samples among them;
    // later reads deliver nothing.
    void DropTables();

    uint32_t Size() const { return size_; }
    // True when only the wanted samples kept their data.
    bool Sparse() const { return sparse_; }
    // Copies up to `count` bytes of the view from `offset`, reading chunk
    // data from `file`; returns how many it copied, short where the file is.
    uint32_t Read(uint32_t offset, void* out, uint32_t count, ByteSource& file) const;

    // One idx1 entry: what it lists, and where its chunk header lies.
    struct Entry {
        uint32_t ref;            // the sample, see Ref* in the .cpp
        uint32_t chunk;          // view offset of the chunk header
    };

private:
    const Sample& SampleOf(uint32_t ref) const;
    uint32_t ChunkIdOf(uint32_t ref) const;
    uint32_t DataSizeOf(uint32_t ref) const;
    void IndexEntryBytes(uint32_t i, uint8_t* out) const;
    uint32_t ReadChunkPart(uint32_t ref, uint32_t within, uint8_t* out, uint32_t count, ByteSource& file) const;
    uint32_t ReadMovi(uint32_t offset, uint8_t* out, uint32_t count, ByteSource& file) const;

    uint32_t stream_count_ = 0;                    // streams listed, numbered as the view lists them
    uint16_t chunk_ids_[kClipStreams] = {};        // the two digits of each stream's chunk ids
    uint32_t empty_ids_[kClipStreams] = {};        // sparse: each stream's shared empty chunk
    const GrowableArray<Sample>* samples_[kClipStreams] = {};  // the clip's
    uint32_t listed_[kClipStreams] = {};           // how many of them the view lists
    GrowableArray<uint8_t> head_;                  // from RIFF to the movi list's type
    GrowableArray<Entry> entries_;                 // idx1, in order; in movi order too unless sparse
    GrowableArray<Entry> movi_;                    // sparse: the chunks movi holds, in order
    uint32_t movi_type_ = 0;                       // view offset of the 'movi' type
    uint32_t index_offset_ = 0;
    uint32_t size_ = 0;
    bool sparse_ = false;
};
