// Codecs that misbehave while a clip is opened: one that never returns, one
// that faults while decoding and one that faults while its getter is opened,
// ones caught holding the heap's or the loader's lock,
// each installed in this process only; and a stream that delivers no frame 0.
// Staged copies are counted: after a fault or a timeout the platform keeps
// exactly one open, and every other open leaves none. A clip whose codec
// keeps faulting is refused at once once its faults have left enough behind.

#include <string>

#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/plugin_host.h"

using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

class CodecGuard : public PluginTest {
protected:
    // A clip for the codec; clips of other frame counts hold other bytes,
    // which the fault budget counts apart.
    HostImage ClipFor(uint32_t fourcc, int frames = 4)
    {
        VideoStream video(16, 16, 24, frames);
        video.compression = video.handler = fourcc;
        HostImage image;
        image.bytes = test_avi::WriteAvi(ClipLayout{video});
        image.path = ScratchDirectory() + "bad.avi";
        EXPECT_TRUE(WriteWholeFile(image.path, image.bytes));
        return image;
    }

    // Opens a plain clip afterwards, by name and from memory: the host's
    // thread and the plug-in go on, and the clip leaves no copy behind.
    void ExpectNextClipOpens()
    {
        HostImage good;
        good.bytes = test_avi::WriteAvi(ClipLayout{VideoStream(24, 8, 24, 3)});
        good.path = ScratchDirectory() + "good.avi";
        ASSERT_TRUE(WriteWholeFile(good.path, good.bytes));
        for (bool in_memory : {false, true}) {
            int copies = CountTempCopies();
            void* handle = nullptr;
            ASSERT_EQ(Open(good, in_memory, &handle), 0);
            ImageInfo info = {};
            EXPECT_EQ(api_.GetImageInfo(handle, &info), 0);
            EXPECT_EQ(info.width, 24);
            api_.CloseImage(handle);
            EXPECT_EQ(CountTempCopies(), copies) << "in memory " << in_memory;
        }
    }

    static DWORD WINAPI AllocateAndLoad(void*)
    {
        HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 100));
        HMODULE module = LoadLibraryA("version.dll");
        if (module)
            FreeLibrary(module);
        return 0;
    }

    // Another thread of the host allocates from the process heap and loads
    // and unloads a module (the loader's lock) within a few seconds.
    static void ExpectOtherThreadsGoOn(const char* after)
    {
        HANDLE thread = CreateThread(nullptr, 0, AllocateAndLoad, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, 3000), WAIT_OBJECT_0) << "the heap or the loader stays locked after "
                                                                    << after;
        CloseHandle(thread);
    }

    static bool Install(uint32_t fourcc)
    {
        return InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), fourcc);
    }

    // Result, milliseconds and temporary copies left of one open of a clip
    // for `fourcc`, a clip of its own for each way of opening.
    LONG TimedOpen(uint32_t fourcc, bool in_memory, DWORD* elapsed_ms, int* copies_left)
    {
        HostImage image = ClipFor(fourcc, in_memory ? 5 : 4);
        int copies = CountTempCopies();
        void* handle = reinterpret_cast<void*>(1);
        DWORD start = GetTickCount();
        LONG result = Open(image, in_memory, &handle);
        *elapsed_ms = GetTickCount() - start;
        *copies_left = CountTempCopies() - copies;
        EXPECT_EQ(handle, nullptr);
        return result;
    }
};

}  // namespace

