// 8-bit Video 1 clips from the tests' own encoder and palette changes from
// the tests' own writer, read by the platform alone: plain AVIFile calls on
// the file's own stream (whose getter decodes from the key frame before a
// frame) and the system's Video 1 codec, no plug-in. They show what the
// plug-in's pages of such clips can be measured against.
//
// Palette changes: Wine lists them (the stream reports format changes and
// their count) but decodes every frame through strf's colour table; its
// table of changes overruns at the 16th, so no clip here has more than 15.

#include <windows.h>
#include <vfw.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/avi_writer.h"
#include "support/msvideo1_8bit.h"
#include "support/palette_clip.h"
#include "support/plugin_host.h"
#include "support/psnr.h"

using test_avi::ClipLayout;
using test_avi::FourCC;
using test_avi::PaletteClip;
using test_avi::VideoStream;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kMostSafeChanges = 15;


// The first stream of a clip opened with AVIFileOpen and a getter on that
// stream itself (not on an editable copy).
class FileStream {
public:
    explicit FileStream(const std::string& path)
    {
        AVIFileInit();
        if (AVIFileOpenA(&file_, path.c_str(), OF_READ, nullptr) != 0)
            return;
        if (AVIFileGetStream(file_, &stream_, 0, 0) != 0)
            return;
        AVIStreamInfoA(stream_, &info_, sizeof info_);
        getter_ = AVIStreamGetFrameOpen(stream_, nullptr);
    }
    ~FileStream()
    {
        if (getter_)
            AVIStreamGetFrameClose(getter_);
        if (stream_)
            AVIStreamRelease(stream_);
        if (file_)
            AVIFileRelease(file_);
        AVIFileExit();
    }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool Ready() const { return getter_ != nullptr; }
    const AVISTREAMINFOA& Info() const { return info_; }
    PAVISTREAM Stream() const { return stream_; }

    // The getter's packed DIB of frame `position`, or null.
    const BITMAPINFOHEADER* Frame(LONG position)
    {
        return static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(getter_, position));
    }

private:
    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
    PGETFRAME getter_ = nullptr;
    AVISTREAMINFOA info_ = {};
};

// The getter's 8-bit frame: its colour table and its pixel bits.
struct Pal8Frame {
    Bytes palette;  // RGBQUADs
    Bytes bits;     // rows bottom first, padded to 4 bytes
};

bool ReadPal8Frame(const BITMAPINFOHEADER* header, int width, int height, Pal8Frame* frame)
{
    if (!header || header->biBitCount != 8 || header->biWidth != width || header->biHeight != height ||
        header->biCompression != BI_RGB)
        return false;
    DWORD colours = header->biClrUsed ? header->biClrUsed : 256;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(header) + header->biSize;
    frame->palette.assign(table, table + 4 * colours);
    const uint8_t* bits = table + 4 * colours;
    frame->bits.assign(bits, bits + test_avi::RowStride(width, 8) * DWORD(height));
    return true;
}

std::string ClipPath(const std::string& name) { return ScratchDirectory() + name; }

// A 64x48 picture of palette indexes (rows bottom first) for frame i: a
// still background of one colour per block, a 2x2 checker of four colours
// (eight-colour blocks) and a square moving over them.
Bytes SmallPicture(int i)
{
    constexpr int w = 64, h = 48;
    Bytes picture(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = uint8_t(20 + (x / 4 + 3 * (y / 4)) % 40);
            if (y >= 32 && x < 16)
                v = uint8_t(70 + (x / 2 % 2) + 2 * (y / 2 % 2));
            int sx = (i * 5) % (w - 10), sy = 4 + (i * 3) % (h - 14);
            if (x >= sx && x < sx + 10 && y >= sy && y < sy + 10)
                v = uint8_t(200 + i % 5);
            picture[size_t(y * w + x)] = v;
        }
    return picture;
}

// The small clip's stream: key frames every `key_interval`, the rest delta frames.
VideoStream SmallClip(int frames, int key_interval, std::vector<Bytes>* pictures)
{
    VideoStream v(64, 48, 8, frames);
    v.clr_used = 256;
    v.compression = FourCC("MSVC");
    v.handler = FourCC("MSVC");
    v.key_interval = key_interval;
    Bytes shown;
    for (int i = 0; i < frames; ++i) {
        Bytes picture = SmallPicture(i), previous = shown;
        v.chunks.push_back(test_avi::EncodeVideo1Pal8(picture, i % key_interval ? &previous : nullptr, 64, 48,
                                                      &shown));
        pictures->push_back(shown);
    }
    return v;
}

