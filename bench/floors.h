#pragma once

// The bare AVIFile sequences that the plug-in's operations cannot beat: what
// an open and a page must call at the least, made here without the plug-in.

#include <windows.h>
#include <vfw.h>

#include <vector>

namespace bench {

// The probe: AVIFileInit, open, copies of the first two streams, and for
// each video stream a getter and frame 0 fetched on a worker thread that
// signals an event; everything released, AVIFileExit. True when a frame came.
bool ProbeFloor(const char* path, BITMAPINFOHEADER* frame_header);

// The settings snapshot every image information call must take: the key
// opened for reading and its five numbers read, 4 bytes each.
void SnapshotFloor(const char* key_path);

// The least that reading any file by name costs before the platform sees
// it: the file opened, its first 16 KB (headers and, for short clips, the
// index) read once, the file closed.
void HeaderReadFloor(const char* path);

// One page reopened from scratch: the same calls, the frames from the true
// key frame `key` up to `position` fetched in order on the calling thread
// and the last one copied twice, into the heap and into a fixed global
// block, which is returned (0 when no frame came).
HGLOBAL PageFloor(const char* path, LONG key, LONG position);

// The platform's own getter on the file's stream (no copy), asked for
// `position` once; the frame is copied as above.
HGLOBAL FileStreamPage(const char* path, LONG position);

// The true key frames of the first stream, from the file's idx1 read here;
// empty when there is none.
std::vector<LONG> IndexKeyFrames(const char* path);

// A getter kept open across pages: one GetFrame and one heap copy a page.
class HeldOpenFloor {
public:
    bool Open(const char* path);
    bool Page(LONG position);  // decodes, copies, frees the copy
    void Close();

private:
    PAVISTREAM stream_ = nullptr;
    PGETFRAME getter_ = nullptr;
};

}  // namespace bench
