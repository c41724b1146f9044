#pragma once

#include <windows.h>

#include "core/thumbnail_settings.h"

// What the sheet that is showing works on, as ShowOptionsSheet was given it.
struct SheetContext {
    ThumbnailSettings* settings;
    const char* key_path;
};

const SheetContext& ShownSheet();
