// Opening images as the host does: staging, the signature test, the probe of
// the first two streams and the image information it reports.

#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/plugin_host.h"

using test_avi::AudioStream;
using test_avi::ClipLayout;
using test_avi::VideoStream;

namespace {

// Opens clips and other data from memory and by name, and checks the result code, the information
// record, the sizes asked of the loader and the number of temporary copies. Most tests write their
// input with a Make helper and pass it to OpenAndDescribe, which opens, reads and closes in one
// go. Tests that watch an image while it is open keep the handle and close it themselves. Registry
// settings are stored before the call that is to see them. Clips made in one test share a path, so
// a later one is written where the earlier one was.
class ImageOpen : public PluginTest {
protected:
    // Writes the clip to a file of its own and returns the host's image of it.
    HostImage MakeImage(const ClipLayout& clip)
    {
        HostImage image;
        image.bytes = test_avi::WriteAvi(clip);
        image.path = ScratchDirectory() + "clip.avi";
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(WriteWholeFile(image.path, image.bytes));
        return image;
    }

    HostImage MakeBytes(const std::vector<uint8_t>& bytes)
    {
        HostImage image;
        image.bytes = bytes;
        image.path = ScratchDirectory() + "data.bin";
        EXPECT_TRUE(WriteWholeFile(image.path, image.bytes));
        return image;
    }

    // Opens, reads the image information into a record pre-filled with
    // `fill`, closes; returns the open's result.
    LONG OpenAndDescribe(HostImage& image, bool in_memory, ImageInfo* info, uint32_t fill = 0)
    {
        // Starts as a non-null dummy, so a failed open passes only if the plug-in sets the handle
        // to null.
        void* handle = reinterpret_cast<void*>(1);
        LONG result = Open(image, in_memory, &handle);
        if (result != 0) {
            EXPECT_EQ(handle, nullptr);
            // The record is not written on this path, so callers must check the result before they
            // read a field.
            return result;
        }
        EXPECT_NE(handle, nullptr);
        memset(info, 0, sizeof *info);
        uint32_t* fields = reinterpret_cast<uint32_t*>(info);
        // Fills the first seven 32-bit fields after the record is cleared. A field that still
        // holds the fill afterwards was left alone by the plug-in, which is how tests tell "not
        // reported" from a reported 0.
        for (int i = 0; i < 7; ++i)
            fields[i] = fill;
        EXPECT_EQ(api_.GetImageInfo(handle, info), 0);
        EXPECT_EQ(api_.CloseImage(handle), 0);
        return result;
    }
};

}  // namespace

TEST_F(ImageOpen, DataThatIsNotAnAviFails)
{
    // Two inputs are RIFF files of another form, one has no RIFF header at all, one stops after 11
    // bytes and one is empty.
    const std::vector<std::vector<uint8_t>> inputs = {
        test_avi::WriteWave(AudioStream(2)),
        test_avi::WriteRiff(test_avi::FourCC("RMID"), 64),
        std::vector<uint8_t>(100, 'x'),
        std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I'},  // shorter than the header
        std::vector<uint8_t>{},
    };
    for (bool in_memory : {true, false}) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            HostImage image = MakeBytes(inputs[i]);
            ImageInfo info;
            EXPECT_EQ(OpenAndDescribe(image, in_memory, &info), -6) << "input " << i << " memory " << in_memory;
            // For the empty input the bound is 0, so any request for data would fail here.
            for (uint32_t needed : image.loader_calls)
                EXPECT_LE(needed, image.bytes.size()) << "loader asked past the image, input " << i;
            // A failed open gives no handle to close, so it has to leave no staged copy by itself.
            EXPECT_EQ(CountTempCopies(), 0);
        }
    }
}

