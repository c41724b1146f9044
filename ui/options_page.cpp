// The Options page: the mode radio buttons and three sliders, each with an
// edit, that change the process-wide settings in place as the user works.

#include <stdlib.h>

#include <windows.h>
#include <commctrl.h>

#include "ui/mode_bindings.h"
#include "ui/property_pages.h"
#include "ui/sheet_context.h"
#include "ui/sheet_notify.h"
#include "ui/slider_bindings.h"
#include "ui/slider_position.h"

namespace {

ThumbnailSettings& Settings() { return *ShownSheet().settings; }

void MoveSlider(HWND page, const SliderBinding& binding, LONG position)
{
    SendDlgItemMessageA(page, binding.slider_id, TBM_SETPOS, TRUE, position);
}

void EnableGroup(HWND page, const ControlGroup& group, BOOL enable)
{
    for (int i = 0; i < group.count; ++i)
        EnableWindow(GetDlgItem(page, group.ids[i]), enable);
}

void ShowMode(HWND page, const ModeBinding& mode)
{
    EnableGroup(page, mode.enabled, TRUE);
    EnableGroup(page, mode.disabled, FALSE);
}

// Setting an edit's text raises its EN_CHANGE at once; the number is then
// rebuilt from the text, so it is the text that the page trusts.
void OnInitDialog(HWND page)
{
    for (const SliderBinding& binding : kSliderBindings) {
        SendDlgItemMessageA(page, binding.edit_id, EM_LIMITTEXT, binding.edit_limit, 0);
        SendDlgItemMessageA(page, binding.slider_id, TBM_SETRANGE, TRUE,
                            MAKELPARAM(binding.range_min, binding.range_max));
    }
    for (const SliderBinding* binding : kOpeningFillOrder) {
        char* text = Settings().*binding->text;
        SendDlgItemMessageA(page, binding->edit_id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        Settings().*binding->number = atoi(text);
        MoveSlider(page, *binding, Settings().*binding->number);
    }
    if (const ModeBinding* mode = ModeAtOpening(Settings())) {
        CheckRadioButton(page, kFirstModeRadio, kLastModeRadio, mode->radio_id);
        ShowMode(page, *mode);
        Settings().*mode->other_flag = 0;
    }
}

// A click that leaves the button unchecked hands the mode to the other flag
// without touching the controls.
void OnModeClicked(HWND page, const ModeBinding& mode)
{
    if (IsDlgButtonChecked(page, mode.radio_id) == BST_CHECKED) {
        Settings().*mode.own_flag = 1;
        ShowMode(page, mode);
        Settings().*mode.other_flag = 0;
    } else {
        Settings().*mode.other_flag = 1;
        Settings().*mode.own_flag = 0;
    }
}

// The number is stored as typed; the slider shows the nearest end of its
// range when the number lies outside it.
void OnEditChanged(HWND page, const SliderBinding& binding)
{
    char (&text)[4] = Settings().*binding.text;
    Settings().*binding.number = LONG(GetDlgItemInt(page, binding.edit_id, nullptr, FALSE));
    SendDlgItemMessageA(page, binding.edit_id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    MoveSlider(page, binding, Settings().*binding.number);
}

void OnCommand(HWND page, WPARAM wparam)
{
    int control_id = LOWORD(wparam);
    switch (HIWORD(wparam)) {
    case BN_CLICKED:
        if (const ModeBinding* mode = ModeOfRadio(control_id))
            OnModeClicked(page, *mode);
        break;
    case EN_CHANGE:
        if (const SliderBinding* binding = BindingOfEdit(control_id))
            OnEditChanged(page, *binding);
        break;
    }
}

const SliderBinding* BindingOfSlider(HWND page, HWND slider)
{
    for (const SliderBinding& binding : kSliderBindings)
        if (GetDlgItem(page, binding.slider_id) == slider)
            return &binding;
    return nullptr;
}

// The new position goes into the edit as text; the edit's EN_CHANGE then
// stores the number and the text.
void OnSliderScrolled(HWND page, WPARAM wparam, HWND slider)
{
    const SliderBinding* binding = BindingOfSlider(page, slider);
    if (!binding)
        return;
    int position;
    switch (PositionSourceOf(LOWORD(wparam))) {
    case SliderPositionSource::kAskSlider:
        position = int(SendDlgItemMessageA(page, binding->slider_id, TBM_GETPOS, 0, 0));
        break;
    case SliderPositionSource::kThumbTrack:
        position = HIWORD(wparam);
        break;
    default:
        return;
    }
    char (&text)[4] = Settings().*binding->text;
    FormatPositionText(position, text);
    SendDlgItemMessageA(page, binding->edit_id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// When the page is shown the sheet gives the focus to the control that the
// page names here, or else to its first tab stop: the frame radio button.
// An unchecked auto radio button that gets the focus reports a click, which
// hands the mode to the other flag (Windows, Wine 10). While neither radio
// button is checked the focus goes to the next tab stop, so that no mode is
// chosen until the user chooses one; otherwise the sheet's choice stands.
HWND InitialFocus(HWND page)
{
    if (IsDlgButtonChecked(page, kAnimationMode.radio_id) || IsDlgButtonChecked(page, kFrameMode.radio_id))
        return nullptr;
    return GetNextDlgTabItem(page, GetDlgItem(page, kFrameMode.radio_id), FALSE);
}

INT_PTR OnNotify(HWND page, WPARAM wparam, const NMHDR* header)
{
    if (header->code == UINT(PSN_QUERYINITIALFOCUS)) {
        SetWindowLongPtrA(page, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(InitialFocus(page)));
        return TRUE;
    }
    return HandleSheetNotify(page, wparam, header);
}

}  // namespace

INT_PTR CALLBACK OptionsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(page);
        return TRUE;
    case WM_NOTIFY:
        return OnNotify(page, wparam, reinterpret_cast<const NMHDR*>(lparam));
    case WM_COMMAND:
        OnCommand(page, wparam);
        return TRUE;
    case WM_HSCROLL:
        OnSliderScrolled(page, wparam, reinterpret_cast<HWND>(lparam));
        return TRUE;
    default:
        return FALSE;
    }
}
