/*
 * Builds AVI, WAVE and plain RIFF files in memory from layout descriptions. WriteAvi() first turns
 * every stream into chunks, then writes the headers, the interleaved movi list and the optional
 * index through one RiffSink. Chunks must be closed innermost first, since a chunk's size is
 * whatever was written since it was opened. Override fields change header values but not the data
 * behind them, so a header can be made to disagree with its content. Generated frames carry their
 * own number in their first pixels, which FrameIndexFromBits() reads back.
 */
#include "avi_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace test_avi {
namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint32_t kAviifNoTime = 0x100;
constexpr uint32_t kAvisfVideoPalChanges = 0x10000;
// One pixel for each bit of the 32-bit frame index.
constexpr int kIndexPixels = 32;

// Little-endian writes into a growing buffer, with chunks whose size is
// patched in when they are closed.
class RiffSink {
public:
    explicit RiffSink(std::vector<uint8_t>& out) : out_(out) {}

    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Bytes(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void Zeros(size_t count) { out_.insert(out_.end(), count, 0); }
    size_t Position() const { return out_.size(); }

    // Writes the id and a size placeholder; returns where the data begins.
    size_t OpenChunk(uint32_t id)
    {
        U32(id);
        U32(0);
        return Position();
    }
    size_t OpenList(uint32_t list_id, uint32_t form_type)
    {
        // The returned position lies before the form type, so the list's size includes those four
        // bytes, as RIFF requires.
        size_t data = OpenChunk(list_id);
        U32(form_type);
        return data;
    }
    // Patches the size of the chunk whose data began at `data` and pads the
    // chunk to an even length.
    void CloseChunk(size_t data)
    {
        // Taken before the padding: three data bytes give a size of 3 but occupy four. The pad
        // byte does count towards the enclosing list, which is closed later.
        uint32_t size = uint32_t(Position() - data);
        Patch(data - 4, size);
        if (size & 1)
            U8(0);
    }
    void Patch(size_t at, uint32_t v)
    {
        // Overwrites four bytes that must already be in the buffer; nothing is appended.
        for (int i = 0; i < 4; ++i)
            out_[at + i] = uint8_t(v >> (8 * i));
    }

private:
    // Not owned, and must outlive the sink. Places in it are kept as offsets because a growing
    // vector may move its storage.
    std::vector<uint8_t>& out_;
};

struct IndexEntry {
    uint32_t id;
    uint32_t flags;
    // Counted from the movi form type, so the first chunk of the list has offset 4.
    uint32_t offset;
    uint32_t size;
};

// A palette-change chunk's bytes and the chunk it stands before.
struct PaletteChunk {
    // A position in StreamChunks::chunks; a value equal to the number of chunks puts the change
    // after the last one.
    size_t before;
    std::vector<uint8_t> bytes;
};

// The movi chunks of one stream: their id and bytes, and the stream's
// palette-change chunks.
struct StreamChunks {
    uint32_t id = 0;
    std::vector<std::vector<uint8_t>> chunks;
    // Chunks whose number is a multiple of this are flagged as key frames, so 1 flags them all.
    int key_interval = 1;
    uint32_t palette_id = 0;
    std::vector<PaletteChunk> palette_changes;
};

uint32_t ChunkId(size_t stream, const char (&kind)[3])
{
    // Two decimal digits and two letters, first character in the lowest byte: stream 1 with "db"
    // reads "01db" in the file. Stream numbers above 99 keep their last two digits.
    return uint32_t('0' + stream / 10 % 10) | uint32_t('0' + stream % 10) << 8 |
           uint32_t(uint8_t(kind[0])) << 16 | uint32_t(uint8_t(kind[1])) << 24;
}

uint32_t AbsHeight(int height) { return uint32_t(std::abs(height)); }

uint32_t FrameBytes(const VideoStream& layout)
{
    // The size of an uncompressed frame: 3 by 2 pixels at 24 bits have a stride of 12 and take 24
    // bytes.
    return RowStride(layout.width, layout.bit_count) * AbsHeight(layout.height);
}

uint32_t AudioBlockAlign(const AudioStream& layout)
{
    return uint32_t(layout.channels * layout.bits_per_sample / 8);
}

uint32_t AudioBytesPerSecond(const AudioStream& layout)
{
    return layout.sample_rate * AudioBlockAlign(layout);
}

// Stores `value` as pixel x of a row, at the stream's depth.
void PutPixel(uint8_t* row, int x, int bit_count, uint32_t value)
{
    switch (bit_count) {
    case 1:
        // The leftmost pixel takes the highest bit. This case and the 4-bit one OR into the byte
        // they share with neighbouring pixels, so the row must start out zeroed.
        row[x / 8] |= uint8_t((value & 1) << (7 - x % 8));
        break;
    case 4:
        row[x / 2] |= uint8_t((value & 15) << (x % 2 ? 0 : 4));
        break;
    case 8:
        row[x] = uint8_t(value);
        break;
    case 16:
        row[2 * x] = uint8_t(value);
        row[2 * x + 1] = uint8_t(value >> 8);
        break;
    case 24:
        for (int i = 0; i < 3; ++i)
            row[3 * x + i] = uint8_t(value >> (8 * i));
        break;
    case 32:
        for (int i = 0; i < 4; ++i)
            row[4 * x + i] = uint8_t(value >> (8 * i));
        break;
    }
}

// The inverse of PutPixel() for the same depths; any other depth reads as 0.
uint32_t GetPixel(const uint8_t* row, int x, int bit_count)
{
    switch (bit_count) {
    case 1:
        return row[x / 8] >> (7 - x % 8) & 1;
    case 4:
        return row[x / 2] >> (x % 2 ? 0 : 4) & 15;
    case 8:
        return row[x];
    case 16:
        return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case 24:
        return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    case 32:
        return uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16 |
               uint32_t(row[4 * x + 3]) << 24;
    }
    return 0;
}

// Palette indexes a 1, 4 or 8-bit pixel may take: the palette's entries, as
// many as the depth can address.
uint32_t PixelValues(const VideoStream& layout)
{
    uint32_t entries = PaletteEntries(layout);
    // A 4-bit stream with 256 palette entries can use 16 of them, an 8-bit stream with 16 entries
    // also 16. The test for 32 bits avoids a shift by the full width of the type, which is
    // undefined.
    return layout.bit_count < 32 ? std::min(entries, 1u << layout.bit_count) : entries;
}

// The colour that stands for a set index bit, and whether a pixel read back
// at some depth is one: any non-black colour, or any non-zero palette index.
uint32_t WhitePixel(const VideoStream& layout)
{
    switch (layout.bit_count) {
    case 16:
        // Five bits for each colour; the top bit is unused.
        return 0x7fff;
    case 24:
    case 32:
        return 0xffffff;
    }
    uint32_t values = PixelValues(layout);
    // The highest usable index. It is the entry that Palette() makes white as long as the palette
    // is no larger than the depth can address.
    return values ? values - 1 : 0;
}

bool IsSetPixel(uint32_t value, int bit_count)
{
    switch (bit_count) {
    case 16:
        // The masks here and for 32 bits drop the bits that hold no colour, so a decoder that
        // fills them does not turn a black pixel into a set one.
        return (value & 0x7fff) != 0;
    case 32:
        return (value & 0xffffff) != 0;
    }
    return value != 0;
}

// The filler of pixels outside the index marker.
uint32_t PatternPixel(const VideoStream& layout, int x, int y, uint32_t index)
{
    switch (layout.bit_count) {
    case 16:
        // Each colour wraps at 32, and the frame index shifts all three, so neighbouring frames
        // differ. For x 1, y 2 and index 3 the fields are 6, 13 and 24, from the lowest up.
        return ((x * 3 + index) & 31) | ((y * 5 + index) & 31) << 5 | ((x + y + index * 7) & 31) << 10;
    case 24:
        return uint32_t(uint8_t(x * 5 + index * 3)) | uint32_t(uint8_t(y * 7 + index * 11)) << 8 |
               uint32_t(uint8_t((x ^ y) + index * 17)) << 16;
    case 32:
        return uint32_t(uint8_t(x * 5 + index * 3)) | uint32_t(uint8_t(y * 7 + index * 11)) << 8 |
               uint32_t(uint8_t((x ^ y) + index * 17)) << 16 | uint32_t(uint8_t(x + y)) << 24;
    }
    uint32_t values = PixelValues(layout);
    // Runs diagonally through the palette: with 256 values, x 250, y 10 and index 3 give 273 % 256
    // = 17. Without a palette the result is 0 rather than a division by zero.
    return values ? (uint32_t(x + 2 * y) + index) % values : 0;
}

void WriteBitmapHeader(RiffSink& sink, const VideoStream& layout)
{
    const BitmapHeaderOverrides& o = layout.format;
    // The sign comes from bottom_up alone, whatever the sign of layout.height: a positive height
    // means the last row is stored first, a negative one that the top row is.
    int32_t height = int32_t(AbsHeight(layout.height)) * (layout.bottom_up ? 1 : -1);
    // 40 is the size of a plain BITMAPINFOHEADER. The extra bytes are counted here and written as
    // zeros after the fields, so the palette begins where the unmodified size says it does.
    sink.U32(o.bi_size.value_or(40 + layout.header_extra));
    sink.U32(uint32_t(o.width.value_or(layout.width)));
    sink.U32(uint32_t(o.height.value_or(height)));
    sink.U16(1);
    sink.U16(o.bit_count.value_or(uint16_t(layout.bit_count)));
    sink.U32(o.compression.value_or(layout.compression));
    sink.U32(o.size_image.value_or(FrameBytes(layout)));
    sink.U32(0);
    sink.U32(0);
    sink.U32(o.clr_used.value_or(layout.clr_used));
    sink.U32(0);
    sink.Zeros(layout.header_extra);
    // Follows the layout's own clr_used; an override of that field leaves the table's length as it
    // was.
    sink.Bytes(Palette(layout));
}

// Writes the 16 bytes that PCM needs, without the extra-size field that other formats append.
void WriteWaveFormat(RiffSink& sink, const AudioStream& layout)
{
    sink.U16(1);  // WAVE_FORMAT_PCM
    sink.U16(uint16_t(layout.channels));
    sink.U32(layout.sample_rate);
    sink.U32(AudioBytesPerSecond(layout));
    sink.U16(uint16_t(AudioBlockAlign(layout)));
    sink.U16(uint16_t(layout.bits_per_sample));
}

struct StreamHeaderValues {
    uint32_t fcc_type, handler, scale, rate, length, suggested_buffer_size, sample_size;
    int16_t right, bottom;
};

// The order and widths of the fields are the AVI stream header's own, 56 bytes in all. The values
// in `v` are used wherever `o` sets none.
void WriteStreamHeader(RiffSink& sink, StreamHeaderValues v, const StreamHeaderOverrides& o, uint32_t flags = 0)
{
    size_t strh = sink.OpenChunk(FourCC("strh"));
    sink.U32(o.fcc_type.value_or(v.fcc_type));
    sink.U32(v.handler);
    sink.U32(flags);  // dwFlags
    sink.U16(0);  // wPriority
    sink.U16(0);  // wLanguage
    sink.U32(0);  // dwInitialFrames
    sink.U32(o.scale.value_or(v.scale));
    sink.U32(o.rate.value_or(v.rate));
    sink.U32(o.start.value_or(0));
    sink.U32(o.length.value_or(v.length));
    sink.U32(o.suggested_buffer_size.value_or(v.suggested_buffer_size));
    sink.U32(0xffffffff);  // dwQuality: the default
    sink.U32(o.sample_size.value_or(v.sample_size));
    sink.U16(0);
    sink.U16(0);
    sink.U16(uint16_t(v.right));
    sink.U16(uint16_t(v.bottom));
    sink.CloseChunk(strh);
}

void WriteStreamList(RiffSink& sink, const VideoStream& layout)
{
    size_t strl = sink.OpenList(FourCC("LIST"), FourCC("strl"));
    // Rate over scale is frames per second, and a sample size of 0 means that each chunk holds one
    // frame of any size.
    WriteStreamHeader(sink,
                      {FourCC("vids"), layout.handler, 1, layout.fps, uint32_t(layout.frames), FrameBytes(layout), 0,
                       int16_t(layout.width), int16_t(AbsHeight(layout.height))},
                      layout.stream, layout.palette_changes.empty() ? 0 : kAvisfVideoPalChanges);
    size_t strf = sink.OpenChunk(FourCC("strf"));
    WriteBitmapHeader(sink, layout);
    sink.CloseChunk(strf);
    sink.CloseChunk(strl);
}

void WriteStreamList(RiffSink& sink, const AudioStream& layout)
{
    size_t strl = sink.OpenList(FourCC("LIST"), FourCC("strl"));
    uint32_t block_bytes = AudioBlockAlign(layout) * uint32_t(layout.samples_per_block);
    // Rate over scale comes out as the sample rate: 16-bit stereo at 44100 Hz gives 176400 over 4.
    // The length is thus in sample frames, not in chunks or bytes.
    WriteStreamHeader(sink,
                      {FourCC("auds"), 0, AudioBlockAlign(layout), AudioBytesPerSecond(layout),
                       uint32_t(layout.blocks * layout.samples_per_block), block_bytes, AudioBlockAlign(layout), 0, 0},
                      layout.stream);
    size_t strf = sink.OpenChunk(FourCC("strf"));
    WriteWaveFormat(sink, layout);
    sink.CloseChunk(strf);
    sink.CloseChunk(strl);
}

StreamChunks ChunksOf(size_t number, const VideoStream& layout)
{
    StreamChunks s;
    s.id = ChunkId(number, layout.compression ? "dc" : "db");
    // WriteAvi() takes a remainder by this, so zero and negative intervals become 1.
    s.key_interval = layout.key_interval > 0 ? layout.key_interval : 1;
    // Supplied chunks replace the generated frames, while the headers still state layout.frames,
    // so the two counts may differ.
    if (!layout.chunks.empty()) {
        s.chunks = layout.chunks;
    } else {
        for (int i = 0; i < layout.frames; ++i)
            s.chunks.push_back(FrameBits(layout, i));
    }
    s.palette_id = ChunkId(number, "pc");
    for (const PaletteChange& change : layout.palette_changes) {
        std::vector<uint8_t> bytes;
        RiffSink sink(bytes);
        sink.U8(change.first_entry);
        // An entry is four bytes. A full 256 entries wrap to 0, which is how the format writes
        // that number.
        sink.U8(uint8_t(change.entries.size() / 4));
        sink.U16(change.flags);
        sink.Bytes(change.entries);
        // Clamped to the range from the first chunk to just past the last, so that a change placed
        // beyond the end is still written.
        size_t before = size_t(std::max(change.before_frame, 0));
        s.palette_changes.push_back({std::min(before, s.chunks.size()), bytes});
    }
    return s;
}

StreamChunks ChunksOf(size_t number, const AudioStream& layout)
{
    StreamChunks s;
    s.id = ChunkId(number, "wb");
    for (int i = 0; i < layout.blocks; ++i)
        s.chunks.push_back(AudioBlock(layout, i));
    return s;
}

void WriteMainHeader(RiffSink& sink, const ClipLayout& clip, uint32_t suggested_buffer_size)
{
    const VideoStream* video = nullptr;
    uint32_t bytes_per_second = 0;
    for (const StreamLayout& stream : clip.streams) {
        // The first video stream supplies the frame rate, frame count and picture size; the byte
        // rate adds up all streams.
        if (const auto* v = std::get_if<VideoStream>(&stream)) {
            if (!video)
                video = v;
            bytes_per_second += FrameBytes(*v) * v->fps;
        } else {
            bytes_per_second += AudioBytesPerSecond(std::get<AudioStream>(stream));
        }
    }
    const MainHeaderOverrides& o = clip.main;
    uint32_t flags = clip.write_index ? kAvifHasIndex | kAvifIsInterleaved : kAvifIsInterleaved;

    size_t avih = sink.OpenChunk(FourCC("avih"));
    // Microseconds per frame, rounded down: 40000 at 25 fps, 33333 at 30. It is 0 without video or
    // with a rate of 0.
    sink.U32(video && video->fps ? 1000000 / video->fps : 0);
    sink.U32(bytes_per_second);
    sink.U32(0);  // dwPaddingGranularity
    sink.U32(o.flags.value_or(flags));
    sink.U32(o.total_frames.value_or(video ? uint32_t(video->frames) : 0));
    sink.U32(0);  // dwInitialFrames
    sink.U32(o.streams.value_or(uint32_t(clip.streams.size())));
    sink.U32(suggested_buffer_size);
    sink.U32(o.width.value_or(video ? uint32_t(video->width) : 0));
    sink.U32(o.height.value_or(video ? AbsHeight(video->height) : 0));
    // The header's four reserved words.
    sink.Zeros(16);
    sink.CloseChunk(avih);
}

}  // namespace

