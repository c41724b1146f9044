// The probe: frame 0 of each video stream among the first two, fetched
// under the time limit, gives the clip's length, size and depth.

#include "avi/avi_decoder.h"
#include "avi/fault_budget.h"
#include "avi/stream_getter.h"
#include "avi/view_handover.h"

LONG AviDecoder::Probe()
{
    ViewLease view;
    if (!PrepareView(nullptr, &view))
        return kResultFailed;
    file_identity = FileIdentity(opened_size, opened_head.begin(), opened_head.Count());
    TimeLimitedWorker worker;
    if (ReachesACodec())
        worker.Wake();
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
        StreamGetter getter(streams[k], info, file_identity, &worker);
        GetterOpened opened = OpenCheckedGetter(k, &getter);
        if (opened == GetterOpened::kStop)
            return kResultFailed;
        if (opened == GetterOpened::kPassOver)
            continue;

        const BITMAPINFOHEADER* header = getter.Fetch(0);
        // A header that no page could hand over fails the probe as a frame
        // not delivered does; whether frame 0's own chunk is whole is that
        // page's matter.
        if (!header || !FrameIsUsable(k, *header, LONG(info.dwStart), false)) {
            // After a fault or a timeout the getter and its stream copy are
            // left alone: closing them would call into a codec in an unknown
            // state. The copies not yet visited never reached a codec.
            getter.Close();
            ReleaseStream(k, getter);
            ReleaseStreamsFrom(k + 1);
            AVIFileExit();
            return kResultFailed;
        }
        width = header->biWidth;
        height = header->biHeight;
        bit_count = header->biBitCount;
        frame_read = true;

        getter.Close();
        ReleaseStream(k, getter);
    }
    AVIFileExit();
    return frame_read ? kResultOk : kResultFailed;
}
