/*
 * Opens a stream and its getter, takes one frame, and releases in reverse order whatever was
 * opened.
 */
#include "support/reference_frame.h"

#include <windows.h>
#include <vfw.h>

#include <string.h>

bool ReadGetterHeader(const std::string& path, long position, uint8_t (&header)[40])
{
    AVIFileInit();
    PAVISTREAM stream = nullptr;
    bool ok = false;
    if (AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, nullptr) == 0) {
        PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
        if (getter) {
            const void* frame = AVIStreamGetFrame(getter, position);
            if (frame) {
                // Copied while the getter is open, because the frame's memory belongs to it.
                memcpy(header, frame, sizeof header);
                ok = true;
            }
            AVIStreamGetFrameClose(getter);
        }
        AVIStreamRelease(stream);
    }
    AVIFileExit();
    return ok;
}
