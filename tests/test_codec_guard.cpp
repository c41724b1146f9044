// Codecs that misbehave while a clip is opened: one that never returns, one
// that faults while decoding, one that faults while its getter is opened, and
// one that simply delivers nothing. Each is installed in this process only.

#include <string>

#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/plugin_host.h"

using test_avi::ClipSpec;
using test_avi::VideoStreamSpec;

namespace {

class CodecGuard : public PluginTest {
protected:
    HostImage ClipFor(uint32_t fourcc)
    {
        VideoStreamSpec video(16, 16, 24, 4);
        video.compression = fourcc;
        video.handler = fourcc;
        HostImage image;
        image.bytes = test_avi::WriteAvi(ClipSpec{video});
        image.path = ScratchDirectory() + "bad.avi";
        EXPECT_TRUE(WriteWholeFile(image.path, image.bytes));
        return image;
    }

    // Opens a plain clip afterwards: the host's thread and the plug-in go on.
    void ExpectNextClipOpens()
    {
        HostImage good;
        good.bytes = test_avi::WriteAvi(ClipSpec{VideoStreamSpec(24, 8, 24, 3)});
        good.path = ScratchDirectory() + "good.avi";
        ASSERT_TRUE(WriteWholeFile(good.path, good.bytes));
        void* handle = nullptr;
        ASSERT_EQ(Open(good, true, &handle), 0);
        ImageInfo info = {};
        EXPECT_EQ(api_.GetImageInfo(handle, &info), 0);
        EXPECT_EQ(info.width, 24);
        api_.CloseImage(handle);
    }

    // Result and milliseconds of one open of a clip for `fourcc`.
    LONG TimedOpen(uint32_t fourcc, bool in_memory, DWORD* elapsed_ms)
    {
        EXPECT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), fourcc));
        HostImage image = ClipFor(fourcc);
        void* handle = reinterpret_cast<void*>(1);
        DWORD start = GetTickCount();
        LONG result = Open(image, in_memory, &handle);
        *elapsed_ms = GetTickCount() - start;
        EXPECT_EQ(handle, nullptr);
        return result;
    }
};

}  // namespace

TEST_F(CodecGuard, HangingCodecFailsTheOpenAtTheLimit)
{
    for (bool in_memory : {false, true}) {
        DWORD elapsed = 0;
        EXPECT_EQ(TimedOpen(bad_codec::kHang, in_memory, &elapsed), -6);
        EXPECT_GE(elapsed, 1400u);
        EXPECT_LT(elapsed, 4000u);
    }
    RemoveBadCodec(bad_codec::kHang);
    ExpectNextClipOpens();
}

TEST_F(CodecGuard, FaultsAndRefusalsFailTheOpenAtOnce)
{
    struct Case {
        const char* name;
        uint32_t fourcc;
    } cases[] = {
        {"fault while decoding", bad_codec::kFault},
        {"fault while the getter opens", bad_codec::kFaultOnOpen},
        {"no frame delivered", bad_codec::kFailDecode},
    };
    for (const Case& c : cases) {
        for (bool in_memory : {false, true}) {
            DWORD elapsed = 0;
            EXPECT_EQ(TimedOpen(c.fourcc, in_memory, &elapsed), -6) << c.name;
            EXPECT_LT(elapsed, 1000u) << c.name;
        }
        RemoveBadCodec(c.fourcc);
        ExpectNextClipOpens();
    }
}

TEST_F(CodecGuard, WorkingCodecOfTheSameKindOpens)
{
    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kCopy));
    HostImage image = ClipFor(bad_codec::kCopy);
    void* handle = nullptr;
    ASSERT_EQ(Open(image, true, &handle), 0);
    ImageInfo info = {};
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.samples_per_pixel, 3u);
    api_.CloseImage(handle);
    EXPECT_EQ(CountTempCopies(), 0);
}

TEST_F(CodecGuard, DeliveredNothingLeavesNoTemporaryCopy)
{
    DWORD elapsed = 0;
    EXPECT_EQ(TimedOpen(bad_codec::kFailDecode, true, &elapsed), -6);
    EXPECT_EQ(CountTempCopies(), 0) << "getter and streams released, so the copy could be deleted";
}
