// GetPageInfo: the page range test on the last snapshot, then the page's
// record, the same for every page of an image.

#include <string.h>

#include "avi/avi_decoder.h"
#include "pages/colour_depth.h"

LONG AviDecoder::GetPageInfo(LONG page, PageInfo* info)
{
    if (!PageInRange(Rules(), page))
        return kResultPageOutOfRange;
    if (!probed) {
        ImageInfo scratch;
        memset(&scratch, 0, sizeof scratch);
        LONG result = GetImageInfo(&scratch);
        if (result != kResultOk)
            return result;
    }
    info->width = width;
    info->height = height;
    info->bits_per_sample = 8;
    DepthClass depth = ClassifyDepth(bit_count);
    if (depth != DepthClass::kUnreported) {
        info->samples_per_pixel = SamplesPerPixel(depth);
        info->color_model = depth == DepthClass::kPalette ? kColorModelPalette : kColorModelDirect;
    }
    LONG delay_ms;
    if (PageDelayMs(Rules(), &delay_ms))
        info->delay_ms = delay_ms;
    return kResultOk;
}
