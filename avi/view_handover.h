#pragma once

#include <windows.h>

#include "riff/canonical_view.h"
#include "riff/file_byte_source.h"

// The platform's AVI reader opens files through the multimedia I/O layer,
// which picks an I/O procedure by the extension before the last '+' of a
// name. The plug-in installs its own for "CLD" and hands the reader a name
// "<id>.CLD+" that the procedure resolves to a canonical view: headers and
// index from memory, chunk data from the file, writes refused.

// Installs the procedure once per process (the exports call it at IDP_Init,
// which no other call overlaps). False when the I/O layer refuses it.
bool InstallViewProcedure();

// Removes it as the module is unloaded, unless a view is still held by the
// platform's objects (then the module is pinned and never unloads). Opens
// of views on several threads at once can leave the I/O layer's count of
// the procedure's open files off by one (winmm mmio.c counts them without a
// lock, in MMIO_Open and mmioClose), and a count left above zero makes the
// removal fail: the procedure then stays listed, reached only by a name
// that ends in ".CLD+", and a module loaded again finds it or puts its own
// in front of it.
void RemoveViewProcedure();

class SharedView;

// A view built for one operation and reachable by name while this object
// lives. The platform's objects may outlive it (after a codec fault or a
// timeout they are left alone): the view lives on until they close it.
class ViewLease {
public:
    ViewLease() = default;
    ~ViewLease();
    ViewLease(const ViewLease&) = delete;
    ViewLease& operator=(const ViewLease&) = delete;

    // Takes `file` (opened, walked into `clip`) and lays out its view: the
    // wanted samples alone keep their data, and video formats carry the
    // colours of the frame decoded. The view reads the clip's samples until
    // the lease ends. False, with `file` released, when the view cannot be
    // built or no name is free. `through_wanted`: no sample past the wanted
    // ones is listed either (the probe's view).
    bool Open(FileByteSource* file, const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams],
              bool through_wanted);
    // The name to open with AVIFileOpenA.
    const char* Name() const { return name_; }

private:
    SharedView* view_ = nullptr;
    LONG slot_ = -1;
    char name_[32] = "";
};
