#pragma once

#include <windows.h>
#include <vfw.h>
#include <stdint.h>

#include "avi/fault_budget.h"
#include "avi/platform_turn.h"
#include "avi/system_codecs.h"
#include "avi/time_limited_call.h"
#include "riff/growable_array.h"

// The frame getter of one stream copy through one operation. Its open, its
// frames and its close each run in the platform turn (avi/platform_turn.h):
// the open and the close exclusively, the frames as the codec allows
// (avi/system_codecs.h), each on the operation's time-limited worker. A
// stream whose frames are its chunks' own bits (BI_RGB, which the getter
// hands over without a codec: getframe.c, IGetFrame_fnSetFormat) takes no
// turn and no worker, and its calls run here under the exception guard.
//
// After a call faults or times out, the getter is left alone for good, and
// so must the stream copy be (LeftAlone): what they hold is charged to the
// codec and the file (avi/fault_budget.h), and the codec is kept no more. A clip whose codec has used up its budget is refused before any
// call (Refused).
class StreamGetter {
public:
    // `stream` is the copy, which the caller holds and releases; `info` its
    // information; `file` the clip's FileIdentity; `worker` the operation's.
    StreamGetter(PAVISTREAM stream, const AVISTREAMINFOA& info, uint64_t file, TimeLimitedWorker* worker);
    // Closes the getter if it is still open.
    ~StreamGetter();
    StreamGetter(const StreamGetter&) = delete;
    StreamGetter& operator=(const StreamGetter&) = delete;

    // False when no getter came: the clip is refused, the turn or a worker
    // could not be had, the open faulted or timed out (LeftAlone), or the platform has
    // no codec for the format.
    bool Open();
    // The frame at `position`, or null.
    const BITMAPINFOHEADER* Fetch(LONG position);
    // The frames of `run` decoded one after the other, since the copy's
    // getter decodes each position onto what it decoded last; the last one,
    // or null when one is not delivered, a call fails, or the run takes
    // longer than a page may (it stops between frames after 1.5 s).
    const BITMAPINFOHEADER* DecodeRun(const GrowableArray<LONG>& run);
    // Releases the getter and its codec; a getter left alone stays.
    void Close();

    bool Refused() const { return refused_; }
    // A call faulted or timed out, or the close could not be made: the
    // getter stays, and the stream copy must stay too.
    bool LeftAlone() const { return left_alone_; }

private:
    const BITMAPINFOHEADER* Decode(const LONG* positions, uint32_t count, DWORD budget_ms);
    void LeaveBehind(CallOutcome outcome);

    PAVISTREAM stream_;
    TimeLimitedWorker* worker_;
    PGETFRAME getter_ = nullptr;
    GrowableArray<uint8_t> format_;
    bool pass_through_ = false;
    CodecKey key_ = {};
    FaultKey fault_ = {};
    TurnMode decodes_ = TurnMode::kExclusive;
    SIZE_T left_by_a_fault_ = 0;
    bool refused_ = false;
    bool left_alone_ = false;
};
