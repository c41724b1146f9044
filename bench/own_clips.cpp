/*
 * Builds small AVI layouts in memory and writes them out, returning only the paths whose write
 * succeeded; the RLE8 chunks are encoded beforehand, frame by frame.
 */
#include "bench/own_clips.h"

#include "support/avi_writer.h"
#include "support/rle8.h"

test_avi::VideoStream Rle8Stream(int width, int height, int frames, int key_interval)
{
    test_avi::VideoStream rle(width, height, 8, frames);
    rle.clr_used = 64;
    rle.compression = 1;  // BI_RLE8
    rle.key_interval = key_interval;
    std::vector<uint8_t> previous;
    for (int i = 0; i < rle.frames; ++i) {
        std::vector<uint8_t> picture = test_avi::FrameBits(rle, 0);
        // Paints the fifth stored row, so the height must be at least 5; indices run from 1 to 63,
        // within the 64 colours. At width 45, frame 19 covers columns 38 to 44, then wraps to
        // column 0, with index 20.
        for (int x = 0; x < 8; ++x)
            picture[size_t((i * 2 + x) % rle.width) + 4 * test_avi::RowStride(rle.width, 8)] = uint8_t(1 + i % 63);
        bool key = i % rle.key_interval == 0;
        rle.chunks.push_back(test_avi::EncodeRle8(picture, key ? nullptr : &previous, rle.width, rle.height));
        // Updated after key frames too, since the next delta is encoded against it.
        previous = picture;
    }
    return rle;
}

std::vector<std::string> WriteOwnClips(const std::string& dir)
{
    using test_avi::AudioStream;
    using test_avi::ClipLayout;
    using test_avi::VideoStream;
    std::vector<std::pair<std::string, ClipLayout>> layouts;
    layouts.push_back({"rgb24.avi", ClipLayout{VideoStream(64, 48, 24, 10)}});
    layouts.push_back({"rgb16.avi", ClipLayout{VideoStream(40, 30, 16, 5)}});
    layouts.push_back({"pal8.avi", ClipLayout{VideoStream(32, 16, 8, 6)}});
    layouts.push_back({"audio_video.avi", ClipLayout{AudioStream(4), VideoStream(48, 32, 24, 4)}});
    VideoStream few(20, 10, 8, 3);
    few.clr_used = 16;
    layouts.push_back({"pal8_16.avi", ClipLayout{few}});

    layouts.push_back({"rle8_keys5.avi", ClipLayout{Rle8Stream(45, 20, 20, 5)}});

    std::vector<std::string> paths;
    for (auto& layout : layouts) {
        // Joined as is, so `dir` must already end in a separator.
        std::string path = dir + layout.first;
        if (test_avi::WriteAviFile(layout.second, path))
            paths.push_back(path);
    }
    return paths;
}
