// The view an operation hands the platform's reader: the file the open
// walked, checked to be the same file still, and laid out as a canonical
// clip holding the frames the operation needs.

#include <new>
#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/view_handover.h"
#include "pages/bitmap_layout.h"
#include "pages/stream_format.h"
#include "riff/chunk_check.h"
#include "riff/file_byte_source.h"
#include "riff/uncompressed_format.h"

const char* AviDecoder::PathToOpen() const
{
    return temp_path[0] != '\0' ? temp_path : source.file_name;
}

// The probe (no page) walks the file and keeps its structure; a page reuses
// it once the file is shown to be the one the open walked, so that its cost
// is that of its own frames, not of the file's length.
bool AviDecoder::PrepareView(const LONG* page, ViewLease* view)
{
    FileByteSource* file = new (std::nothrow) FileByteSource;
    if (!file || !file->Open(PathToOpen())) {
        delete file;
        return false;
    }
    SampleRange wanted[kClipStreams] = {};
    bool ready = page ? IsFileAsOpened(*file) : KeepWalkedStructure(*file);
    if (!ready || !ReadRuns(*file, page, wanted)) {
        delete file;
        return false;
    }
    NumberAsTheViewDoes();
    // The probe reads frame 0 alone: the platform, which may be left holding
    // its view after a fault, is handed one that lists no further, and the
    // clip's length is the walk's.
    return view->Open(file, *opened_clip, wanted, page == nullptr);
}

// The open's walk, kept with the file's size, write time and header bytes.
bool AviDecoder::KeepWalkedStructure(FileByteSource& file)
{
    ClipStructure* clip = new (std::nothrow) ClipStructure;
    if (!clip || !ReadClipStructure(file, clip)) {
        delete clip;
        return false;
    }
    delete opened_clip;
    opened_clip = clip;
    opened_size = file.Size();
    opened_write_time = file.LastWriteTime();
    uint32_t head = HeadBytes(file);
    return opened_head.Resize(head) && file.Read(0, opened_head.begin(), head) == head;
}

// Whether the file is the one the open walked, as far as a page can tell
// without walking it: its size, its write time and the header bytes the
// walk read its streams from. Changes past them that keep both size and
// write time show in the chunk headers of the page's run (RunsMatch).
bool AviDecoder::IsFileAsOpened(FileByteSource& file)
{
    if (!opened_clip || file.Size() != opened_size || file.LastWriteTime() != opened_write_time)
        return false;
    uint32_t head = HeadBytes(file);
    GrowableArray<uint8_t> bytes;
    return head == opened_head.Count() && bytes.Resize(head) && file.Read(0, bytes.begin(), head) == head &&
           memcmp(bytes.begin(), opened_head.begin(), head) == 0;
}

// The runs of every stream for the operation, their chunk headers read
// from the file before the view hands them on. Headers that are not what
// the index said make the index unusable: the file is walked again by its
// chunks alone, and that structure is kept and used.
bool AviDecoder::ReadRuns(FileByteSource& file, const LONG* page, SampleRange (&wanted)[kClipStreams])
{
    for (int attempt = 0;; ++attempt) {
        for (LONG k = 0; k < LONG(opened_clip->stream_count); ++k) {
            wanted[k] = SampleRange{};
            ReadStream(k, file, opened_clip->streams[k], page, &wanted[k]);
        }
        if (RunsMatch(file))
            return true;
        if (attempt == 1 || !WalkWithoutIndexes(file, page != nullptr))
            return false;
    }
}

bool AviDecoder::RunsMatch(FileByteSource& file) const
{
    for (uint32_t k = 0; k < opened_clip->stream_count; ++k) {
        if (!readings[k].has_frame)
            continue;
        for (LONG n : decode_runs[k])
            if (!SampleChunksMatch(file, opened_clip->streams[k], k, uint32_t(n), uint32_t(n)))
                return false;
    }
    return true;
}

