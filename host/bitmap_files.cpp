/*
 * Turns packed bitmaps held in global memory blocks into .bmp files, either one block per file or
 * several drawn into one 24-bit sheet. Both routes lock a block, take its header, colour table and
 * pixel sizes from MeasureFrame, and end in WriteBmp. Blocks are unlocked after use but not freed,
 * so they stay with the caller.
 */
#include "host/bitmap_files.h"

#include <stdio.h>
#include <stdlib.h>

#include "pages/bitmap_layout.h"

namespace {

// Expects the colour table directly behind `header`, while the pixels may lie elsewhere, as they
// do for the sheet.
bool WriteBmp(const std::string& path, const BITMAPINFOHEADER* header, DWORD colour_bytes, const void* bits,
              DWORD bits_bytes)
{
    BITMAPFILEHEADER file_header = {};
    file_header.bfType = 0x4D42;
    // With a 1024-byte colour table the pixels start at 14 + 40 + 1024 = 1078.
    file_header.bfOffBits = sizeof file_header + sizeof *header + colour_bytes;
    file_header.bfSize = file_header.bfOffBits + bits_bytes;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Works on a copy because the caller's header is const and its biSizeImage may be 0, as in the
    // contact sheet.
    BITMAPINFOHEADER out = *header;
    out.biSizeImage = bits_bytes;
    bool ok = fwrite(&file_header, sizeof file_header, 1, file) == 1 && fwrite(&out, sizeof out, 1, file) == 1 &&
              fwrite(header + 1, 1, colour_bytes, file) == colour_bytes &&
              fwrite(bits, 1, bits_bytes, file) == bits_bytes;
    // fclose comes first so the file is closed even after a failed write; its result counts
    // because buffered bytes may only reach the disk here.
    return fclose(file) == 0 && ok;
}

}  // namespace

bool WritePackedBitmapFile(const std::string& path, HGLOBAL block)
{
    const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
    if (!header)
        return false;
    FrameLayout layout;
    bool ok = MeasureFrame(*header, &layout) &&
              WriteBmp(path, header, layout.colour_bytes,
                       reinterpret_cast<const BYTE*>(header) + layout.header_bytes + layout.colour_bytes,
                       layout.bits_bytes);
    GlobalUnlock(block);
    return ok;
}

bool WriteContactSheet(const std::string& path, const std::vector<HGLOBAL>& pages, int columns)
{
    if (pages.empty() || columns < 1)
        return false;
    const BITMAPINFOHEADER* first = static_cast<const BITMAPINFOHEADER*>(GlobalLock(pages[0]));
    if (!first)
        return false;
    const int gap = 4;
    // The first page sets the cell size for the whole sheet; pages of another size are stretched
    // to it. A top-down bitmap has a negative height, hence abs.
    int cell_width = first->biWidth;
    int cell_height = abs(first->biHeight);
    GlobalUnlock(pages[0]);
    int count = int(pages.size());
    // Rounds up: 7 pages in 3 columns give (7 + 2) / 3 = 3 rows.
    int rows = (count + columns - 1) / columns;
    int across = count < columns ? count : columns;

    BITMAPINFOHEADER sheet = {};
    sheet.biSize = sizeof sheet;
    sheet.biWidth = across * (cell_width + gap) + gap;
    sheet.biHeight = rows * (cell_height + gap) + gap;
    sheet.biPlanes = 1;
    sheet.biBitCount = 24;
    void* sheet_bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&sheet), DIB_RGB_COLORS, &sheet_bits,
                                      nullptr, 0);
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return false;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT all = {0, 0, sheet.biWidth, sheet.biHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    for (int i = 0; i < count; ++i) {
        const BITMAPINFOHEADER* page = static_cast<const BITMAPINFOHEADER*>(GlobalLock(pages[i]));
        FrameLayout layout;
        // A page that cannot be locked or measured leaves its cell grey without failing the sheet.
        if (page && MeasureFrame(*page, &layout)) {
            // With 3 columns and 100 x 80 cells, page 4 lands at x = 4 + 1 * 104 = 108, y = 4 + 1
            // * 84 = 88.
            int x = gap + (i % columns) * (cell_width + gap);
            int y = gap + (i / columns) * (cell_height + gap);
            const BYTE* bits = reinterpret_cast<const BYTE*>(page) + layout.header_bytes + layout.colour_bytes;
            StretchDIBits(dc, x, y, cell_width, cell_height, 0, 0, page->biWidth, abs(page->biHeight), bits,
                          reinterpret_cast<const BITMAPINFO*>(page), DIB_RGB_COLORS, SRCCOPY);
        }
        if (page)
            GlobalUnlock(pages[i]);
    }
    // GDI may batch drawing calls, so they must be finished before the pixels are read straight
    // from memory.
    GdiFlush();
    DWORD bits_bytes = UncompressedImageBytes(sheet.biWidth, sheet.biHeight, 24);
    bool ok = WriteBmp(path, &sheet, 0, sheet_bits, bits_bytes);
    // sheet_bits lives only as long as the bitmap, so deletion follows the write, and the bitmap
    // must leave the DC first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ok;
}
