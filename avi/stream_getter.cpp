#include "avi/stream_getter.h"

#include "avi/exception_guard.h"

namespace {

// A codec that holds the getter's open, one frame or the close longer than
// this fails the call; a page's run stops between frames past the page's
// budget, and its last frame has this much on top of it.
constexpr DWORD kCallLimitMs = 1500;
constexpr DWORD kPageDecodeLimitMs = 1500;

// What a fault leaves behind besides the getter's buffers, measured with
// faulting opens of the test codec (bench/fault_cost.cpp): the reader's
// file and streams with their mmio buffer, the stream copies, the view. A
// timeout leaves the ended worker's stack too, which the system does not
// free for a thread that was terminated: about 1 MiB.
constexpr SIZE_T kLeftBehindAFault = 32 * 1024;
constexpr SIZE_T kEndedWorkerBytes = SIZE_T(1) << 20;

struct OpenCall {
    PAVISTREAM stream;
    const CodecKey* key;
    const BITMAPINFOHEADER* format;
    bool locate;                 // the key's codec has not been found before
    LocatedCodec located;
    PGETFRAME getter;
};

void RunOpen(void* context)
{
    OpenCall* call = static_cast<OpenCall*>(context);
    if (call->locate)
        LocateCodec(*call->key, call->format, &call->located);
    call->getter = AVIStreamGetFrameOpen(call->stream, nullptr);
}

struct DecodeCall {
    PGETFRAME getter;
    const LONG* positions;
    uint32_t count;
    DWORD budget_ms;
    void* frame;
};

void RunDecode(void* context)
{
    DecodeCall* call = static_cast<DecodeCall*>(context);
    DWORD started = GetTickCount();
    for (uint32_t i = 0; i < call->count; ++i) {
        call->frame = AVIStreamGetFrame(call->getter, call->positions[i]);
        if (!call->frame)
            return;
        if (i + 1 < call->count && GetTickCount() - started > call->budget_ms) {
            call->frame = nullptr;
            return;
        }
    }
}

void RunClose(void* context)
{
    AVIStreamGetFrameClose(*static_cast<PGETFRAME*>(context));
}

struct PassThroughOpen {
    PAVISTREAM stream;
    PGETFRAME getter;
};

void RunPassThroughOpen(void* context)
{
    PassThroughOpen* call = static_cast<PassThroughOpen*>(context);
    call->getter = AVIStreamGetFrameOpen(call->stream, nullptr);
}

// The stream's format as the getter reads it, at the stream's start.
bool ReadFormat(PAVISTREAM stream, LONG start, GrowableArray<uint8_t>* format)
{
    LONG size = 0;
    if (AVIStreamReadFormat(stream, start, nullptr, &size) != 0 || size < LONG(sizeof(BITMAPINFOHEADER)))
        return false;
    return format->Resize(uint32_t(size)) && AVIStreamReadFormat(stream, start, format->begin(), &size) == 0 &&
           size >= LONG(sizeof(BITMAPINFOHEADER));
}

// The getter's own buffers: the format with room for a chunk of the
// stream's suggested size, and its output frame at 32 bits a pixel at most.
SIZE_T GetterBytes(const BITMAPINFOHEADER& format, DWORD format_bytes, DWORD suggested_buffer)
{
    LONG rows = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    ULONGLONG frame = ULONGLONG(format.biWidth > 0 ? format.biWidth : 0) * ULONGLONG(rows) * 4 + 1024;
    ULONGLONG input = ULONGLONG(format_bytes) + (suggested_buffer ? suggested_buffer : 1024);
    ULONGLONG bytes = frame + input;
    return bytes > SIZE_T(-1) / 2 ? SIZE_T(-1) / 2 : SIZE_T(bytes);
}

}  // namespace

StreamGetter::StreamGetter(PAVISTREAM stream, const AVISTREAMINFOA& info, uint64_t file, TimeLimitedWorker* worker)
    : stream_(stream), worker_(worker)
{
    fault_.file = file;
    left_by_a_fault_ = kLeftBehindAFault;
    if (!ReadFormat(stream, LONG(info.dwStart), &format_)) {
        format_.Clear();
        return;
    }
    const BITMAPINFOHEADER& format = *reinterpret_cast<const BITMAPINFOHEADER*>(format_.begin());
    pass_through_ = format.biCompression == BI_RGB;
    key_ = CodecKey{CodecHandler(info.fccHandler, format), format.biCompression, format.biBitCount};
    fault_.codec = CodecIdentity(format.biCompression);
    left_by_a_fault_ += GetterBytes(format, format_.Count(), info.dwSuggestedBufferSize);
}

StreamGetter::~StreamGetter()
{
    Close();
}

