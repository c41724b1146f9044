#pragma once

// The tests' own AVI writer. It lays out RIFF chunks byte by byte and shares
// nothing with the decoder or with AVIFile, so test clips are independent of
// the code under test. Standard library only; builds for Windows and natively.
//
// A file holds RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf }
// per stream }, LIST 'movi' { one chunk per frame or audio block }, idx1 }.
// Chunk ids are the stream number in two decimal digits and 'db' (video,
// biCompression 0), 'dc' (video, any other compression), 'pc' (a video
// stream's palette change) or 'wb' (audio). Chunks are interleaved by index:
// chunk i of every stream, then chunk i + 1, palette changes right before
// the frame they apply from. idx1 flags video frames as key frames by the
// stream's key_interval, every audio block as one, palette changes as
// AVIIF_NOTIME; offsets count from the 'movi' form type, as AVI writers
// usually do.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace test_avi {

// "abcd" as a 32-bit little-endian word.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// Values written into strf's BITMAPINFOHEADER in place of the honest ones.
// They change the header only: the palette and the frame bits are still the
// ones the stream's real width, height, bit_count and clr_used call for.
struct BitmapHeaderOverrides {
    std::optional<uint32_t> bi_size;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    std::optional<uint16_t> bit_count;
    std::optional<uint32_t> compression;
    std::optional<uint32_t> size_image;
    std::optional<uint32_t> clr_used;
};

// Values written into a stream's strh in place of the honest ones. Under
// Wine 8, AVIStreamInfo reports a length below the index's chunk count as
// that count (a larger one stands), and with start 1 the frame getter opens
// but delivers nothing for position 0.
struct StreamHeaderOverrides {
    std::optional<uint32_t> fcc_type;
    std::optional<uint32_t> length;
    std::optional<uint32_t> start;
    std::optional<uint32_t> scale;
    std::optional<uint32_t> rate;
    std::optional<uint32_t> suggested_buffer_size;
    std::optional<uint32_t> sample_size;
};

// Values written into avih in place of the honest ones.
struct MainHeaderOverrides {
    std::optional<uint32_t> flags;
    std::optional<uint32_t> total_frames;
    std::optional<uint32_t> streams;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
};

// A palette change of a video stream: an 'NNpc' chunk (AVIPALCHANGE:
// bFirstEntry, bNumEntries, wFlags, then the entries) that stands in movi
// right before the chunk of frame `before_frame` (after the stream's last
// chunk when that is the frame count or more). From that frame on, entries
// first_entry .. first_entry + count - 1 of the colour table are `entries`.
// idx1 lists the chunk with flag AVIIF_NOTIME (0x100) and no key flag, as
// ffmpeg's and Wine's own writers list it.
struct PaletteChange {
    int before_frame = 0;
    uint8_t first_entry = 0;
    // PALETTEENTRYs (red, green, blue, flags), 1 to 256 of them;
    // bNumEntries is their count, 0 for 256.
    std::vector<uint8_t> entries;
    uint16_t flags = 0;  // wFlags
};

// A video stream. Its frames are FrameBits(stream, 0 .. frames - 1), each one a
// chunk of exactly that many bytes. The less common fields are set by name:
//   VideoStream v(32, 16, 8, 5);  v.clr_used = 200;
struct VideoStream {
    explicit VideoStream(int width = 64, int height = 48, int bit_count = 24, int frames = 10)
        : width(width), height(height), bit_count(bit_count), frames(frames)
    {
    }

    int width;
    int height;  // rows; the sign comes from bottom_up
    int bit_count;  // 1, 4, 8, 16 (RGB555), 24 or 32
    int frames;
    // Palette entries written into strf and into biClrUsed. 0 writes the full
    // table of a 1, 4 or 8-bit depth and none for deeper ones.
    uint32_t clr_used = 0;
    uint32_t compression = 0;  // biCompression; 0 is BI_RGB
    uint32_t handler = 0;      // strh fccHandler: 0, FourCC("DIB ") or a codec's
    bool bottom_up = true;     // false writes a negative biHeight, rows top first
    uint32_t fps = 10;
    // Zero bytes between the 40-byte header and the palette in strf; biSize
    // then says 40 + header_extra unless overridden.
    uint32_t header_extra = 0;
    // idx1 flags frame i as a key frame when i is a multiple of key_interval
    // (frame 0 always is one).
    int key_interval = 1;
    // When not empty, the stream's chunks in place of FrameBits, one a frame
    // (frames must equal their count); an empty one is a repeat of the last.
    std::vector<std::vector<uint8_t>> chunks;
    // Palette-change chunks, in the order given for one frame; when there
    // are any, strh dwFlags says AVISF_VIDEO_PALCHANGES (0x10000).
    std::vector<PaletteChange> palette_changes;
    BitmapHeaderOverrides format;
    StreamHeaderOverrides stream;
};