// Decodes chunks one after the other with the system's Video 1 codec into one
// picture that starts as zeros, as a decoder that has seen nothing before.
Bytes DecodeInOrder(const VideoStream& v, const std::vector<const Bytes*>& chunks)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } in = {}, out = {};
    in.header.biSize = sizeof in.header;
    in.header.biWidth = v.width;
    in.header.biHeight = v.height;
    in.header.biPlanes = 1;
    in.header.biBitCount = 8;
    in.header.biCompression = v.compression;
    in.header.biClrUsed = 256;
    Bytes palette = test_avi::Palette(v);
    memcpy(in.colours, palette.data(), palette.size());
    out = in;
    out.header.biCompression = BI_RGB;
    out.header.biSizeImage = test_avi::RowStride(v.width, 8) * DWORD(v.height);
    Bytes picture(out.header.biSizeImage, 0);
    HIC codec = ICOpen(ICTYPE_VIDEO, v.compression, ICMODE_DECOMPRESS);
    if (!codec)
        return {};
    bool ok = ICDecompressBegin(codec, &in.header, &out.header) == ICERR_OK;
    for (const Bytes* chunk : chunks) {
        in.header.biSizeImage = DWORD(chunk->size());  // the codec reads this many bytes
        ok = ok && ICDecompress(codec, 0, &in.header, const_cast<uint8_t*>(chunk->data()), &out.header,
                                picture.data()) == ICERR_OK;
    }
    ICDecompressEnd(codec);
    ICClose(codec);
    return ok ? picture : Bytes();
}

}  // namespace

// Key frames code every block; delta frames skip the unchanged ones. The
// getter on the file's own stream decodes each frame from its key frame in
// the index and shows exactly the encoder's picture, eight-colour blocks
// and the loss of a quarter of more than two colours included.
TEST(Video1Pal8, WineDecodesKeyAndDeltaFramesFromTheKeyFrameBefore)
{
    std::vector<Bytes> pictures;
    VideoStream v = SmallClip(30, 10, &pictures);
    Bytes noise(64 * 48);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 7919 % 251);
    Bytes lossy;
    v.chunks.push_back(test_avi::EncodeVideo1Pal8(noise, nullptr, 64, 48, &lossy));
    pictures.push_back(lossy);
    v.frames = int(v.chunks.size());
    ASSERT_NE(lossy, noise);

    std::string path = ClipPath("video1_pal8.avi");
    ASSERT_TRUE(test_avi::WriteAviFile(ClipLayout{v}, path));
    FileStream clip(path);
    ASSERT_TRUE(clip.Ready());
    EXPECT_EQ(clip.Info().dwLength, DWORD(v.frames));
    for (LONG frame : {0L, 10L, 30L})
        EXPECT_TRUE(AVIStreamIsKeyFrame(clip.Stream(), frame)) << frame;
    EXPECT_FALSE(AVIStreamIsKeyFrame(clip.Stream(), 7));
    for (LONG frame = 0; frame < v.frames; ++frame) {
        Pal8Frame decoded;
        ASSERT_TRUE(ReadPal8Frame(clip.Frame(frame), 64, 48, &decoded)) << "frame " << frame;
        EXPECT_EQ(decoded.palette, test_avi::Palette(v)) << "frame " << frame;
        EXPECT_EQ(decoded.bits, pictures[size_t(frame)]) << "frame " << frame;
    }
}

// A delta frame decoded alone shows the blocks it skips as the decoder's
// empty picture; decoded after its key frame and the deltas between, it
// shows the right picture. Key frames need nothing before them.
TEST(Video1Pal8, DeltaFrameIsRightOnlyAfterItsKeyFrame)
{
    std::vector<Bytes> pictures;
    VideoStream v = SmallClip(10, 10, &pictures);
    Bytes key = DecodeInOrder(v, {&v.chunks[0]});
    EXPECT_EQ(key, pictures[0]);
    std::vector<const Bytes*> sequence;
    for (int i = 0; i <= 6; ++i)
        sequence.push_back(&v.chunks[size_t(i)]);
    EXPECT_EQ(DecodeInOrder(v, sequence), pictures[6]);
    Bytes alone = DecodeInOrder(v, {&v.chunks[6]});
    ASSERT_EQ(alone.size(), pictures[6].size());
    size_t wrong = 0;
    for (size_t i = 0; i < alone.size(); ++i)
        wrong += alone[i] != pictures[6][i];
    EXPECT_GT(wrong, alone.size() / 2) << "a delta frame alone should miss most of the picture";
    EXPECT_LT(v.chunks[6].size(), v.chunks[0].size() / 4);
}

