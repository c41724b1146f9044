#include "avi/view_handover.h"

#include <mmsystem.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>

// A view with the file it reads, counted: one reference for the operation
// that built it, one for each file the I/O layer has open on it.
class SharedView {
public:
    explicit SharedView(FileByteSource* file) : file_(file) {}
    ~SharedView() { delete file_; }

    CanonicalView& View() { return view_; }
    void AddRef() { InterlockedIncrement(&refs_); }
    // True when this was the last reference.
    bool Release()
    {
        if (InterlockedDecrement(&refs_) != 0)
            return false;
        delete this;
        return true;
    }
    uint32_t Read(uint32_t offset, void* out, uint32_t count) { return view_.Read(offset, out, count, *file_); }
    // The platform's objects that still hold the view were left alone after
    // a codec fault or a timeout and read no more: the file is let go, so
    // that the user can delete it and a staged copy is deleted at close,
    // and so are the view's tables, which read the decoder's structure.
    void LetGoOfTheFile()
    {
        view_.DropTables();
        file_->Close();
    }
    // Whether references other than the caller's are held.
    bool HeldElsewhere() const { return refs_ > 1; }

private:
    LONG refs_ = 1;
    FileByteSource* file_;
    CanonicalView view_;
};

namespace {

const FOURCC kViewProcedure = mmioFOURCC('C', 'L', 'D', ' ');
// A slot is held from the walk of an operation to its end, so at most one a
// host thread is in use; a burst of more operations than slots waits for one.
constexpr LONG kSlots = 1024;
constexpr DWORD kSlotWaitMs = 10000;

// Views reachable by name: slot and generation are the name's element. A
// slot is claimed and freed with interlocked operations, so that neither the
// procedure nor a lease ever waits on a lock that a terminated worker holds.
struct Slot {
    SharedView* volatile view;
    volatile LONG generation;
};
Slot g_slots[kSlots];
volatile LONG g_installed;

// "clipdec<slot>-<generation>.CLD+" into `name`, which holds 32 characters.
void FormatName(LONG slot, LONG generation, char* name)
{
    wsprintfA(name, "clipdec%ld-%lx.CLD+", slot, generation);
}

SharedView* FindView(const char* name)
{
    if (!name)
        return nullptr;
    // A caller that made the name a full path has put a folder before it.
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    long slot = -1;
    unsigned long generation = 0;
    char tail[8] = "";
    if (sscanf(name, "clipdec%ld-%lx%7s", &slot, &generation, tail) != 3 || slot < 0 || slot >= kSlots ||
        lstrcmpA(tail, ".CLD+") != 0)
        return nullptr;
    Slot& entry = g_slots[slot];
    SharedView* view = entry.view;
    if (!view || entry.generation != LONG(generation))
        return nullptr;
    return view;
}

// Puts `view` into a free slot; -1 when every slot is taken.
LONG ClaimSlot(SharedView* view)
{
    for (LONG slot = 0; slot < kSlots; ++slot)
        if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_slots[slot].view), view,
                                              nullptr) == nullptr)
            return slot;
    return -1;
}

