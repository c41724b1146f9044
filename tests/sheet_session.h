#pragma once

// Shows the options sheet through IDP_ShowPlugInDialog on a thread of its
// own, as a host's window thread would, so that the caller can drive it with
// messages from another thread.

#include <windows.h>

typedef LONG(WINAPI* ShowPlugInDialogFn)(HWND parent);

struct SheetOptions {
    // A visible top-level window of the sheet's thread is passed as parent.
    bool with_parent = false;
    // Installed on the sheet's thread for the sheet's lifetime when set.
    HOOKPROC returned_message_hook = nullptr;
};

class SheetSession {
public:
    SheetSession(ShowPlugInDialogFn show, const SheetOptions& options = SheetOptions());
    // Cancels a sheet that is still open and waits for its thread.
    ~SheetSession();
    SheetSession(const SheetSession&) = delete;
    SheetSession& operator=(const SheetSession&) = delete;

    // The sheet's window once it is visible; null when none appeared in time
    // or the call returned without one.
    HWND WaitForSheet(DWORD timeout_ms = 10000);
    HWND sheet() const { return sheet_; }
    HWND parent() const { return parent_; }

    // Selects page `index` as a click on its tab does and returns its window.
    HWND ShowPage(int index);
    // Presses a PSBTN_* button the way the sheet's own buttons are pressed.
    void PressButton(int button);

    // True when IDP_ShowPlugInDialog returned within the time; its result then
    // goes to `result`.
    bool WaitForReturn(DWORD timeout_ms, LONG* result);
    // Windows the sheet's thread created while the call ran.
    int windows_created() const { return windows_created_; }
    // Whether the parent window took input again once the call returned.
    bool parent_enabled_after_return() const { return parent_enabled_after_return_; }

private:
    static DWORD WINAPI ThreadMain(void* self);
    static LRESULT CALLBACK CountCreatedWindows(int code, WPARAM wparam, LPARAM lparam);
    void Run();

    ShowPlugInDialogFn show_;
    SheetOptions options_;
    HANDLE parent_ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD thread_id_ = 0;
    HWND parent_ = nullptr;
    HWND sheet_ = nullptr;
    LONG result_ = 0;
    bool parent_enabled_after_return_ = false;
    volatile LONG windows_created_ = 0;
};

// The sheet's button and page control identifiers.
constexpr int kAboutPageIndex = 0;
constexpr int kOptionsPageIndex = 1;
