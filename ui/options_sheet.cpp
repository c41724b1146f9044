// The modal sheet captioned "AVI" with the About and Options pages. Its
// structures are process-wide and filled afresh on every call.

#include "ui/options_sheet.h"

#include <commctrl.h>

#include "res/resource.h"
#include "ui/property_pages.h"
#include "ui/sheet_context.h"

namespace {

// The 48-byte page and the 52-byte header: the versions that end with the
// wizard's header fields, which stay zero.
static_assert(sizeof(PROPSHEETPAGEA_V2) == 48, "page structure");
static_assert(sizeof(PROPSHEETHEADERA) == 52, "header structure");

enum SheetPage { kAboutPage, kOptionsPage, kPageCount };

PROPSHEETHEADERA g_sheet_header;
PROPSHEETPAGEA_V2 g_sheet_pages[kPageCount];
SheetContext g_sheet_context;

void FillPage(PROPSHEETPAGEA_V2* page, HINSTANCE module, int template_id, int title_id, DLGPROC procedure)
{
    ZeroMemory(page, sizeof *page);
    page->dwSize = sizeof *page;
    page->dwFlags = PSP_USETITLE;
    page->hInstance = module;
    page->pszTemplate = MAKEINTRESOURCEA(template_id);
    page->pszTitle = MAKEINTRESOURCEA(title_id);
    page->pfnDlgProc = procedure;
    page->lParam = 0;
}

// The Options page's sliders need the trackbar class by the time the page
// is first created.
void RegisterTrackbarClass()
{
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
}

}  // namespace

const SheetContext& ShownSheet() { return g_sheet_context; }

void ShowOptionsSheet(HWND parent, HINSTANCE module, ThumbnailSettings* settings, const char* key_path)
{
    g_sheet_context.settings = settings;
    g_sheet_context.key_path = key_path;
    RegisterTrackbarClass();
    FillPage(&g_sheet_pages[kAboutPage], module, IDD_ABOUT, IDS_TAB_ABOUT, AboutPageProc);
    FillPage(&g_sheet_pages[kOptionsPage], module, IDD_OPTIONS, IDS_TAB_OPTIONS, OptionsPageProc);
    ZeroMemory(&g_sheet_header, sizeof g_sheet_header);
    g_sheet_header.dwSize = sizeof g_sheet_header;
    g_sheet_header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    g_sheet_header.hwndParent = parent;
    g_sheet_header.pszCaption = "AVI";
    g_sheet_header.nPages = kPageCount;
    g_sheet_header.nStartPage = kAboutPage;
    g_sheet_header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(g_sheet_pages);
    PropertySheetA(&g_sheet_header);
}
