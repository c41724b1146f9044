// What a canonical view promises, fed byte buffers and walked clips: the
// colour table in effect at the frame decoded and no palette-change chunk,
// only streams whose formats the platform's reader can hold, and sparse
// views whatever their chunk types, with the lengths they say they keep.

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "riff/canonical_view.h"
#include "riff/clip_structure.h"
#include "riff/fourcc.h"
#include "support/avi_writer.h"
#include "support/riff_compose.h"
#include "support/view_reader.h"

using riff_compose::Bytes;
using riff_compose::Chunk;
using riff_compose::Code;
using riff_compose::Get32;
using riff_compose::Put32;

namespace {

// A BITMAPINFOHEADER of 16x16 pixels at `bits` bits with biClrUsed `used`,
// then `table` RGBQUADs, entry e being (e, e, e, 0).
Bytes Format(uint16_t bits, uint32_t used, uint32_t table)
{
    // The offsets are those of a BITMAPINFOHEADER: biSize at 0, biWidth at 4, biHeight at 8,
    // biPlanes at 12, biBitCount at 14, biClrUsed at 32. Tests patch the same offsets later to
    // make a format lie about itself.
    Bytes f(40, 0);
    Put32(f, 0, 40);
    Put32(f, 4, 16);
    Put32(f, 8, 16);
    f[12] = 1;
    // One byte is enough because the depths used here are 4, 8 and 24; the high byte of biBitCount
    // stays 0.
    f[14] = uint8_t(bits);
    Put32(f, 32, used);
    // `table` is independent of `used`, so a format can hold fewer or more colours than biClrUsed
    // says. Format(8, 32, 64) counts 32 entries and carries 64.
    for (uint32_t e = 0; e < table; ++e)
        f.insert(f.end(), {uint8_t(e), uint8_t(e), uint8_t(e), 0});
    return f;
}

// Sets only the stream type, the first four bytes of the stream header, and the format; samples
// and palette changes stay as they were. A failed ASSERT_TRUE leaves this helper but not the test
// that called it.
void SetStream(ClipStream* stream, const char (&type)[5], const Bytes& format)
{
    uint32_t code = Code(type);
    std::memcpy(stream->header, &code, 4);
    ASSERT_TRUE(stream->format.Resize(uint32_t(format.size())));
    // An empty format is a case under test, and there is then nothing to copy and no pointer to
    // rely on.
    if (!format.empty())
        std::memcpy(stream->format.begin(), format.data(), format.size());
}

// A palette-change chunk: bFirstEntry, bNumEntries (0 for 256), wFlags 0,
// then the PALETTEENTRYs given (red, green, blue, flags each).
Bytes PaletteChunk(const char (&id)[5], uint8_t first, uint8_t count, const Bytes& entries)
{
    // The two bytes at 2 and 3 stay 0 as wFlags. The count is written as given, not derived from
    // `entries`, so that a chunk can claim more or fewer colours than it carries.
    Bytes body(4 + entries.size(), 0);
    body[0] = first;
    body[1] = count;
    std::copy(entries.begin(), entries.end(), body.begin() + 4);
    return Chunk(id, body);
}

// One colour expected in the finished table, in RGBQUAD order, blue first. Palette chunks store
// red first, so the chunk bytes 10, 20, 30 are expected here as 30, 20, 10.
struct Override {
    uint32_t entry;
    uint8_t blue, green, red;
};

}  // namespace

