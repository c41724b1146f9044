/*
 * Builds AVI files in memory, many of them damaged or odd in one chosen way, and pairs each with
 * the frame numbers listed for it. Small clips are written whole or composed chunk by chunk, then
 * patched by finding a chunk id and overwriting the bytes near it. OpenDml assembles files of
 * several RIFFs with a super index, and WithChunkIndexField alters their indexes of chunks.
 * MakeShapes gathers the builders as functions, so a file's bytes are made only when its builder
 * is called.
 */
#include "damaged_shapes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "avi_writer.h"
#include "riff_compose.h"
#include "rle8.h"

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

// At 24 bits a row takes 96 bytes and a frame 768. One of the shapes below uses 768 as a literal,
// so a change of size here must be carried over there.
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

// `size` is what the header claims and `bytes_written` what really follows it, so the two can
// disagree.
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
    // The headers come from an ordinary written clip of the same video, so they describe the same
    // frames as the movi list composed here.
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
        // The first frame gets no change, so 8 frames with 3 changes each hold 7 * 3 = 21.
        for (int c = 0; i > 0 && c < per_frame; ++c) {
            // First entry, number of entries, two flag bytes, then one colour with its own flag
            // byte; the colour varies with the change and the frame.
            Bytes change = {uint8_t(1 + c), 1, 0, 0, uint8_t(c), uint8_t(i), 0x40, 0};
            chunks.push_back(riff_compose::Chunk("00pc", change));
        }
        chunks.push_back(riff_compose::Chunk("00db", test_avi::FrameBits(video, i)));
    }
    Bytes movi = riff_compose::List("movi", chunks);
    std::vector<riff_compose::IndexEntry> entries = riff_compose::EntriesOf(movi);
    // The 0x100 flag marks an entry that takes no time in the stream, which keeps palette changes
    // from counting as frames.
    for (riff_compose::IndexEntry& e : entries)
        if (e.id == riff_compose::Code("00pc"))
            e.flags = 0x100;
    Bytes hdrl = riff_compose::HeaderListOf(Written(ClipLayout{video}));
    return riff_compose::Riff({hdrl, movi, riff_compose::Index1(entries)});
}

// A whole clip with its idx1 entries changed by `edit` (ids, offsets, order).
Bytes WithIndex1Entries(const std::function<void(std::vector<riff_compose::IndexEntry>&)>& edit)
{
    VideoStream video = Raw(6);
    std::vector<Bytes> chunks;
    for (int i = 0; i < video.frames; ++i)
        chunks.push_back(riff_compose::Chunk("00db", test_avi::FrameBits(video, i)));
    Bytes movi = riff_compose::List("movi", chunks);
    std::vector<riff_compose::IndexEntry> entries = riff_compose::EntriesOf(movi);
    // The edit comes after the movi list is composed, so the chunks stay whole and only the index
    // is wrong.
    edit(entries);
    Bytes hdrl = riff_compose::HeaderListOf(Written(ClipLayout{video}));
    return riff_compose::Riff({hdrl, movi, riff_compose::Index1(entries)});
}

// A valid clip whose idx1 holds offsets from the start of the file, with a
// JUNK chunk before the movi list that puts the list's type one frame
// chunk's stride into the file: taken from the list's type, every entry
// would name the next frame's chunk, of the same id and size, and the last
// one idx1 itself (a JUNK chunk after it holds the rest).
Bytes AbsoluteIndex1AtFrameStride()
{
    VideoStream video = Raw(6);
    std::vector<Bytes> chunks;
    for (int i = 0; i < video.frames; ++i)
        chunks.push_back(riff_compose::Chunk("00db", test_avi::FrameBits(video, i)));
    Bytes movi = riff_compose::List("movi", chunks);
    Bytes hdrl = riff_compose::HeaderListOf(Written(ClipLayout{video}));
    // A frame chunk is its 8-byte header and 768 bytes of pixels, 776 in all.
    uint32_t stride = uint32_t(chunks[0].size());
    uint32_t movi_type = stride;  // 12 + hdrl + JUNK + 8
    // The 20 is the RIFF header with its form type and the JUNK header; the last 8 are the movi
    // list's header before its type. The header list must leave room: above 748 bytes the unsigned
    // subtraction would wrap.
    Bytes junk = riff_compose::Chunk("JUNK", Bytes(movi_type - 20 - hdrl.size() - 8));
    std::vector<riff_compose::IndexEntry> entries = riff_compose::EntriesOf(movi);
    // Frame 0 lies 4 bytes after the list's type, so its entry becomes 780. Counted from the type
    // instead, 780 is where frame 1's chunk starts.
    for (riff_compose::IndexEntry& e : entries)
        e.offset += movi_type;
    return riff_compose::Riff({hdrl, junk, movi, riff_compose::Index1(entries), riff_compose::Chunk("JUNK", Bytes(stride))});
}

