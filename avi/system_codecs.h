#pragma once

#include <windows.h>
#include <vfw.h>

#include "avi/platform_turn.h"

// The codecs the platform's frame getter decodes through, as far as the
// platform turn and the codecs kept loaded go.
//
// A getter's open locates its codec (msvfw32 ICLocate: the stream's handler,
// then every installed codec in turn), and the last close of a codec's
// instance unloads its DLL (winmm driver.c, CloseDriver), so that a page,
// which opens its getter afresh, would load the codec again each time. The
// module therefore keeps one instance open of each of the platform's own
// codecs that it has used, until it is unloaded (CloseKeptCodecs); the
// operations still release everything they open. A codec that faulted or
// ran past a time limit is never kept: its kept instance is left alone,
// like everything else the fault left behind.
//
// Which codec a stream's frames reach is found once for each handler and
// format, by the search ICLocate makes, and told by the DLL it lives in.
// Wine's msrle32 and msvidc32 keep no global state and decode under a
// shared turn; Wine's iccvid (Cinepak) keeps its input pointer and a table
// in globals and decodes under an exclusive one; any other codec, and every
// codec of a system other than Wine, whose source is not known, decodes
// under an exclusive turn and is not kept.

// What a stream's codec is found by: the handler the getter locates it with
// (CodecHandler) and the format's compression and depth.
struct CodecKey {
    DWORD handler;
    DWORD compression;
    WORD bit_count;
};

// The handler the getter hands ICLocate for a stream (getframe.c,
// IGetFrame_fnSetFormat): 'RLE ' for BI_RLE8 frames, whatever the stream's
// handler says.
DWORD CodecHandler(DWORD stream_handler, const BITMAPINFOHEADER& format);

// The codec's identity that faults are counted under (avi/fault_budget.h):
// the format's compression, its letters in upper case.
DWORD CodecIdentity(DWORD compression);

// Under the exclusive turn: how the key's codec decodes, when it has been
// found before.
bool FindCodec(const CodecKey& key, TurnMode* decodes);

// What LocateCodec found; filled on the worker, recorded by the caller.
struct LocatedCodec {
    bool searched;               // the search ran to its end
    TurnMode decodes;
    HIC kept;                    // the instance to keep, or none
};

// On a time-limited worker, under the exclusive turn: the codec that the
// getter of a stream with this key and format will locate, found the way
// ICLocate finds it. An instance of one of the platform's own codecs is
// kept open (unless that codec has faulted before or the table is full);
// any other is closed at once.
void LocateCodec(const CodecKey& key, const BITMAPINFOHEADER* format, LocatedCodec* located);

// Back on the caller's thread, still under the exclusive turn: what
// LocateCodec found is kept for the key.
void RecordCodec(const CodecKey& key, const LocatedCodec& located);

// A codec faulted or timed out: no instance of it is kept from now on, and
// the one kept is left alone, never closed.
void AbandonCodec(DWORD identity);

// The instances kept open, for the benchmarks.
LONG KeptCodecCount();

// Closes every kept instance as the module is unloaded. It runs in the
// entry routine, under the loader's lock: only Wine's own codecs are ever
// kept, and their close frees their instance and nothing else (msrle32.c,
// msvideo1.c and iccvid.c, DRV_CLOSE and DRV_FREE), and the DLL that
// winmm's CloseDriver frees then is unloaded after this module's own
// detach (Wine's ntdll loader.c, LdrUnloadDll nests).
void CloseKeptCodecs();