// A page's frames stand for positions the open counted: a walk that finds
// other frame counts gives no page rather than a wrong frame.
bool AviDecoder::WalkWithoutIndexes(FileByteSource& file, bool keep_frame_counts)
{
    ClipStructure* clip = new (std::nothrow) ClipStructure;
    bool same = clip && ReadClipStructure(file, clip, IndexUse::kKeyFlagsOnly) &&
                clip->stream_count == opened_clip->stream_count;
    for (uint32_t k = 0; same && keep_frame_counts && k < clip->stream_count; ++k)
        same = clip->streams[k].samples.Count() == opened_clip->streams[k].samples.Count();
    if (!same) {
        delete clip;
        return false;
    }
    delete opened_clip;
    opened_clip = clip;
    return true;
}

// The view lists only the streams whose formats the reader can hold
// (ViewListsStream), numbered anew: the readings follow its numbers, as
// the platform's copies of its streams do.
void AviDecoder::NumberAsTheViewDoes()
{
    LONG listed = 0;
    for (LONG k = 0; k < LONG(opened_clip->stream_count); ++k) {
        if (!ViewListsStream(opened_clip->streams[k]))
            continue;
        if (listed != k) {
            readings[listed] = readings[k];
            decode_runs[listed].Swap(decode_runs[k]);
        }
        ++listed;
    }
}

namespace {

// Whether a page of the stream can be had at all: some chunk holds data,
// and for uncompressed frames, whose bits are the chunk's own, some chunk
// holds exactly a frame.
bool SomePageCanShow(const ClipStream& stream, bool uncompressed)
{
    DWORD frame_bytes = 0;
    if (uncompressed) {
        BITMAPINFOHEADER header;
        memcpy(&header, stream.format.begin(), sizeof header);
        frame_bytes = UncompressedImageBytes(header.biWidth, header.biHeight, header.biBitCount);
    }
    for (const Sample& sample : stream.samples)
        if (uncompressed ? sample.size == frame_bytes : sample.size > 0)
            return true;
    return false;
}

}  // namespace

// For the probe, frame 0; for a page, its frame and the run that decodes it:
// from the key frame before it, or for uncompressed frames from the last
// chunk holding data, which is the picture an empty chunk repeats. The run
// is as long as the key interval makes it; the page's time limit bounds its
// decoding (DecodeRun).
void AviDecoder::ReadStream(LONG k, ByteSource& file, ClipStream& stream, const LONG* page, SampleRange* wanted)
{
    StreamReading& reading = readings[k];
    GrowableArray<LONG>& run = decode_runs[k];
    bool opened_rgb565 = reading.rgb565;
    reading = StreamReading{};
    run.Clear();
    // The reader is handed uncompressed bits as BI_RGB, which its getter
    // passes through. The structure kept from the open holds the format
    // rewritten then, and the open's answer stands for its pages.
    PassThrough pass = stream.IsVideo() ? RewritePassThroughFormat(&stream.format) : PassThrough::kCompressed;
    reading.rgb565 = pass == PassThrough::kRgb565 || (page && opened_rgb565);
    reading.length = LONG(stream.samples.Count());
    reading.uncompressed = stream.IsUncompressedVideo();
    reading.readable = stream.IsVideo() && reading.length > 0 && pass != PassThrough::kRefused &&
                       IsSaneVideoFormat(stream.format.begin(), stream.format.Count()) &&
                       SomePageCanShow(stream, reading.uncompressed);
    if (!reading.readable)
        return;
    LONG position = page ? PageToFrame(Rules(), *page, DWORD(reading.length)) : 0;
    uint32_t start = uint32_t(position);
    if (position < 0 || position >= reading.length)
        return;
    if (page && !DecodeStart(file, stream, uint32_t(position), &start))
        return;
    uint32_t end = reading.uncompressed || !page ? start : uint32_t(position);
    for (uint32_t n = start; n <= end; ++n) {
        if (n != start && stream.samples[n].size == 0)
            continue;
        if (!run.Append(LONG(n))) {
            run.Clear();
            return;
        }
    }
    reading.has_frame = true;
    reading.last_bytes = stream.samples[uint32_t(run[run.Count() - 1])].size;
    *wanted = SampleRange{start, end - start + 1};
}
