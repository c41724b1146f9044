#pragma once

// Where a slider's new position comes from, by the scroll code of its
// WM_HSCROLL.
enum class SliderPositionSource {
    kUnchanged,     // the code moves nothing the page follows
    kAskSlider,     // arrow keys, Page Up and Down, clicks in the channel
    kThumbTrack,    // dragging: the position rides in the message
};

SliderPositionSource PositionSourceOf(int scroll_code);

// Writes `position` in decimal into a setting's text buffer; a position too
// long for it is cut to three digits so that the fourth byte stays zero.
void FormatPositionText(int position, char (&text)[4]);