// Each case lays its palette chunks into a buffer, records them as a walk would, and compares the
// whole format byte for byte. Header fields and entries that no change names are therefore checked
// as well as the changed colours.
TEST(CanonicalView, FormatAtFrameAppliesEveryChangeUpToItsFrame)
{
    // Red falls while blue rises, so swapped channels or shifted entries show: entry 1 is red 254,
    // green 0, blue 1. The matching overrides are built in the same loop.
    Bytes all(256 * 4);
    std::vector<Override> all_changed;
    for (uint32_t e = 0; e < 256; ++e) {
        all[4 * e] = uint8_t(255 - e);  // red
        all[4 * e + 2] = uint8_t(e);    // blue
        all_changed.push_back({e, uint8_t(e), 0, uint8_t(255 - e)});
    }
    struct Change {
        Bytes chunk;
        uint32_t frame;
        // Added to the size recorded for the chunk, not to the chunk itself, so the record and the
        // header in the file disagree. With 4, a body of 8 bytes is recorded as 12.
        int size_error = 0;
    };
    // A change counts from its own frame on: one at frame 3 shows at 3 but not at 2. Growth ends
    // one past the highest entry set, within what the depth can index: four entries from 14 reach
    // 18 at 8 bits but stop at 16 at 4 bits.
    struct Case {
        const char* name;
        Bytes format;
        std::vector<Change> changes;
        uint32_t frame;
        std::vector<Override> expected;
        // 0 means that both the table's length and biClrUsed are expected unchanged.
        uint32_t grown_to = 0;  // the table's entries and biClrUsed, where it grows
    } cases[] = {
        {"a few entries, before their frame", Format(8, 0, 256),
         {{PaletteChunk("00pc", 5, 2, {10, 20, 30, 0, 40, 50, 60, 0}), 3}}, 2, {}},
        {"a few entries, at their frame", Format(8, 0, 256),
         {{PaletteChunk("00pc", 5, 2, {10, 20, 30, 0, 40, 50, 60, 0}), 3}}, 3,
         {{5, 30, 20, 10}, {6, 60, 50, 40}}},
        {"every entry, counted as 0", Format(8, 0, 256), {{PaletteChunk("00pc", 0, 0, all), 0}}, 9, all_changed},
        {"two changes of one entry, in turn", Format(8, 0, 256),
         {{PaletteChunk("00pc", 7, 1, {1, 1, 1, 0}), 1}, {PaletteChunk("00pc", 7, 1, {2, 3, 4, 0}), 2}}, 2,
         {{7, 4, 3, 2}}},
        {"entries past a table of 16 keep their colours", Format(8, 16, 16),
         {{PaletteChunk("00pc", 14, 4, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0}), 0}}, 0,
         {{14, 1, 1, 1}, {15, 2, 2, 2}, {16, 3, 3, 3}, {17, 4, 4, 4}}, 18},
        {"a change past a table of 32, black between", Format(8, 32, 32),
         {{PaletteChunk("00pc", 40, 2, {1, 2, 3, 0, 4, 5, 6, 0}), 0}}, 0,
         {{32, 0, 0, 0}, {39, 0, 0, 0}, {40, 3, 2, 1}, {41, 6, 5, 4}}, 42},
        {"a change past a table of 32 only from its frame on", Format(8, 32, 32),
         {{PaletteChunk("00pc", 40, 2, {1, 2, 3, 0, 4, 5, 6, 0}), 5}}, 4, {}},
        {"the changes' highest entry, not the last change's", Format(8, 32, 32),
         {{PaletteChunk("00pc", 60, 1, {1, 2, 3, 0}), 0}, {PaletteChunk("00pc", 33, 1, {4, 5, 6, 0}), 1}}, 1,
         {{33, 6, 5, 4}, {60, 3, 2, 1}}, 61},
        {"entries past biClrUsed that the format holds keep their bytes", Format(8, 32, 64),
         {{PaletteChunk("00pc", 40, 1, {1, 2, 3, 0}), 0}}, 0, {{40, 3, 2, 1}}, 41},
        {"a run past entry 255 sets nothing, as ffmpeg reads it", Format(8, 0, 256),
         {{PaletteChunk("00pc", 250, 10, Bytes(40, 9)), 0}}, 0, {}},
        {"a count of 0 from an entry past 0 sets nothing", Format(8, 32, 32),
         {{PaletteChunk("00pc", 5, 0, Bytes(16, 9)), 0}}, 0, {}},
        {"more than 256 entries is no palette change", Format(8, 0, 256),
         {{PaletteChunk("00pc", 0, 0, Bytes(257 * 4, 9)), 0}}, 0, {}},
        {"4 bits: a change past a table of 4", Format(4, 4, 4),
         {{PaletteChunk("00pc", 4, 2, {1, 2, 3, 0, 4, 5, 6, 0}), 0}}, 0, {{4, 3, 2, 1}, {5, 6, 5, 4}}, 6},
        {"4 bits: entries past 16 dropped", Format(4, 4, 4),
         {{PaletteChunk("00pc", 14, 4, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0}), 0}}, 0,
         {{14, 1, 1, 1}, {15, 2, 2, 2}}, 16},
        {"4 bits: entries past a whole table of 16 dropped", Format(4, 0, 16),
         {{PaletteChunk("00pc", 15, 2, {1, 1, 1, 0, 2, 2, 2, 0}), 0}}, 0, {{15, 1, 1, 1}}},
        {"fewer entries than it counts", Format(8, 0, 256), {{PaletteChunk("00pc", 9, 3, {5, 6, 7, 0}), 0}}, 0,
         {{9, 7, 6, 5}}},
        {"another stream's chunk", Format(8, 0, 256), {{PaletteChunk("01pc", 5, 1, {9, 9, 9, 0}), 0}}, 0, {}},
        {"a frame's chunk", Format(8, 0, 256), {{PaletteChunk("00dc", 5, 1, {9, 9, 9, 0}), 0}}, 0, {}},
        {"a size that is not the chunk's", Format(8, 0, 256),
         {{PaletteChunk("00pc", 5, 1, {9, 9, 9, 0}), 0, 4}}, 0, {}},
        {"no colour table", Format(24, 0, 0), {{PaletteChunk("00pc", 0, 1, {9, 9, 9, 0}), 0}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipStream stream;
        SetStream(&stream, "vids", c.format);
        // Twelve bytes stand where a file's RIFF header would be, so no chunk begins at offset 0.
        Bytes file(12, 0);
        for (const Change& change : c.changes) {
            // The offset must be taken before the chunk is appended, while the buffer's end is
            // still the chunk's start. The first change's data is thus at 12 + 8 = 20, past its id
            // and size.
            uint32_t size = Get32(change.chunk, 4) + uint32_t(change.size_error);
            ASSERT_TRUE(stream.palette_changes.Append(PaletteChange{file.size() + 8, size, change.frame}));
            file.insert(file.end(), change.chunk.begin(), change.chunk.end());
        }
        Bytes expected = c.format;
        // Growth comes before the overrides, which may index entries the original table lacks.
        // Going from 32 to 42 entries takes the format from 168 to 208 bytes, the new ones black.
        // The maximum keeps a longer format whole: 64 entries with a count of 41 stay 296 bytes.
        if (c.grown_to != 0) {
            Put32(expected, 32, c.grown_to);
            expected.resize(std::max<size_t>(expected.size(), 40 + 4 * c.grown_to), 0);
        }
        for (const Override& o : c.expected) {
            uint8_t* quad = &expected[40 + 4 * o.entry];
            quad[0] = o.blue;
            quad[1] = o.green;
            quad[2] = o.red;
        }
        MemoryByteSource source(file.data(), file.size());
        GrowableArray<uint8_t> format;
        // The stream is number 0, so chunks named \"00pc\" are its own and \"01pc\" is not. The
        // call succeeds even where a change is ignored; the format then comes back as it was.
        ASSERT_TRUE(FormatAtFrame(source, stream, 0, c.frame, &format));
        EXPECT_EQ(Bytes(format.begin(), format.end()), expected);
    }
}

