#pragma once

#include <windows.h>

#include "core/records.h"
#include "core/result_codes.h"

// The per-image operations that the exports forward to. The order of the
// virtual operations is part of the plug-in's contract.
class ImageDecoder {
public:
    virtual ~ImageDecoder() {}
    virtual LONG GetImageInfo(ImageInfo* info) = 0;
    virtual LONG GetPageInfo(LONG page, PageInfo* info) = 0;
    virtual LONG PageDecode(const DecodeRequest* request, DecodeResult* result) = 0;
    // Operations of the interface that this decoder does not provide.
    virtual LONG FurtherOperation1(DWORD, DWORD) { return kResultNotProvided; }
    virtual LONG FurtherOperation2(DWORD, DWORD) { return kResultNotProvided; }
    virtual LONG FurtherOperation3(DWORD) { return kResultNotProvided; }
    virtual LONG FurtherOperation4() { return kResultNotProvided; }
    virtual LONG FurtherOperation5(DWORD) { return kResultNotProvided; }
};
