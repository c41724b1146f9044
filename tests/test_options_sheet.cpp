// The options sheet driven for real: IDP_ShowPlugInDialog runs the modal
// sheet on a thread of its own while the test types, clicks and scrolls from
// the test's thread, and the registry shows what OK saved.

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sheet_session.h"
#include "stored_values.h"
#include "support/plugin_host.h"

namespace {

// Controls of the Options page.
constexpr int kCountSlider = 1005;
constexpr int kCountEdit = 1007;
constexpr int kFrameSlider = 1013;
constexpr int kFrameEdit = 1014;
constexpr int kAnimateRadio = 1015;
constexpr int kFrameRadio = 1016;
constexpr int kSpeedSlider = 1028;
constexpr int kSpeedEdit = 1029;

const int kAnimationGroup[] = {1005, 1007, 1024, 1023, 1022, 1021, 1028, 1029, 1030, 1031, 1032, 1033};
const int kFrameGroup[] = {1013, 1014, 1017, 1018, 1019, 1020};

constexpr DWORD kCloseLimitMs = 20000;

std::string Text(HWND page, int id)
{
    char text[64] = "";
    GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}

std::wstring WideText(HWND window)
{
    wchar_t text[64] = L"";
    GetWindowTextW(window, text, 64);
    return text;
}

LONG SliderPosition(HWND page, int id) { return LONG(SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0)); }

void Type(HWND page, int id, const char* text) { SetDlgItemTextA(page, id, text); }

void Click(HWND page, int id) { SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }

void Scroll(HWND page, int slider_id, int code, int thumb_position)
{
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(code, thumb_position),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, slider_id)));
}

template <size_t N>
bool InGroup(const int (&group)[N], int id)
{
    return std::find(group, group + N, id) != group + N;
}

struct EnabledCheck {
    bool animation;
    bool frame;
};

BOOL CALLBACK CheckOneControl(HWND control, LPARAM context)
{
    const EnabledCheck* expected = reinterpret_cast<const EnabledCheck*>(context);
    int id = GetDlgCtrlID(control);
    bool enabled = InGroup(kAnimationGroup, id) ? expected->animation
                   : InGroup(kFrameGroup, id)   ? expected->frame
                                                : true;
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, enabled) << "control " << id;
    return TRUE;
}

// Every control of the page: the two groups as given, everything else (the
// radio buttons and the group box) enabled.
void ExpectGroups(HWND page, bool animation_enabled, bool frame_enabled)
{
    EnabledCheck expected = {animation_enabled, frame_enabled};
    EnumChildWindows(page, CheckOneControl, reinterpret_cast<LPARAM>(&expected));
}

void ExpectRadios(HWND page, UINT animate, UINT frame)
{
    EXPECT_EQ(IsDlgButtonChecked(page, kAnimateRadio), animate);
    EXPECT_EQ(IsDlgButtonChecked(page, kFrameRadio), frame);
}

// What each page's PSN_APPLY left in the registry, seen right after the
// page returned; the values are then removed so that the next save starts
// from an empty key.
struct RecordedSave {
    HWND page;
    StoredValues values;
};
std::vector<RecordedSave> g_saves;
std::string g_recorded_key;

LRESULT CALLBACK RecordSaves(int code, WPARAM wparam, LPARAM lparam)
{
    const CWPRETSTRUCT* message = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && message->message == WM_NOTIFY &&
        reinterpret_cast<const NMHDR*>(message->lParam)->code == UINT(PSN_APPLY)) {
        g_saves.push_back({message->hwnd, ReadStoredValues(g_recorded_key)});
        DeleteStoredValues(g_recorded_key);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class OptionsSheet : public PluginTest {
protected:
    void TearDown() override
    {
        g_saves.clear();
        PluginTest::TearDown();
    }

    SheetOptions RecordingOptions()
    {
        g_recorded_key = KeyPath();
        SheetOptions options;
        options.returned_message_hook = RecordSaves;
        return options;
    }

    void Close(SheetSession& session, int button)
    {
        session.PressButton(button);
        LONG result = -2;
        ASSERT_TRUE(session.WaitForReturn(kCloseLimitMs, &result));
        EXPECT_EQ(result, 0);
    }
};

}  // namespace