uint32_t RowStride(int width, int bit_count)
{
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    return (uint32_t(width) * uint32_t(bit_count) + 31) / 32 * 4;
}

uint32_t PaletteEntries(const VideoStream& layout)
{
    // An explicit count wins at every depth, so even a 24-bit stream can be given a palette.
    if (layout.clr_used)
        return layout.clr_used;
    switch (layout.bit_count) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    }
    return 0;
}

std::vector<uint8_t> Palette(const VideoStream& layout)
{
    uint32_t entries = PaletteEntries(layout);
    std::vector<uint8_t> table(entries * 4, 0);
    // Entries are stored blue, green, red, zero. Entry 0 stays black from the zero fill and the
    // last one becomes white, the two colours of the index marker; those between get scattered
    // values, such as 48, 114, 58 for entry 1. A palette of one entry is just black.
    for (uint32_t i = 1; i < entries; ++i) {
        bool last = i + 1 == entries;
        table[4 * i + 0] = last ? 0xff : uint8_t(i * 37 + 11);
        table[4 * i + 1] = last ? 0xff : uint8_t(i * 91 + 23);
        table[4 * i + 2] = last ? 0xff : uint8_t(i * 53 + 5);
    }
    return table;
}

std::vector<uint8_t> PaletteAt(const VideoStream& layout, int frame)
{
    std::vector<uint8_t> table = Palette(layout);
    // Changes apply in the order listed, so where two touch the same entry the later one in the
    // list wins, whatever their frames.
    for (const PaletteChange& change : layout.palette_changes) {
        if (change.before_frame > frame)
            continue;
        // A trailing entry of fewer than four bytes is ignored, and entries past the end of the
        // table are dropped.
        for (size_t i = 0; i + 3 < change.entries.size(); i += 4) {
            size_t at = 4 * (change.first_entry + i / 4);
            if (at + 3 >= table.size())
                break;
            // Change entries hold red first, the bitmap's table blue first, so the outer two are
            // swapped.
            table[at + 0] = change.entries[i + 2];
            table[at + 1] = change.entries[i + 1];
            table[at + 2] = change.entries[i + 0];
        }
    }
    return table;
}

