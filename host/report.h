#pragma once

// How cliphost prints what the plug-in reports: plain words, or JSON.

#include "core/records.h"
#include "host/commands.h"

// Placed in a record's fields before a call, to see what the plug-in left.
constexpr uint32_t kImageKindUnreported = 0xFFFFFFFF;

void PrintOpenFailure(const CommandLine& line, LONG result);
void PrintImageInfo(const CommandLine& line, const ImageInfo& info);
void PrintPage(const CommandLine& line, LONG page, const PageInfo& info, LONG result, const std::string& file);
