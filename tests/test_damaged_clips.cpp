// Damaged clips that would end the host inside the platform's AVI reader
// are refused at the open; odd but sound clips still open and show their
// frames. Each file is opened from memory and by name.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/page_host.h"

using test_avi::ClipLayout;
using test_avi::FourCC;
using test_avi::VideoStream;

namespace {

using DamagedClips = PageTest;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIsInterleaved = 0x100;

uint32_t Get32(const Bytes& b, size_t at) { return uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Offset of the n-th occurrence of a four-character code in the file.
size_t Find(const Bytes& b, const char (&code)[5], int n = 0)
{
    for (size_t at = 0; at + 4 <= b.size(); ++at)
        if (std::memcmp(&b[at], code, 4) == 0 && n-- == 0)
            return at;
    ADD_FAILURE() << code << " not in the file";
    return 0;
}

// The idx1 entries: where the first begins, and how many there are.
size_t IndexEntries(const Bytes& b, size_t* count)
{
    size_t idx1 = Find(b, "idx1");
    *count = Get32(b, idx1 + 4) / 16;
    return idx1 + 8;
}

ClipLayout Clip(int frames = 6)
{
    return ClipLayout{VideoStream(32, 8, 24, frames)};
}

Bytes Written(const ClipLayout& clip) { return test_avi::WriteAvi(clip); }

}  // namespace

// One row for each way the platform's reader dies. Every open gives -6,
// leaves no temporary copy, and the host goes on opening a sound clip.
TEST_F(DamagedClips, FilesThatWouldEndTheHostAreRefused)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        {"index flagged, no idx1",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             clip.main.flags = kHasIndex | kIsInterleaved;
             return Written(clip);
         }},
        {"truncated download that lost its index",
         [] {
             Bytes b = Written(Clip(12));
             b.resize(Find(b, "00db", 6));
             return b;
         }},
        {"first index entry of no stream",
         [] {
             Bytes b = Written(Clip());
             size_t count;
             std::memcpy(&b[IndexEntries(b, &count)], "99db", 4);
             return b;
         }},
        {"stream slot that is not LIST strl",
         [] {
             Bytes b = Written(Clip());
             std::memcpy(&b[Find(b, "strl")], "strx", 4);
             return b;
         }},
        {"no streams, entries for stream 0",
         [] {
             ClipLayout clip = Clip();
             clip.main.streams = 0;
             return Written(clip);
         }},
        {"index entry for the stream after the last",
         [] {
             Bytes b = Written(Clip());
             size_t count;
             size_t entries = IndexEntries(b, &count);
             std::memcpy(&b[entries + 16 * (count - 1)], "01db", 4);
             return b;
         }},
        {"no index, movi chunk for the stream after the last",
         [] {
             ClipLayout clip = Clip();
             clip.write_index = false;
             Bytes b = Written(clip);
             std::memcpy(&b[Find(b, "00db", 5)], "01db", 4);
             return b;
         }},
        {"idx1 of 2 GiB",
         [] {
             Bytes b = Written(Clip());
             Put32(b, Find(b, "idx1") + 4, 0x80000000);
             return b;
         }},
        {"unknown stream-list chunk of 2 GiB",
         [] {
             VideoStream video(32, 8, 24, 6);
             video.header_extra = 8;
             Bytes b = Written(ClipLayout{video});
             // The strf chunk becomes an unknown one that the reader copies whole.
             size_t strf = Find(b, "strf");
             std::memcpy(&b[strf], "strq", 4);
             Put32(b, strf + 4, 0xFFFFFFF0);
             return b;
         }},
        {"length that wraps the reader's index table",
         [] {
             VideoStream video(32, 8, 24, 6);
             video.stream.length = 0x10000002;
             return Written(ClipLayout{video});
         }},
        {"fixed sample larger than any chunk",
         [] {
             VideoStream video(32, 8, 24, 6);
             video.stream.sample_size = 100000;
             return Written(ClipLayout{video});
         }},
    };
    UseOwnTemporaryFolder();
    for (const Case& c : cases) {
        Bytes bytes = c.make();
        for (bool in_memory : {true, false}) {
            void* handle = nullptr;
            EXPECT_EQ(OpenBytes(bytes, in_memory, &handle), -6) << c.name << (in_memory ? " (memory)" : " (name)");
            EXPECT_EQ(CountTempCopies(), 0) << c.name;
        }
    }
    void* sound = OpenClip(Clip());
    EXPECT_EQ(FrameIndexOf(Decode(sound, 0)), 0u) << "the host goes on";
}

// Odd files the reader takes: each opens with the frame count the index
// holds, and every page shows the frame it stands for.
TEST_F(DamagedClips, OddButReadableFilesOpenAndShowTheirFrames)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        LONG frames;  // pages in animation mode with animate_pos 20
    } cases[] = {
        {"strh length beyond the index",
         [] {
             VideoStream video(32, 8, 24, 10);
             video.stream.length = 20;
             return Written(ClipLayout{video});
         },
         10},
        {"huge strh length over an index table that holds the index",
         [] {
             VideoStream video(32, 8, 24, 6);
             video.stream.length = 0x10000006;
             return Written(ClipLayout{video});
         },
         6},
        {"zero scale and rate",
         [] {
             VideoStream video(32, 8, 24, 6);
             video.stream.scale = 0;
             video.stream.rate = 0;
             return Written(ClipLayout{video});
         },
         6},
        {"no index, not flagged",
         [] {
             ClipLayout clip = Clip(8);
             clip.write_index = false;
             return Written(clip);
         },
         8},
        {"truncated without an index, not flagged",
         [] {
             ClipLayout clip = Clip(12);
             clip.write_index = false;
             Bytes b = Written(clip);
             b.resize(Find(b, "00db", 7));
             return b;
         },
         7},
        {"streams above the strl count but below 9, with a spare hdrl chunk",
         [] {
             ClipLayout clip = Clip(6);
             clip.main.streams = 9;
             return Written(clip);
         },
         -1},
    };
    SetMode(1, 0, 10, 20);
    for (const Case& c : cases) {
        Bytes bytes = c.make();
        for (bool in_memory : {true, false}) {
            void* handle = nullptr;
            LONG opened = OpenBytes(bytes, in_memory, &handle);
            if (c.frames < 0) {
                EXPECT_EQ(opened, -6) << c.name << ": the platform does not take it, and nothing dies";
                continue;
            }
            ASSERT_EQ(opened, 0) << c.name;
            ImageInfo info = {};
            ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
            EXPECT_EQ(info.page_count, c.frames) << c.name;
            for (LONG page = 0; page < c.frames; ++page)
                EXPECT_EQ(FrameIndexOf(Decode(handle, page)), uint32_t(page)) << c.name << " page " << page;
        }
    }
}