TEST_F(OptionsSheet, OpensOnAboutOwnedByTheHostWindow)
{
    SheetOptions options = RecordingOptions();
    options.with_parent = true;
    SheetSession session(api_.ShowPlugInDialog, options);
    HWND sheet = session.WaitForSheet();
    ASSERT_NE(sheet, nullptr);

    EXPECT_EQ(WideText(sheet), L"AVI");
    EXPECT_EQ(GetWindow(sheet, GW_OWNER), session.parent());
    EXPECT_FALSE(IsWindowEnabled(session.parent()));

    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    const wchar_t* titles[] = {L"关于", L"选项"};
    for (int i = 0; i < 2; ++i) {
        wchar_t title[32] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = 32;
        SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(title, titles[i]);
    }

    HWND about = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    EXPECT_EQ(WideText(GetDlgItem(about, 1000)), L"版本 1.1");
    EXPECT_NE(SendDlgItemMessageA(about, 1001, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(SendMessageA(sheet, PSM_INDEXTOHWND, kOptionsPageIndex, 0), 0)
        << "the Options page is made when its tab is first chosen";

    Close(session, PSBTN_OK);
    EXPECT_TRUE(session.parent_enabled_after_return());
    ASSERT_EQ(g_saves.size(), 1u) << "OK saves once, through the About page";
    EXPECT_EQ(g_saves[0].page, about);
    EXPECT_EQ(g_saves[0].values, DefaultStoredValues());
}

TEST_F(OptionsSheet, EditsSlidersAndModesFollowEachOtherAndOkSavesThroughEachPage)
{
    HWND about;
    {
        SheetSession session(api_.ShowPlugInDialog, RecordingOptions());
        ASSERT_NE(session.WaitForSheet(), nullptr);
        about = reinterpret_cast<HWND>(SendMessageA(session.sheet(), PSM_GETCURRENTPAGEHWND, 0, 0));
        HWND page = session.ShowPage(kOptionsPageIndex);
        ASSERT_NE(page, nullptr);

        // The defaults, with the limits and ranges of each pair.
        ExpectRadios(page, BST_UNCHECKED, BST_CHECKED);
        ExpectGroups(page, false, true);
        struct Pair {
            int edit, slider;
            const char* text;
            LONG position, range_max;
        } pairs[] = {
            {kCountEdit, kCountSlider, "20", 20, 99},
            {kSpeedEdit, kSpeedSlider, "5", 5, 30},
            {kFrameEdit, kFrameSlider, "10", 10, 99},
        };
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.edit);
            EXPECT_EQ(Text(page, pair.edit), pair.text);
            EXPECT_EQ(SendDlgItemMessageA(page, pair.edit, EM_GETLIMITTEXT, 0, 0), 2);
            EXPECT_EQ(SliderPosition(page, pair.slider), pair.position);
            EXPECT_EQ(SendDlgItemMessageA(page, pair.slider, TBM_GETRANGEMIN, 0, 0), 1);
            EXPECT_EQ(SendDlgItemMessageA(page, pair.slider, TBM_GETRANGEMAX, 0, 0), pair.range_max);
        }

        // Typing moves the slider; a number outside its range puts it at
        // the nearest end.
        Type(page, kFrameEdit, "45");
        EXPECT_EQ(SliderPosition(page, kFrameSlider), 45);
        Type(page, kSpeedEdit, "0");
        EXPECT_EQ(SliderPosition(page, kSpeedSlider), 1);
        Type(page, kSpeedEdit, "50");
        EXPECT_EQ(SliderPosition(page, kSpeedSlider), 30);
        Type(page, kCountEdit, "");
        EXPECT_EQ(SliderPosition(page, kCountSlider), 1);

        // The radio buttons switch the groups.
        Click(page, kAnimateRadio);
        ExpectRadios(page, BST_CHECKED, BST_UNCHECKED);
        ExpectGroups(page, true, false);
        Click(page, kFrameRadio);
        ExpectRadios(page, BST_UNCHECKED, BST_CHECKED);
        ExpectGroups(page, false, true);
        Click(page, kAnimateRadio);
        ExpectGroups(page, true, false);

        Close(session, PSBTN_OK);
    }

    // Both pages saved, in page order, the same eight values: the numbers
    // as typed, the texts as shown.
    StoredValues expected = DefaultsWith({
        {"Animate", Word(1)},
        {"Frame", Word(0)},
        {"frame_val", Binary({'4', '5', 0})},
        {"frame_pos", Word(45)},
        {"animate_pos", Word(0)},
        {"animate_speed_val", Binary({'5', '0', 0})},
        {"animate_speed_pos", Word(50)},
    });
    ASSERT_EQ(g_saves.size(), 2u) << "OK saves once through each created page";
    EXPECT_EQ(g_saves[0].page, about);
    EXPECT_NE(g_saves[1].page, about);
    EXPECT_EQ(g_saves[1].values, g_saves[0].values);
    StoredValues saved = g_saves[1].values;
    ASSERT_EQ(saved["animate_val"].bytes.size(), 3u);
    EXPECT_EQ(saved["animate_val"].bytes[0], 0) << "the deleted text is empty";
    EXPECT_EQ(saved["animate_val"].type, DWORD(REG_BINARY));
    saved.erase("animate_val");
    expected.erase("animate_val");
    EXPECT_EQ(saved, expected);

    // A new sheet starts from the texts held in the settings.
    SheetSession again(api_.ShowPlugInDialog);
    ASSERT_NE(again.WaitForSheet(), nullptr);
    HWND page = again.ShowPage(kOptionsPageIndex);
    EXPECT_EQ(Text(page, kFrameEdit), "45");
    EXPECT_EQ(SliderPosition(page, kFrameSlider), 45);
    EXPECT_EQ(Text(page, kSpeedEdit), "50");
    EXPECT_EQ(SliderPosition(page, kSpeedSlider), 30);
    EXPECT_EQ(Text(page, kCountEdit), "");
    ExpectRadios(page, BST_CHECKED, BST_UNCHECKED);
    Close(again, PSBTN_CANCEL);
}

