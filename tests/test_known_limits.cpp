// What the plug-in cannot guard against, shown rather than hidden. These
// tests pass by showing the limit; ctest labels them known_limit.

#include "support/avi_writer.h"
#include "support/bad_codec_install.h"
#include "support/plugin_host.h"

namespace {

struct OpenCall {
    const PluginExports* api;
    ImageSource source;
    void* handle;
    LONG result;
};

DWORD WINAPI RunOpen(void* parameter)
{
    OpenCall* call = static_cast<OpenCall*>(parameter);
    call->result = call->api->OpenImage(&call->source, &call->handle);
    return 0;
}

class KnownLimit : public PluginTest {};

}  // namespace

// The getter is opened on the host's thread, so a codec that hangs while the
// getter opens blocks the open for good, well past the time limit; only a
// fault there is caught. The open runs on a thread of the test, which the
// test ends once it has seen the thread still blocked.
TEST_F(KnownLimit, CodecHangingWhileTheGetterOpensBlocksTheOpen)
{
    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kHangOnOpen));
    HostImage image;
    image.bytes = ClipForBadCodec(bad_codec::kHangOnOpen);
    image.path = ScratchDirectory() + "hang-on-open.avi";
    ASSERT_TRUE(WriteWholeFile(image.path, image.bytes));

    OpenCall call = {&api_, image.Source(false), nullptr, 1};
    HANDLE thread = CreateThread(nullptr, 0, RunOpen, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 4000), DWORD(WAIT_TIMEOUT))
        << "the open returned " << call.result << " instead of blocking";
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, 1000);
    CloseHandle(thread);
}

// The same open holds the platform's turn, which every other image's open
// and page waits for (an operation gives up after 60 s): here another
// clip's open stays blocked beside it. A host that ends the hanging thread
// frees the turn, and the other open goes on at once.
TEST_F(KnownLimit, CodecHangingWhileTheGetterOpensHoldsOtherImagesBack)
{
    ASSERT_TRUE(InstallBadCodec((ExeDirectory() + "bad_codec.dll").c_str(), bad_codec::kHangOnOpen));
    HostImage hanging;
    hanging.bytes = ClipForBadCodec(bad_codec::kHangOnOpen);
    hanging.path = ScratchDirectory() + "hang-on-open.avi";
    ASSERT_TRUE(WriteWholeFile(hanging.path, hanging.bytes));
    HostImage plain;
    plain.bytes = test_avi::WriteAvi(test_avi::ClipLayout{test_avi::VideoStream(24, 8, 24, 3)});
    plain.path = ScratchDirectory() + "plain.avi";
    ASSERT_TRUE(WriteWholeFile(plain.path, plain.bytes));

    OpenCall blocked = {&api_, hanging.Source(false), nullptr, 1};
    HANDLE hung = CreateThread(nullptr, 0, RunOpen, &blocked, 0, nullptr);
    ASSERT_NE(hung, nullptr);
    ASSERT_EQ(WaitForSingleObject(hung, 1000), DWORD(WAIT_TIMEOUT));

    OpenCall other = {&api_, plain.Source(false), nullptr, 1};
    HANDLE waiting = CreateThread(nullptr, 0, RunOpen, &other, 0, nullptr);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(WaitForSingleObject(waiting, 3000), DWORD(WAIT_TIMEOUT))
        << "the other open returned " << other.result << " beside the hanging one";

    TerminateThread(hung, 0);
    WaitForSingleObject(hung, 1000);
    CloseHandle(hung);
    EXPECT_EQ(WaitForSingleObject(waiting, 3000), DWORD(WAIT_OBJECT_0)) << "the turn stayed with the ended thread";
    EXPECT_EQ(other.result, 0);
    if (other.handle)
        api_.CloseImage(other.handle);
    CloseHandle(waiting);
    RemoveBadCodec(bad_codec::kHangOnOpen);
}
