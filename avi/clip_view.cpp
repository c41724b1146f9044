// The view an operation hands the platform's reader: the file is walked
// afresh, checked against what the open saw, and laid out as a canonical
// clip holding the frames the operation needs.

#include <new>
#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/view_handover.h"
#include "pages/bitmap_layout.h"
#include "pages/stream_format.h"
#include "riff/file_byte_source.h"

const char* AviDecoder::PathToOpen() const
{
    return temp_path[0] != '\0' ? temp_path : source.file_name;
}

// The probe (no page) notes the file's structure; a page refuses a file
// whose structure, size or write time has changed since.
bool AviDecoder::PrepareView(const LONG* page, ViewLease* view)
{
    FileByteSource* file = new (std::nothrow) FileByteSource;
    if (!file || !file->Open(PathToOpen())) {
        delete file;
        return false;
    }
    ClipStructure clip;
    if (!ReadClipStructure(*file, &clip)) {
        delete file;
        return false;
    }
    if (!page) {
        opened_digest = clip.digest;
        opened_write_time = file->LastWriteTime();
    } else if (clip.digest != opened_digest || file->LastWriteTime() != opened_write_time) {
        delete file;
        return false;
    }
    SampleRange wanted[kClipStreams] = {};
    for (LONG k = 0; k < LONG(clip.stream_count); ++k)
        ReadStream(k, clip.streams[k], page, &wanted[k]);
    // The probe reads frame 0 alone: the platform is handed a view that lists
    // no further, and the clip's length is the walk's.
    return view->Open(file, clip, wanted, page ? ViewExtent::kWholeClip : ViewExtent::kThroughWanted);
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

// What one page may cost: a run of more decodes than any key interval that
// real codecs write (a few hundred frames) is a clip without key flags, a
// truncated download say; its page gives -1 rather than hold the viewer.
constexpr uint32_t kMaxPageDecodes = 4096;

}  // namespace

// For the probe, frame 0; for a page, its frame and the run that decodes it:
// from the key frame before it, or for uncompressed frames from the last
// chunk holding data, which is the picture an empty chunk repeats.
void AviDecoder::ReadStream(LONG k, const ClipStream& stream, const LONG* page, SampleRange* wanted)
{
    StreamReading& reading = readings[k];
    GrowableArray<LONG>& run = decode_runs[k];
    reading = StreamReading{};
    run.Clear();
    reading.length = LONG(stream.samples.Count());
    reading.uncompressed = stream.IsUncompressedVideo();
    reading.readable = stream.IsVideo() && reading.length > 0 &&
                       IsSaneVideoFormat(stream.format.begin(), stream.format.Count()) &&
                       SomePageCanShow(stream, reading.uncompressed);
    if (!reading.readable)
        return;
    LONG position = page ? PageToFrame(Rules(), *page, DWORD(reading.length)) : 0;
    uint32_t start = uint32_t(position);
    if (position < 0 || position >= reading.length)
        return;
    if (page && !DecodeStart(stream, uint32_t(position), &start))
        return;
    uint32_t end = reading.uncompressed || !page ? start : uint32_t(position);
    for (uint32_t n = start; n <= end; ++n) {
        if (n != start && stream.samples[n].size == 0)
            continue;
        if (run.Count() == kMaxPageDecodes || !run.Append(LONG(n))) {
            run.Clear();
            return;
        }
    }
    reading.has_frame = true;
    reading.last_bytes = stream.samples[uint32_t(run[run.Count() - 1])].size;
    *wanted = SampleRange{start, end - start + 1};
}
