// The header bar across the top of the window: logo and title, the preset
// selector, SAVE and the global switches. It draws straight on the window
// background and rewrites its hit rectangles in every frame, so the hit test
// always sees what was last drawn.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>
#include <cstdio>

// Paints the header in fixed layout units on a 960 unit wide canvas; onNanoDisplay has set the
// offset and scale before it calls drawHeader. drawHeader paints the logo and title, then hands
// over to one method per control. Each control method stores its hit rectangle before painting the
// control, and picks colours from the cached parameters, the hover fields and the menu, dialog and
// bypass flags. Nothing here changes a parameter or asks for a frame. Font and stroke settings
// persist in the drawing context from one call to the next, so a new control must set its own.
START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {


} // namespace

void KelvaneUI::drawHeader()
{
    // Logo: a dot and three arcs opening to the right.
    beginPath();
    circle(34.0f, 30.0f, 3.2f);
    fillColor(kColorAccent);
    fill();
    lineCap(NanoVG::ROUND);
    // The radii are 7, 12 and 17 and the opacities 1.0, 0.72 and 0.44, so the arcs fade outwards.
    // Angle 0 points right, and each arc spans 0.9 radians to either side of it.
    for (int i = 0; i < 3; ++i) {
        beginPath();
        arc(34.0f, 30.0f, 7.0f + 5.0f * static_cast<float>(i), -0.9f, 0.9f, NanoVG::CW);
        strokeColor(kColorAccent.withAlpha(1.0f - 0.28f * static_cast<float>(i)));
        strokeWidth(2.0f);
        stroke();
    }

    // Title and subtitle.
    fontFaceId(fontBcsb);
    fontSize(27.0f);
    textLetterSpacing(5.0f);
    textAlign(ALIGN_LEFT | ALIGN_BASELINE);
    fillColor(kColorTextBright);
    // text() returns the x where the string ends. The accented "VZ" starts there, and the trailing
    // space in the first string makes the gap between them.
    const float titleEnd = text(62.0f, 35.0f, "KELVANE ", nullptr);
    fillColor(kColorAccent);
    text(titleEnd, 35.0f, "VZ", nullptr);
    fontFaceId(fontBcm);
    fontSize(11.0f);
    textLetterSpacing(2.6f);
    fillColor(kColorTextDim);
    text(63.0f, 51.0f, "MULTIBAND TRANSIENT SHAPING  \xC2\xB7  VORNAP", nullptr);

    drawPresetSelector();
    drawHeaderSave();
    drawHeaderOutputMode();
    drawHeaderAutoGain();
    drawHeaderSize();
    drawHeaderPower();
}