TEST_F(ImageOpen, OnlyTheFirstTwoStreamsAreProbed)
{
    // In the last case the two videos differ in width, height and depth, so the reported 48 by 8
    // shows which stream was taken. A clip without video among its first two streams gives the
    // same -6 as data that is no AVI.
    struct Case {
        const char* name;
        ClipLayout clip;
        LONG result;
        int width, height;
    } cases[] = {
        {"audio only", ClipLayout{AudioStream()}, -6, 0, 0},
        {"video third", ClipLayout{AudioStream(), AudioStream(), VideoStream(32, 16, 24, 4)}, -6, 0, 0},
        {"audio then video", ClipLayout{AudioStream(), VideoStream(32, 16, 24, 4)}, 0, 32, 16},
        {"video then audio", ClipLayout{VideoStream(24, 8, 24, 4), AudioStream()}, 0, 24, 8},
        {"two videos, the second wins", ClipLayout{VideoStream(32, 16, 24, 4), VideoStream(48, 8, 8, 6)},
         0, 48, 8},
    };
    for (Case& c : cases) {
        for (bool in_memory : {true, false}) {
            HostImage image = MakeImage(c.clip);
            ImageInfo info;
            // Fatal, because after an unexpected failure the record would be uninitialized.
            ASSERT_EQ(OpenAndDescribe(image, in_memory, &info), c.result) << c.name;
            if (c.result == 0) {
                EXPECT_EQ(info.width, c.width) << c.name;
                EXPECT_EQ(info.height, c.height) << c.name;
                EXPECT_EQ(info.format_tag, 0x00495641u);
                // Holds for the 24-bit and the 8-bit clips alike: the value is per sample, not per
                // pixel.
                EXPECT_EQ(info.bits_per_sample, 8u);
            }
            EXPECT_EQ(CountTempCopies(), 0) << c.name;
        }
    }
}

TEST_F(ImageOpen, SamplesPerPixelFollowTheDepth)
{
    // A value that no depth yields. For 32 bits it must come back unchanged, which shows that the
    // plug-in does not write the field at that depth.
    const uint32_t untouched = 0xABCD;
    struct Case {
        int bit_count;
        uint32_t samples;
    } cases[] = {{1, 1}, {4, 1}, {8, 1}, {16, 3}, {24, 3}, {32, untouched}};
    for (const Case& c : cases) {
        HostImage image = MakeImage(ClipLayout{VideoStream(40, 10, c.bit_count, 3)});
        ImageInfo info;
        ASSERT_EQ(OpenAndDescribe(image, true, &info, untouched), 0) << c.bit_count;
        EXPECT_EQ(info.samples_per_pixel, c.samples) << c.bit_count << " bits";
        EXPECT_EQ(info.width, 40);
    }
}

TEST_F(ImageOpen, TopDownFramesReportTheirNegativeHeight)
{
    VideoStream video(20, 12, 24, 2);
    video.bottom_up = false;
    HostImage image = MakeImage(ClipLayout{video});
    ImageInfo info;
    ASSERT_EQ(OpenAndDescribe(image, false, &info), 0);
    // The sign is passed on as stored, so a caller that needs the number of rows must take the
    // absolute value.
    EXPECT_EQ(info.height, -12);
}

TEST_F(ImageOpen, PageCountAndKindFollowTheSettings)
{
    const uint32_t untouched = 0x5A5A5A5A;
    // With Animate on, the page count is the smaller of clip length and animate_pos: 12 frames
    // against 20 give 12, 100 give 20, and a position of 0 gives no pages. Frame alone gives one
    // page for any length here. With both off, kind and count keep the fill.
    struct Case {
        DWORD animate, frame, animate_pos;
        int frames;
        uint32_t kind;
        uint32_t pages;
    } cases[] = {
        {1, 0, 20, 12, 3, 12},
        {1, 0, 20, 100, 3, 20},
        {1, 1, 20, 100, 3, 20},  // animation wins
        {0, 1, 20, 100, 0, 1},
        {0, 1, 20, 5, 0, 1},
        {0, 0, 20, 100, untouched, untouched},
        {1, 0, 0, 100, 3, 0},
    };
    // Each round stores all three settings again, so no case inherits a value from the one before.
    for (const Case& c : cases) {
        SetRegistryDword("Animate", c.animate);
        SetRegistryDword("Frame", c.frame);
        SetRegistryDword("animate_pos", c.animate_pos);
        HostImage image = MakeImage(ClipLayout{VideoStream(8, 8, 24, c.frames)});
        ImageInfo info;
        ASSERT_EQ(OpenAndDescribe(image, true, &info, untouched), 0);
        EXPECT_EQ(info.image_kind, c.kind) << c.animate << c.frame << " " << c.frames;
        EXPECT_EQ(uint32_t(info.page_count), c.pages) << c.animate << c.frame << " " << c.frames;
    }
}

