#pragma once

#include <windows.h>

#include "core/thumbnail_settings.h"

// Runs the modal options sheet (About and Options pages) owned by `parent`;
// returns when the sheet has closed. The pages come from `module`'s
// resources; the Options page edits `settings` in place as the user works,
// and OK saves them under `key_path`.
void ShowOptionsSheet(HWND parent, HINSTANCE module, ThumbnailSettings* settings, const char* key_path);