// The worker that hung is ended at the limit, and its stack stays with the
// process: that alone is a file's whole budget, so the same clip is refused
// at once the next time, by name or from memory, while another clip of the
// codec is still tried.
TEST_F(CodecGuard, HangingCodecFailsTheOpenAtTheLimit)
{
    ASSERT_TRUE(Install(bad_codec::kHang));
    struct Case {
        const char* name;
        bool in_memory;
        int frames;              // a clip of other bytes for another count
        bool asked;
    } cases[] = {
        {"first open", false, 4, true},
        {"the same clip again, from memory", true, 4, false},
        {"the same clip again, by name", false, 4, false},
        {"another clip of the codec", true, 5, true},
    };
    for (const Case& c : cases) {
        HostImage image = ClipFor(bad_codec::kHang, c.frames);
        long asked = BadCodecFormatMessages();
        int copies = CountTempCopies();
        void* handle = reinterpret_cast<void*>(1);
        DWORD start = GetTickCount();
        EXPECT_EQ(Open(image, c.in_memory, &handle), -6) << c.name;
        DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(handle, nullptr) << c.name;
        EXPECT_EQ(BadCodecFormatMessages() > asked, c.asked) << c.name;
        if (c.asked) {
            EXPECT_GE(elapsed, 1400u) << c.name;
            EXPECT_LT(elapsed, 4000u) << c.name;
        } else {
            EXPECT_LT(elapsed, 500u) << c.name;
        }
        // The getter of the ended worker is left alone, but not the staged
        // copy: the view it reads lets go of the file.
        EXPECT_EQ(CountTempCopies(), copies) << c.name;
    }
    RemoveBadCodec(bad_codec::kHang);
    ExpectNextClipOpens();
}

TEST_F(CodecGuard, FaultsFailTheOpenAtOnce)
{
    struct Case {
        const char* name;
        uint32_t fourcc;
    } cases[] = {
        {"fault while decoding", bad_codec::kFault},
        {"fault while the getter opens", bad_codec::kFaultOnOpen},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Install(c.fourcc)) << c.name;
        for (bool in_memory : {false, true}) {
            DWORD elapsed = 0;
            int copies_left = 0;
            EXPECT_EQ(TimedOpen(c.fourcc, in_memory, &elapsed, &copies_left), -6) << c.name;
            EXPECT_LT(elapsed, 1000u) << c.name;
            EXPECT_EQ(copies_left, 0) << c.name << ", in memory " << in_memory;
        }
        RemoveBadCodec(c.fourcc);
        ExpectNextClipOpens();
    }
}

// Faults inside the heap's code and under the loader's lock, caught by the
// guard, and a hang inside the heap that the time limit ends: the open
// fails, and the heap and the loader are free for every other thread.
TEST_F(CodecGuard, CodecsCaughtHoldingSystemLocksLeaveThemFree)
{
    struct Case {
        const char* name;
        uint32_t fourcc;
    } cases[] = {
        {"a fault inside the heap's free", bad_codec::kFaultInHeap},
        {"a fault under the loader's lock", bad_codec::kFaultUnderLoaderLock},
        {"a hang allocating from the heap", bad_codec::kHangAllocating},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Install(c.fourcc)) << c.name;
        for (bool in_memory : {false, true}) {
            DWORD elapsed = 0;
            int copies_left = 0;
            EXPECT_EQ(TimedOpen(c.fourcc, in_memory, &elapsed, &copies_left), -6) << c.name;
            EXPECT_LT(elapsed, 4000u) << c.name;
            ExpectOtherThreadsGoOn(c.name);
        }
        RemoveBadCodec(c.fourcc);
        ExpectNextClipOpens();
    }
}

