// cliphost options: the plug-in's options sheet over a window of the host.

#include <stdio.h>

#include "host/commands.h"

namespace {

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND CreateHostWindow()
{
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = HostWindowProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "cliphost";
    // A class brush given as a system colour is its index plus one, so that index 0 differs from
    // no brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&window_class);
    HWND window = CreateWindowA("cliphost", "cliphost", WS_OVERLAPPEDWINDOW, 0, 0, 480, 520, nullptr, nullptr,
                                window_class.hInstance, nullptr);
    if (window)
        ShowWindow(window, SW_SHOW);
    return window;
}

}  // namespace

// The command line is ignored, so no settings override is written before the sheet opens. Exit
// code 2 means the plug-in did not start, 1 that the dialog returned a nonzero result.
int RunOptionsCommand(const CommandLine&)
{
    HostSession session;
    if (!session.Start())
        return 2;
    HWND window = CreateHostWindow();
    // The sheet is requested even when the window could not be created; the owner is then null.
    LONG result = session.api().ShowPlugInDialog(window);
    if (window)
        DestroyWindow(window);
    printf("options sheet closed (result %ld); settings key HKCU\\%s\n", long(result), kSettingsKeyPath);
    return result == 0 ? 0 : 1;
}
