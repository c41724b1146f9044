#pragma once

// The 8-bit Video 1 clip with palette changes: 2 822 frames at 160x120,
// 25 a second, a key frame every 25 frames and delta frames between, four
// palette changes among its first 116 frames that move a handful of entries
// a little, cut off as a download that stopped: the first 116 frames stand
// whole, the 117th is cut halfway and the idx1 is lost, while avih still
// says AVIF_HASINDEX and the headers still count 2 822 frames. Built from
// the tests' own writer and encoder; standard library only, for Windows and
// natively (tests/fixtures/make_palette_clip.cpp).
//
// Every frame shows, top row first:
//   - a top block row whose first 32 pixels of each row carry bit k of the
//     frame's index in pixel k (white, entry 255, for a set bit; black,
//     entry 0, for a clear one), as FrameIndexFromBits() reads it, and a
//     still patch of eight-colour blocks at x 120..151;
//   - below it, diagonal bands of entries 100..107, four blocks wide;
//   - a disc of entry 120, 11 pixels in radius, moving over the bands.
// The palette is the writer's own Palette() for 256 entries; the changes
// never touch entries 0 and 255, so the index stays readable.

#include <cstdint>
#include <string>
#include <vector>

#include "support/avi_writer.h"

namespace test_avi {

// The four palette changes: before frame 30 (between key frames 25 and 50),
// entries 100..103; before frame 50 (a key frame), entries 104..107 and in a
// second chunk entry 120; before frame 87, entries 102..105 once more. Each
// moves every channel of its entries 4 levels towards the middle.
std::vector<PaletteChange> PaletteClipChanges();

// Changes of a few and of most entries over several key intervals: those
// of PaletteClipChanges(); before frame 40 (between key frames 25 and 50),
// entries 1..254 turned to their complements; and before each of frames
// 100..123, the disc's entry 120 set to a colour of its own, more changes
// than the platform's reader holds.
std::vector<PaletteChange> PaletteClipManyChanges();

struct PaletteClip {
    int frames = 2822;
    int width = 160;   // a multiple of 4, 152 or more
    int height = 120;  // a multiple of 4, 32 or more
    int key_interval = 25;
    // Frames whose chunks stand whole in the file: it ends halfway through
    // the chunk of frame `whole_frames`. 0, or the frame count or more,
    // keeps the whole file with its idx1.
    int whole_frames = 116;
    std::vector<PaletteChange> changes = PaletteClipChanges();
};

// Frame `frame`'s picture: palette indexes, rows bottom first (the width is
// a multiple of 4, so rows have no padding).
std::vector<uint8_t> PaletteClipPicture(const PaletteClip& clip, int frame);

// The stream: 'MSVC' (handler and compression, as ffmpeg writes them),
// 8 bits, 256 colours, the frames coded by EncodeVideo1Pal8 (key frames
// whole, delta frames skipping the blocks that did not change) and the
// palette changes.
VideoStream PaletteClipStream(const PaletteClip& clip);

// The file, cut as `whole_frames` says.
std::vector<uint8_t> PaletteClipBytes(const PaletteClip& clip);
bool WritePaletteClip(const std::string& path, const PaletteClip& clip = PaletteClip());

// Clips whose strf holds a short colour table and whose palette changes
// set entries past it: 30 frames at 64x32, 10 a second. At 8 bits BI_RLE8
// (the tests' own encoder, a key frame every 8 and delta frames between)
// with biClrUsed 32; at 4 bits BI_RGB with biClrUsed 4. Each frame shows
// its index in bits in the top block row (entry 0 for a clear bit, the
// table's last for a set one) and diagonal bands below it that move from
// frame to frame, drawn from:
//   8 bits: entries 0..31, from frame 10 32..63 (set by a change before
//           it), from frame 20 224..255 on the right half (a change of
//           224..255); before frame 25 a change of 250..259, which runs
//           past entry 255 and so sets nothing, as ffmpeg reads it;
//   4 bits: entries 0..3, from frame 10 4..11 (a change of 4..11), from
//           frame 20 12..15 (a change of 12..19, whose entries past 15 no
//           pixel can name).
std::vector<uint8_t> ShortTableClipBytes(int bit_count);

// An 8-bit picture (rows bottom first, padded to 4 bytes) through a colour
// table of RGBQUADs, as rows top first, blue-green-red, no padding: the
// layout of ffmpeg's `-f rawvideo -pix_fmt bgr24`.
std::vector<uint8_t> PictureToBgr(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& palette, int width,
                                  int height);

// Frame `frame` as ffmpeg shows it, with the palette changes before it
// applied (PaletteAt), and as a decoder that ignores them shows it, through
// the colour table of strf alone (Palette).
std::vector<uint8_t> PaletteClipBgr(const PaletteClip& clip, int frame);
std::vector<uint8_t> PaletteClipBgrUnchanged(const PaletteClip& clip, int frame);

}  // namespace test_avi
