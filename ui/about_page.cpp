// The About page: name, version, icon and banner come from its template; it
// takes part only in the sheet's notifications.

#include "ui/property_pages.h"
#include "ui/sheet_notify.h"

INT_PTR CALLBACK AboutPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NOTIFY)
        return HandleSheetNotify(page, wparam, reinterpret_cast<const NMHDR*>(lparam));
    return FALSE;
}