bool StreamGetter::Open()
{
    if (FaultBudgetRefuses(fault_)) {
        refused_ = true;
        return false;
    }
    // No turn: a BI_RGB format with no output format asked for is passed
    // through (getframe.c, IGetFrame_fnSetFormat returns before ICLocate),
    // its frames are the stream's own bytes (IGetFrame_fnGetFrame with no
    // hic), and its close has no codec to close (AVIFILE_CloseCompressor).
    if (pass_through_) {
        PassThroughOpen call = {stream_, nullptr};
        if (!CallGuarded(RunPassThroughOpen, &call, nullptr)) {
            LeaveBehind(CallOutcome::kFaulted);
            return false;
        }
        getter_ = call.getter;
        return getter_ != nullptr;
    }
    // The worker, woken before the turn is waited for, is ready when it is had.
    worker_->Wake();
    // Exclusive, from the source of Wine 8 and 10 alike. The getter's open
    // (avifil32 getframe.c, IGetFrame_fnSetFormat) locates the codec with
    // ICLocate, then asks it for its format and begins it
    // (ICDecompressGetFormat, ICDecompressBegin); LocateCodec makes the same
    // search. In msvfw32 msvideo_main.c, ICOpen and ICOpenFunction link a new
    // codec into MSVIDEO_FirstHic and count IC_HandleRef on, ICLocate's
    // ICClose of each candidate that refuses the format unlinks and frees
    // it, and every ICSendMessage walks the list (MSVIDEO_GetHicPtr): no
    // other open, close or decode may run meanwhile. winmm driver.c's
    // OpenDriver loads a codec's DLL when DRIVER_GetNumberOfModuleRefs finds
    // none of it, apart from the list's lock; iccvid.c's begin
    // (ICCVID_DecompressBegin, decode_cinepak_init) fills the global uiclip.
    PlatformTurn turn(TurnMode::kExclusive);
    if (!turn.Held())
        return false;
    bool known = format_.Count() == 0 || FindCodec(key_, &decodes_);
    OpenCall call = {stream_, &key_, reinterpret_cast<const BITMAPINFOHEADER*>(format_.begin()), !known, {}, nullptr};
    CallOutcome outcome = worker_->Call(RunOpen, &call, kCallLimitMs);
    if (outcome != CallOutcome::kDelivered) {
        if (outcome != CallOutcome::kNoWorker)
            LeaveBehind(outcome);
        return false;
    }
    if (call.locate) {
        RecordCodec(key_, call.located);
        decodes_ = call.located.decodes;
    }
    getter_ = call.getter;
    return getter_ != nullptr;
}

const BITMAPINFOHEADER* StreamGetter::Fetch(LONG position)
{
    return Decode(&position, 1, 0);
}

const BITMAPINFOHEADER* StreamGetter::DecodeRun(const GrowableArray<LONG>& run)
{
    return Decode(run.begin(), run.Count(), kPageDecodeLimitMs);
}

const BITMAPINFOHEADER* StreamGetter::Decode(const LONG* positions, uint32_t count, DWORD budget_ms)
{
    if (!getter_ || left_alone_ || count == 0)
        return nullptr;
    DecodeCall call = {getter_, positions, count, budget_ms, nullptr};
    if (pass_through_) {
        if (!CallGuarded(RunDecode, &call, nullptr)) {
            LeaveBehind(CallOutcome::kFaulted);
            return nullptr;
        }
        return static_cast<const BITMAPINFOHEADER*>(call.frame);
    }
    // A decode (getframe.c, IGetFrame_fnGetFrame: ICDecompress) walks
    // msvfw32's list (ICSendMessage, MSVIDEO_GetHicPtr), which only the
    // exclusive turn changes, and runs the codec: shared for Wine's msrle32
    // (msrle32.c, Decompress and MSRLE32_DecompressRLE8 work on the
    // instance's CodecInfo) and msvidc32 (msvideo1.c, CRAM_Decompress on its
    // Msvideo1Context), exclusive for iccvid (iccvid.c, decode_cinepak reads
    // the frame through the global in_buffer) and for any other codec
    // (avi/system_codecs.h).
    worker_->Wake();
    PlatformTurn turn(decodes_);
    if (!turn.Held())
        return nullptr;
    CallOutcome outcome = worker_->Call(RunDecode, &call, budget_ms + kCallLimitMs);
    if (outcome == CallOutcome::kDelivered)
        return static_cast<const BITMAPINFOHEADER*>(call.frame);
    if (outcome != CallOutcome::kNoWorker)
        LeaveBehind(outcome);
    return nullptr;
}

void StreamGetter::Close()
{
    PGETFRAME getter = getter_;
    getter_ = nullptr;
    if (!getter || left_alone_)
        return;
    if (pass_through_) {
        if (!CallGuarded(RunClose, &getter, nullptr))
            LeaveBehind(CallOutcome::kFaulted);
        return;
    }
    // Exclusive: the close ends and closes the codec (getframe.c,
    // IGetFrame_fnRelease, AVIFILE_CloseCompressor: ICDecompressEnd,
    // ICClose), which unlinks it from msvfw32's MSVIDEO_FirstHic and frees
    // it (msvideo_main.c) and closes its driver (winmm driver.c,
    // CloseDriver, DRIVER_RemoveFromList). The getter's own reference to the
    // stream copy goes with it, never the last: the file stays open.
    worker_->Wake();
    PlatformTurn turn(TurnMode::kExclusive);
    CallOutcome outcome = turn.Held() ? worker_->Call(RunClose, &getter, kCallLimitMs) : CallOutcome::kNoWorker;
    if (outcome == CallOutcome::kDelivered)
        return;
    if (outcome == CallOutcome::kNoWorker) {
        // Not closed, but the codec did nothing wrong: the getter and its
        // stream stay, and nothing is charged.
        left_alone_ = true;
        return;
    }
    LeaveBehind(outcome);
}

void StreamGetter::LeaveBehind(CallOutcome outcome)
{
    left_alone_ = true;
    ChargeFault(fault_, left_by_a_fault_ + (outcome == CallOutcome::kTimedOut ? kEndedWorkerBytes : 0));
    if (!pass_through_)
        AbandonCodec(fault_.codec);
}
