/*
 * Runs a blocking sheet call on a worker thread while the caller finds the sheet's window and
 * drives it with messages. The constructor returns once the worker has made its parent window and
 * hooks, or after ten seconds. WaitForSheet() must find the window before ShowPage() or
 * PressButton() has a target. The worker stores its results before it ends, so they are settled
 * once WaitForReturn() succeeds.
 */
#include "sheet_session.h"

#include <commctrl.h>

namespace {

// One sheet at a time: the creation hook has no context of its own.
SheetSession* g_running_session;
HHOOK g_creation_hook;

struct SheetSearch {
    HWND parent;
    HWND found;
};

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM context)
{
    SheetSearch* search = reinterpret_cast<SheetSearch*>(context);
    // Longer class names are cut to 15 characters, which still cannot equal the dialog class name.
    char class_name[16];
    if (window != search->parent && IsWindowVisible(window) &&
        GetClassNameA(window, class_name, sizeof class_name) && lstrcmpA(class_name, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

SheetSession::SheetSession(ShowPlugInDialogFn show, const SheetOptions& options)
    : show_(show), options_(options)
{
    parent_ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &thread_id_);
    WaitForSingleObject(parent_ready_, 10000);
}

SheetSession::~SheetSession()
{
    if (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
        if (WaitForSheet(2000))
            PressButton(PSBTN_CANCEL);
        // Run() works on this object's members, so the thread has to be gone before they are.
        if (WaitForSingleObject(thread_, 15000) == WAIT_TIMEOUT)
            TerminateThread(thread_, 1);
    }
    CloseHandle(thread_);
    CloseHandle(parent_ready_);
}

DWORD WINAPI SheetSession::ThreadMain(void* self)
{
    static_cast<SheetSession*>(self)->Run();
    return 0;
}

LRESULT CALLBACK SheetSession::CountCreatedWindows(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && g_running_session)
        InterlockedIncrement(&g_running_session->windows_created_);
    return CallNextHookEx(g_creation_hook, code, wparam, lparam);
}

void SheetSession::Run()
{
    // Made before the creation hook is set, so the parent is not counted in windows_created_.
    if (options_.with_parent)
        parent_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    HHOOK returned_hook = nullptr;
    if (options_.returned_message_hook)
        returned_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, options_.returned_message_hook, nullptr,
                                          GetCurrentThreadId());
    g_running_session = this;
    g_creation_hook = SetWindowsHookExA(WH_CBT, CountCreatedWindows, nullptr, GetCurrentThreadId());
    SetEvent(parent_ready_);

    result_ = show_(parent_);

    UnhookWindowsHookEx(g_creation_hook);
    g_running_session = nullptr;
    if (returned_hook)
        UnhookWindowsHookEx(returned_hook);
    if (parent_) {
        // Must be read before DestroyWindow(), as a modal sheet disables its owner while open.
        parent_enabled_after_return_ = IsWindowEnabled(parent_) != FALSE;
        DestroyWindow(parent_);
    }
}

HWND SheetSession::WaitForSheet(DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!sheet_) {
        SheetSearch search = {parent_, nullptr};
        EnumThreadWindows(thread_id_, FindVisibleDialog, reinterpret_cast<LPARAM>(&search));
        sheet_ = search.found;
        // The 20 ms wait paces the polling and also ends it early when the call returns without a
        // sheet. The unsigned tick difference stays right when the tick count wraps.
        if (sheet_ || GetTickCount() - start > timeout_ms || WaitForSingleObject(thread_, 20) != WAIT_TIMEOUT)
            break;
    }
    return sheet_;
}

HWND SheetSession::ShowPage(int index)
{
    // Sent rather than posted, so the page has changed before the next message asks for its
    // window.
    SendMessageA(sheet_, PSM_SETCURSEL, index, 0);
    return reinterpret_cast<HWND>(SendMessageA(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
}

void SheetSession::PressButton(int button)
{
    // Sent, the press would never let the sheet's modal loop return.
    PostMessageA(sheet_, PSM_PRESSBUTTON, button, 0);
}

bool SheetSession::WaitForReturn(DWORD timeout_ms, LONG* result)
{
    if (WaitForSingleObject(thread_, timeout_ms) != WAIT_OBJECT_0)
        return false;
    *result = result_;
    return true;
}