std::vector<uint8_t> FrameBits(const VideoStream& layout, int index)
{
    uint32_t stride = RowStride(layout.width, layout.bit_count);
    int rows = int(AbsHeight(layout.height));
    // Zeroed because PutPixel() ORs the shallow depths into place; the row padding stays zero as
    // well.
    std::vector<uint8_t> bits(stride * uint32_t(rows), 0);
    uint32_t white = WhitePixel(layout);
    for (int y = 0; y < rows; ++y) {
        // Here y counts from the top of the picture, so row 0 is the last one stored in a
        // bottom-up frame.
        uint8_t* row = bits.data() + stride * uint32_t(layout.bottom_up ? rows - 1 - y : y);
        for (int x = 0; x < layout.width; ++x) {
            int k = y * layout.width + x;
            // Pixel k, counted along the rows from the top left, shows bit k of the index: for
            // frame 5, pixels 0 and 2 are white and the other marker pixels black. In a picture 8
            // pixels wide the marker fills the first four rows.
            uint32_t value = k < kIndexPixels ? (uint32_t(index) >> k & 1 ? white : 0)
                                              : PatternPixel(layout, x, y, uint32_t(index));
            PutPixel(row, x, layout.bit_count, value);
        }
    }
    return bits;
}

// Reads the marker that FrameBits() writes. The sign of `height` gives the row order here, and the
// depth may differ from the stream's, since a set pixel is told by being non-black or a non-zero
// index.
uint32_t FrameIndexFromBits(const uint8_t* bits, int width, int height, int bit_count)
{
    if (width <= 0 || height == 0)
        return 0;
    uint32_t stride = RowStride(width, bit_count);
    int rows = int(AbsHeight(height));
    uint32_t index = 0;
    // A picture of fewer than 32 pixels holds just the low bits: at 4 by 4, frame 65536 reads back
    // as 0.
    for (int k = 0; k < kIndexPixels && k < width * rows; ++k) {
        int x = k % width, y = k / width;
        const uint8_t* row = bits + stride * uint32_t(height > 0 ? rows - 1 - y : y);
        if (IsSetPixel(GetPixel(row, x, bit_count), bit_count))
            index |= 1u << k;
    }
    return index;
}