void KelvaneUI::drawPresetSelector()
{
    // The three hit rectangles abut without gap or overlap: 318 to 348, 348 to 524 and 524 to 554.
    // Together they cover exactly the 236 wide frame drawn below, so a change to one has to be
    // carried into the others.
    prevRect = { 318.0f, 16.0f, 30.0f, 30.0f };
    nextRect = { 524.0f, 16.0f, 30.0f, 30.0f };
    presetNameRect = { 348.0f, 16.0f, 176.0f, 30.0f };

    beginPath();
    roundedRect(318.0f, 16.0f, 236.0f, 30.0f, 6.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(hoverId == kHitPresetName || menuOpen ? kColorAccent.withAlpha(0.6f) : kColorBorder);
    strokeWidth(1.0f);
    stroke();

    lineCap(NanoVG::ROUND);
    lineJoin(NanoVG::ROUND);
    const float px = prevRect.x;
    beginPath();
    moveTo(px + 18.0f, 26.0f);
    lineTo(px + 12.0f, 31.0f);
    lineTo(px + 18.0f, 36.0f);
    strokeColor(hoverId == kHitPresetPrev ? kColorAccent : kColorTextMid);
    strokeWidth(1.8f);
    stroke();
    const float nx = nextRect.x;
    beginPath();
    moveTo(nx + 12.0f, 26.0f);
    lineTo(nx + 18.0f, 31.0f);
    lineTo(nx + 12.0f, 36.0f);
    strokeColor(hoverId == kHitPresetNext ? kColorAccent : kColorTextMid);
    strokeWidth(1.8f);
    stroke();

    const std::string name = presetDisplayText(presets, selectedIndex, currentKey, paramValues);
    // The name can be wider than its field, so it is clipped to 352 to 520, four units inside
    // presetNameRect. The save() here pairs with the restore() at the end; without that, the clip
    // would stay on for the rest of the frame.
    save();
    scissor(presetNameRect.x + 4.0f, 16.0f, presetNameRect.width - 8.0f, 30.0f);
    fontFaceId(fontBm);
    fontSize(13.5f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(kColorTextBright);
    text(436.0f, 31.5f, name.c_str(), nullptr);
    // The range is tested before the list is indexed, so a negative index, or one past the end of
    // the list, just draws no tag.
    if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < presets.size() &&
        presets[static_cast<size_t>(selectedIndex)].isUser) {
        fontFaceId(fontBcm);
        fontSize(9.0f);
        textLetterSpacing(1.5f);
        textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
        fillColor(kColorTextDim);
        text(presetNameRect.x + 6.0f, 31.5f, "USER", nullptr);
    }
    restore();
}

void KelvaneUI::drawHeaderSave()
{
    headerSaveRect = { 560.0f, 16.0f, 44.0f, 30.0f };
    const HitRect& r = headerSaveRect;
    // The button stays lit while the save dialog is open, even when the pointer has left it.
    const bool active = hoverId == kHitSave || saveOpen;
    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, 6.0f);
    fillColor(active ? kColorAccent.withAlpha(0.14f) : kColorRecess);
    fill();
    strokeColor(active ? kColorAccent.withAlpha(0.7f) : kColorBorder);
    strokeWidth(1.0f);
    stroke();
    fontFaceId(fontBcm);
    fontSize(11.5f);
    textLetterSpacing(1.6f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(active ? kColorTextBright : kColorTextMid);
    text(r.x + 1.0f + r.width / 2.0f, 31.5f, "SAVE", nullptr);
}

// The caller picks only the horizontal alignment. The baseline is fixed at y 13, above the
// controls, whose frames start at y 18.
void KelvaneUI::drawHeaderCaption(float x, const char* caption, int align, const Color& colour)
{
    fontFaceId(fontBcm);
    fontSize(9.5f);
    textLetterSpacing(1.8f);
    textAlign(align | ALIGN_BASELINE);
    fillColor(colour);
    text(x, 13.0f, caption, nullptr);
}

// x and y are the centre of the text, not its left end or baseline.
void KelvaneUI::drawHeaderLabel(float x, float y, const char* label, const Color& colour)
{
    fontFaceId(fontBcm);
    fontSize(12.5f);
    textLetterSpacing(1.6f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(colour);
    text(x, y, label, nullptr);
}

void KelvaneUI::drawHeaderOutputMode()
{
    drawHeaderCaption(614.0f, "OUTPUT", ALIGN_LEFT, kColorTextDim);
    cleanRect = { 612.0f, 18.0f, 58.0f, 26.0f };
    clipRect = { 670.0f, 18.0f, 58.0f, 26.0f };
    // The parameter is a float, so it is rounded to a whole number before being compared with the
    // segment values. A result other than 0 or 1 would highlight neither segment.
    const int selected = static_cast<int>(roundHalfAway(paramValues[kParamClip]));

    beginPath();
    roundedRect(612.0f, 18.0f, 116.0f, 26.0f, 5.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(kColorBorder);
    strokeWidth(1.0f);
    stroke();

    // The entries refer to the member rectangles instead of copying them, so drawing and hit
    // testing share the same geometry.
    const struct { const HitRect& rect; HitId id; const char* label; int value; } segments[2] = {
        { cleanRect, kHitClean, "CLEAN", 0 },
        { clipRect, kHitClip, "CLIP", 1 },
    };
    for (const auto& seg : segments) {
        const HitRect& r = seg.rect;
        const bool isSelected = selected == seg.value;
        const bool hovered = hoverId == seg.id && hoverBand == -1;
        if (isSelected || hovered) {
            beginPath();
            // The highlight is inset by 2 on each side: the 58 by 26 segment gets a 54 by 22 fill,
            // which leaves the shared frame visible. Selection takes precedence over hover.
            roundedRect(r.x + 2.0f, r.y + 2.0f, r.width - 4.0f, r.height - 4.0f, 4.0f);
            fillColor(isSelected ? kColorAccent : Color(255, 255, 255, 0.05f));
            fill();
        }
        drawHeaderLabel(r.x + r.width / 2.0f, r.y + 0.5f + r.height / 2.0f, seg.label,
                        isSelected ? kColorTextOnAccent : (hovered ? kColorTextBright : kColorTextMid));
    }
}

void KelvaneUI::drawHeaderAutoGain()
{
    drawHeaderCaption(742.0f, "LOUDNESS", ALIGN_LEFT, kColorTextDim);
    autoGainRect = { 740.0f, 18.0f, 96.0f, 26.0f };
    const HitRect& r = autoGainRect;
    const bool on = paramValues[kParamAutogain] > 0.5f;
    const bool hovered = hoverId == kHitAutoGain;

    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, 5.0f);
    fillColor(on ? kColorAccent.withAlpha(0.14f) : kColorRecess);
    fill();
    strokeColor(on ? kColorAccent.withAlpha(0.7f) : (hovered ? kColorTextMid : kColorBorder));
    strokeWidth(1.0f);
    stroke();

    const float lx = r.x + 13.0f, ly = r.y + r.height / 2.0f;
    beginPath();
    circle(lx, ly, 3.2f);
    fillColor(on ? kColorAccent : kColorTextDim);
    fill();
    if (on) {
        beginPath();
        circle(lx, ly, 7.0f);
        // The glow fades from radius 2 to 8 but the circle ends at 7, where the opacity is down to
        // about 0.075, so no hard edge shows.
        fillPaint(radialGradient(lx, ly, 2.0f, 8.0f, kColorAccent.withAlpha(0.45f), kColorAccent.withAlpha(0.0f)));
        fill();
    }

    // The label's centre is moved 7 to the right of the button's, to x 795, to make room for the
    // indicator dot at x 753.
    drawHeaderLabel(r.x + 7.0f + r.width / 2.0f, r.y + 0.5f + r.height / 2.0f, "AUTO GAIN",
                    on || hovered ? kColorTextBright : kColorTextMid);
}

void KelvaneUI::drawHeaderSize()
{
    drawHeaderCaption(848.0f, "SIZE", ALIGN_LEFT, kColorTextDim);
    sizeRect = { 846.0f, 18.0f, 46.0f, 26.0f };
    const HitRect& r = sizeRect;
    const bool hovered = hoverId == kHitSize;

    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, 5.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(hovered ? kColorTextMid : kColorBorder);
    strokeWidth(1.0f);
    stroke();

    char label[16];
    // The percentage is worked out from the current layout in every frame, so it follows a resize
    // with no stored copy. Even the longest int with its percent sign and terminator needs 13
    // bytes of the 16.
    std::snprintf(label, sizeof label, "%d%%", sizePercent(layoutInWindow().width));
    drawHeaderLabel(869.0f, 31.5f, label, hovered ? kColorTextBright : kColorTextMid);
}

// The lit look is the inverse of the flag: accent colours while bypassed is false, plain ones
// while it is true.
void KelvaneUI::drawHeaderPower()
{
    powerRect = { 900.0f, 18.0f, 36.0f, 26.0f };
    const HitRect& r = powerRect;
    const float cx = r.x + r.width / 2.0f, cy = r.y + r.height / 2.0f;
    const bool hovered = hoverId == kHitPower;

    // Right-aligned to 936, the button's right edge, so the longer "BYPASSED" grows to the left.
    drawHeaderCaption(936.0f, bypassed ? "BYPASSED" : "POWER", ALIGN_RIGHT, bypassed ? kColorWarn : kColorTextDim);

    beginPath();
    roundedRect(r.x, r.y, r.width, r.height, 5.0f);
    fillColor(bypassed ? kColorRecess : kColorAccent.withAlpha(0.14f));
    fill();
    strokeColor(bypassed ? (hovered ? kColorTextMid : kColorBorder) : kColorAccent.withAlpha(0.7f));
    strokeWidth(1.0f);
    stroke();

    Color icon = kColorAccent;
    if (bypassed) {
        icon = hovered ? kColorTextBright : kColorTextMid;
    } else {
        beginPath();
        // The glow reaches from y 21 to 43, which keeps it inside the button's 18 to 44.
        circle(cx, cy + 1.0f, 11.0f);
        fillPaint(radialGradient(cx, cy + 1.0f, 3.0f, 12.0f, kColorAccent.withAlpha(0.3f), kColorAccent.withAlpha(0.0f)));
        fill();
    }
    // A ring open at the top, and the stroke through the gap.
    lineCap(NanoVG::ROUND);
    beginPath();
    // Clockwise from -0.87 the arc runs through the right, the bottom and the left to -2.27, about
    // 4.88 radians. The gap left is 1.4 radians, centred on straight up (-1.57). Swapping the
    // angles or the direction would draw only the gap.
    arc(cx, cy + 1.0f, 6.5f, -0.87079996f, -2.2707999f, NanoVG::CW);
    strokeColor(icon);
    strokeWidth(1.8f);
    stroke();
    beginPath();
    moveTo(cx, cy - 7.5f);
    lineTo(cx, cy - 1.0f);
    strokeColor(icon);
    strokeWidth(1.8f);
    stroke();
}

END_NAMESPACE_DISTRHO
