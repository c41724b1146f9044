// PageDecode: the clip is reopened, the page's frame decoded on the calling
// thread and handed to the host as a packed bitmap in a fixed global block.

#include <stdlib.h>
#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/guarded_copy.h"
#include "avi/stream_getter.h"
#include "avi/view_handover.h"
#include "pages/bitmap_layout.h"
#include "pages/stream_format.h"
#include "riff/uncompressed_format.h"

namespace {

// The facts of the stream's own format at `position`; none when it cannot
// be read, so that no uncompressed frame fits them.
StreamFormat ReadStreamFormat(PAVISTREAM stream, LONG position)
{
    StreamFormat facts = {0, 0, 0, 0};
    LONG size = 0;
    if (AVIStreamReadFormat(stream, position, nullptr, &size) != 0 || size <= 0)
        return facts;
    void* format = malloc(size);
    if (!format)
        return facts;
    if (AVIStreamReadFormat(stream, position, format, &size) == 0)
        facts = DescribeStreamFormat(format, DWORD(size));
    free(format);
    return facts;
}

// The getter's frame, byte for byte, in memory of the heap allocator, its
// bits turned from 5-6-5 into 5-5-5 where the stream's are (`rgb565`); null
// when the memory cannot be had or reading the frame faults.
BITMAPINFOHEADER* CopyFrame(const BITMAPINFOHEADER* frame, bool rgb565)
{
    FrameLayout layout;
    if (!MeasureFrame(*frame, &layout))
        return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(malloc(layout.frame_bytes));
    if (copy && !GuardedCopy(copy, frame, layout.frame_bytes)) {
        free(copy);
        return nullptr;
    }
    if (copy && rgb565 && frame->biBitCount == 16)
        Rgb565ToRgb555(copy + layout.header_bytes + layout.colour_bytes, layout.bits_bytes);
    return reinterpret_cast<BITMAPINFOHEADER*>(copy);
}

}  // namespace

// Whether a frame of stream k can become a page: a header no frame can
// have, one that is not the stream's picture as its own format describes
// it, a codec's whose bits are not its picture's, or for an uncompressed
// stream one that promises more than that format holds, or (`whole_chunk`)
// bits that the chunk does not hold whole, would hand the host bytes that
// are not the frame's.
bool AviDecoder::FrameIsUsable(LONG k, const BITMAPINFOHEADER& frame, LONG format_position, bool whole_chunk)
{
    FrameLayout layout;
    if (!MeasureFrame(frame, &layout))
        return false;
    StreamFormat format = ReadStreamFormat(streams[k], format_position);
    if (!FrameShowsStreamPicture(frame, format))
        return false;
    if (!readings[k].uncompressed)
        return CodecFrameIsWhole(frame);
    return FrameFitsStreamFormat(frame, format) &&
           (!whole_chunk || PassThroughFrameIsWhole(frame, readings[k].last_bytes));
}

void AviDecoder::ExtractPageFrame(LONG page)
{
    frame_copy = nullptr;
    ViewLease view;
    if (!PrepareView(&page, &view))
        return;
    TimeLimitedWorker worker;
    if (ReachesACodec())
        worker.Wake();
    stream_count = 0;
    AVIFileInit();
    if (!OpenStreamCopies(view.Name())) {
        AVIFileExit();
        return;
    }

    for (LONG k = 0; k < stream_count; ++k) {
        AVISTREAMINFOA info;
        if (!IsVideoStream(k, &info))
            continue;
        if (!readings[k].readable) {
            AVIStreamRelease(streams[k]);
            continue;
        }
        StreamGetter getter(streams[k], info, file_identity, &worker);
        GetterOpened opened = OpenCheckedGetter(k, &getter);
        if (opened == GetterOpened::kStop)
            return;
        if (opened == GetterOpened::kPassOver)
            continue;

        // A position outside the view's frames has no frame; the platform
        // is not asked for it.
        bool in_clip = readings[k].has_frame && LONG(info.dwLength) == readings[k].length;
        const BITMAPINFOHEADER* frame = in_clip ? getter.DecodeRun(decode_runs[k]) : nullptr;
        if (frame && !FrameIsUsable(k, *frame, LONG(info.dwStart), true))
            frame = nullptr;
        if (!frame) {
            // A codec that faulted or hung is in an unknown state: its getter
            // and stream are left alone rather than called into again.
            getter.Close();
            ReleaseStream(k, getter);
            ReleaseStreamsFrom(k + 1);
            AVIFileExit();
            return;
        }

        // The copy reads the getter's own block: no turn is needed.
        free(frame_copy);
        frame_copy = CopyFrame(frame, readings[k].rgb565);

        getter.Close();
        ReleaseStream(k, getter);
    }
    AVIFileExit();
}

LONG AviDecoder::PageDecode(const DecodeRequest* request, DecodeResult* result)
{
    ExtractPageFrame(request->page);
    result->host_field_8 = 0;
    FrameLayout layout;
    if (!frame_copy || !MeasureFrame(*frame_copy, &layout)) {
        free(frame_copy);
        frame_copy = nullptr;
        result->bitmap = nullptr;
        return kResultFailed;
    }

    HGLOBAL block = GlobalAlloc(GMEM_FIXED, layout.output_bytes);
    BYTE* out = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!out) {
        if (block)
            GlobalFree(block);
        free(frame_copy);
        frame_copy = nullptr;
        result->bitmap = nullptr;
        return kResultFailed;
    }
    result->bitmap = block;

    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(out);
    memset(header, 0, kOutputHeaderBytes);
    header->biSize = kOutputHeaderBytes;
    header->biWidth = frame_copy->biWidth;
    header->biHeight = frame_copy->biHeight;
    header->biPlanes = frame_copy->biPlanes;
    header->biBitCount = frame_copy->biBitCount;
    header->biCompression = frame_copy->biCompression;
    header->biClrUsed = frame_copy->biClrUsed;

    const BYTE* in = reinterpret_cast<const BYTE*>(frame_copy);
    memcpy(out + kOutputHeaderBytes, in + layout.header_bytes, layout.colour_bytes);
    BYTE* bits = out + kOutputHeaderBytes + layout.colour_bytes;
    memcpy(bits, in + layout.header_bytes + layout.colour_bytes, layout.bits_bytes);
    if (frame_copy->biCompression == BI_RGB)
        ClearRowPadding(bits, layout.bits_bytes, frame_copy->biWidth, frame_copy->biHeight, frame_copy->biBitCount);

    GlobalUnlock(block);
    free(frame_copy);
    frame_copy = nullptr;
    return kResultOk;
}