TEST_F(OptionsSheet, SliderMovesWriteTheirPositionIntoTheEdit)
{
    SheetSession session(api_.ShowPlugInDialog);
    ASSERT_NE(session.WaitForSheet(), nullptr);
    HWND page = session.ShowPage(kOptionsPageIndex);
    ASSERT_NE(page, nullptr);

    // Each scroll code on a slider at 33 whose edit says 7; a drag carries 44.
    struct ScrollCase {
        int code;
        const char* edit_after;
    } cases[] = {
        {TB_LINEUP, "33"},       {TB_LINEDOWN, "33"}, {TB_PAGEUP, "33"},
        {TB_PAGEDOWN, "33"},     {TB_THUMBPOSITION, "7"}, {TB_THUMBTRACK, "44"},
        {TB_TOP, "7"},           {TB_BOTTOM, "7"},    {TB_ENDTRACK, "7"},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.code);
        Type(page, kFrameEdit, "7");
        SendDlgItemMessageA(page, kFrameSlider, TBM_SETPOS, TRUE, 33);
        Scroll(page, kFrameSlider, c.code, 44);
        EXPECT_EQ(Text(page, kFrameEdit), c.edit_after);
    }

    // A scroll message from a window that is not one of the sliders.
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 44),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, kFrameEdit)));
    EXPECT_EQ(Text(page, kFrameEdit), "7");

    // The slider's own keys: arrows move the edit along, End moves only the slider.
    Type(page, kSpeedEdit, "12");
    HWND speed_slider = GetDlgItem(page, kSpeedSlider);
    SendMessageA(speed_slider, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageA(speed_slider, WM_KEYUP, VK_RIGHT, 0);
    EXPECT_EQ(SliderPosition(page, kSpeedSlider), 13);
    EXPECT_EQ(Text(page, kSpeedEdit), "13");
    SendMessageA(speed_slider, WM_KEYDOWN, VK_END, 0);
    SendMessageA(speed_slider, WM_KEYUP, VK_END, 0);
    EXPECT_EQ(SliderPosition(page, kSpeedSlider), 30);
    EXPECT_EQ(Text(page, kSpeedEdit), "13");

    // Dragging the count slider; then a drag position too long for a
    // setting's text, which is cut so that the next setting stays whole.
    Scroll(page, kCountSlider, TB_THUMBTRACK, 12);
    EXPECT_EQ(Text(page, kCountEdit), "12");
    EXPECT_EQ(SliderPosition(page, kCountSlider), 12);
    Scroll(page, kFrameSlider, TB_THUMBTRACK, 12345);
    EXPECT_EQ(Text(page, kFrameEdit), "123");

    Close(session, PSBTN_OK);
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith({
        {"frame_val", Binary({'1', '2', '3'})},
        {"frame_pos", Word(123)},
        {"animate_val", Binary({'1', '2', 0})},
        {"animate_pos", Word(12)},
        {"animate_speed_val", Binary({'1', '3', 0})},
        {"animate_speed_pos", Word(13)},
    }));
}

