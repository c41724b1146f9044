// The Options page's pure rules: where a scrolled slider's position comes
// from, how it becomes text, and which mode and binding a control stands for.

#include <string>

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "ui/mode_bindings.h"
#include "ui/slider_bindings.h"
#include "ui/slider_position.h"

namespace {

struct ScrollCase {
    int code;
    SliderPositionSource source;
};

// Covers the trackbar codes 0 to 8 and then 9, the first value past TB_ENDTRACK, to show that an
// unknown code leaves the position unchanged.
const ScrollCase kScrollCases[] = {
    {TB_LINEUP, SliderPositionSource::kAskSlider},
    {TB_LINEDOWN, SliderPositionSource::kAskSlider},
    {TB_PAGEUP, SliderPositionSource::kAskSlider},
    {TB_PAGEDOWN, SliderPositionSource::kAskSlider},
    {TB_THUMBPOSITION, SliderPositionSource::kUnchanged},
    {TB_THUMBTRACK, SliderPositionSource::kThumbTrack},
    {TB_TOP, SliderPositionSource::kUnchanged},
    {TB_BOTTOM, SliderPositionSource::kUnchanged},
    {TB_ENDTRACK, SliderPositionSource::kUnchanged},
    {9, SliderPositionSource::kUnchanged},
};

struct TextCase {
    int position;
    const char* text;
};

// Texts are cut after three characters, not clamped to a range: 65535, the largest position a
// scroll message's 16-bit field can carry, becomes "655". A minus sign takes up one of the three
// places.
const TextCase kTextCases[] = {
    {0, "0"}, {5, "5"}, {12, "12"}, {99, "99"}, {100, "100"}, {65535, "655"}, {-7, "-7"},
};

// The expected mode is a pointer to one of the shared binding objects and is compared by address;
// null means that no mode is selected.
struct ModeCase {
    LONG animate;
    LONG frame;
    const ModeBinding* mode;
};

}  // namespace

TEST(OptionsRules, ScrollCodesTellWhereThePositionComesFrom)
{
    for (const ScrollCase& c : kScrollCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(PositionSourceOf(c.code), c.source);
    }
}

// The buffer starts as a held three-character text; the bytes after it
// belong to the next setting and must stay as they are.
TEST(OptionsRules, PositionTextStaysWithinItsBuffer)
{
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.position);
        // Two char arrays need no padding between them, so a fifth byte written to text would land
        // in next.
        struct {
            char text[4];
            char next[4];
        } buffer = {{'x', 'y', 'z', 0}, {'n', 'e', 'x', 't'}};
        FormatPositionText(c.position, buffer.text);
        EXPECT_STREQ(buffer.text, c.text);
        EXPECT_EQ(buffer.text[3], '\0');
        // The length is given explicitly because next has no terminator.
        EXPECT_EQ(std::string(buffer.next, 4), "next");
    }
}

TEST(OptionsRules, AnimationWinsAtOpeningAndNoFlagShowsNoMode)
{
    // Any nonzero flag counts as set, as the row with -1 and 7 shows, and Animate decides whenever
    // both are set.
    const ModeCase cases[] = {
        {0, 0, nullptr},
        {0, 1, &kFrameMode},
        {1, 0, &kAnimationMode},
        {1, 1, &kAnimationMode},
        {-1, 7, &kAnimationMode},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Animate " << c.animate << ", Frame " << c.frame);
        // Starting from the defaults leaves the two flags as the only difference between the
        // cases.
        ThumbnailSettings settings = kDefaultThumbnailSettings;
        settings.Animate = c.animate;
        settings.Frame = c.frame;
        EXPECT_EQ(ModeAtOpening(settings), c.mode);
    }
}

TEST(OptionsRules, EachRadioButtonFindsItsMode)
{
    EXPECT_EQ(ModeOfRadio(1015), &kAnimationMode);
    EXPECT_EQ(ModeOfRadio(1016), &kFrameMode);
    // 1014 is an edit control's id, so it must not match a radio button.
    EXPECT_EQ(ModeOfRadio(1014), nullptr);
}

TEST(OptionsRules, EachEditFindsItsPair)
{
    struct EditCase {
        int edit_id;
        int slider_id;
        // A pointer to member names the setting that belongs to the edit without needing a
        // settings object.
        LONG ThumbnailSettings::*number;
    } cases[] = {
        {1007, 1005, &ThumbnailSettings::animate_pos},
        {1014, 1013, &ThumbnailSettings::frame_pos},
        {1029, 1028, &ThumbnailSettings::animate_speed_pos},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.edit_id);
        const SliderBinding* binding = BindingOfEdit(c.edit_id);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->slider_id, c.slider_id);
        EXPECT_EQ(binding->number, c.number);
    }
    // 1005 does occur in a binding, but as the slider: the lookup must match edit ids only.
    EXPECT_EQ(BindingOfEdit(1005), nullptr);
    EXPECT_EQ(BindingOfEdit(1000), nullptr);
}
