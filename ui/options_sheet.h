#pragma once

#include <windows.h>

// Runs the modal options sheet (About and Options pages) owned by `parent`;
// returns when the sheet has closed.
void ShowOptionsSheet(HWND parent);
