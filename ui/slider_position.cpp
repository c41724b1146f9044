/*
 * Sorts trackbar scroll codes by where the position is found, and turns positions into edit text.
 */
#include "ui/slider_position.h"

#include <windows.h>
#include <commctrl.h>

SliderPositionSource PositionSourceOf(int scroll_code)
{
    switch (scroll_code) {
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_PAGEUP:
    case TB_PAGEDOWN:
        return SliderPositionSource::kAskSlider;
    case TB_THUMBTRACK:
        return SliderPositionSource::kThumbTrack;
    default:
        return SliderPositionSource::kUnchanged;
    }
}

void FormatPositionText(int position, char (&text)[4])
{
    char digits[16];
    wsprintfA(digits, "%d", position);
    // The size passed includes the terminating zero, so 1234 becomes "123".
    lstrcpynA(text, digits, sizeof text);
}
