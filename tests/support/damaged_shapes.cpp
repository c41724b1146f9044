#include "damaged_shapes.h"

#include <cstring>
#include <string>

#include "avi_writer.h"
#include "riff_compose.h"

namespace damaged {
namespace {

using riff_compose::Find;
using riff_compose::Get32;
using riff_compose::Put32;
using test_avi::ClipLayout;
using test_avi::VideoStream;

constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIsInterleaved = 0x100;
constexpr uint32_t kTrustChunkType = 0x800;

VideoStream Raw(int frames, int bit_count = 24) { return VideoStream(32, 8, bit_count, frames); }
ClipLayout Clip(int frames = 6) { return ClipLayout{Raw(frames)}; }
Bytes Written(const ClipLayout& clip) { return test_avi::WriteAvi(clip); }

// Inserts bytes into the file at `at`, growing the RIFF's size to match.
Bytes Insert(Bytes b, size_t at, const Bytes& bytes)
{
    b.insert(b.begin() + long(at), bytes.begin(), bytes.end());
    Put32(b, 4, Get32(b, 4) + uint32_t(bytes.size()));
    return b;
}

Bytes Junk(uint32_t size, uint32_t bytes_written) { return riff_compose::ChunkWithSize("JUNK", size, Bytes(bytes_written)); }

// An uncompressed clip's movi list in 'rec ' lists: each frame with a JUNK
// chunk beside it, as capture programs wrote them.
Bytes RecordListClip(int frames)
{
    VideoStream video = Raw(frames);
    std::vector<Bytes> records;
    for (int i = 0; i < frames; ++i)
        records.push_back(riff_compose::List("rec ", {riff_compose::Chunk("00db", test_avi::FrameBits(video, i)),
                                                      riff_compose::Chunk("JUNK", Bytes(4))}));
    Bytes movi = riff_compose::List("movi", records);
    Bytes hdrl = riff_compose::HeaderListOf(Written(ClipLayout{video}));
    return riff_compose::Riff({hdrl, movi, riff_compose::Index1(riff_compose::EntriesOf(movi))});
}

// An 8-bit clip with `per_frame` palette changes before each frame after the
// first, each setting one entry, listed in idx1 as writers list them.
Bytes PaletteChangeClip(int frames, int per_frame)
{
    VideoStream video = Raw(frames, 8);
    std::vector<Bytes> chunks;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; i > 0 && c < per_frame; ++c) {
            Bytes change = {uint8_t(1 + c), 1, 0, 0, uint8_t(c), uint8_t(i), 0x40, 0};
            chunks.push_back(riff_compose::Chunk("00pc", change));
        }
        chunks.push_back(riff_compose::Chunk("00db", test_avi::FrameBits(video, i)));
    }
    Bytes movi = riff_compose::List("movi", chunks);
    std::vector<riff_compose::IndexEntry> entries = riff_compose::EntriesOf(movi);
    for (riff_compose::IndexEntry& e : entries)
        if (e.id == riff_compose::Code("00pc"))
            e.flags = 0x100;
    Bytes hdrl = riff_compose::HeaderListOf(Written(ClipLayout{video}));
    return riff_compose::Riff({hdrl, movi, riff_compose::Index1(entries)});
}

