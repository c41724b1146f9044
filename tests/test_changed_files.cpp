// A file that changes between the open and a page: the page gives -1 and no
// bitmap, never another clip's picture or a fault. The plug-in holds no
// handle on the file between calls, so the user can rename, move or delete
// what the viewer shows.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/page_host.h"

using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

using ChangedFiles = PageTest;
using Bytes = std::vector<uint8_t>;

VideoStream Delta(int key_interval, uint32_t compression = 0)
{
    VideoStream video(32, 8, 24, 12);
    video.key_interval = key_interval;
    video.compression = compression;
    return video;
}

Bytes Clip(const VideoStream& video) { return test_avi::WriteAvi(ClipLayout{video}); }

// Rewrites the file in place with `change` made to its bytes, and puts its
// size and last write time back as they were: a page must find the change
// in what it reads.
void RewriteKeepingSizeAndTime(const std::string& path, const std::function<void(Bytes&)>& change)
{
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    FILETIME created, accessed, written;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);
    change(bytes);
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);
}

// Where the chunk of frame `frame` begins: the writer's chunks are the
// frames in order.
size_t FrameChunk(const Bytes& bytes, int frame)
{
    size_t at = 0;
    for (int seen = -1; seen < frame; ++seen)
        at = std::search(bytes.begin() + long(at) + 1, bytes.end(), std::begin("00db"), std::end("00db") - 1) -
             bytes.begin();
    return at;
}

}  // namespace

TEST_F(ChangedFiles, PagesOfAChangedFileGiveNoBitmap)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"replaced by a damaged file",
         [](const std::string& path) {
             Bytes b = Clip(Delta(1));
             b.resize(200);
             WriteWholeFile(path, b);
         }},
        {"replaced by the same pictures with other key frames",
         [](const std::string& path) { WriteWholeFile(path, Clip(Delta(4))); }},
        {"replaced by other pictures of the same layout",
         [](const std::string& path) {
             VideoStream other = Delta(1);
             other.chunks.clear();
             for (int i = 0; i < other.frames; ++i)
                 other.chunks.push_back(test_avi::FrameBits(other, 11 - i));
             Sleep(20);
             WriteWholeFile(path, Clip(other));
         }},
        {"grown by a download still running",
         [](const std::string& path) {
             Bytes b = Clip(Delta(1));
             b.resize(b.size() + 4096);
             WriteWholeFile(path, b);
         }},
        {"the header list rewritten, size and write time put back",
         [](const std::string& path) {
             RewriteKeepingSizeAndTime(path, [](Bytes& b) { b[32] ^= 1; });  // avih dwMicroSecPerFrame
         }},
        {"the page's chunk header rewritten, size and write time put back",
         [](const std::string& path) {
             RewriteKeepingSizeAndTime(path, [](Bytes& b) { b[FrameChunk(b, 5) + 4] ^= 0x40; });
         }},
        {"deleted", [](const std::string& path) { EXPECT_TRUE(DeleteFileA(path.c_str())); }},
        {"renamed", [](const std::string& path) { EXPECT_TRUE(MoveFileA(path.c_str(), (path + ".moved").c_str())); }},
    };
    SetMode(1, 0, 10, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* handle = nullptr;
        ASSERT_EQ(OpenBytes(Clip(Delta(1)), false, &handle), 0);
        EXPECT_EQ(FrameIndexOf(Decode(handle, 3)), 3u);
        c.change(images_.back()->path);
        DecodedPage decoded = Decode(handle, 5);
        EXPECT_EQ(decoded.result, -1);
        EXPECT_EQ(decoded.block, nullptr);
    }
    void* handle = OpenClip(ClipLayout{VideoStream(32, 8, 24, 6)});
    EXPECT_EQ(FrameIndexOf(Decode(handle, 4)), 4u) << "the host goes on";
}

// An unchanged file that the viewer shows can be renamed and deleted at any
// time between calls, and a copy put back under its name shows again.
TEST_F(ChangedFiles, TheFileIsNeverHeldBetweenCalls)
{
    SetMode(1, 0, 10, 20);
    void* handle = nullptr;
    ASSERT_EQ(OpenBytes(Clip(Delta(1)), false, &handle), 0);
    std::string path = images_.back()->path;
    ASSERT_EQ(FrameIndexOf(Decode(handle, 2)), 2u);
    ASSERT_TRUE(MoveFileA(path.c_str(), (path + ".moved").c_str()));
    ASSERT_TRUE(MoveFileA((path + ".moved").c_str(), path.c_str()));
    EXPECT_EQ(FrameIndexOf(Decode(handle, 7)), 7u) << "moved back, the same file";
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_EQ(Decode(handle, 7).result, -1);
}
