#pragma once

#include <windows.h>
#include <vfw.h>

#include "core/image_decoder.h"
#include "core/thumbnail_settings.h"
#include "pages/page_model.h"
#include "riff/clip_structure.h"

// What a file's own stream k told before it was released: whether the
// platform can read a frame of it, how many frames it can read and, for a
// page, the frame and the key frame that decoding starts from.
struct StreamReading {
    bool readable;
    LONG length;
    LONG position;
    LONG key;
};

// One image the host has opened: a copy of its source record, the staged
// temporary copy, the facts the probe learned (the key frames of the file's
// index among them) and a snapshot of the numeric thumbnail settings. It
// holds no AVIFile object and no frame between calls.
class AviDecoder : public ImageDecoder {
public:
    // `settings` and `key_path` are the process-wide settings and their key,
    // which every snapshot reads; both outlive the decoder.
    AviDecoder(const ImageSource* source, const ThumbnailSettings* settings, const char* key_path);
    ~AviDecoder() override;

    LONG GetImageInfo(ImageInfo* info) override;
    LONG GetPageInfo(LONG page, PageInfo* info) override;
    LONG PageDecode(const DecodeRequest* request, DecodeResult* result) override;

private:
    void TakeSettingsSnapshot();
    LONG StageToTemporaryFile();
    LONG TestSignature();
    bool StructureIsSafe();
    LONG Probe();
    void ExtractPageFrame(LONG page);
    void FillImageInfo(ImageInfo* info) const;
    PageRules Rules() const;
    const char* PathToOpen() const;
    bool OpenStreamCopies(const LONG* page);
    void ReadOriginalStream(LONG k, PAVISTREAM original, const LONG* page);
    LONG KeyFrameAtOrBefore(LONG k, PAVISTREAM original, LONG position, LONG length) const;
    const BITMAPINFOHEADER* DecodeFromKeyFrame(LONG k, bool* faulted);
    bool IsVideoStream(LONG k, AVISTREAMINFOA* info);
    bool OpenCheckedGetter(LONG k);
    void ReleaseStreamsFrom(LONG first);

    ImageSource source;
    uint32_t available;
    BITMAPINFOHEADER* frame_copy;
    PGETFRAME frame_getters[2];
    LONG stream_count;
    PAVISTREAM streams[2];
    WORD bit_count;
    LONG frame_count;
    char temp_path[MAX_PATH];
    LONG animate_pos;
    LONG animate;
    LONG frame;
    LONG frame_pos;
    LONG animate_speed_pos;
    LONG probed;
    LONG width;
    LONG height;
    ClipStructure clip_structure;
    StreamReading readings[2];
    const ThumbnailSettings* live_settings;
    const char* settings_key_path;
};

// Creates the decoder for an image and runs its first GetImageInfo; null when
// the allocation or that first call fails.
AviDecoder* CreateDecoder(const ImageSource* source, const ThumbnailSettings* settings, const char* key_path);
