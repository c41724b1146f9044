// Makes only AVIFile calls on one file, the ones the plug-in makes: open,
// editable copies of the first two streams, stream information, a frame
// getter and frames 0, middle and last. Exit code 0 when it survives, so
// that a file which kills the plug-in's host can be put down to the plug-in
// or to the platform.
//   bare_avifile FILE

#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    AVIFileInit();
    PAVIFILE file = nullptr;
    AVIFileOpenA(&file, argv[1], OF_READ, nullptr);
    if (!file) {
        printf("no file\n");
        AVIFileExit();
        return 0;
    }
    PAVISTREAM copies[2] = {};
    int count = 0;
    for (LONG i = 0; i < 2; ++i) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, 0, i) != 0 || !stream)
            break;
        if (CreateEditableStream(&copies[count], stream) == 0 && copies[count])
            ++count;
        AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
    for (int k = 0; k < count; ++k) {
        AVISTREAMINFOA info;
        memset(&info, 0, sizeof info);
        AVIStreamInfoA(copies[k], &info, sizeof info);
        if (info.fccType == streamtypeVIDEO) {
            PGETFRAME getter = AVIStreamGetFrameOpen(copies[k], nullptr);
            if (getter) {
                LONG last = info.dwLength > 0 ? LONG(info.dwLength - 1) : 0;
                LONG positions[3] = {0, last / 2, last};
                for (LONG position : positions) {
                    void* frame = AVIStreamGetFrame(getter, position);
                    printf("stream %d frame %ld: %s\n", k, position, frame ? "delivered" : "none");
                }
                AVIStreamGetFrameClose(getter);
            }
        }
        AVIStreamRelease(copies[k]);
    }
    AVIFileExit();
    printf("survived\n");
    return 0;
}
