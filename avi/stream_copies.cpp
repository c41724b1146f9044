// Opening the clip afresh and copying its first two streams: the common first
// steps of the probe and of every extraction.

#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/guarded_codec_calls.h"
#include "riff/fourcc.h"
#include "riff/reader_rules.h"

namespace {

constexpr DWORD kLargestFramePosition = 0x7FFFFFFF;

// A stream whose first sample number the library cannot tell is passed over.
bool StreamStartKnown(PAVISTREAM stream) { return AVIStreamStart(stream) >= 0; }

// Whether the platform has frame `frame` of a file's own stream in its index.
// The nearest sample holding data answers at once; the key frame search,
// which walks back one sample at a time, is asked only where that fails:
// before the first chunk with data and past the end.
bool FrameIndexed(void* stream, int32_t frame)
{
    PAVISTREAM original = static_cast<PAVISTREAM>(stream);
    return AVIStreamFindSample(original, frame, FIND_ANY | FIND_PREV) >= 0 ||
           AVIStreamFindSample(original, frame, FIND_KEY | FIND_PREV) >= 0;
}

}  // namespace

const char* AviDecoder::PathToOpen() const
{
    return temp_path[0] != '\0' ? temp_path : source.file_name;
}

// Opens the file and makes editable copies of its first two streams, which
// outlive the file interface; a stream in third place is never looked at.
// Each file stream is read before its release (ReadOriginalStream), for
// the page when one is given. False when the file does not open or no
// copy could be made.
bool AviDecoder::OpenStreamCopies(const LONG* page)
{
    stream_count = 0;
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, PathToOpen(), OF_READ, nullptr);
    if (!file)
        return false;
    for (LONG index = 0; index < 2; ++index) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, 0, index) != 0 || !stream)
            break;
        PAVISTREAM copy = nullptr;
        if (CreateEditableStream(&copy, stream) != 0 || !copy) {
            AVIStreamRelease(stream);
            break;
        }
        ReadOriginalStream(index, stream, page);
        AVIStreamRelease(stream);
        streams[stream_count++] = copy;
    }
    AVIFileRelease(file);
    return stream_count > 0;
}

// What the platform can read of a file's own video stream, asked of it rather
// than of the copy, whose answers say every sample is there and is a key
// frame. A stream without a frame 0 in the index, or whose fixed sample is
// larger than any chunk, would stop the platform's reader: it is marked
// unreadable. The readable length ends where the index ends.
void AviDecoder::ReadOriginalStream(LONG k, PAVISTREAM original, const LONG* page)
{
    StreamReading& reading = readings[k];
    AVISTREAMINFOA info;
    memset(&info, 0, sizeof info);
    AVIStreamInfoA(original, &info, sizeof info);
    reading.readable = true;
    reading.length = LONG(info.dwLength);
    reading.position = 0;
    reading.key = 0;
    if (info.fccType != kFourCCVids)
        return;
    if (info.dwStart == 0 && AVIStreamFindSample(original, 0, FIND_KEY | FIND_PREV) < 0)
        reading.readable = false;
    if (info.dwSampleSize != 0 && info.dwSampleSize > info.dwSuggestedBufferSize)
        reading.readable = false;
    if (!reading.readable)
        return;

    LONG limit = LONG(info.dwLength < kLargestFramePosition ? info.dwLength : kLargestFramePosition);
    uint32_t indexed = clip_structure.key_frames[k].Count();
    LONG hint = indexed < kLargestFramePosition ? LONG(indexed) : 0;
    reading.length = ReadableLength(limit, hint, FrameIndexed, original);
    if (!page)
        return;
    reading.position = PageToFrame(Rules(), *page, DWORD(reading.length));
    if (reading.position >= 0 && reading.position < reading.length)
        reading.key = KeyFrameAtOrBefore(k, original, reading.position, reading.length);
}

// The key frame that decoding of `position` starts from: from the file's
// index where it numbers the samples as the platform does, else the
// platform's own key frame search, else the stream's start. A key frame
// whose chunk is empty holds no picture; the search goes on before it.
LONG AviDecoder::KeyFrameAtOrBefore(LONG k, PAVISTREAM original, LONG position, LONG length) const
{
    const KeyFrameTable& table = clip_structure.key_frames[k];
    if (table.Count() == uint32_t(length))
        return LONG(table.KeyAtOrBefore(uint32_t(position)));
    LONG key = AVIStreamFindSample(original, position, FIND_KEY | FIND_PREV);
    while (key > 0 && key <= position && AVIStreamFindSample(original, key, FIND_ANY | FIND_PREV) != key)
        key = AVIStreamFindSample(original, key - 1, FIND_KEY | FIND_PREV);
    if (key < 0 || key > position)
        key = AVIStreamStart(original);
    return key >= 0 && key <= position ? key : position;
}

// Fills the stream information of copy k. A copy that is not a video stream
// is released and passed over.
bool AviDecoder::IsVideoStream(LONG k, AVISTREAMINFOA* info)
{
    memset(info, 0, sizeof *info);
    AVIStreamInfoA(streams[k], info, sizeof *info);
    if (info->fccType == kFourCCVids)
        return true;
    AVIStreamRelease(streams[k]);
    return false;
}

// Opens the frame getter of copy k, the codec's first call, under the
// exception guard. A copy without a getter, or whose start cannot be read,
// is released and passed over.
bool AviDecoder::OpenCheckedGetter(LONG k)
{
    frame_getters[k] = GuardedGetFrameOpen(streams[k], nullptr);
    if (!frame_getters[k]) {
        AVIStreamRelease(streams[k]);
        return false;
    }
    if (!StreamStartKnown(streams[k])) {
        AVIStreamGetFrameClose(frame_getters[k]);
        frame_getters[k] = nullptr;
        AVIStreamRelease(streams[k]);
        return false;
    }
    return true;
}

void AviDecoder::ReleaseStreamsFrom(LONG first)
{
    for (LONG k = first; k < stream_count; ++k) {
        AVIStreamRelease(streams[k]);
        streams[k] = nullptr;
    }
}
