#pragma once

#include <string>
#include <vector>

#include "support/avi_writer.h"

// The clips the soak and the stress host write themselves into `dir`: every
// depth the system's own decoders pass through (a short colour table among
// them), RLE8 with key frames every 5 and delta frames between, sound. The
// paths of those written.
std::vector<std::string> WriteOwnClips(const std::string& dir);

// An RLE8 stream of `frames` frames of 64 colours, a key frame every
// `key_interval` and delta frames between, in which a short run of pixels
// moves along one row from frame to frame.
test_avi::VideoStream Rle8Stream(int width, int height, int frames, int key_interval);
