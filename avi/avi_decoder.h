#pragma once

#include <windows.h>
#include <vfw.h>

#include "core/image_decoder.h"
#include "core/thumbnail_settings.h"
#include "pages/page_model.h"
#include "riff/canonical_view.h"
#include "riff/clip_structure.h"
#include "riff/growable_array.h"

class FileByteSource;
class StreamGetter;
class ViewLease;

// What the structure walk told of stream k for the operation at hand:
// whether a codec may see it, how many frames the view lists, and the run of
// frames a page decodes: the chunks with data from its key frame to its own
// frame (empty chunks repeat the frame before them and change nothing).
struct StreamReading {
    bool readable;               // holds frames, and a format a codec may be given
    bool uncompressed;           // its frames are the chunks' bits, each standing alone
    bool has_frame;              // the page's position holds a frame within reach
    bool rgb565;                 // its bits are 5-6-5, which the host is handed as 5-5-5
    LONG length;
    DWORD last_bytes;            // the chunk that the run's last frame is read from
};

// How the open of a stream's getter went for the operation.
enum class GetterOpened {
    kYes,
    kPassOver,                   // no getter for this stream: the next is tried
    kStop,                       // the clip is refused or its codec failed: the operation ends
};

// One image the host has opened: a copy of its source record, the staged
// temporary copy, the facts the probe learned (the file's structure as the
// open walked it among them, which every page reuses) and a snapshot of the
// numeric thumbnail settings. It holds no AVIFile object, no file handle
// and no frame between calls.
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
    LONG Probe();
    void ExtractPageFrame(LONG page);
    void FillImageInfo(ImageInfo* info) const;
    PageRules Rules() const;
    const char* PathToOpen() const;
    bool PrepareView(const LONG* page, ViewLease* view);
    bool KeepWalkedStructure(FileByteSource& file);
    bool IsFileAsOpened(FileByteSource& file);
    bool ReadRuns(FileByteSource& file, const LONG* page, SampleRange (&wanted)[kClipStreams]);
    bool RunsMatch(FileByteSource& file) const;
    bool WalkWithoutIndexes(FileByteSource& file, bool keep_frame_counts);
    void NumberAsTheViewDoes();
    void ReadStream(LONG k, ByteSource& file, ClipStream& stream, const LONG* page, SampleRange* wanted);
    bool OpenStreamCopies(const char* view_name);
    bool ReachesACodec() const;
    bool FrameIsUsable(LONG k, const BITMAPINFOHEADER& frame, LONG format_position, bool whole_chunk);
    bool IsVideoStream(LONG k, AVISTREAMINFOA* info);
    GetterOpened OpenCheckedGetter(LONG k, StreamGetter* getter);
    void ReleaseStream(LONG k, const StreamGetter& getter);
    void ReleaseStreamsFrom(LONG first);

    ImageSource source;
    uint32_t available;
    BITMAPINFOHEADER* frame_copy;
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
    StreamReading readings[2];
    GrowableArray<LONG> decode_runs[2];
    // The file as the open walked it: its structure, size, write time and
    // the bytes in front of its movi list, and the identity faults of its
    // codecs are counted under (avi/fault_budget.h).
    ClipStructure* opened_clip;
    uint64_t opened_size;
    uint64_t opened_write_time;
    GrowableArray<uint8_t> opened_head;
    uint64_t file_identity;
    const ThumbnailSettings* live_settings;
    const char* settings_key_path;
};

// Creates the decoder for an image and runs its first GetImageInfo; null when
// the allocation or that first call fails.
AviDecoder* CreateDecoder(const ImageSource* source, const ThumbnailSettings* settings, const char* key_path);
