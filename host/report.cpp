/*
 * Formats what the plug-in reports for the person or program running a command. Each print
 * function first looks at the command line's json flag: set, it writes one JSON object on a line
 * of its own to standard output; clear, it writes plain text. The commands print as they go, the
 * image information first and then the pages, so the output follows the order of the work.
 */
#include "host/report.h"

#include <stdio.h>

namespace {

// JSON string contents: the path as given, with quotes and backslashes escaped.
std::string Escaped(const std::string& text)
{
    // C:\a.avi becomes C:\\a.avi, which a JSON reader turns back into the path.
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

const char* KindName(uint32_t kind)
{
    switch (kind) {
    case kImageKindAnimation:
        return "animation";
    case kImageKindStill:
        return "still frame";
    // Also reached by kImageKindUnreported, which the commands store beforehand and which stays
    // when the plug-in sets no kind.
    default:
        return "not reported (both modes off)";
    }
}

}  // namespace

// A failure in JSON form goes to standard output like any other result; the plain message goes to
// standard error.
void PrintOpenFailure(const CommandLine& line, LONG result)
{
    if (line.json)
        printf("{\"clip\": \"%s\", \"result\": %ld}\n", Escaped(line.clip).c_str(), result);
    else
        fprintf(stderr, "cliphost: the plug-in cannot open %s (result %ld)\n", line.clip.c_str(), result);
}

void PrintImageInfo(const CommandLine& line, const ImageInfo& info)
{
    if (line.json) {
        // The height keeps its sign here, and the kind goes through int32_t so that an unreported
        // 0xFFFFFFFF prints as -1.
        printf("{\"clip\": \"%s\", \"result\": 0, \"in_memory\": %s, \"width\": %ld, \"height\": %ld, "
               "\"bits_per_sample\": %lu, \"samples_per_pixel\": %lu, \"page_count\": %ld, \"image_kind\": %ld}\n",
               Escaped(line.clip).c_str(), line.memory ? "true" : "false", long(info.width), long(info.height),
               (unsigned long)info.bits_per_sample, (unsigned long)info.samples_per_pixel, long(info.page_count),
               long(int32_t(info.image_kind)));
        return;
    }
    printf("clip:   %s (%s)\n", line.clip.c_str(), line.memory ? "handed over in memory" : "opened by name");
    // A height of -240 prints as 240, with the row order in words.
    printf("size:   %ld x %ld pixels%s\n", long(info.width), long(info.height < 0 ? -info.height : info.height),
           info.height < 0 ? ", rows top first" : "");
    printf("colour: %lu sample(s) of %lu bits per pixel\n", (unsigned long)info.samples_per_pixel,
           (unsigned long)info.bits_per_sample);
    printf("pages:  %ld\n", long(info.page_count));
    printf("kind:   %s\n", KindName(info.image_kind));
}

void PrintPage(const CommandLine& line, LONG page, const PageInfo& info, LONG result, const std::string& file)
{
    // A failed page still gets its object; its file name is empty unless decoding succeeded and
    // only the write failed.
    if (line.json) {
        printf("{\"page\": %ld, \"result\": %ld, \"width\": %ld, \"height\": %ld, \"samples_per_pixel\": %lu, "
               "\"delay_ms\": %ld, \"file\": \"%s\"}\n",
               long(page), long(result), long(info.width), long(info.height), (unsigned long)info.samples_per_pixel,
               long(info.delay_ms), Escaped(file).c_str());
        return;
    }
    if (result != 0) {
        printf("page %3ld: not decoded (result %ld)\n", long(page), long(result));
        return;
    }
    printf("page %3ld: %ld x %ld", long(page), long(info.width), long(info.height < 0 ? -info.height : info.height));
    if (info.delay_ms > 0)
        printf(", shown %ld ms", long(info.delay_ms));
    printf(" -> %s\n", file.c_str());
}