TEST_F(ImageOpen, SnapshotTakesStoredValuesOverTheProcessWideOnes)
{
    // Only "Animate" is stored: the count comes from the default animate_pos (20).
    SetRegistryDword("Animate", 1);
    // 100 frames are well above 20 and 7, so the counts below can only come from the setting, not
    // from the clip's length.
    HostImage image = MakeImage(ClipLayout{VideoStream(8, 8, 24, 100)});
    void* handle = nullptr;
    ASSERT_EQ(Open(image, true, &handle), 0);
    ImageInfo info = {};
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.image_kind, 3u);
    EXPECT_EQ(info.page_count, 20);

    // A later call renews the snapshot without the loader or the file.
    size_t loader_calls = image.loader_calls.size();
    SetRegistryDword("animate_pos", 7);
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.page_count, 7);
    // Frame is not stored in this test, so the single still page reported next rests on its
    // default of 1.
    SetRegistryDword("Animate", 0);
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.image_kind, 0u);
    EXPECT_EQ(info.page_count, 1);
    EXPECT_EQ(image.loader_calls.size(), loader_calls);
    api_.CloseImage(handle);
}

TEST_F(ImageOpen, ShortRegistryValuesOverwriteOnlyTheirOwnBytes)
{
    // One byte 00 over Frame = 1 and one byte 01 over Animate = 0.
    const BYTE zero = 0, one = 1;
    // The single byte lands on the lowest one of the little-endian field: 01 00 00 00 becomes 0
    // here, and 00 00 00 00 becomes 1 for Animate below.
    SetRegistryBytes("Frame", &zero, 1);
    SetRegistryBytes("Animate", &one, 1);
    // A value longer than the field is not taken.
    const BYTE too_long[8] = {9, 0, 0, 0, 9, 0, 0, 0};
    // Had its first four bytes been taken, the count would be 9. The 20 expected below is the
    // default, and the clip's 50 frames are too many to hide the difference.
    SetRegistryBytes("animate_pos", too_long, sizeof too_long);
    HostImage image = MakeImage(ClipLayout{VideoStream(8, 8, 24, 50)});
    ImageInfo info;
    ASSERT_EQ(OpenAndDescribe(image, false, &info), 0);
    EXPECT_EQ(info.image_kind, 3u);
    EXPECT_EQ(info.page_count, 20);
}

TEST_F(ImageOpen, LoaderIsAskedOnceForWhatEachPathNeeds)
{
    HostImage image = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
    ImageInfo info;
    ASSERT_EQ(OpenAndDescribe(image, true, &info), 0);
    // Comparing the whole list checks the number of calls as well as the size: one request for the
    // complete image, since all of it is staged.
    EXPECT_EQ(image.loader_calls, std::vector<uint32_t>{uint32_t(image.bytes.size())});

    // A new HostImage, so its record of loader calls starts empty.
    HostImage by_name = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
    ASSERT_EQ(OpenAndDescribe(by_name, false, &info), 0);
    // By name the loader supplies only 32 bytes; the clip itself is read from its file.
    EXPECT_EQ(by_name.loader_calls, std::vector<uint32_t>{32u});
}

TEST_F(ImageOpen, TemporaryCopyLivesExactlyAsLongAsTheImage)
{
    HostImage image = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
    // The later counts are absolute, so a copy left in the folder beforehand would upset them.
    ASSERT_EQ(CountTempCopies(), 0);
    void* handle = nullptr;
    ASSERT_EQ(Open(image, true, &handle), 0);
    EXPECT_EQ(CountTempCopies(), 1);
    api_.CloseImage(handle);
    EXPECT_EQ(CountTempCopies(), 0);

    ASSERT_EQ(Open(image, false, &handle), 0);
    EXPECT_EQ(CountTempCopies(), 0) << "an image opened by name is not staged";
    api_.CloseImage(handle);
    std::vector<uint8_t> still_there;
    EXPECT_TRUE(ReadWholeFile(image.path, &still_there)) << "closing deletes only a staged copy";
}

