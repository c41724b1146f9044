#pragma once

// A frame read straight through AVIFile, without the plug-in: what the
// platform's getter delivers, to compare the plug-in's blocks with.

#include <stdint.h>
#include <string>
#include <vector>

// The getter's header of frame `position` of the first video stream.
// False when the clip or the frame cannot be had.
bool ReadGetterHeader(const std::string& path, long position, uint8_t (&header)[40]);
