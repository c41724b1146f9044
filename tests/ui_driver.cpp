// Shows the plug-in's options sheet for screenshots: loads CLIPDEC.dll from
// its own folder, initialises it and shows the sheet while a second thread
// selects each page in turn. For each page it prints "<page> x y width
// height" (the sheet's client area on the screen) and waits for a line on
// its input;
// then it cancels the sheet, which writes nothing.

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "core/records.h"
#include "sheet_session.h"

namespace {

typedef LONG(WINAPI* InitFn)(const InitParams*);

bool ShowPageAndWait(SheetSession& session, int index, const char* name)
{
    session.ShowPage(index);
    RECT client;
    GetClientRect(session.sheet(), &client);
    POINT origin = {0, 0};
    ClientToScreen(session.sheet(), &origin);
    printf("%s %ld %ld %ld %ld\n", name, origin.x, origin.y, client.right, client.bottom);
    fflush(stdout);
    char line[64];
    return fgets(line, sizeof line, stdin) != nullptr;
}

}  // namespace

int main()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
        --length;
    lstrcpyA(path + length, "CLIPDEC.dll");
    HMODULE plugin = LoadLibraryA(path);
    if (!plugin) {
        fprintf(stderr, "ui_driver: cannot load %s\n", path);
        return 1;
    }
    InitFn init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(plugin, "IDP_Init")));
    ShowPlugInDialogFn show = reinterpret_cast<ShowPlugInDialogFn>(
        reinterpret_cast<void*>(GetProcAddress(plugin, "IDP_ShowPlugInDialog")));
    if (!init || !show) {
        fprintf(stderr, "ui_driver: exports missing\n");
        return 1;
    }
    InitParams params;
    memset(&params, 0, sizeof params);
    lstrcpyA(params.vendor_name, "CLIPDEC-screenshots");
    lstrcpyA(params.product_name, "ui_driver");
    init(&params);

    SheetSession session(show);
    if (!session.WaitForSheet()) {
        fprintf(stderr, "ui_driver: no sheet appeared\n");
        return 1;
    }
    if (ShowPageAndWait(session, kAboutPageIndex, "about"))
        ShowPageAndWait(session, kOptionsPageIndex, "options");
    session.PressButton(PSBTN_CANCEL);
    LONG result = 0;
    if (!session.WaitForReturn(20000, &result)) {
        fprintf(stderr, "ui_driver: the sheet did not close\n");
        return 1;
    }
    return 0;
}
