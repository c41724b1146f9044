// A codec that hangs while its frame getter is opened (as one waiting for a
// click on a dialog nobody sees does): the open runs on a time-limited
// worker, so the image fails in time, and the images of other threads go on
// meanwhile and after, nothing lost.

#include <windows.h>

#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/msvideo1_8bit.h"
#include "support/plugin_host.h"
#include "support/rle8.h"

using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

// What one image gives: the open's result, the information, and a digest
// of each page's whole block.
struct Shown {
    LONG open = -100;
    ImageInfo info = {};
    std::vector<uint64_t> pages;

    bool operator==(const Shown& o) const
    {
        return open == o.open && memcmp(&info, &o.info, sizeof info) == 0 && pages == o.pages;
    }
};

uint64_t Digest(const uint8_t* bytes, SIZE_T size)
{
    uint64_t hash = 14695981039346656037ull;
    for (SIZE_T i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

Shown ShowImage(const PluginExports& api, HostImage& image)
{
    Shown shown;
    ImageSource source = image.Source(false);
    void* handle = nullptr;
    shown.open = api.OpenImage(&source, &handle);
    if (shown.open != 0)
        return shown;
    api.GetImageInfo(handle, &shown.info);
    for (LONG page = 0; page < shown.info.page_count; ++page) {
        DecodeRequest request = {};
        request.page = page;
        DecodeResult result = {};
        uint64_t digest = 0;
        if (api.PageDecode(handle, &request, &result) == 0 && result.bitmap) {
            digest = Digest(static_cast<const uint8_t*>(GlobalLock(result.bitmap)), GlobalSize(result.bitmap));
            GlobalUnlock(result.bitmap);
            GlobalFree(result.bitmap);
        }
        shown.pages.push_back(digest);
    }
    api.CloseImage(handle);
    return shown;
}

// An 8-bit clip of `frames` frames whose pictures differ, for the RLE8 and
// Video 1 encoders, key frames every 4 and delta frames between.
VideoStream EncodedClip(uint32_t compression, int frames)
{
    VideoStream video(32, 16, 8, frames);
    video.clr_used = 64;
    video.compression = compression;
    video.key_interval = 4;
    std::vector<uint8_t> previous;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> picture = test_avi::FrameBits(video, 0);
        for (int x = 0; x < 8; ++x)
            picture[size_t((i * 3 + x) % video.width) + 4 * test_avi::RowStride(video.width, 8)] = uint8_t(1 + i);
        const std::vector<uint8_t>* before = i % video.key_interval == 0 ? nullptr : &previous;
        video.chunks.push_back(compression == 1 ? test_avi::EncodeRle8(picture, before, video.width, video.height)
                                                : test_avi::EncodeVideo1Pal8(picture, before, video.width,
                                                                             video.height));
        previous = picture;
    }
    return video;
}

struct Image {
    HostImage host;
    Shown alone;
};

// When the hanging open started and ended, as the viewers see it.
struct HangClock {
    volatile LONG phase;         // 0 before the open, 1 during, 2 after
    double ended_at;             // written before phase becomes 2
};

// A thread of the host showing its images again and again until told to
// stop, every result against the image's own alone.
struct Viewer {
    const PluginExports* api;
    std::vector<Image>* images;
    volatile bool* stop;
    HangClock* clock;
    int shown_during_hang = 0;
    double first_after_hang = -1;  // ms after the hanging open returned
    int mismatches = 0;
};

DWORD WINAPI RunViewer(void* parameter)
{
    Viewer* viewer = static_cast<Viewer*>(parameter);
    for (size_t i = 0; !*viewer->stop; ++i) {
        Image& image = (*viewer->images)[i % viewer->images->size()];
        LONG phase_before = viewer->clock->phase;
        Shown shown = ShowImage(*viewer->api, image.host);
        LONG phase_after = viewer->clock->phase;
        if (!(shown == image.alone))
            ++viewer->mismatches;
        if (phase_before == 1 && phase_after == 1)
            ++viewer->shown_during_hang;
        if (phase_after == 2 && viewer->first_after_hang < 0)
            viewer->first_after_hang = NowMs() - viewer->clock->ended_at;
    }
    return 0;
}

class HangingOpen : public PluginTest {
protected:
    Image MakeImage(const std::string& name, const ClipLayout& layout)
    {
        Image image;
        image.host.bytes = test_avi::WriteAvi(layout);
        image.host.path = ScratchDirectory() + name;
        EXPECT_TRUE(WriteWholeFile(image.host.path, image.host.bytes));
        image.alone = ShowImage(api_, image.host);
        EXPECT_EQ(image.alone.open, 0) << name;
        EXPECT_GT(image.alone.pages.size(), 1u) << name;
        return image;
    }
};

}  // namespace

