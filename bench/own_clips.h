#pragma once

#include <string>
#include <vector>

// The clips the soak and the stress host write themselves into `dir`: every
// depth the system's own decoders pass through (a short colour table among
// them), RLE8 with key frames every 5 and delta frames between, sound. The
// paths of those written.
std::vector<std::string> WriteOwnClips(const std::string& dir);
