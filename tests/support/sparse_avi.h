#pragma once

// Clips too large to hold in memory, written sparse: every chunk header and
// the index are written, but only the chosen frames' bits; the file system
// leaves the other frames as holes that read as zeros (a black frame, index
// 0 to FrameIndexFromBits). Windows file calls, so that it runs under Wine.

#include <cstdint>
#include <set>
#include <string>

#include "avi_writer.h"

// An AVI 1.0 file of `video` (its frames count) in one RIFF with an idx1,
// as writers without OpenDML make them, whatever its size. Each chunk is a
// key frame. False when the file cannot be written.
bool WriteSparseAvi(const std::string& path, const test_avi::VideoStream& video, const std::set<int>& written_frames,
                    uint64_t* file_bytes = nullptr);