// A table is required at 4 and 8 bits, with as many colours as biClrUsed says, or the depth's full
// 16 or 256 when it is 0. At 24 bits a table is optional, so one holding 3 of 16 colours does not
// bar the stream.
TEST(CanonicalView, ListsOnlyStreamsWhoseFormatsTheReaderCanHold)
{
    // Changes what biSize claims without changing the bytes present: 44 claims four more than the
    // 40 there are.
    auto with_size = [](Bytes f, uint32_t size) {
        Put32(f, 0, size);
        return f;
    };
    // One byte short of a whole BITMAPINFOHEADER, the nearest length that must be refused.
    Bytes short_header = Format(24, 0, 0);
    short_header.resize(39);
    struct Case {
        const char* name;
        const char* type;
        Bytes format;
        bool listed;
    } cases[] = {
        {"24 bits", "vids", Format(24, 0, 0), true},
        {"24 bits with an optional table cut short", "vids", Format(24, 16, 3), true},
        {"8 bits with its 256 colours", "vids", Format(8, 0, 256), true},
        {"8 bits with the 16 colours it uses", "vids", Format(8, 16, 16), true},
        {"4 bits with 16 colours", "vids", Format(4, 0, 16), true},
        {"8 bits without its table", "vids", Format(8, 0, 0), false},
        {"4 bits with 15 of 16 colours", "vids", Format(4, 0, 15), false},
        {"39 bytes", "vids", short_header, false},
        {"no format", "vids", {}, false},
        {"biSize past the format", "vids", with_size(Format(24, 0, 0), 44), false},
        {"biSize below 40", "vids", with_size(Format(24, 0, 0), 12), false},
        {"sound without a format", "auds", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipStream stream;
        // SetStream takes a reference to a five-character array, which a `const char*` cannot bind
        // to, so the literal is chosen here.
        if (std::string(c.type) == "vids")
            SetStream(&stream, "vids", c.format);
        else
            SetStream(&stream, "auds", c.format);
        EXPECT_EQ(ViewListsStream(stream), c.listed);
    }
}

namespace {

// Two streams of three chunks each, "00dc" and "01dc" interleaved, with the
// formats given; the samples as a walk finds them.
struct TwoStreams {
    // The samples' offsets count from the start of this buffer, so its earlier bytes must not move
    // once they are recorded.
    Bytes file;
    ClipStructure clip;
};

void MakeTwoStreams(const Bytes& first_format, const Bytes& second_format, TwoStreams* out)
{
    out->file.assign(12, 0);
    out->clip.stream_count = 2;
    SetStream(&out->clip.streams[0], "vids", first_format);
    SetStream(&out->clip.streams[1], "vids", second_format);
    for (int i = 0; i < 3; ++i)
        for (uint32_t n = 0; n < 2; ++n) {
            // The fill byte names both stream and chunk: stream 0 holds 0, 1, 2 and stream 1 holds
            // 16, 17, 18. A chunk delivered for the wrong stream cannot pass for the right one.
            Bytes data(6, uint8_t(16 * n + uint32_t(i)));
            Bytes chunk = Chunk(n ? "01dc" : "00dc", data);
            // Taken before the insert below, so that it points at the data of the chunk about to
            // be added: 20 for the first, then 34, as each chunk is 8 + 6 bytes.
            out->clip.streams[n].samples.Append(
                Sample{out->file.size() + 8, uint32_t(data.size()), MakeTwoCC('d', 'c'), kSampleKey, 0});
            out->file.insert(out->file.end(), chunk.begin(), chunk.end());
        }
}

}  // namespace

// A stream left out of the view: the others are numbered from 0 and keep
// their own chunks; the reader never sees a format it would write past.
TEST(CanonicalView, LeftOutStreamRenumbersTheOthers)
{
    // Thirty bytes cannot hold the 40-byte header, so this stream must be left out.
    Bytes cut = Format(24, 0, 0);
    cut.resize(30);
    TwoStreams clip;
    MakeTwoStreams(cut, Format(24, 0, 0), &clip);
    MemoryByteSource file(clip.file.data(), clip.file.size());
    const SampleRange all[kClipStreams] = {{0, 3}, {0, 3}};
    CanonicalView view;
    ASSERT_TRUE(view.Build(clip.clip, all));
    ParsedView parsed = ParseView(view, file);
    EXPECT_EQ(parsed.streams, 1u);
    ASSERT_EQ(parsed.stream_formats.size(), 1u);
    EXPECT_EQ(parsed.stream_formats[0], Format(24, 0, 0));
    ASSERT_EQ(parsed.entries.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // In the file these chunks are named \"01dc\". The view must give them the new number
        // while the data, 16 to 18, still proves that they come from the second stream.
        EXPECT_EQ(parsed.entries[i].id, Code("00dc"));
        EXPECT_EQ(parsed.entries[i].data, Bytes(6, uint8_t(16 + i))) << "the second stream's chunk " << i;
    }

    TwoStreams neither;
    MakeTwoStreams(cut, cut, &neither);
    CanonicalView empty;
    EXPECT_FALSE(empty.Build(neither.clip, all)) << "no stream to list";
}

// A view of only the wanted samples, however many chunk types the others
// have: each stream's left-out samples share one empty chunk. A stream
// without a sample size keeps its length; PCM sound counts the bytes kept.
TEST(CanonicalView, SparseViewOfManyChunkTypesKeepsWhatItSays)
{
    // The sound comes first in the layout, so it is stream 0 and the video is stream 1.
    test_avi::AudioStream sound(20);
    test_avi::ClipLayout layout{sound, test_avi::VideoStream(32, 8, 24, 20)};
    Bytes bytes = test_avi::WriteAvi(layout);
    MemoryByteSource file(bytes.data(), bytes.size());
    ClipStructure clip;
    ASSERT_TRUE(ReadClipStructure(file, &clip));
    ASSERT_EQ(clip.streams[1].samples.Count(), 20u);
    // Twenty chunk types, as a hostile file may give its frames.
    for (uint32_t i = 0; i < 20; ++i)
        clip.streams[1].samples[i].type = MakeTwoCC(char('a' + i), 'b');

    // Ranges are a first sample and a count: sound chunks 4 and 5, and video frames 12, 13 and 14.
    const SampleRange wanted[kClipStreams] = {{4, 2}, {12, 3}};
    ViewLayout only_wanted;
    only_wanted.wanted_only = true;
    CanonicalView view;
    ASSERT_TRUE(view.Build(clip, wanted, only_wanted));
    EXPECT_TRUE(view.Sparse());
    ParsedView parsed = ParseView(view, file);
    ASSERT_EQ(parsed.stream_headers.size(), 2u);
    // Holds the distinct offsets of zero-sized entries per stream. Since it is a set, one element
    // at the end means that all left-out samples of that stream point at the same chunk.
    std::set<uint32_t> empty_chunks[2];
    uint32_t kept[2] = {};
    for (const ViewEntry& e : parsed.entries) {
        // The id is little-endian, so its second byte is the last digit of the stream number: '1'
        // in \"01mb\".
        int n = (e.id >> 8 & 0xFF) - '0';
        ASSERT_TRUE(n == 0 || n == 1);
        if (e.size == 0) {
            empty_chunks[n].insert(e.offset);
        } else if (n == 1) {
            // Entries must come in frame order: the count so far gives the frame expected next,
            // 12, then 13, then 14.
            EXPECT_EQ(test_avi::FrameIndexFromBits(e.data.data(), 32, 8, 24), 12 + kept[1]);
            // The upper half of the id is the chunk type. Frame 12 was given 'a' + 12, so its type
            // must still be \"mb\" after the view is built.
            EXPECT_EQ(e.id >> 16, uint32_t(MakeTwoCC(char('a' + 12 + kept[1]), 'b')));
            ++kept[1];
        } else {
            ++kept[0];
        }
    }
    EXPECT_EQ(kept[0], 2u);
    EXPECT_EQ(kept[1], 3u);
    EXPECT_EQ(empty_chunks[0].size(), 1u);
    EXPECT_EQ(empty_chunks[1].size(), 1u);
    // Offset 32 of the stream header is dwLength and 44 is dwSampleSize. All 20 frames count here
    // although three have data, so frame numbers keep their meaning.
    EXPECT_EQ(Get32(parsed.stream_headers[1], 32), 20u) << "the video stream keeps its length";
    uint32_t block = Get32(parsed.stream_headers[0], 44);
    ASSERT_EQ(block, 2u) << "16-bit mono sound";
    // Two chunks of 1102 samples at 2 bytes make 4408 bytes, or 2204 blocks.
    EXPECT_EQ(Get32(parsed.stream_headers[0], 32), 2u * 1102 * 2 / block) << "the sound's bytes kept over its block";
}

// An 8-bit clip with more palette changes than the reader's table holds: the
// view lists none of them, says the stream has none, and gives strf the
// colour table in effect at the last wanted frame, or at the stream's last
// frame for a range that runs to its end.
TEST(CanonicalView, PaletteChangesReachTheReaderAsTheFormatOfTheFrameDecoded)
{
    // Key frames fall at 0, 8 and 16. Change i takes effect before frame i and sets entry 10 + i,
    // a different entry each time, so a table shows exactly which changes went into it.
    test_avi::VideoStream video(32, 8, 8, 24);
    video.key_interval = 8;
    for (int i = 1; i <= 20; ++i) {
        test_avi::PaletteChange change;
        change.before_frame = i;
        change.first_entry = uint8_t(10 + i);
        change.entries = {uint8_t(i * 9), uint8_t(200 - i), uint8_t(i), 0};
        video.palette_changes.push_back(change);
    }
    Bytes bytes = test_avi::WriteAvi(test_avi::ClipLayout{video});
    MemoryByteSource file(bytes.data(), bytes.size());
    ClipStructure clip;
    ASSERT_TRUE(ReadClipStructure(file, &clip));
    ASSERT_EQ(clip.streams[0].palette_changes.Count(), 20u);
    for (uint32_t frame : {0u, 9u, 23u}) {
        SCOPED_TRACE(frame);
        // The range runs from the key frame at or before `frame` up to `frame` itself: 9 gives
        // first 8 and count 2. Its last frame, not its first, decides the table, so changes 1 to 9
        // apply.
        const SampleRange wanted[kClipStreams] = {{frame - frame % 8, frame % 8 + 1}, {0, 0}};
        ViewLayout layout;
        layout.wanted_only = true;
        // The changes' colours lie in the file, so Build needs a source to read them from.
        layout.palettes = &file;
        CanonicalView view;
        ASSERT_TRUE(view.Build(clip, wanted, layout));
        ParsedView parsed = ParseView(view, file);
        for (const ViewEntry& e : parsed.entries)
            EXPECT_NE(e.id >> 16, Code("00pc") >> 16) << "no palette-change chunk";
        // One entry for each frame, left-out ones included, and none added for the 20 palette
        // changes.
        EXPECT_EQ(parsed.entries.size(), 24u);
        EXPECT_EQ(Get32(parsed.stream_headers[0], 8) & 0x10000u, 0u) << "AVISF_VIDEO_PALCHANGES";
        ASSERT_EQ(parsed.stream_formats.size(), 1u);
        const Bytes& format = parsed.stream_formats[0];
        ASSERT_EQ(format.size(), 40u + 256 * 4);
        EXPECT_EQ(Bytes(format.begin() + 40, format.end()), test_avi::PaletteAt(video, int(frame)));
    }
    // Ranges to the end of the stream, or past it, take the table of its
    // last frame, however their bounds add up.
    const SampleRange to_the_end[] = {{5, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFF0u, 0x20}, {20, 4}};
    // Added in 32 bits, 5 + 0xFFFFFFFF wraps to 4 and 0xFFFFFFF0 + 0x20 wraps to 16. Ends taken
    // from those sums would give the tables of frames 3 and 15, which lack later changes.
    for (const SampleRange& range : to_the_end) {
        SCOPED_TRACE(std::to_string(range.first) + " + " + std::to_string(range.count));
        const SampleRange wanted[kClipStreams] = {range, {0, 0}};
        ViewLayout layout;
        layout.palettes = &file;
        CanonicalView view;
        ASSERT_TRUE(view.Build(clip, wanted, layout));
        ParsedView parsed = ParseView(view, file);
        ASSERT_EQ(parsed.stream_formats.size(), 1u);
        const Bytes& format = parsed.stream_formats[0];
        // Frame 23 is the last of 24, and by then all 20 changes are in effect.
        EXPECT_EQ(Bytes(format.begin() + 40, format.end()), test_avi::PaletteAt(video, 23));
    }
}

// Heights no picture has and formats the file lacks lay out a view all the
// same; a view whose tables are dropped delivers nothing.
TEST(CanonicalView, OddHeightsMissingFormatsAndDroppedTables)
{
    Bytes tallest = Format(24, 0, 0);
    // As a signed biHeight this is the lowest 32-bit value, whose magnitude does not fit in a
    // signed 32-bit integer.
    Put32(tallest, 8, 0x80000000u);
    TwoStreams clip;
    MakeTwoStreams(tallest, Format(24, 0, 0), &clip);
    // Turns the second stream into sound with an empty format; its three samples stay.
    SetStream(&clip.clip.streams[1], "auds", {});
    MemoryByteSource file(clip.file.data(), clip.file.size());
    const SampleRange all[kClipStreams] = {{0, 3}, {0, 3}};
    CanonicalView view;
    ASSERT_TRUE(view.Build(clip.clip, all));
    ParsedView parsed = ParseView(view, file);
    ASSERT_EQ(parsed.stream_headers.size(), 2u);
    // rcFrame holds 16-bit fields, right at 52 and bottom at 54. The width of 16 fits, while the
    // height is held to 32767, the largest such value.
    EXPECT_EQ(Get32(parsed.stream_headers[0], 52), 16u | 0x7FFFu << 16) << "rcFrame right and bottom";
    ASSERT_EQ(parsed.stream_formats.size(), 2u);
    EXPECT_TRUE(parsed.stream_formats[1].empty());

    // After this the view has size 0 and a read returns 0 bytes, even with the same file still at
    // hand.
    view.DropTables();
    uint8_t byte = 0;
    EXPECT_EQ(view.Size(), 0u);
    EXPECT_EQ(view.Read(0, &byte, 1, file), 0u);
}
