#pragma once

// Records exchanged with the host viewer: plain little-endian structures of
// 32-bit fields at fixed offsets. Every offset the host relies on is pinned.

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

// The format tag of FormatEntry and ImageInfo: the bytes 41 56 49 00, "AVI"
// with a zero fourth byte.
constexpr uint32_t kFormatTagAvi = 0x00495641;
static_assert((kFormatTagAvi & 0xFF) == 'A' && (kFormatTagAvi >> 8 & 0xFF) == 'V' &&
                  (kFormatTagAvi >> 16 & 0xFF) == 'I' && (kFormatTagAvi >> 24) == 0,
              "format tag bytes");

struct InitParams {
    uint32_t host_field_0;
    char vendor_name[40];
    // The host's record may go on past this point; the text ends at its zero.
    char product_name[196];
};
static_assert(offsetof(InitParams, vendor_name) == 4, "InitParams.vendor_name");
static_assert(offsetof(InitParams, product_name) == 44, "InitParams.product_name");

struct FormatEntry {
    uint32_t version;            // 1
    uint32_t format_tag;         // "AVI" and a zero byte
    char name[40];
    char short_name[8];
    const char* name_pointer;    // a constant "AVI" that lives as long as the module
    char extension[8];
    uint32_t capabilities;       // 0x006E8080
    uint32_t host_field_72;
    uint32_t host_field_76;
};
static_assert(offsetof(FormatEntry, version) == 0, "FormatEntry.version");
static_assert(offsetof(FormatEntry, format_tag) == 4, "FormatEntry.format_tag");
static_assert(offsetof(FormatEntry, name) == 8, "FormatEntry.name");
static_assert(offsetof(FormatEntry, short_name) == 48, "FormatEntry.short_name");
static_assert(offsetof(FormatEntry, name_pointer) == 56, "FormatEntry.name_pointer");
static_assert(offsetof(FormatEntry, extension) == 60, "FormatEntry.extension");
static_assert(offsetof(FormatEntry, capabilities) == 68, "FormatEntry.capabilities");
static_assert(offsetof(FormatEntry, host_field_72) == 72, "FormatEntry.host_field_72");
static_assert(offsetof(FormatEntry, host_field_76) == 76, "FormatEntry.host_field_76");
static_assert(sizeof(FormatEntry) == 80, "FormatEntry size");

struct PlugInInfo {
    uint32_t host_field_0;
    uint32_t interface_version;  // 100
    char description[40];
    uint32_t host_field_48;
    uint32_t format_count;
    FormatEntry* formats;
};
static_assert(offsetof(PlugInInfo, interface_version) == 4, "PlugInInfo.interface_version");
static_assert(offsetof(PlugInInfo, description) == 8, "PlugInInfo.description");
static_assert(offsetof(PlugInInfo, host_field_48) == 48, "PlugInInfo.host_field_48");
static_assert(offsetof(PlugInInfo, format_count) == 52, "PlugInInfo.format_count");
static_assert(offsetof(PlugInInfo, formats) == 56, "PlugInInfo.formats");
static_assert(sizeof(PlugInInfo) == 60, "PlugInInfo size");

// The host's loader: makes at least `needed` bytes from the start of the
// image valid and stores the new count through `available`. cdecl.
typedef int(__cdecl* SourceLoadFn)(uint32_t load_context, uint32_t needed, uint32_t* available);

struct ImageSource {
    uint32_t flags;              // bit 0: the image exists only in memory
    const char* file_name;
    const uint8_t* data;
    uint32_t size;
    SourceLoadFn load;
    uint32_t load_context;
};
static_assert(offsetof(ImageSource, flags) == 0, "ImageSource.flags");
static_assert(offsetof(ImageSource, file_name) == 4, "ImageSource.file_name");
static_assert(offsetof(ImageSource, data) == 8, "ImageSource.data");
static_assert(offsetof(ImageSource, size) == 12, "ImageSource.size");
static_assert(offsetof(ImageSource, load) == 16, "ImageSource.load");
static_assert(offsetof(ImageSource, load_context) == 20, "ImageSource.load_context");
static_assert(sizeof(ImageSource) == 24, "ImageSource size");

constexpr uint32_t kSourceInMemory = 1;

struct ImageInfo {
    uint32_t image_kind;         // 3 animation, 0 still frame
    uint32_t format_tag;
    int32_t width;
    int32_t height;
    uint32_t bits_per_sample;
    uint32_t samples_per_pixel;
    int32_t page_count;
};
static_assert(offsetof(ImageInfo, image_kind) == 0, "ImageInfo.image_kind");
static_assert(offsetof(ImageInfo, format_tag) == 4, "ImageInfo.format_tag");
static_assert(offsetof(ImageInfo, width) == 8, "ImageInfo.width");
static_assert(offsetof(ImageInfo, height) == 12, "ImageInfo.height");
static_assert(offsetof(ImageInfo, bits_per_sample) == 16, "ImageInfo.bits_per_sample");
static_assert(offsetof(ImageInfo, samples_per_pixel) == 20, "ImageInfo.samples_per_pixel");
static_assert(offsetof(ImageInfo, page_count) == 24, "ImageInfo.page_count");
static_assert(sizeof(ImageInfo) == 28, "ImageInfo size");

constexpr uint32_t kImageKindStill = 0;
constexpr uint32_t kImageKindAnimation = 3;

struct PageInfo {
    uint32_t color_model;        // 4 palette, 1 direct colour
    int32_t width;
    int32_t height;
    uint32_t bits_per_sample;
    uint32_t samples_per_pixel;
    int32_t delay_ms;
};
static_assert(offsetof(PageInfo, color_model) == 0, "PageInfo.color_model");
static_assert(offsetof(PageInfo, width) == 4, "PageInfo.width");
static_assert(offsetof(PageInfo, height) == 8, "PageInfo.height");
static_assert(offsetof(PageInfo, bits_per_sample) == 12, "PageInfo.bits_per_sample");
static_assert(offsetof(PageInfo, samples_per_pixel) == 16, "PageInfo.samples_per_pixel");
static_assert(offsetof(PageInfo, delay_ms) == 20, "PageInfo.delay_ms");
static_assert(sizeof(PageInfo) == 24, "PageInfo size");

constexpr uint32_t kColorModelDirect = 1;
constexpr uint32_t kColorModelPalette = 4;

struct DecodeRequest {
    uint32_t host_field_0;
    int32_t page;
};
static_assert(offsetof(DecodeRequest, page) == 4, "DecodeRequest.page");

struct DecodeResult {
    uint32_t host_field_0;
    HGLOBAL bitmap;              // the packed bitmap, the host's from now on
    uint32_t host_field_8;       // always set to 0
};
static_assert(offsetof(DecodeResult, bitmap) == 4, "DecodeResult.bitmap");
static_assert(offsetof(DecodeResult, host_field_8) == 8, "DecodeResult.host_field_8");