// The video chunks of stream 0 of a clip with an idx1 counted from its movi
// list's type, in the index's order, with their ids and key flags.
struct SourceFrames {
    // The three vectors run in parallel: one position in each describes the same frame.
    std::vector<Bytes> chunks;
    std::vector<uint32_t> ids;
    std::vector<bool> keys;
};

// The clip must hold both a movi list and an idx1, as neither search result is checked.
SourceFrames FramesOf(const Bytes& clip)
{
    SourceFrames frames;
    size_t movi_type = Find(clip, "movi"), idx1 = Find(clip, "idx1");
    for (size_t e = idx1 + 8; e + 16 <= idx1 + 8 + Get32(clip, idx1 + 4); e += 16) {
        uint32_t id = Get32(clip, e);
        // Ids are read as little-endian numbers, so the stream's digits are in the low half and
        // the 'dc' or 'db' type in the high half. Sound, palette changes and other streams are
        // left out.
        if ((id & 0xFFFF) != ('0' | '0' << 8) || ((id >> 16) != ('d' | 'c' << 8) && (id >> 16) != ('d' | 'b' << 8)))
            continue;
        // The entry's offset leads to the chunk's header, and 8 more to its data. The length below
        // is taken from the index entry, not from that header.
        size_t data = movi_type + Get32(clip, e + 8) + 8;
        frames.chunks.emplace_back(clip.begin() + long(data), clip.begin() + long(data + Get32(clip, e + 12)));
        frames.ids.push_back(id);
        frames.keys.push_back((Get32(clip, e + 4) & 0x10) != 0);
    }
    return frames;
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
             // Cuts exactly where the seventh frame's chunk would begin: frames 0 to 5 are whole,
             // while the sizes and flags in the headers still describe 12 frames.
             b.resize(Find(b, "00db", 6));
             return b;
         },
         Run(0, 5)},
        {"truncated in the middle of a frame",
         [] {
             Bytes b = Written(Clip(12));
             // Leaves the tenth frame its 8-byte header and 12 bytes of pixels, so the last whole
             // frame is 8.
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
             // Skips idx1's own 8-byte header to reach the first entry's id; the chunk in the movi
             // list keeps its id.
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
             // An idx1 entry takes 16 bytes, so this leaves half of the last one and a size that
             // runs past the end of the file.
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
        // A chunk that runs past the list holding it (its movi list, or the
        // 'rec ' list it stands in) is damage, as a damaged header is: the
        // scan goes on at the next chunk an index lists, or ends the list.
        {"no index, a frame running past its movi list into the chunk after it",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             // Gives the stretched frame bytes to run into, so that it passes the end of its list
             // but not the end of the file.
             b = Insert(b, b.size(), Junk(64, 64));
             size_t last = Find(b, "00db", 5);
             Put32(b, last + 4, Get32(b, last + 4) + 32);
             return b;
         },
         Run(0, 4)},
        {"idx1 cut short, a frame running past its 'rec ' list into the next",
         [] {
             Bytes b = RecordListClip(6);
             b.resize(b.size() - 8);
             size_t third = Find(b, "00db", 2);
             // The frame now claims the JUNK chunk beside it (8 + 4 bytes) and the first 16 bytes
             // of the next 'rec ' list. Frame 2 is lost, and frame 3 behind that list header is
             // still expected.
             Put32(b, third + 4, Get32(b, third + 4) + 8 + 4 + 16);
             return b;
         },
         {0, 1, 3, 4, 5}},
        {"no index, a 'rec ' list running past its movi list",
         [] {
             Bytes b = RecordListClip(6);
             // Renaming idx1 takes the index away without moving a byte, and leaves a chunk for
             // the last 'rec ' list to run into.
             std::memcpy(&b[Find(b, "idx1")], "JUNK", 4);
             // The search finds the list's type, which stands 8 bytes after the start of the
             // list's header.
             size_t last = Find(b, "rec ", 5) - 8;
             Put32(b, last + 4, Get32(b, last + 4) + 16);
             return b;
         },
         Run(0, 4)},
        {"OpenDML without a usable index, a frame running past its movi list into the next RIFF",
         [] {
             OpenDmlLayout layout;
             layout.with_index1 = false;
             // Overwrites the first four bytes of each index of chunks, making the longs per entry
             // 0x2002 where 2 is written, so none of them can be used.
             Bytes b = WithChunkIndexField(OpenDml(layout), 0, 0x01002002);
             // The last frame of the first RIFF stands right before its ix00, so its header is
             // found by stepping back over 768 bytes of pixels and 8 of header.
             size_t last = ChunkIndexAt(b, 0) - 8 - 768;
             // The frame's claimed end falls just after the second movi list's type, exactly where
             // that list's first chunk begins.
             Put32(b, last + 4, uint32_t(Find(b, "movi", 1) + 4 - (last + 8)));
             return b;
         },
         {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}},
        // An index entry for a stream the file does not have is damage, and
        // the movi list is scanned; its chunks for such a stream are passed over.
        {"index entry for the stream after the last",
         [] {
             Bytes b = Written(Clip());
             size_t idx1 = Find(b, "idx1");
             // Patches the last entry's id: with 6 entries it lies 8 + 16 * 5 = 88 bytes after the
             // start of idx1.
             std::memcpy(&b[idx1 + 8 + 16 * (Get32(b, idx1 + 4) / 16 - 1)], "01db", 4);
             return b;
         },
         Run(0, 5)},
        // A chunk header that disagrees with its entry makes the index
        // unusable: the movi list is scanned, and past the damaged header
        // the scan goes on at the next chunk the index lists whose header
        // is its entry's. Found at the open (a stream's first, middle and
        // last chunk are read), the damaged chunk is left out, or where its
        // size reads 0 is an empty chunk that repeats the frame before it.
        {"chunk header with a size of 0xFFFFFFFF, index whole",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "00db") + 4, 0xFFFFFFFF);
             return b;
         },
         {1, 2, 3, 4, 5}},
        {"chunk header with a size of 0, index whole",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "00db", 3) + 4, 0);
             return b;
         },
         {0, 1, 2, 2, 4, 5}},
        {"no index, movi chunk for the stream after the last",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             // Frame 4's chunk now belongs to a stream the headers do not describe, so the list
             // goes from 3 to 5.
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
             // At 16 bytes an entry the table would take 0x100000020 bytes, which in 32 bits wraps
             // to 32, room for just two entries.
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
             // Working out a frame rate or a time from these would divide by zero.
             video.stream.scale = 0;
             video.stream.rate = 0;
             return Written(ClipLayout{video});
         },
         Run(0, 5)},
        {"stream starting at frame 5",
         [] {
             VideoStream video = Raw(4);
             // The start delays the stream in time only; its frames are still listed from 0.
             video.stream.start = 5;
             return Written(ClipLayout{video});
         },
         Run(0, 3)},
        {"types trusted over the index, every chunk 'dc'",
         [] {
             ClipLayout clip = Clip();
             clip.main.flags = kHasIndex | kTrustChunkType;
             Bytes b = Written(clip);
             // Each pass searches from the front again and renames what it finds, so the loop ends
             // once no '00db' is left.
             for (size_t at = Find(b, "00db"); at != std::string::npos; at = Find(b, "00db"))
                 std::memcpy(&b[at], "00dc", 4);
             return b;
         },
         Run(0, 5)},
        // Chunks in odd places, with sizes that cannot be right.
        {"stored LIST of size 0 before idx1",
         [] {
             Bytes b = Written(Clip());
             // Adds 8 bytes, a LIST header with not even the 4-byte type a list normally begins
             // with.
             return Insert(b, Find(b, "idx1"), riff_compose::ChunkWithSize("LIST", 0, {}));
         },
         Run(0, 5)},
        {"JUNK of 0x80000000 bytes before movi",
         [] {
             Bytes b = Written(Clip());
             // Steps back from the list's type to its LIST header, so the JUNK chunk stands
             // between the header list and the movi list.
             return Insert(b, Find(b, "movi") - 8, Junk(0x80000000, 16));
         },
         Run(0, 5)},
        {"JUNK of 0x80000000 bytes after the stream list",
         [] {
             Bytes b = Written(Clip());
             size_t hdrl = Find(b, "hdrl") - 8;
             Bytes junk = Junk(0x80000000, 16);
             // The third LIST is the movi list, so the bytes go in right before it. Growing hdrl
             // by the same amount below puts them inside the header list, after the stream list.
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
             // Four whole frames stay. The three of the other clip then lie where the first one's
             // lost frames were, and must not be taken for frames 4 to 6.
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
             // The first clip's sizes are left alone, so the second file lies outside its RIFF and
             // adds no frames.
             b.insert(b.end(), other.begin(), other.end());
             return b;
         },
         Run(0, 5)},
        {"21 palette changes", [] { return PaletteChangeClip(8, 3); }, Run(0, 7)},
        // Indexes that lie: each is found out, and the frames shown are the
        // ones the file holds, in order.
        {"idx1 of absolute offsets, movi list's type at one frame stride", AbsoluteIndex1AtFrameStride, Run(0, 5)},
        {"idx1 lists a chunk twice",
         [] {
             // The index becomes 0, 1, 2, 2, 3, 4, 5: seven entries for six chunks.
             return WithIndex1Entries([](std::vector<riff_compose::IndexEntry>& e) { e.insert(e.begin() + 2, e[2]); });
         },
         Run(0, 5)},
        {"idx1 entry naming another frame's chunk of the same id and size",
         [] { return WithIndex1Entries([](std::vector<riff_compose::IndexEntry>& e) { e[3].offset = e[1].offset; }); },
         Run(0, 5)},
        {"index of chunks with 0x2002 longs an entry",
         [] { return WithChunkIndexField(OpenDml({}), 0, 0x01002002, 1); },
         Run(0, 11)},
        {"super index listing one index of chunks 4096 times",
         [] {
             OpenDmlLayout layout;
             layout.riffs = 1;
             layout.per_riff = 16;
             // Taken at its word, this super index would promise 4096 * 16 = 65536 frames where
             // the file holds 16.
             layout.listed = std::vector<int>(4096, 0);
             return OpenDml(layout);
         },
         Run(0, 15)},
        {"indexes of chunks naming stream 1's chunks",
         [] { return WithChunkIndexField(OpenDml({}), 8, riff_compose::Code("01db")); },
         Run(0, 11)},
        {"index of chunks naming sound chunks",
         [] { return WithChunkIndexField(OpenDml({}), 8, riff_compose::Code("00wb"), 2); },
         Run(0, 11)},
        {"index of chunks whose base and offsets wrap past 2^64",
         [] {
             // Fields 12 and 16 are the low and high halves of the 64-bit base. With a base of
             // 2^64 - 16, adding any entry's offset wraps round to 16 less than the offset.
             Bytes b = WithChunkIndexField(OpenDml({}), 12, 0xFFFFFFF0, 1);
             return WithChunkIndexField(b, 16, 0xFFFFFFFF, 1);
         },
         Run(0, 11)},
        {"palette changes listed in ix00 as delta frames",
         [] {
             OpenDmlLayout layout;
             layout.palette_changes = true;
             return OpenDml(layout);
         },
         Run(0, 11)},
        {"super index skipping the second RIFF",
         [] {
             OpenDmlLayout layout;
             layout.with_index1 = false;
             // The middle RIFF keeps its frames and its own ix00; only the super index passes over
             // it.
             layout.listed = {0, 2};
             return OpenDml(layout);
         },
         Run(0, 11)},
        // Frames no index lists yet.
        {"capture stopped in its last RIFF, which has no index",
         [] {
             OpenDmlLayout layout;
             layout.last_riff_unfinished = true;
             Bytes b = OpenDml(layout);
             // The unfinished RIFF ends with its last frame's pixels, so the cut damages frame 11
             // and leaves 0 to 10.
             b.resize(b.size() - 20);
             return b;
         },
         Run(0, 10)},
        {"recording stopped before its RIFF and movi sizes were written",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             Put32(b, 4, 0);
             // A list's size field stands right before its type. Zeros are what a writer leaves
             // when it fills sizes in at the end and never gets there.
             Put32(b, Find(b, "movi") - 4, 0);
             return b;
         },
         Run(0, 5)},
        {"RIFF and movi sizes past the end of the file",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             Put32(b, 4, 0xFFFFFFF0);
             // Both sizes now reach far past the end of the file, the opposite of the zeros in the
             // shape before.
             Put32(b, Find(b, "movi") - 4, 0x7FFFFFF0);
             return b;
         },
         Run(0, 5)},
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
        {"strf of 0 bytes",
         [] {
             Bytes b = Written(Clip());
             // The format's bytes stay where they were; only the size says that there are none.
             Put32(b, Find(b, "strf") + 4, 0);
             return b;
         },
         {}},
        {"cut before the first frame",
         [] {
             Bytes b = Written(Clip());
             // Leaves the first frame chunk's id but not its size, so there is no complete chunk
             // header in the movi list.
             b.resize(Find(b, "00db") + 4);
             return b;
         },
         {}},
    };
    return shapes;
}

}  // namespace

