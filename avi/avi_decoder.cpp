#include "avi/avi_decoder.h"

#include <new>
#include <string.h>

#include "avi/temporary_copies.h"

AviDecoder::AviDecoder(const ImageSource* source_record, const ThumbnailSettings* settings, const char* key_path)
    : available(0), frame_copy(nullptr), stream_count(0), streams(),
      bit_count(0), frame_count(0), animate_pos(0), animate(0), frame(0), frame_pos(0),
      animate_speed_pos(0), probed(0), width(0), height(0), readings(), opened_clip(nullptr),
      opened_size(0), opened_write_time(0), file_identity(0), live_settings(settings),
      settings_key_path(key_path)
{
    memcpy(&source, source_record, sizeof source);
    temp_path[0] = '\0';
}

AviDecoder::~AviDecoder()
{
    delete opened_clip;
    if (temp_path[0] != '\0')
        DeleteTemporaryCopy(temp_path);
}

AviDecoder* CreateDecoder(const ImageSource* source, const ThumbnailSettings* settings, const char* key_path)
{
    AviDecoder* decoder = new (std::nothrow) AviDecoder(source, settings, key_path);
    if (!decoder)
        return nullptr;
    ImageInfo scratch;
    memset(&scratch, 0, sizeof scratch);
    if (decoder->GetImageInfo(&scratch) != kResultOk) {
        // A failed signature test leaves the staged copy on disk, so it is this delete that
        // removes it.
        delete decoder;
        return nullptr;
    }
    return decoder;
}