// A PCM audio stream of `blocks` chunks, each `samples_per_block` samples of a
// quiet sawtooth.
struct AudioStream {
    explicit AudioStream(int blocks = 3) : blocks(blocks) {}

    int blocks;
    int samples_per_block = 1102;
    uint32_t sample_rate = 11025;
    int channels = 1;
    int bits_per_sample = 16;  // 8 or 16
    StreamHeaderOverrides stream;
};

using StreamLayout = std::variant<VideoStream, AudioStream>;

// A clip: its streams in file order, e.g.
//   ClipLayout clip{AudioStream(), VideoStream(64, 48, 24, 12)};
struct ClipLayout {
    ClipLayout(std::initializer_list<StreamLayout> streams = {}) : streams(streams) {}

    std::vector<StreamLayout> streams;
    MainHeaderOverrides main;
    // Without idx1, Wine's AVIFile aborts the whole process: such files belong
    // in a child process only.
    bool write_index = true;
};

// The whole file. The honest avih describes the first video stream.
std::vector<uint8_t> WriteAvi(const ClipLayout& clip);
bool WriteAviFile(const ClipLayout& clip, const std::string& path);

// Bytes of one row of pixels, padded to a multiple of 4.
uint32_t RowStride(int width, int bit_count);

// The bytes written for frame `index` of a stream: |height| rows of RowStride
// bytes, bottom row first when bottom_up, padding bytes zero. The first 32
// pixels in picture order (top row first, left to right, going on to the next
// rows when the width is below 32) carry bit k of index in pixel k: black
// (pixel value 0) for a clear bit; for a set bit white, or at 1, 4 and 8 bits
// the highest palette index that both the palette and the depth allow (the
// last, white entry when the palette fits the depth). The other pixels are a
// pattern that also depends on index, so that two frames never have equal
// bits. A palette of one entry cannot carry the index.
std::vector<uint8_t> FrameBits(const VideoStream& layout, int index);

// Reads the index back from frame bits laid out as above: `height` is the
// frame header's biHeight, negative for rows top first. Works on the bits as
// written and on a copy converted to 16, 24 or 32 bits per pixel through the
// palette. Frames of fewer than 32 pixels carry only the low bits.
uint32_t FrameIndexFromBits(const uint8_t* bits, int width, int height, int bit_count);

// Palette entries that the colour-table rule gives for a stream: clr_used, or
// when it is 0, 2, 16 or 256 for 1, 4 or 8 bits and 0 for deeper ones.
uint32_t PaletteEntries(const VideoStream& layout);

// The colour table written into strf: PaletteEntries() RGBQUADs (blue, green,
// red, 0). Entry 0 is black, the last entry white, the ones between a fixed
// mixture of colours, none of them black.
std::vector<uint8_t> Palette(const VideoStream& layout);

// The colour table in force at frame `frame` once a decoder has applied the
// stream's palette changes up to it: Palette() with every change whose
// before_frame is at most `frame` written over it, in order. Entries past
// the table are dropped.
std::vector<uint8_t> PaletteAt(const VideoStream& layout, int frame);

// The bytes of one audio chunk.
std::vector<uint8_t> AudioBlock(const AudioStream& layout, int index);

// A RIFF 'WAVE' file (fmt and data chunks) with the stream's blocks as its data.
std::vector<uint8_t> WriteWave(const AudioStream& layout);

// A RIFF file of any other form type holding one 'data' chunk of
// payload_bytes bytes, e.g. WriteRiff(FourCC("RMID"), 16).
std::vector<uint8_t> WriteRiff(uint32_t form_type, uint32_t payload_bytes);

bool WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path);

}  // namespace test_avi