TEST_F(CodecGuard, WorkingCodecOfTheSameKindOpens)
{
    ASSERT_TRUE(Install(bad_codec::kCopy));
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

TEST_F(CodecGuard, NoUsableFrameZeroReleasesEverything)
{
    // A 24-bit stream whose header claims a colour table that its format
    // lacks: the getter hands over that header, which no page could show.
    // No codec faulted, so the probe closes its getter and releases its
    // stream copies, and the temporary copy can be deleted.
    VideoStream video(16, 16, 24, 4);
    video.format.clr_used = 16;
    HostImage image;
    image.bytes = test_avi::WriteAvi(ClipLayout{video});
    image.path = ScratchDirectory() + "late.avi";
    ASSERT_TRUE(WriteWholeFile(image.path, image.bytes));
    for (bool in_memory : {false, true}) {
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(Open(image, in_memory, &handle), -6);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(CountTempCopies(), 0);
    }
    ExpectNextClipOpens();
}

// A fault on the host's own thread while a page decodes, plain or inside
// the heap's free: that page fails, frame 0 still shows, and the heap is
// free for every other thread.
TEST_F(CodecGuard, FaultWhileDecodingAPageFailsThatPageOnly)
{
    SetRegistryDword("Animate", 1);
    SetRegistryDword("Frame", 0);
    SetRegistryDword("animate_pos", 20);
    for (uint32_t fourcc : {bad_codec::kFaultAfterFirst, bad_codec::kFaultInHeapAfterFirst}) {
        ASSERT_TRUE(Install(fourcc));
        VideoStream video(16, 4, 24, 8);
        video.compression = video.handler = fourcc;
        video.bottom_up = false;
        HostImage image;
        image.bytes = test_avi::WriteAvi(ClipLayout{video});
        image.path = ScratchDirectory() + "late-fault.avi";
        ASSERT_TRUE(WriteWholeFile(image.path, image.bytes));
        void* handle = nullptr;
        ASSERT_EQ(Open(image, true, &handle), 0) << "frame 0 decodes";
        for (LONG page : {0, 3, 0, 7}) {
            DecodeRequest request = {};
            request.page = page;
            DecodeResult result = {};
            result.bitmap = reinterpret_cast<HGLOBAL>(1);
            LONG decoded = api_.PageDecode(handle, &request, &result);
            if (page == 0) {
                EXPECT_EQ(decoded, 0);
                GlobalFree(result.bitmap);
            } else {
                EXPECT_EQ(decoded, -1) << "page " << page;
                EXPECT_EQ(result.bitmap, nullptr);
                ExpectOtherThreadsGoOn("a page's fault");
            }
        }
        api_.CloseImage(handle);
        EXPECT_EQ(CountTempCopies(), 0) << "the faulted getter's view let go of the staged copy";
        RemoveBadCodec(fourcc);
        ExpectNextClipOpens();
    }
}

// Each fault leaves the platform's objects behind, charged to the codec and
// the file; once the file's charges reach its budget (1 MiB, some 30 faults
// of the test's small clip) the clip is refused at once, by name and from
// memory, without its codec being asked anything. Another clip of the codec
// is still tried, and a clip of another codec opens.
TEST_F(CodecGuard, ClipThatKeepsFaultingIsRefusedAtOnce)
{
    ASSERT_TRUE(Install(bad_codec::kFault));
    HostImage image = ClipFor(bad_codec::kFault);
    int faults = 0;
    bool refused = false;
    while (!refused && faults < 200) {
        long asked = BadCodecFormatMessages();
        void* handle = reinterpret_cast<void*>(1);
        ASSERT_EQ(Open(image, faults % 2 == 1, &handle), -6) << "after " << faults << " faults";
        EXPECT_EQ(handle, nullptr);
        refused = BadCodecFormatMessages() == asked;
        faults += !refused;
    }
    ASSERT_TRUE(refused) << "still asked after " << faults << " faults";
    EXPECT_GE(faults, 10);
    EXPECT_LE(faults, 40);
    for (bool in_memory : {false, true}) {
        long asked = BadCodecFormatMessages();
        DWORD start = GetTickCount();
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(Open(image, in_memory, &handle), -6) << "in memory " << in_memory;
        EXPECT_LT(GetTickCount() - start, 500u) << "in memory " << in_memory;
        EXPECT_EQ(BadCodecFormatMessages(), asked) << "in memory " << in_memory;
        EXPECT_EQ(CountTempCopies(), 0) << "in memory " << in_memory;
    }

    HostImage another = ClipFor(bad_codec::kFault, 5);
    long asked = BadCodecFormatMessages();
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(Open(another, false, &handle), -6);
    EXPECT_GT(BadCodecFormatMessages(), asked) << "another clip of the codec was refused with the first";
    RemoveBadCodec(bad_codec::kFault);
    ExpectNextClipOpens();
}
