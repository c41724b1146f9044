// cliphost decode: every page (or one) as a .bmp file, and optionally all of
// them side by side in one contact sheet.

#include <stdio.h>

#include <vector>

#include "host/bitmap_files.h"
#include "host/commands.h"
#include "host/host_image.h"
#include "host/report.h"

namespace {

constexpr int kSheetColumns = 10;

// Adds a backslash unless the folder already ends in a separator: "out" and page 7 give
// out\page-007.bmp. An empty folder gives the bare name, in the current directory.
std::string PageFileName(const std::string& dir, LONG page)
{
    char name[32];
    wsprintfA(name, "page-%03ld.bmp", page);
    std::string path = dir;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

}  // namespace

// Exit code 2 means the run could not start, 1 that the image did not open or that a page or the
// sheet failed, 0 that nothing failed.
int RunDecodeCommand(const CommandLine& line)
{
    HostSession session;
    HostImage image;
    if (!StartWithClip(line, &session, &image))
        return 2;
    // The result is not checked, as an existing folder also makes the call fail; a folder that is
    // really missing shows up in the page writes.
    CreateDirectoryA(line.out_dir.c_str(), nullptr);

    const PluginExports& api = session.api();
    ImageSource source = image.Source();
    void* handle = nullptr;
    LONG result = api.OpenImage(&source, &handle);
    if (result != 0) {
        PrintOpenFailure(line, result);
        return 1;
    }
    ImageInfo info = {};
    info.image_kind = kImageKindUnreported;
    info.page_count = 1;  // an image without a count of its own shows one page
    api.GetImageInfo(handle, &info);
    PrintImageInfo(line, info);

    // With no page chosen and a count of 10 the loop runs from 0 to 9; a count of 0 leaves `last`
    // at -1 and decodes nothing.
    LONG first = line.page >= 0 ? line.page : 0;
    LONG last = line.page >= 0 ? line.page : info.page_count - 1;
    std::vector<HGLOBAL> blocks;
    int failures = 0;
    for (LONG page = first; page <= last; ++page) {
        PageInfo page_info = {};
        LONG page_result = api.GetPageInfo(handle, page, &page_info);
        std::string file;
        if (page_result == 0) {
            DecodeRequest request = {};
            request.page = page;
            DecodeResult decoded = {};
            page_result = api.PageDecode(handle, &request, &decoded);
            if (page_result == 0) {
                file = PageFileName(line.out_dir, page);
                if (!WritePackedBitmapFile(file, decoded.bitmap)) {
                    fprintf(stderr, "cliphost: cannot write %s\n", file.c_str());
                    page_result = -1;
                }
                // Kept even when its file could not be written, so that the block still reaches
                // the sheet and is freed at the end.
                blocks.push_back(decoded.bitmap);
            }
        }
        if (page_result != 0)
            ++failures;
        PrintPage(line, page, page_info, page_result, file);
    }
    api.CloseImage(handle);

    if (!line.sheet.empty() && !blocks.empty()) {
        if (WriteContactSheet(line.sheet, blocks, kSheetColumns)) {
            if (!line.json)
                printf("sheet:  %s\n", line.sheet.c_str());
        } else {
            fprintf(stderr, "cliphost: cannot write %s\n", line.sheet.c_str());
            ++failures;
        }
    }
    // The blocks are the host's: it frees them.
    for (HGLOBAL block : blocks)
        GlobalFree(block);
    return failures ? 1 : 0;
}
