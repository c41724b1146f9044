/*
 * Maps the host's page numbers to frames under the given rules. The answers depend on ModeOf,
 * where animation wins over still-frame mode. With neither set, no count or delay is given and the
 * range test accepts any page.
 */
#include "pages/page_model.h"

PageMode ModeOf(const PageRules& rules)
{
    if (rules.animate)
        return PageMode::kAnimation;
    return rules.frame ? PageMode::kStill : PageMode::kUnset;
}

namespace {

LONG AnimationPageCount(const PageRules& rules)
{
    return rules.frame_count < rules.animate_pos ? rules.frame_count : rules.animate_pos;
}

LONG StillFramePosition(const PageRules& rules, DWORD stream_length)
{
    return LONG(DWORD(rules.frame_pos) * stream_length / 100u);
}

}  // namespace

bool PageCount(const PageRules& rules, LONG* count)
{
    switch (ModeOf(rules)) {
    case PageMode::kAnimation:
        *count = AnimationPageCount(rules);
        return true;
    case PageMode::kStill:
        *count = 1;
        return true;
    case PageMode::kUnset:
        break;
    }
    return false;
}

bool PageInRange(const PageRules& rules, LONG page)
{
    switch (ModeOf(rules)) {
    case PageMode::kAnimation:
        return page < AnimationPageCount(rules);
    case PageMode::kStill:
        return page == 0;
    case PageMode::kUnset:
        break;
    }
    return true;
}

bool PageDelayMs(const PageRules& rules, LONG* delay_ms)
{
    if (ModeOf(rules) != PageMode::kAnimation)
        return false;
    // A speed below 1 counts as 1, which keeps the division defined: 25 gives 40 ms, 0 gives 1000.
    LONG speed = rules.animate_speed_pos < 1 ? 1 : rules.animate_speed_pos;
    *delay_ms = 1000 / speed;
    return true;
}

LONG PageToFrame(const PageRules& rules, LONG page, DWORD stream_length)
{
    if (ModeOf(rules) != PageMode::kAnimation)
        return StillFramePosition(rules, stream_length);
    // Too few frames to spread out, so pages follow frames one to one.
    if (rules.frame_count < rules.animate_pos)
        return page;
    if (rules.animate_pos == 0)
        return 0;
    // Each page takes the middle of its step: a stream length of 100 over 10 pages gives steps of
    // 10, so page 3 is frame 35.
    DWORD step = stream_length / DWORD(rules.animate_pos);
    return LONG(step * DWORD(page) + DWORD(LONG(step) / 2));
}
