#pragma once

#include "core/thumbnail_settings.h"

// Reads the key at `key_path` (under HKEY_CURRENT_USER) over `settings`.
void LoadSettings(const char* key_path, ThumbnailSettings* settings);
// Writes all eight settings; false when the key cannot be created.
bool SaveSettings(const char* key_path, const ThumbnailSettings& settings);
