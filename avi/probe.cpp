// The probe: frame 0 of each video stream among the first two, fetched on a
// worker under the time limit, gives the clip's length, size and depth.

#include "avi/avi_decoder.h"
#include "avi/frame_fetch.h"
#include "avi/platform_turn.h"
#include "avi/view_handover.h"

namespace {

constexpr DWORD kProbeLimitMs = 1500;

}  // namespace

LONG AviDecoder::Probe()
{
    ViewLease view;
    if (!PrepareView(nullptr, &view))
        return kResultFailed;
    PlatformTurn turn;
    if (!turn.Held())
        return kResultFailed;
    stream_count = 0;
    AVIFileInit();
    if (!OpenStreamCopies(view.Name())) {
        AVIFileExit();
        return kResultFailed;
    }

    bool frame_read = false;
    for (LONG k = 0; k < stream_count; ++k) {
        AVISTREAMINFOA info;
        if (!IsVideoStream(k, &info))
            continue;
        // The length stands even when this stream yields no frame; the view
        // lists frame 0 alone, so it is the walk's count.
        frame_count = readings[k].length;
        // A stream without frames, or whose format a codec must not see,
        // never reaches one.
        if (!readings[k].has_frame) {
            AVIStreamRelease(streams[k]);
            continue;
        }
        if (!OpenCheckedGetter(k))
            continue;

        FetchOutcome outcome;
        const BITMAPINFOHEADER* header = FetchFrameWithTimeout(frame_getters[k], 0, kProbeLimitMs, &outcome);
        // A header that no page could hand over fails the probe as a frame
        // not delivered does; whether frame 0's own chunk is whole is that
        // page's matter.
        bool usable = header && FrameIsUsable(k, *header, LONG(info.dwStart), false);
        if (!usable) {
            // After a fault or a timeout the codec's getter and its stream are
            // left alone: closing them would call into a codec in an unknown
            // state. The copies not yet visited never reached a codec.
            if (outcome == FetchOutcome::kFaulted || outcome == FetchOutcome::kTimedOut) {
                ReleaseStreamsFrom(k + 1);
            } else {
                AVIStreamGetFrameClose(frame_getters[k]);
                ReleaseStreamsFrom(k);
            }
            frame_getters[k] = nullptr;
            AVIFileExit();
            return kResultFailed;
        }
        width = header->biWidth;
        height = header->biHeight;
        bit_count = header->biBitCount;
        frame_read = true;

        AVIStreamGetFrameClose(frame_getters[k]);
        frame_getters[k] = nullptr;
        AVIStreamRelease(streams[k]);
    }
    AVIFileExit();
    return frame_read ? kResultOk : kResultFailed;
}
