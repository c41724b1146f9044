#pragma once

#include <windows.h>

// The parts of the platform's AVI stack that cannot run side by side, from
// the source of Wine 8 and Wine 10:
// - msvfw32 (msvideo_main.c) keeps its open codecs in a list, MSVIDEO_FirstHic,
//   and the next handle number, IC_HandleRef, in unlocked globals. ICOpen
//   and ICOpenFunction link a codec in, ICClose unlinks and frees it, and
//   every ICSendMessage (each decode) walks the list (MSVIDEO_GetHicPtr).
//   ICLocate opens and closes candidates. A getter's open (avifil32
//   getframe.c, IGetFrame_fnSetFormat: ICLocate, then the codec's query,
//   format and begin) and its close (AVIFILE_CloseCompressor: ICClose) thus
//   change the list; decodes only walk it.
// - winmm (driver.c) loads a codec's DLL on the first OpenDriver of it and
//   frees it on the last CloseDriver, counting the instances of a module
//   (DRIVER_GetNumberOfModuleRefs) apart from the list's lock.
// - iccvid (Cinepak) decodes through a global input pointer, in_buffer, and
//   fills its global clipping table uiclip lazily (decode_cinepak_init).
//
// So the turn has two modes. Whatever opens, locates or closes a codec takes
// it exclusively; so do the decodes of Cinepak and of every codec whose
// source says nothing (avi/system_codecs.h). Decodes through codecs that
// keep no global state (Wine's msrle32 and msvidc32) share it. Frames that
// reach the host without a codec (uncompressed, getframe.c's pass-through)
// need no turn at all, nor do the reader's open of the view, the stream
// copies and their releases: avifil32 keeps no globals (its class factory,
// factory.c, is made afresh for each object and counts with interlocked
// operations), and winmm's mmio
// (mmio.c) only reads its list of I/O procedures, which the plug-in changes
// alone, at IDP_Init and at unload. mmio counts a procedure's open files
// without a lock (MMIO_Open, mmioClose), a count it reads only to refuse a
// removal: two opens side by side may leave it off by one, which can make
// the removal at unload fail (avi/view_handover.h), never a read.
//
// The turn is held by the host's own threads only, never by a worker that a
// time limit may end (avi/time_limited_call.h); every wait for it is bounded,
// and a holder whose thread ended without giving it back is found and its
// hold dropped. A thread takes it once at a time: it is not recursive.

enum class TurnMode {
    kNone,                       // no codec: nothing of the platform's to guard
    kShared,
    kExclusive,
};

class PlatformTurn {
public:
    explicit PlatformTurn(TurnMode mode);
    ~PlatformTurn();
    PlatformTurn(const PlatformTurn&) = delete;
    PlatformTurn& operator=(const PlatformTurn&) = delete;

    // False when the turn could not be had within the wait limit: the
    // operation fails. Always true for kNone.
    bool Held() const { return held_; }

private:
    TurnMode mode_;
    bool held_ = false;
    LONG slot_ = -1;
    LONGLONG since_ = 0;
};

// How long the turn has been held in each mode since the module was loaded,
// in performance-counter ticks, and how often it was taken: what the
// benchmarks set against the time of whole pages.
struct TurnTimes {
    LONGLONG exclusive_ticks;
    LONGLONG shared_ticks;
    LONG exclusive_holds;
    LONG shared_holds;
};

TurnTimes TurnTimesSoFar();
