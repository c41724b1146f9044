// GetImageInfo: the settings snapshot, staging of a memory-only image, the
// signature test and the probe, then the image information.

#include <string.h>

#include "avi/avi_decoder.h"
#include "avi/temporary_copies.h"
#include "pages/colour_depth.h"
#include "pages/page_model.h"
#include "riff/signature.h"
#include "settings/registry_key.h"
#include "settings/registry_value.h"

namespace {

const char kTempPrefix[] = "zol";

}  // namespace

LONG AviDecoder::GetImageInfo(ImageInfo* info)
{
    if (!probed)
        RetryPendingDeletes();
    TakeSettingsSnapshot();
    if ((source.flags & kSourceInMemory) && temp_path[0] == '\0') {
        LONG staged = StageToTemporaryFile();
        if (staged != kResultOk)
            return staged;
    }
    if (!probed) {
        LONG signature = TestSignature();
        if (signature != kResultOk)
            return signature;
        if (Probe() != kResultOk) {
            if (temp_path[0] != '\0') {
                DeleteTemporaryCopy(temp_path);
                temp_path[0] = '\0';
            }
            return kResultFailed;
        }
        probed = 1;
    }
    FillImageInfo(info);
    return kResultOk;
}

// The process-wide values, with those stored in the settings key read over them.
void AviDecoder::TakeSettingsSnapshot()
{
    const ThumbnailSettings& settings = *live_settings;
    animate = settings.Animate;
    frame = settings.Frame;
    frame_pos = settings.frame_pos;
    animate_pos = settings.animate_pos;
    animate_speed_pos = settings.animate_speed_pos;

    RegistryKey key;
    if (key.OpenForRead(HKEY_CURRENT_USER, settings_key_path) != ERROR_SUCCESS)
        return;
    ReadFixedValue(key.get(), "Animate", &animate, sizeof animate);
    ReadFixedValue(key.get(), "Frame", &frame, sizeof frame);
    ReadFixedValue(key.get(), "frame_pos", &frame_pos, sizeof frame_pos);
    ReadFixedValue(key.get(), "animate_pos", &animate_pos, sizeof animate_pos);
    ReadFixedValue(key.get(), "animate_speed_pos", &animate_speed_pos, sizeof animate_speed_pos);
}

// Writes the whole image, in one write, to a new "zol" file in the user's
// temporary folder, which every later AVIFile call opens by name.
LONG AviDecoder::StageToTemporaryFile()
{
    if (available < source.size)
        source.load(source.load_context, source.size, &available);

    char folder[256];
    DWORD folder_length = GetTempPathA(sizeof folder, folder);
    if (folder_length == 0 || folder_length >= sizeof folder)
        return kResultFailed;
    char name[MAX_PATH];
    if (GetTempFileNameA(folder, kTempPrefix, 0, name) == 0)
        return kResultFailed;

    DWORD written = 0;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        if (!WriteFile(file, source.data, source.size, &written, nullptr))
            written = 0;
        CloseHandle(file);
    }
    if (written != source.size) {
        DeleteTemporaryCopy(name);
        return kResultFailed;
    }
    lstrcpyA(temp_path, name);
    return kResultOk;
}

// Reads the RIFF header from the host's buffer, also for an image opened by
// name. The loader is never asked for more bytes than the image has.
LONG AviDecoder::TestSignature()
{
    uint32_t needed = LoaderRequest(kSignatureRequestBytes, source.size);
    if (available < needed)
        source.load(source.load_context, needed, &available);
    return IsAviSignature(source.data, source.size) ? kResultOk : kResultNotAvi;
}

PageRules AviDecoder::Rules() const
{
    return PageRules{animate, frame, frame_pos, animate_pos, animate_speed_pos, frame_count};
}

void AviDecoder::FillImageInfo(ImageInfo* info) const
{
    PageRules rules = Rules();
    switch (ModeOf(rules)) {
    case PageMode::kAnimation:
        info->image_kind = kImageKindAnimation;
        break;
    case PageMode::kStill:
        info->image_kind = kImageKindStill;
        break;
    case PageMode::kUnset:
        break;
    }
    info->format_tag = kFormatTagAvi;
    info->width = width;
    info->height = height;
    info->bits_per_sample = 8;
    DepthClass depth = ClassifyDepth(bit_count);
    if (depth != DepthClass::kUnreported)
        info->samples_per_pixel = SamplesPerPixel(depth);
    LONG pages;
    if (PageCount(rules, &pages))
        info->page_count = pages;
}