// The I/O procedure: mirrors the system's own file procedure (mmioDosIOProc)
// for reads and seeks, keeping lDiskOffset current; the view is kept in
// adwInfo[0].
LRESULT CALLBACK ViewProcedure(LPSTR info_pointer, UINT message, LPARAM first, LPARAM second)
{
    MMIOINFO* info = reinterpret_cast<MMIOINFO*>(info_pointer);
    SharedView* view = reinterpret_cast<SharedView*>(info->adwInfo[0]);
    switch (message) {
    case MMIOM_OPEN: {
        const DWORD refused = MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE | MMIO_DELETE | MMIO_PARSE | MMIO_EXIST |
                              MMIO_GETTEMP;
        if (info->dwFlags & refused)
            return MMIOERR_CANNOTOPEN;
        view = FindView(reinterpret_cast<const char*>(first));
        if (!view)
            return MMIOERR_FILENOTFOUND;
        view->AddRef();
        info->adwInfo[0] = reinterpret_cast<DWORD_PTR>(view);
        info->lDiskOffset = 0;
        return MMSYSERR_NOERROR;
    }
    case MMIOM_CLOSE:
        if (view)
            view->Release();
        info->adwInfo[0] = 0;
        return MMSYSERR_NOERROR;
    case MMIOM_READ: {
        if (!view || second < 0 || info->lDiskOffset < 0)
            return -1;
        uint32_t got = view->Read(uint32_t(info->lDiskOffset), reinterpret_cast<void*>(first), uint32_t(second));
        info->lDiskOffset += LONG(got);
        return LRESULT(got);
    }
    case MMIOM_SEEK: {
        if (!view)
            return -1;
        LONGLONG to;
        switch (second) {
        case SEEK_SET:
            to = LONG(first);
            break;
        case SEEK_CUR:
            to = LONGLONG(info->lDiskOffset) + LONG(first);
            break;
        case SEEK_END:
            to = LONGLONG(view->View().Size()) - LONG(first);
            break;
        default:
            return -1;
        }
        if (to < 0 || to > 0x7FFFFFFF)
            return -1;
        info->lDiskOffset = LONG(to);
        return info->lDiskOffset;
    }
    case MMIOM_WRITE:
    case MMIOM_WRITEFLUSH:
        return -1;
    case MMIOM_RENAME:
        return MMIOERR_FILENOTFOUND;
    default:
        return 0;
    }
}

// Keeps the module loaded for the life of the process: the I/O layer keeps
// a pointer to the procedure while any file it opened stays open.
void PinModule()
{
    HMODULE module;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&ViewProcedure), &module);
}

}  // namespace

bool InstallViewProcedure()
{
    if (InterlockedCompareExchange(&g_installed, 1, 0) != 0)
        return true;
    // Wine adds an entry at every install and never merges them.
    if (mmioInstallIOProcA(kViewProcedure, nullptr, MMIO_FINDPROC) == ViewProcedure)
        return true;
    if (mmioInstallIOProcA(kViewProcedure, ViewProcedure, MMIO_INSTALLPROC | MMIO_GLOBALPROC))
        return true;
    g_installed = 0;
    return false;
}

void RemoveViewProcedure()
{
    if (g_installed)
        mmioInstallIOProcA(kViewProcedure, ViewProcedure, MMIO_REMOVEPROC);
}

bool ViewLease::Open(FileByteSource* file, const ClipStructure& clip, const SampleRange (&wanted)[kClipStreams],
                     bool through_wanted)
{
    SharedView* view = new (std::nothrow) SharedView(file);
    if (!view) {
        delete file;
        return false;
    }
    ViewLayout layout;
    layout.wanted_only = true;
    layout.palettes = file;
    layout.through_wanted = through_wanted;
    if (!g_installed || !view->View().Build(clip, wanted, layout)) {
        view->Release();
        return false;
    }
    DWORD started = GetTickCount();
    do {
        LONG slot = ClaimSlot(view);
        if (slot >= 0) {
            FormatName(slot, InterlockedIncrement(&g_slots[slot].generation), name_);
            view_ = view;
            slot_ = slot;
            return true;
        }
        Sleep(1);
    } while (GetTickCount() - started < kSlotWaitMs);
    view->Release();
    return false;
}

ViewLease::~ViewLease()
{
    if (!view_)
        return;
    g_slots[slot_].view = nullptr;
    // Files the platform left open keep the view, and the procedure with it;
    // they are never read again. Every AVIFile call of the operation has
    // returned by now, so no reference changes meanwhile.
    if (view_->HeldElsewhere()) {
        view_->LetGoOfTheFile();
        PinModule();
    }
    view_->Release();
}
