#pragma once

#include "core/thumbnail_settings.h"

// The longest vendor and product names, together, that fit the key path with
// its fixed parts and terminating zero.
constexpr int kKeyPathNameBudget = kKeyPathChars - 1 - int(sizeof "Software\\\\\\PlugIns\\CLIPDEC" - 1);

// Formats "Software\<vendor>\<product>\PlugIns\CLIPDEC" into `key_path`.
// Names that together exceed the budget are cut, the product name first, so
// that nothing is written past the buffer.
void BuildKeyPath(const char* vendor, const char* product, char (&key_path)[kKeyPathChars]);