namespace {

// Opens the one staged copy in the temporary folder as another program (a
// scanner, an indexer) might, sharing read access only, so that no one can
// delete it meanwhile.
HANDLE HoldTheStagedCopy()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    // A result of MAX_PATH or more is the size the buffer would have needed, and the buffer then
    // holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found;
    // The path from GetTempPathA ends in a backslash, so the pattern can follow directly. The
    // first match is taken, which is the right file only while a single copy exists.
    HANDLE search = FindFirstFileA((std::string(temp) + "zol*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    FindClose(search);
    // Without FILE_SHARE_DELETE a deletion by anyone else fails until this handle is closed. The
    // caller owns the handle.
    return CreateFileA((std::string(temp) + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// A copy that cannot be deleted at close, because something still holds it
// open, is deleted at the next open or as the plug-in is unloaded.
TEST_F(ImageOpen, CopyHeldOpenAtCloseIsDeletedLater)
{
    // The unloading round has to come last: it leaves module_ null and the functions in api_ gone,
    // and the other round needs both.
    for (bool unload : {false, true}) {
        HostImage image = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
        void* handle = nullptr;
        ASSERT_EQ(Open(image, true, &handle), 0);
        HANDLE held = HoldTheStagedCopy();
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        api_.CloseImage(handle);
        // The close could not delete the copy, so it is still counted.
        EXPECT_EQ(CountTempCopies(), 1) << "unload " << unload;
        CloseHandle(held);
        EXPECT_EQ(CountTempCopies(), 1) << "nothing tries again before the next open";
        if (unload) {
            FreeLibrary(module_);
            // From here on nothing in this test may call through api_, as the library its
            // functions live in is being unloaded.
            module_ = nullptr;
            // The probe's worker may hold the last reference for a moment.
            for (int i = 0; i < 200 && GetModuleHandleA("CLIPDEC.dll"); ++i)
                Sleep(10);
            // The loop above waits up to about 2 s. GetModuleHandleA does not raise the reference
            // count, so polling does not itself keep the library loaded.
            ASSERT_EQ(GetModuleHandleA("CLIPDEC.dll"), nullptr);
        } else {
            // Opened by name, so it stages nothing of its own, and a count of 0 afterwards means
            // the older copy was removed.
            HostImage next = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
            ImageInfo info;
            ASSERT_EQ(OpenAndDescribe(next, false, &info), 0);
        }
        EXPECT_EQ(CountTempCopies(), 0) << "unload " << unload;
    }
}

TEST_F(ImageOpen, TheHostsRecordIsCopiedAtOpen)
{
    HostImage image = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
    ImageSource source = image.Source(false);
    void* handle = nullptr;
    ASSERT_EQ(api_.OpenImage(&source, &handle), 0);
    // After these changes the record describes an empty in-memory image without a loader. If the
    // plug-in still read the host's record, the calls below could not report the width of 16 from
    // the file.
    source.flags = kSourceInMemory;
    source.size = 0;
    source.load = nullptr;
    ImageInfo info = {};
    ASSERT_EQ(api_.GetImageInfo(handle, &info), 0);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(CountTempCopies(), 0);
    api_.CloseImage(handle);
}

// The probe's worker may still be on its way out when the open returns; a
// host that unloads the plug-in at once must not be hurt by it.
TEST_F(ImageOpen, PluginCanBeUnloadedRightAfterAnOpen)
{
    HostImage image = MakeImage(ClipLayout{VideoStream(16, 16, 24, 3)});
    // The fixture's reference has to go first. Otherwise each FreeLibrary in the loop would only
    // lower the count, and the library would stay mapped throughout.
    FreeLibrary(module_);
    module_ = nullptr;
    for (int i = 0; i < 40; ++i) {
        // Filled again in every round, because the library may be loaded at another address each
        // time.
        PluginExports api = {};
        const char* missing = nullptr;
        HMODULE module = LoadPluginLibrary(PluginPath().c_str(), &api, &missing);
        ASSERT_NE(module, nullptr);
        InitParams params = MakeInitParams("CLIPDEC-tests", product_.c_str());
        // A fresh load starts with fresh globals, so what an earlier round passed to Init is gone.
        api.Init(&params);
        ImageSource source = image.Source(false);
        void* handle = nullptr;
        ASSERT_EQ(api.OpenImage(&source, &handle), 0);
        api.CloseImage(handle);
        // No wait between close and unload, on purpose: a pause would let the worker finish first.
        // Repeating it 40 times gives the two more chances to overlap.
        FreeLibrary(module);
    }
}