// Composes the RIFFs one after another and links them by index. The super index is reserved with
// zeroed entries in the stream list first, because the positions of the ix00 chunks it points to
// are known only once the RIFFs are laid out. Frames are drawn here or, when a source clip is
// given, copied from it with their ids and key flags; a source must then hold at least riffs *
// per_riff frames, or `at` throws.
Bytes OpenDml(const OpenDmlLayout& layout)
{
    const int frames = layout.riffs * layout.per_riff;
    VideoStream video = Raw(frames, layout.palette_changes ? 8 : layout.bit_count);
    bool own = layout.source.empty();
    Bytes hdrl = riff_compose::HeaderListOf(own ? Written(ClipLayout{video}) : layout.source);
    SourceFrames source = own ? SourceFrames{} : FramesOf(layout.source);
    const uint32_t chunk_id = own ? riff_compose::Code("00db") : source.ids.at(0);
    std::vector<int> listed = layout.listed;
    // By default each RIFF that gets an index of chunks is listed, in file order; an unfinished
    // last one has none to list.
    if (listed.empty())
        for (int r = 0; r < layout.riffs - (layout.last_riff_unfinished ? 1 : 0); ++r)
            listed.push_back(r);
    // The super index goes at the end of the stream list.
    size_t strl = Find(hdrl, "strl") - 8;
    // 8 bytes of chunk header, 24 of fixed fields and 16 for each entry: three entries take 80
    // bytes.
    uint32_t indx_bytes = 8 + 24 + 16 * uint32_t(listed.size());
    hdrl.insert(hdrl.begin() + long(strl + 8 + Get32(hdrl, strl + 4)), indx_bytes, 0);
    // The stream list lies inside the header list, so both sizes must grow by the same amount.
    Put32(hdrl, strl + 4, Get32(hdrl, strl + 4) + indx_bytes);
    Put32(hdrl, 4, Get32(hdrl, 4) + indx_bytes);
    // The stream list's size already includes the new chunk here, so its length is taken off again
    // to get from the list's end to the chunk's start.
    size_t indx = strl + 8 + Get32(hdrl, strl + 4) - indx_bytes;
    std::memcpy(&hdrl[indx], "indx", 4);
    Put32(hdrl, indx + 4, indx_bytes - 8);
    hdrl[indx + 8] = 4;   // wLongsPerEntry
    hdrl[indx + 11] = 0;  // AVI_INDEX_OF_INDEXES
    Put32(hdrl, indx + 12, uint32_t(listed.size()));
    Put32(hdrl, indx + 16, chunk_id);

    Bytes file;
    // Where each ix00 chunk starts in the file and its length with the header, in RIFF order.
    std::vector<std::pair<uint64_t, uint32_t>> ix_chunks;
    for (int r = 0; r < layout.riffs; ++r) {
        bool unfinished = layout.last_riff_unfinished && r == layout.riffs - 1;
        size_t riff_start = file.size();
        Bytes body = r == 0 ? riff_compose::Join({{'A', 'V', 'I', ' '}, hdrl}) : Bytes{'A', 'V', 'I', 'X'};
        // The body so far ends where the movi list's header will begin; 12 bytes further on, past
        // LIST, size and type, comes the first chunk.
        size_t movi_at = riff_start + 8 + body.size();
        std::vector<Bytes> chunks;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // data offset from the RIFF's start, size | delta
        uint64_t at = movi_at + 12;
        for (int i = 0; i < layout.per_riff; ++i) {
            int frame = r * layout.per_riff + i;
            if (layout.palette_changes && frame > 0) {
                Bytes change = {1, 1, 0, 0, uint8_t(frame), 0x20, 0x40, 0};
                chunks.push_back(riff_compose::Chunk("00pc", change));
                // Offsets in an index of chunks lead to the data, 8 bytes past the chunk's header.
                // The top bit of the size marks an entry as no key frame.
                entries.push_back({uint32_t(at + 8 - riff_start), uint32_t(change.size()) | 0x80000000u});
                at += 8 + change.size();
            }
            Bytes bits = own ? test_avi::FrameBits(video, frame) : source.chunks.at(size_t(frame));
            // Drawn frames are marked as keys only at the start of each RIFF.
            bool key = own ? i == 0 : source.keys.at(size_t(frame));
            Bytes chunk = riff_compose::Chunk("00db", bits);
            // The chunk is composed under a fixed id and then given the source's, so a source of
            // 'dc' chunks keeps that type.
            Put32(chunk, 0, chunk_id);
            chunks.push_back(chunk);
            entries.push_back({uint32_t(at + 8 - riff_start), uint32_t(bits.size()) | (key ? 0 : 0x80000000u)});
            at += chunk.size();
        }
        if (!unfinished) {
            Bytes ix(24);
            ix[0] = 2;  // wLongsPerEntry
            ix[3] = 1;  // AVI_INDEX_OF_CHUNKS
            Put32(ix, 4, uint32_t(entries.size()));
            Put32(ix, 8, chunk_id);
            // Entries count from the start of their own RIFF. Only the low half of the 64-bit base
            // is set, so the RIFF must start below 4 GiB.
            Put32(ix, 12, uint32_t(riff_start));
            for (auto& e : entries) {
                ix.resize(ix.size() + 8);
                Put32(ix, ix.size() - 8, e.first);
                Put32(ix, ix.size() - 4, e.second);
            }
            // `at` has moved past the last frame by now, which is where the ix00 chunk is about to
            // be placed.
            ix_chunks.push_back({at, uint32_t(ix.size() + 8)});
            chunks.push_back(riff_compose::Chunk("ix00", ix));
        }
        Bytes movi = riff_compose::List("movi", chunks);
        // The zero size, here and in the RIFF header below, is how an unfinished recording looks.
        if (unfinished)
            Put32(movi, 4, 0);
        body.insert(body.end(), movi.begin(), movi.end());
        // The old-style index covers the first RIFF's chunks only, so a reader going by idx1 alone
        // would miss the later RIFFs.
        if (r == 0 && layout.with_index1) {
            std::vector<riff_compose::IndexEntry> index = riff_compose::EntriesOf(movi);
            size_t frame = 0;
            for (riff_compose::IndexEntry& e : index) {
                if (e.id == riff_compose::Code("00pc"))
                    e.flags = 0x100;
                else if (!own)
                    e.flags = source.keys.at(frame++) ? 0x10 : 0;
            }
            Bytes idx1 = riff_compose::Index1(index);
            body.insert(body.end(), idx1.begin(), idx1.end());
        }
        Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
        Put32(riff, 4, unfinished ? 0 : uint32_t(body.size()));
        file.insert(file.end(), riff.begin(), riff.end());
        file.insert(file.end(), body.begin(), body.end());
    }
    // Passes the chunk header and the fixed fields to reach the entries reserved earlier.
    size_t entries_at = Find(file, "indx") + 8 + 24;
    for (size_t i = 0; i < listed.size(); ++i) {
        // `listed` must not name a RIFF left unfinished, since no index was stored for it. Repeats
        // and gaps are allowed, and some shapes rely on them.
        const auto& ix = ix_chunks[size_t(listed[i])];
        Put32(file, entries_at + 16 * i, uint32_t(ix.first));
        Put32(file, entries_at + 16 * i + 4, uint32_t(ix.first >> 32));
        Put32(file, entries_at + 16 * i + 8, ix.second);
        // The entry's duration, counted in frames; palette changes are not included.
        Put32(file, entries_at + 16 * i + 12, uint32_t(layout.per_riff));
    }
    return file;
}