// Fifteen palette changes, one before each of frames 1 to 15, each giving
// entries of the picture new colours. Wine counts them as format changes,
// not frames, and shows every frame through strf's colour table.
TEST(Video1Pal8, WineIgnoresPaletteChanges)
{
    std::vector<Bytes> pictures;
    VideoStream v = SmallClip(24, 8, &pictures);
    for (int i = 1; i <= kMostSafeChanges; ++i) {
        test_avi::PaletteChange change;
        change.before_frame = i;
        change.first_entry = uint8_t(20 + 2 * i);
        for (int k = 0; k < 2; ++k)
            change.entries.insert(change.entries.end(), {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(k * 90), 0});
        v.palette_changes.push_back(change);
    }
    ASSERT_NE(test_avi::PaletteAt(v, 23), test_avi::Palette(v));

    std::string path = ClipPath("video1_pal8_changes.avi");
    ASSERT_TRUE(test_avi::WriteAviFile(ClipLayout{v}, path));
    FileStream clip(path);
    ASSERT_TRUE(clip.Ready());
    EXPECT_EQ(clip.Info().dwLength, DWORD(v.frames));
    EXPECT_EQ(clip.Info().dwFormatChangeCount, DWORD(kMostSafeChanges));
    EXPECT_TRUE(clip.Info().dwFlags & AVISTREAMINFO_FORMATCHANGES);

    Bytes format(40 + 256 * 4);
    LONG size = LONG(format.size());
    ASSERT_EQ(AVIStreamReadFormat(clip.Stream(), 20, format.data(), &size), 0);
    EXPECT_EQ(Bytes(format.begin() + 40, format.end()), test_avi::Palette(v)) << "format at frame 20";
    for (LONG frame = 0; frame < v.frames; ++frame) {
        Pal8Frame decoded;
        ASSERT_TRUE(ReadPal8Frame(clip.Frame(frame), 64, 48, &decoded)) << "frame " << frame;
        EXPECT_EQ(decoded.palette, test_avi::Palette(v)) << "frame " << frame;
        EXPECT_EQ(decoded.bits, pictures[size_t(frame)]) << "frame " << frame;
    }
}

// The generator writes, from inside a test, the very bytes that the native
// tool wrote for the fixtures (tests/fixtures/make-fixtures.sh).
TEST(Video1Pal8, GeneratorWritesTheFixture)
{
    Bytes fixture;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "video1_palette.avi", &fixture));
    std::string path = ClipPath("video1_palette.avi");
    ASSERT_TRUE(test_avi::WritePaletteClip(path));
    Bytes written;
    ASSERT_TRUE(ReadWholeFile(path, &written));
    EXPECT_EQ(written, fixture);
    EXPECT_EQ(test_avi::PaletteClipBytes(PaletteClip()), fixture);
}

// Wine's decoding against ffmpeg's, frames before and after each palette
// change. The cut fixture has no frame Wine can read (avih promises the lost
// index), so Wine reads the same clip written whole with its idx1: its
// first 116 frames are the fixture's bytes. Wine decodes exactly, through
// strf's colour table; ffmpeg applies the changes, which are mild enough to
// keep the pictures within 25 dB.
TEST(Video1Pal8, WineAgainstFfmpegAroundPaletteChanges)
{
    PaletteClip whole;
    whole.whole_frames = 0;
    constexpr size_t kFrameBytes = 160 * 120 * 3;
    Bytes reference;
    ASSERT_TRUE(ReadWholeFile(FixtureDirectory() + "video1_palette.all.bgr", &reference));
    ASSERT_GE(reference.size(), kFrameBytes * 116);

    std::string path = ClipPath("video1_palette_whole.avi");
    ASSERT_TRUE(test_avi::WritePaletteClip(path, whole));
    FileStream clip(path);
    ASSERT_TRUE(clip.Ready());
    EXPECT_EQ(clip.Info().dwFormatChangeCount, DWORD(whole.changes.size()));
    for (LONG frame : {0L, 25L, 29L, 30L, 31L, 49L, 50L, 51L, 74L, 86L, 87L, 88L, 100L, 115L}) {
        Pal8Frame decoded;
        ASSERT_TRUE(ReadPal8Frame(clip.Frame(frame), 160, 120, &decoded)) << "frame " << frame;
        EXPECT_EQ(test_avi::FrameIndexFromBits(decoded.bits.data(), 160, 120, 8), uint32_t(frame));
        Bytes wine = test_avi::PictureToBgr(decoded.bits, decoded.palette, 160, 120);
        auto at = reference.begin() + long(kFrameBytes) * frame;
        Bytes ffmpeg(at, at + long(kFrameBytes));
        EXPECT_EQ(wine, test_avi::PaletteClipBgrUnchanged(whole, int(frame))) << "frame " << frame;
        EXPECT_EQ(ffmpeg, test_avi::PaletteClipBgr(whole, int(frame))) << "frame " << frame;
        double psnr = Psnr(wine, ffmpeg);
        printf("frame %3ld: Wine against ffmpeg %6.2f dB\n", long(frame), psnr);
        EXPECT_GE(psnr, 25.0) << "frame " << frame;
        if (frame < 30) {
            EXPECT_EQ(wine, ffmpeg) << "frame " << frame << " comes before any change";
        }
    }
}
