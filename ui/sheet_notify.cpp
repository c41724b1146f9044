#include "ui/sheet_notify.h"

#include <commctrl.h>

#include "settings/thumbnail_settings.h"

INT_PTR HandleSheetNotify(HWND page, WPARAM wparam, const NMHDR* header)
{
    switch (header->code) {
    case PSN_APPLY:
        if (!SaveSettings())
            return FALSE;
        EndDialog(page, LOWORD(wparam));
        return TRUE;
    case PSN_RESET:
        EndDialog(page, LOWORD(wparam));
        return TRUE;
    default:
        return TRUE;
    }
}