namespace {

// initial_focus: the control the page names when the sheet asks where the
// focus goes, 0 when it leaves that to the sheet.
struct OpeningCase {
    const char* name;
    DWORD animate, frame;
    UINT animate_radio, frame_radio;
    bool animation_enabled, frame_enabled;
    int initial_focus;
    DWORD saved_animate, saved_frame;
};

const OpeningCase kOpeningCases[] = {
    {"BothClear", 0, 0, BST_UNCHECKED, BST_UNCHECKED, true, true, kFrameSlider, 0, 0},
    {"FrameOnly", 0, 1, BST_UNCHECKED, BST_CHECKED, false, true, 0, 0, 1},
    {"AnimateOnly", 1, 0, BST_CHECKED, BST_UNCHECKED, true, false, 0, 1, 0},
    {"BothSet", 1, 1, BST_CHECKED, BST_UNCHECKED, true, false, 0, 1, 0},
};

// Asks the page for its initial focus as the sheet does each time it shows
// the page (Windows, Wine 10; Wine 8's sheet never asks).
int AskInitialFocus(HWND sheet, HWND page)
{
    PSHNOTIFY query = {};
    query.hdr.hwndFrom = sheet;
    query.hdr.code = UINT(PSN_QUERYINITIALFOCUS);
    HWND focus = reinterpret_cast<HWND>(SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&query)));
    return focus ? GetDlgCtrlID(focus) : 0;
}

void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }

class ModeAtOpening : public OptionsSheet, public testing::WithParamInterface<OpeningCase> {};

}  // namespace

