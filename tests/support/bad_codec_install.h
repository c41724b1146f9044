#pragma once

// Installs the test codec bad_codec.dll inside the calling process only, for
// one of its FourCCs (codecs/bad_codec_fourcc.h). Nothing is written to the
// registry, so other processes, and other tests, never see the codec.

#include <cstdint>
#include <vector>

#include "../codecs/bad_codec_fourcc.h"

// Loads the DLL (it stays loaded) and installs its DriverProc as the video
// decompressor for fourcc. Returns false when the DLL, its export or the
// installation is missing.
bool InstallBadCodec(const char* dll_path, uint32_t fourcc);

// Undoes InstallBadCodec for fourcc.
bool RemoveBadCodec(uint32_t fourcc);

// The messages about a format (ICM_DECOMPRESS_GET_FORMAT to
// ICM_DECOMPRESS_END) the installed codec has been sent so far, and the
// decodes (ICM_DECOMPRESS) among them, any FourCC; -1 when the DLL is not
// loaded.
long BadCodecFormatMessages();
long BadCodecDecodes();

// A clip of one 16 x 16, 24-bit stream of 4 frames for the codec's `fourcc`:
// strh fccHandler and biCompression are both that FourCC.
std::vector<uint8_t> ClipForBadCodec(uint32_t fourcc);
