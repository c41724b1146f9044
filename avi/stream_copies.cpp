// Opening the clip's view afresh and copying its first two streams: the
// common first steps of the probe and of every extraction.

#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/stream_getter.h"
#include "riff/fourcc.h"

namespace {

// The AVIFile library's own handler for AVI files (CLSID_AVIFile). The
// view's name has no extension that the library could map to a handler,
// so the handler is named rather than looked up.
const CLSID kAviFileHandler = {0x00020000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A stream whose first sample number the library cannot tell is passed over.
bool StreamStartKnown(PAVISTREAM stream) { return AVIStreamStart(stream) >= 0; }

}  // namespace

// Opens the view and makes editable copies of its first two streams, which
// outlive the file interface. False when the view does not open or no copy
// could be made. None of it takes the platform turn (Wine 8 and 10):
// AVIFileOpenW makes its object through avifil32's class factory
// (factory.c, made afresh for each object, counted with interlocked
// operations) and opens the view with mmioOpenW, whose MMIO_Open takes
// winmm's lock for its own list of files and only reads the list of I/O
// procedures (MMIO_FindProcNode, mmio.c); the copies (editstream.c) and the
// avifile.c streams keep no global state.
bool AviDecoder::OpenStreamCopies(const char* view_name)
{
    stream_count = 0;
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, view_name, OF_READ, const_cast<CLSID*>(&kAviFileHandler));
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
        AVIStreamRelease(stream);
        streams[stream_count++] = copy;
    }
    AVIFileRelease(file);
    return stream_count > 0;
}

// Whether a stream the operation reads has frames that only a codec gives:
// its worker is then woken before the view is opened.
bool AviDecoder::ReachesACodec() const
{
    for (const StreamReading& reading : readings)
        if (reading.readable && !reading.uncompressed)
            return true;
    return false;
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

// Opens the frame getter of copy k, the codec's first call. A copy without
// a getter, or whose start cannot be read, is released and passed over,
// unless a call into its codec failed and it stays (StreamGetter::LeftAlone).
// A refused clip, or a codec that faulted or hung while it was opened, ends
// the operation at once: the copies not yet visited are released, and the
// library is left.
GetterOpened AviDecoder::OpenCheckedGetter(LONG k, StreamGetter* getter)
{
    if (getter->Open() && StreamStartKnown(streams[k]))
        return GetterOpened::kYes;
    getter->Close();
    ReleaseStream(k, *getter);
    if (!getter->Refused() && !getter->LeftAlone())
        return GetterOpened::kPassOver;
    ReleaseStreamsFrom(k + 1);
    AVIFileExit();
    return GetterOpened::kStop;
}

// Copy k, released unless its getter was left alone after a codec call
// failed: the getter holds the copy, and neither is called again.
void AviDecoder::ReleaseStream(LONG k, const StreamGetter& getter)
{
    if (!getter.LeftAlone())
        AVIStreamRelease(streams[k]);
    streams[k] = nullptr;
}

void AviDecoder::ReleaseStreamsFrom(LONG first)
{
    for (LONG k = first; k < stream_count; ++k) {
        AVIStreamRelease(streams[k]);
        streams[k] = nullptr;
    }
}
