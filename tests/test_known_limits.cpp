// What the plug-in cannot guard against, shown rather than hidden. These
// tests pass by showing the limit; ctest labels them known_limit.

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