std::vector<uint8_t> AudioBlock(const AudioStream& layout, int index)
{
    std::vector<uint8_t> block;
    RiffSink sink(block);
    for (int i = 0; i < layout.samples_per_block * layout.channels; ++i) {
        // A ramp from -32 to 31 that repeats every 64 values. The block number moves its start:
        // for mono blocks of 100 samples, block 1 begins at 100 % 64 - 32 = 4.
        int level = (index * layout.samples_per_block + i) % 64 - 32;
        // 8-bit PCM is unsigned around 128, giving 96 to 159; 16-bit PCM is signed, giving -2048
        // to 1984.
        if (layout.bits_per_sample == 8)
            sink.U8(uint8_t(128 + level));
        else
            sink.U16(uint16_t(int16_t(level * 64)));
    }
    return block;
}

std::vector<uint8_t> WriteAvi(const ClipLayout& clip)
{
    // All chunks are built before anything is written, because the main header comes first and
    // needs the size of the largest.
    std::vector<StreamChunks> streams;
    uint32_t largest_chunk = 0;
    size_t most_chunks = 0;
    for (size_t i = 0; i < clip.streams.size(); ++i) {
        streams.push_back(std::visit([i](const auto& layout) { return ChunksOf(i, layout); }, clip.streams[i]));
        for (const auto& chunk : streams.back().chunks)
            largest_chunk = std::max(largest_chunk, uint32_t(chunk.size()));
        most_chunks = std::max(most_chunks, streams.back().chunks.size());
    }

    std::vector<uint8_t> out;
    RiffSink sink(out);
    size_t riff = sink.OpenList(FourCC("RIFF"), FourCC("AVI "));

    size_t hdrl = sink.OpenList(FourCC("LIST"), FourCC("hdrl"));
    WriteMainHeader(sink, clip, largest_chunk);
    for (const StreamLayout& stream : clip.streams)
        std::visit([&sink](const auto& layout) { WriteStreamList(sink, layout); }, stream);
    sink.CloseChunk(hdrl);

    std::vector<IndexEntry> index;
    size_t movi = sink.OpenList(FourCC("LIST"), FourCC("movi"));
    // One round past the last chunk, so that palette changes standing after the end of the longest
    // stream are written too.
    for (size_t n = 0; n <= most_chunks; ++n) {
        // Each round takes at most one data chunk from each stream, which interleaves them; a
        // stream that has run out is passed over while the others go on.
        for (const StreamChunks& s : streams) {
            for (const PaletteChunk& change : s.palette_changes) {
                if (change.before != n)
                    continue;
                // Recorded before the chunk is opened, so the offset points at its id. The size
                // leaves out any pad byte. Palette changes are flagged as taking no time, since
                // they are not frames.
                index.push_back({s.palette_id, kAviifNoTime, uint32_t(sink.Position() - movi),
                                 uint32_t(change.bytes.size())});
                size_t chunk = sink.OpenChunk(s.palette_id);
                sink.Bytes(change.bytes);
                sink.CloseChunk(chunk);
            }
            if (n >= s.chunks.size())
                continue;
            // With an interval of 3, chunks 0, 3 and 6 are key frames.
            uint32_t flags = n % size_t(s.key_interval) == 0 ? kAviifKeyFrame : 0;
            index.push_back({s.id, flags, uint32_t(sink.Position() - movi), uint32_t(s.chunks[n].size())});
            size_t chunk = sink.OpenChunk(s.id);
            sink.Bytes(s.chunks[n]);
            sink.CloseChunk(chunk);
        }
    }
    sink.CloseChunk(movi);

    // The main header's index flag follows the same setting, unless it is overridden.
    if (clip.write_index) {
        size_t idx1 = sink.OpenChunk(FourCC("idx1"));
        for (const IndexEntry& e : index) {
            sink.U32(e.id);
            sink.U32(e.flags);
            sink.U32(e.offset);
            sink.U32(e.size);
        }
        sink.CloseChunk(idx1);
    }
    sink.CloseChunk(riff);
    return out;
}

