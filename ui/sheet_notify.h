#pragma once

#include <windows.h>

// The sheet's notifications, handled alike on both pages: OK saves the
// settings and ends the page, Cancel ends it. No result is stored for the
// sheet, so it closes after OK even when saving failed.
INT_PTR HandleSheetNotify(HWND page, WPARAM wparam, const NMHDR* header);
