// Makes only AVIFile calls on one file, the ones the plug-in makes: open,
// editable copies of the first two streams, stream information, a frame
// getter and frames 0, middle and last. Frame 0 is fetched on a worker
// thread, as the plug-in's probe does. Exit code 0 when it survives, so that
// a file which kills the plug-in's host can be put down to the plug-in or to
// the platform.
//   bare_avifile FILE

#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <string.h>

namespace {

struct Fetch {
    PGETFRAME getter;
    void* frame;
    HANDLE done;
};

DWORD WINAPI FetchOnWorker(void* parameter)
{
    Fetch* fetch = static_cast<Fetch*>(parameter);
    fetch->frame = AVIStreamGetFrame(fetch->getter, 0);
    SetEvent(fetch->done);
    return 0;
}

// Frame `position`; frame 0 comes from a worker thread, waited for 1500 ms.
void* GetFrame(PGETFRAME getter, LONG position)
{
    if (position != 0)
        return AVIStreamGetFrame(getter, position);
    Fetch fetch = {getter, nullptr, CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    HANDLE worker = CreateThread(nullptr, 0, FetchOnWorker, &fetch, 0, nullptr);
    bool delivered = worker && WaitForSingleObject(fetch.done, 1500) == WAIT_OBJECT_0;
    if (worker)
        CloseHandle(worker);
    CloseHandle(fetch.done);
    return delivered ? fetch.frame : nullptr;
}

}  // namespace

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
                    void* frame = GetFrame(getter, position);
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