// Four threads show clips whose frames need no codec, four more clips for
// the system's RLE and Video 1 decoders, while a fifth opens a clip whose
// codec never answers the getter's query. That open gives -6 within the
// limit; the clips without a codec show meanwhile; the codec clips, whose
// getters wait for the exclusive turn the hanging open holds, go on as soon
// as it is cut; every result is the one each clip gives alone.
TEST_F(HangingOpen, FailsInTimeWhileOtherImagesGoOn)
{
    SetRegistryDword("Animate", 1);
    SetRegistryDword("animate_pos", 3);
    std::vector<Image> plain, coded;
    plain.push_back(MakeImage("rgb24.avi", ClipLayout{VideoStream(24, 8, 24, 6)}));
    plain.push_back(MakeImage("pal8.avi", ClipLayout{VideoStream(16, 8, 8, 6)}));
    coded.push_back(MakeImage("rle8.avi", ClipLayout{EncodedClip(1, 12)}));
    coded.push_back(MakeImage("video1.avi", ClipLayout{EncodedClip(test_avi::FourCC("CRAM"), 12)}));

    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kHangOnOpen));
    HostImage hanging;
    hanging.bytes = ClipForBadCodec(bad_codec::kHangOnOpen);
    hanging.path = ScratchDirectory() + "hang-on-open.avi";
    ASSERT_TRUE(WriteWholeFile(hanging.path, hanging.bytes));

    volatile bool stop = false;
    HangClock clock = {0, 0};
    std::vector<Viewer> viewers;
    for (int t = 0; t < 8; ++t)
        viewers.push_back(Viewer{&api_, t < 4 ? &plain : &coded, &stop, &clock});
    std::vector<HANDLE> threads;
    for (Viewer& viewer : viewers) {
        HANDLE thread = CreateThread(nullptr, 0, RunViewer, &viewer, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        threads.push_back(thread);
    }
    Sleep(100);

    ImageSource source = hanging.Source(false);
    void* handle = reinterpret_cast<void*>(1);
    clock.phase = 1;
    double started = NowMs();
    LONG result = api_.OpenImage(&source, &handle);
    double ended = NowMs();
    clock.ended_at = ended;
    InterlockedExchange(&clock.phase, 2);
    EXPECT_EQ(result, -6);
    EXPECT_EQ(handle, nullptr);
    EXPECT_GE(ended - started, 1400.0) << "the codec's query did not hang";
    EXPECT_LT(ended - started, kLongestCallMs);

    Sleep(1000);
    stop = true;
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD(WAIT_OBJECT_0));
        CloseHandle(thread);
    }
    for (size_t t = 0; t < viewers.size(); ++t) {
        const Viewer& viewer = viewers[t];
        EXPECT_EQ(viewer.mismatches, 0) << "viewer " << t;
        if (t < 4) {
            EXPECT_GE(viewer.shown_during_hang, 3) << "viewer " << t << " of clips without a codec";
        } else {
            EXPECT_GE(viewer.first_after_hang, 0.0) << "viewer " << t << " of codec clips";
            EXPECT_LT(viewer.first_after_hang, 500.0) << "viewer " << t << ": the turn stayed held";
        }
    }
    RemoveBadCodec(bad_codec::kHangOnOpen);
}
