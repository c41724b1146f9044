/*
 * Answers the sheet's OK and Cancel for whichever page receives them.
 */
#include "ui/sheet_notify.h"

#include <commctrl.h>

#include "settings/settings_store.h"
#include "ui/sheet_context.h"

INT_PTR HandleSheetNotify(HWND page, WPARAM wparam, const NMHDR* header)
{
    switch (header->code) {
    case PSN_APPLY:
        // The sheet notifies each page created so far, so one OK can save twice.
        if (!SaveSettings(ShownSheet().key_path, *ShownSheet().settings))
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
