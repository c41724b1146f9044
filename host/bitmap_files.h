#pragma once

// Writing the plug-in's packed bitmaps as .bmp files, and laying several
// pages side by side in one 24-bit contact sheet.

#include <windows.h>

#include <string>
#include <vector>

// Writes a file header in front of the packed bitmap in `block`.
bool WritePackedBitmapFile(const std::string& path, HGLOBAL block);

// Draws each packed bitmap into one row of cells, `columns` to a row, and
// writes the sheet as a 24-bit .bmp file.
bool WriteContactSheet(const std::string& path, const std::vector<HGLOBAL>& pages, int columns);
