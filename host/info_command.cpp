// cliphost info: the image information as the viewer receives it.

#include <stdio.h>

#include "host/commands.h"
#include "host/host_image.h"
#include "host/report.h"

// No page is decoded here. Exit code 2 means the start failed, 1 that the image did not open.
int RunInfoCommand(const CommandLine& line)
{
    HostSession session;
    HostImage image;
    if (!StartWithClip(line, &session, &image))
        return 2;
    ImageSource source = image.Source();
    void* handle = nullptr;
    LONG result = session.api().OpenImage(&source, &handle);
    if (result != 0) {
        PrintOpenFailure(line, result);
        return 1;
    }
    ImageInfo info = {};
    info.image_kind = kImageKindUnreported;
    // This -1 stays in the output when the plug-in sets no count, where the decode command would
    // show 1.
    info.page_count = -1;
    session.api().GetImageInfo(handle, &info);
    PrintImageInfo(line, info);
    session.api().CloseImage(handle);
    return 0;
}
