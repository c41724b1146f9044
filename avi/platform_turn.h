#pragma once

#include <windows.h>

// The platform's AVI stack keeps process-wide state that no lock guards:
// the codec manager's list of open codecs and its next handle number (every
// message to a codec walks that list), a codec's own globals (the Cinepak
// decoder keeps its input pointer in one), the I/O layer's use counts of
// its procedures. Two operations may therefore not be inside it at once: an
// operation takes its turn from the reader's open to the last release of
// what it opened, codec and getter included, and does everything else (the
// walk, the view, staging, the host's block) outside it.
//
// The turn is held by the host's own thread only, never by a worker that a
// time limit may terminate; a turn whose holder ended without giving it back
// is taken over.
class PlatformTurn {
public:
    PlatformTurn();
    ~PlatformTurn();
    PlatformTurn(const PlatformTurn&) = delete;
    PlatformTurn& operator=(const PlatformTurn&) = delete;

    // False when the turn could not be had within the wait limit (a codec
    // that hangs on the host's thread holds it for good): the operation fails.
    bool Held() const { return held_; }

private:
    bool held_ = false;
};