size_t ChunkIndexAt(const Bytes& file, int n) { return Find(file, "ix00", n); }

// `field` counts bytes from the chunk's data, so 0 is the longs per entry and the types, 8 the
// chunk id, and 12 and 16 the base. A negative `only` patches every ix00, otherwise just the one
// of that number. The size and the other fields stay as they were.
Bytes WithChunkIndexField(Bytes file, size_t field, uint32_t value, int only)
{
    for (int n = 0; ChunkIndexAt(file, n) != std::string::npos; ++n)
        if (only < 0 || n == only)
            Put32(file, ChunkIndexAt(file, n) + 8 + field, value);
    return file;
}

// The true key frames follow `key_every`, while the index's key flags are set up separately
// through `index_interval`, so the two can disagree. `key_every` must not be 0, as it is used as a
// divisor.
Bytes KeysInTheBitsOnly(int frames, int key_every, const std::vector<int>& empty, int index_interval)
{
    VideoStream video(16, 8, 8, frames);
    video.compression = 1;  // BI_RLE8
    video.clr_used = 16;
    video.key_interval = index_interval;
    uint32_t stride = test_avi::RowStride(video.width, 8);
    Bytes previous;
    for (int i = 0; i < frames; ++i) {
        // An empty chunk leaves `previous` alone, so the next delta is encoded against the last
        // picture really drawn. Frame 0 should not be listed here, because the first delta needs a
        // picture before it.
        if (std::count(empty.begin(), empty.end(), i)) {
            video.chunks.push_back({});
            continue;
        }
        Bytes picture(stride * uint32_t(video.height), 3);
        // One pixel stands out from a background of 3, and its place and colour move with the
        // frame. Frame 20 sets byte 140 % 128 = 12 to 4 + 9 = 13. The colours stay within 3 to 14,
        // below the 16 the palette holds.
        picture[size_t(i) * 7 % picture.size()] = uint8_t(4 + i % 11);
        bool key = i % key_every == 0;
        video.chunks.push_back(test_avi::EncodeRle8(picture, key ? nullptr : &previous, video.width, video.height));
        previous = picture;
    }
    return Written(ClipLayout{video});
}

// Both ends are included, so Run(0, 5) gives six frames; a `first` above `last` gives none.
std::vector<uint32_t> Run(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> frames;
    for (uint32_t i = first; i <= last; ++i)
        frames.push_back(i);
    return frames;
}

const std::vector<Shape>& Shapes()
{
    // Built on the first call and kept until the program ends, so references to the list stay
    // valid between tests.
    static const std::vector<Shape> shapes = MakeShapes();
    return shapes;
}

}  // namespace damaged