bool WriteAviFile(const ClipLayout& clip, const std::string& path)
{
    return WriteBytesToFile(WriteAvi(clip), path);
}

std::vector<uint8_t> WriteWave(const AudioStream& layout)
{
    std::vector<uint8_t> out;
    RiffSink sink(out);
    size_t riff = sink.OpenList(FourCC("RIFF"), FourCC("WAVE"));
    size_t fmt = sink.OpenChunk(FourCC("fmt "));
    WriteWaveFormat(sink, layout);
    sink.CloseChunk(fmt);
    size_t data = sink.OpenChunk(FourCC("data"));
    // The blocks run together in a single data chunk, unlike in WriteAvi(), where each gets its
    // own.
    for (int i = 0; i < layout.blocks; ++i)
        sink.Bytes(AudioBlock(layout, i));
    sink.CloseChunk(data);
    sink.CloseChunk(riff);
    return out;
}

std::vector<uint8_t> WriteRiff(uint32_t form_type, uint32_t payload_bytes)
{
    std::vector<uint8_t> out;
    RiffSink sink(out);
    size_t riff = sink.OpenList(FourCC("RIFF"), form_type);
    size_t data = sink.OpenChunk(FourCC("data"));
    // The payload repeats 0, 7, 14 and so on modulo 256. An odd length also gets a pad byte after
    // it.
    for (uint32_t i = 0; i < payload_bytes; ++i)
        sink.U8(uint8_t(i * 7));
    sink.CloseChunk(data);
    sink.CloseChunk(riff);
    return out;
}

bool WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that the file is closed after a short write as well. Its result
    // counts because buffered bytes may not reach the disk until then.
    return std::fclose(file) == 0 && written;
}

}  // namespace test_avi
