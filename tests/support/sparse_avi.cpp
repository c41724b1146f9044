/*
 * Works out the whole layout of an AVI file first, then writes each piece at its computed offset
 * and leaves gaps where frames were not asked for. The header list is borrowed from a one-frame
 * clip made by WriteAvi. SparseFile gathers failures into one flag, so the result is looked at
 * once, at the end.
 */
#include "sparse_avi.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "riff_compose.h"

namespace {

class SparseFile {
public:
    explicit SparseFile(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~SparseFile()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    bool ok() const { return file_ != INVALID_HANDLE_VALUE && ok_; }

    void WriteAt(uint64_t at, const void* data, size_t bytes)
    {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(at);
        DWORD written = 0;
        // After the first failure ok_ stays false and && skips the later seeks and writes. A file
        // that could not be created fails at the seek.
        ok_ = ok_ && SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) &&
              WriteFile(file_, data, DWORD(bytes), &written, nullptr) && written == bytes;
    }
    void WriteAt(uint64_t at, const std::vector<uint8_t>& bytes) { WriteAt(at, bytes.data(), bytes.size()); }

private:
    HANDLE file_;
    bool ok_ = true;
};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { riff_compose::Put32(b, at, v); }

}  // namespace

bool WriteSparseAvi(const std::string& path, const test_avi::VideoStream& video, const std::set<int>& written_frames,
                    uint64_t* file_bytes)
{
    test_avi::VideoStream one = video;
    one.frames = 1;
    one.chunks.clear();
    std::vector<uint8_t> hdrl = riff_compose::HeaderListOf(test_avi::WriteAvi(test_avi::ClipLayout{one}));
    // The height may be negative, the bitmap convention for rows stored top down.
    uint32_t frame_bytes = test_avi::RowStride(video.width, video.bit_count) * uint32_t(std::abs(video.height));
    // Header, bits and pad: a frame of 2764800 bytes takes 2764808.
    uint64_t chunk_bytes = 8 + uint64_t(frame_bytes) + (frame_bytes & 1);
    uint64_t movi_at = 12 + hdrl.size();
    uint64_t movi_bytes = 4 + chunk_bytes * uint64_t(video.frames);
    uint64_t idx1_at = movi_at + 8 + movi_bytes;
    uint64_t total = idx1_at + 8 + 16 * uint64_t(video.frames);
    // The RIFF size is a 32-bit field that leaves out its own first 8 bytes. Checked before the
    // file is created, so a refused clip leaves nothing on disk.
    if (total - 8 > 0xFFFFFFFFull)
        return false;

    SparseFile file(path);
    std::vector<uint8_t> head(12);
    std::memcpy(&head[0], "RIFF", 4);
    Put32(head, 4, uint32_t(total - 8));
    std::memcpy(&head[8], "AVI ", 4);
    file.WriteAt(0, head);
    file.WriteAt(12, hdrl);
    std::vector<uint8_t> list(12);
    std::memcpy(&list[0], "LIST", 4);
    Put32(list, 4, uint32_t(movi_bytes));
    std::memcpy(&list[8], "movi", 4);
    file.WriteAt(movi_at, list);

    std::vector<uint8_t> index(8 + 16 * size_t(video.frames));
    std::memcpy(&index[0], "idx1", 4);
    Put32(index, 4, uint32_t(16 * video.frames));
    for (int i = 0; i < video.frames; ++i) {
        uint64_t at = movi_at + 12 + chunk_bytes * uint64_t(i);
        std::vector<uint8_t> header(8);
        std::memcpy(&header[0], "00db", 4);
        Put32(header, 4, frame_bytes);
        file.WriteAt(at, header);
        if (written_frames.count(i))
            file.WriteAt(at + 8, test_avi::FrameBits(video, i));
        size_t e = 8 + 16 * size_t(i);
        std::memcpy(&index[e], "00db", 4);
        Put32(index, e + 4, 0x10);
        // Counted from the movi type, so frame 0 is at 4 and, with chunks of 2764808 bytes, frame
        // 1 at 2764812.
        Put32(index, e + 8, uint32_t(at - (movi_at + 8)));
        Put32(index, e + 12, frame_bytes);
    }
    // Lies at the far end of the file, so it sets the full length even when the last frame is a
    // gap.
    file.WriteAt(idx1_at, index);
    if (file_bytes)
        *file_bytes = total;
    return file.ok();
}