TEST_P(ModeAtOpening, ChecksTheRadioAndSwitchesTheGroups)
{
    const OpeningCase& c = GetParam();
    SetRegistryDword("Animate", c.animate);
    SetRegistryDword("Frame", c.frame);
    Initialise();
    SheetSession session(api_.ShowPlugInDialog);
    ASSERT_NE(session.WaitForSheet(), nullptr);
    HWND page = session.ShowPage(kOptionsPageIndex);
    ASSERT_NE(page, nullptr);
    ExpectRadios(page, c.animate_radio, c.frame_radio);
    ExpectGroups(page, c.animation_enabled, c.frame_enabled);
    EXPECT_EQ(AskInitialFocus(session.sheet(), page), c.initial_focus);
    Close(session, PSBTN_OK);
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith({{"Animate", Word(c.saved_animate)}, {"Frame", Word(c.saved_frame)}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeAtOpening, testing::ValuesIn(kOpeningCases),
                         [](const testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

// A click that leaves its button unchecked gives the mode to the other flag
// and leaves the controls alone.
TEST_F(OptionsSheet, AClickThatLeavesItsRadioUncheckedHandsTheModeOver)
{
    SetRegistryDword("Animate", 0);
    SetRegistryDword("Frame", 0);
    Initialise();
    SheetSession session(api_.ShowPlugInDialog);
    ASSERT_NE(session.WaitForSheet(), nullptr);
    HWND page = session.ShowPage(kOptionsPageIndex);
    ASSERT_NE(page, nullptr);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(kAnimateRadio, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, kAnimateRadio)));
    ExpectRadios(page, BST_UNCHECKED, BST_UNCHECKED);
    ExpectGroups(page, true, true);
    Close(session, PSBTN_OK);
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith({{"Animate", Word(0)}, {"Frame", Word(1)}}));
}

// Cancel writes nothing and restores nothing: opening the Options page with
// both flags set already cleared Frame, and the typed number stays too.
TEST_F(OptionsSheet, CancelWritesNothingAndKeepsTheChangesInMemory)
{
    SetRegistryDword("Animate", 1);
    SetRegistryDword("Frame", 1);
    Initialise();
    StoredValues before = ReadStoredValues(KeyPath());
    {
        SheetSession session(api_.ShowPlugInDialog);
        ASSERT_NE(session.WaitForSheet(), nullptr);
        HWND page = session.ShowPage(kOptionsPageIndex);
        ASSERT_NE(page, nullptr);
        Type(page, kFrameEdit, "45");
        Close(session, PSBTN_CANCEL);
    }
    EXPECT_EQ(ReadStoredValues(KeyPath()), before);

    SheetSession session(api_.ShowPlugInDialog);
    ASSERT_NE(session.WaitForSheet(), nullptr);
    Close(session, PSBTN_OK);
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith({
        {"Animate", Word(1)},
        {"Frame", Word(0)},
        {"frame_val", Binary({'4', '5', 0})},
        {"frame_pos", Word(45)},
    }));
}

// A volatile product key cannot hold the lasting key below it, so creating
// the settings key fails; the sheet closes after OK all the same. The vendor
// key that every test shares is made lasting first: creating a volatile key
// also makes its missing parents volatile (Windows, Wine 10), and no lasting
// key of any other test could then be made below it.
TEST_F(OptionsSheet, OkClosesWithoutWritingWhenTheKeyCannotBeCreated)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\CLIPDEC-tests", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::string product_key = "Software\\CLIPDEC-tests\\" + product_;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, product_key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    SheetSession session(api_.ShowPlugInDialog, RecordingOptions());
    ASSERT_NE(session.WaitForSheet(), nullptr);
    HWND page = session.ShowPage(kOptionsPageIndex);
    ASSERT_NE(page, nullptr);
    Type(page, kFrameEdit, "45");
    Close(session, PSBTN_OK);
    EXPECT_EQ(g_saves.size(), 2u) << "both pages were asked to save";
    EXPECT_FALSE(KeyExists(product_key + "\\PlugIns"));
    EXPECT_FALSE(KeyExists(KeyPath()));
}

namespace {

class SheetBeforeInit : public OptionsSheet {
protected:
    SheetBeforeInit() { initialise_in_setup_ = false; }
};

}  // namespace

TEST_F(SheetBeforeInit, ShowPlugInDialogRefusesAndShowsNothing)
{
    SheetSession session(api_.ShowPlugInDialog);
    LONG result = 0;
    ASSERT_TRUE(session.WaitForReturn(kCloseLimitMs, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(session.windows_created(), 0);
    EXPECT_EQ(session.sheet(), nullptr);
}
