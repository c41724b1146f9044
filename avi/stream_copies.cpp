// Opening the clip afresh and copying its first two streams: the common first
// steps of the probe and of every extraction.

#include "avi/stream_copies.h"

#include "plugin/avi_decoder.h"

bool StreamStartKnown(PAVISTREAM stream) { return AVIStreamStart(stream) >= 0; }

const char* AviDecoder::PathToOpen() const
{
    return temp_path[0] != '\0' ? temp_path : source.file_name;
}

// Opens the file and makes editable copies of its first two streams, which
// outlive the file interface; a stream in third place is never looked at.
// False when the file does not open or no copy could be made.
bool AviDecoder::OpenStreamCopies()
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
        AVIStreamRelease(stream);
        streams[stream_count++] = copy;
    }
    AVIFileRelease(file);
    return stream_count > 0;
}

void AviDecoder::ReleaseStreamsFrom(LONG first)
{
    for (LONG k = first; k < stream_count; ++k) {
        AVIStreamRelease(streams[k]);
        streams[k] = nullptr;
    }
}