std::vector<Shape> MakeShapes()
{
    std::vector<Shape> shapes = {
        {"sound clip", [] { return Written(Clip()); }, Run(0, 5)},
        // Indexes missing, cut or wrong: the movi list is scanned.
        {"index flagged, no idx1",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             clip.main.flags = kHasIndex | kIsInterleaved;
             return Written(clip);
         },
         Run(0, 5)},
        {"truncated download that lost its index, still flagged",
         [] {
             Bytes b = Written(Clip(12));
             b.resize(Find(b, "00db", 6));
             return b;
         },
         Run(0, 5)},
        {"truncated in the middle of a frame",
         [] {
             Bytes b = Written(Clip(12));
             b.resize(Find(b, "00db", 9) + 20);
             return b;
         },
         Run(0, 8)},
        {"no index, not flagged",
         [] {
             ClipLayout clip = Clip(8);
             clip.write_index = false;
             return Written(clip);
         },
         Run(0, 7)},
        {"first index entry of no stream",
         [] {
             Bytes b = Written(Clip());
             std::memcpy(&b[Find(b, "idx1") + 8], "99db", 4);
             return b;
         },
         Run(0, 5)},
        {"idx1 of 2 GiB",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "idx1") + 4, 0x80000000);
             return b;
         },
         Run(0, 5)},
        {"idx1 cut 8 bytes short, 'rec ' lists with JUNK",
         [] {
             Bytes b = RecordListClip(6);
             b.resize(b.size() - 8);
             return b;
         },
         Run(0, 5)},
        {"'rec ' lists cut in the fourth frame",
         [] {
             Bytes b = RecordListClip(6);
             b.resize(Find(b, "00db", 3) + 30);
             return b;
         },
         Run(0, 2)},
        // An index entry for a stream the file does not have is damage, and
        // the movi list is scanned; its chunks for such a stream are passed over.
        {"index entry for the stream after the last",
         [] {
             Bytes b = Written(Clip());
             size_t idx1 = Find(b, "idx1");
             std::memcpy(&b[idx1 + 8 + 16 * (Get32(b, idx1 + 4) / 16 - 1)], "01db", 4);
             return b;
         },
         Run(0, 5)},
        // A chunk header that disagrees with its entry makes the index
        // unusable, and the scan ends at it.
        {"chunk header with a size of 0xFFFFFFFF, index whole",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "00db") + 4, 0xFFFFFFFF);
             return b;
         },
         {}},
        {"chunk header with a size of 0, index whole",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "00db", 2) + 4, 0);
             return b;
         },
         {0, 1, 1}},
        {"no index, movi chunk for the stream after the last",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             std::memcpy(&b[Find(b, "00db", 4)], "01db", 4);
             return b;
         },
         {0, 1, 2, 3, 5}},
        // Headers that say more than the file holds: the view says what it holds.
        {"no streams in avih, entries for stream 0",
         [] {
             ClipLayout clip = Clip();
             clip.main.streams = 0;
             return Written(clip);
         },
         Run(0, 5)},
        {"nine streams in avih, one stream list",
         [] {
             ClipLayout clip = Clip();
             clip.main.streams = 9;
             return Written(clip);
         },
         Run(0, 5)},
        {"strh length beyond the index",
         [] {
             VideoStream video = Raw(10);
             video.stream.length = 20;
             return Written(ClipLayout{video});
         },
         Run(0, 9)},
        {"length that wraps a 32-bit index table",
         [] {
             VideoStream video = Raw(6);
             video.stream.length = 0x10000002;
             return Written(ClipLayout{video});
         },
         Run(0, 5)},
        {"fixed sample larger than any chunk",
         [] {
             VideoStream video = Raw(6);
             video.stream.sample_size = 100000;
             return Written(ClipLayout{video});
         },
         Run(0, 5)},
        {"zero scale and rate",
         [] {
             VideoStream video = Raw(6);
             video.stream.scale = 0;
             video.stream.rate = 0;
             return Written(ClipLayout{video});
         },
         Run(0, 5)},
        {"stream starting at frame 5",
         [] {
             VideoStream video = Raw(4);
             video.stream.start = 5;
             return Written(ClipLayout{video});
         },
         Run(0, 3)},
        {"types trusted over the index, every chunk 'dc'",
         [] {
             ClipLayout clip = Clip();
             clip.main.flags = kHasIndex | kTrustChunkType;
             Bytes b = Written(clip);
             for (size_t at = Find(b, "00db"); at != std::string::npos; at = Find(b, "00db"))
                 std::memcpy(&b[at], "00dc", 4);
             return b;
         },
         Run(0, 5)},
        // Chunks in odd places, with sizes that cannot be right.
        {"stored LIST of size 0 before idx1",
         [] {
             Bytes b = Written(Clip());
             return Insert(b, Find(b, "idx1"), riff_compose::ChunkWithSize("LIST", 0, {}));
         },
         Run(0, 5)},
        {"JUNK of 0x80000000 bytes before movi",
         [] {
             Bytes b = Written(Clip());
             return Insert(b, Find(b, "movi") - 8, Junk(0x80000000, 16));
         },
         Run(0, 5)},
        {"JUNK of 0x80000000 bytes after the stream list",
         [] {
             Bytes b = Written(Clip());
             size_t hdrl = Find(b, "hdrl") - 8;
             Bytes junk = Junk(0x80000000, 16);
             b = Insert(b, Find(b, "LIST", 2), junk);
             Put32(b, hdrl + 4, Get32(b, hdrl + 4) + uint32_t(junk.size()));
             return b;
         },
         Run(0, 5)},
        {"chunk of 0x80000000 bytes after idx1",
         [] {
             Bytes b = Written(Clip());
             return Insert(b, b.size(), Junk(0x80000000, 16));
         },
         Run(0, 5)},
        {"another file's bytes after the cut",
         [] {
             Bytes b = Written(Clip(12));
             b.resize(Find(b, "00db", 4));
             Bytes other = Written(Clip(3));
             b.insert(b.end(), other.begin(), other.end());
             return b;
         },
         Run(0, 3)},
        {"another file after the whole clip",
         [] {
             Bytes b = Written(Clip());
             Bytes other = Written(Clip(3));
             b.insert(b.end(), other.begin(), other.end());
             return b;
         },
         Run(0, 5)},
        {"21 palette changes", [] { return PaletteChangeClip(8, 3); }, Run(0, 7)},
        // Nothing that a codec could be given.
        {"stream list that is no LIST 'strl'",
         [] {
             Bytes b = Written(Clip());
             std::memcpy(&b[Find(b, "strl")], "strx", 4);
             return b;
         },
         {},
         false},
        {"strf renamed to a chunk of 2 GiB",
         [] {
             VideoStream video = Raw(6);
             video.header_extra = 8;
             Bytes b = Written(ClipLayout{video});
             size_t strf = Find(b, "strf");
             std::memcpy(&b[strf], "strq", 4);
             Put32(b, strf + 4, 0xFFFFFFF0);
             return b;
         },
         {}},
        {"cut before the first frame",
         [] {
             Bytes b = Written(Clip());
             b.resize(Find(b, "00db") + 4);
             return b;
         },
         {}},
    };
    return shapes;
}

}  // namespace

std::vector<uint32_t> Run(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> frames;
    for (uint32_t i = first; i <= last; ++i)
        frames.push_back(i);
    return frames;
}

const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = MakeShapes();
    return shapes;
}

}  // namespace damaged
