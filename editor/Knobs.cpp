// The rotary knobs: the macro knob with its tick ring, and the small knobs
// (OUTPUT, MIX and the band knobs) with their value texts.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>

// Paints knobs from the layout table and the cached parameter values, and handles no input itself.
// Each value becomes an angle, and that one angle drives the value arc and the pointer, so they
// cannot disagree. Layers go down back to front, from track and arcs through shadow and body to
// pointer and text, so the order of the blocks matters. Angles are in radians with y growing
// downwards, so they increase clockwise on screen. The large knob computes its angle with its own
// formula, the small ones through knobAngle.
START_NAMESPACE_DISTRHO

using namespace kelvane;

// A negative colourIndex selects the accent colour, otherwise it is an index into kBandColors.
// effectivePosition is a normalized position, not a parameter value; a negative one, such as the
// -1 passed for OUTPUT and MIX, draws no macro marker.
void KelvaneUI::drawKnob(int32_t knob, int32_t colourIndex, float effectivePosition)
{
    const KnobSpec& kn = knobs[knob];
    const uint32_t p = static_cast<uint32_t>(kn.paramIndex);
    const float v = paramValues[p];
    const float cx = kn.cx, cy = kn.cy, r = kn.radius;
    const float n = toNormalized(p, v);
    const float a = knobAngle(n);
    // Testing dragId as well keeps the knob lit while a drag carries the pointer away from it.
    const bool highlighted = dragId == knob || hoverKnob == knob;
    const Color colour = colourIndex < 0 ? kColorAccent : kBandColors[colourIndex];

    lineCap(NanoVG::ROUND);

    // Track over the whole sweep.
    beginPath();
    arc(cx, cy, r + 7.0f, kKnobSweepStart, kKnobSweepEnd, NanoVG::CW);
    strokeColor(kColorRecess);
    strokeWidth(4.0f);
    stroke();

    // Value arc, from 0 for bipolar parameters.
    const float z = knobZeroAngle(p);
    if (std::fabs(a - z) > 0.002f) {
        beginPath();
        // The arc is drawn clockwise, so its ends must be in ascending order. Going from 4.7 to
        // 4.2 unsorted would sweep 5.78 rad round the knob instead of the 0.5 between them.
        arc(cx, cy, r + 7.0f, std::fmin(a, z), std::fmax(a, z), NanoVG::CW);
        strokeColor(colour);
        strokeWidth(4.0f);
        stroke();
    }

    // Where the macro control moves the value to.
    if (effectivePosition >= 0.0f && std::fabs(effectivePosition - n) > 0.004f) {
        const float e = knobAngle(effectivePosition);
        // The track ends at r + 9, half its width beyond r + 7. At r + 12.5 both the thin arc and
        // the dot, which reaches in to r + 9.9, stay clear of it.
        const float rm = r + 12.5f;
        beginPath();
        arc(cx, cy, rm, std::fmin(e, a), std::fmax(e, a), NanoVG::CW);
        strokeColor(colour.withAlpha(0.45f));
        strokeWidth(2.0f);
        stroke();
        beginPath();
        circle(cx + rm * std::cos(e), cy + rm * std::sin(e), 2.6f);
        fillColor(colour);
        fill();
    }

    // Shadow, body, cap.
    beginPath();
    // Offset downwards by 3 units; the body painted next covers all but a crescent at the lower
    // edge.
    circle(cx, cy + 3.0f, r);
    fillColor(Color(0, 0, 0, 0.45f));
    fill();

    beginPath();
    circle(cx, cy, r);
    fillPaint(linearGradient(cx, cy - r, cx, cy + r,
                             highlighted ? Color(74, 76, 82) : Color(64, 66, 71), Color(26, 27, 29)));
    fill();
    strokeColor(Color(0, 0, 0, 0.6f));
    strokeWidth(1.0f);
    stroke();

    beginPath();
    circle(cx, cy, 0.74f * r);
    fillPaint(radialGradient(cx - 0.2f * r, cy - 0.3f * r, 2.0f, r, Color(54, 56, 60), Color(32, 33, 36)));
    fill();

    // Pointer.
    const float ca = std::cos(a), sa = std::sin(a);
    beginPath();
    // Runs from 0.2 to 0.82 of the radius and so reaches past the cap's edge at 0.74.
    moveTo(cx + 0.2f * r * ca, cy + 0.2f * r * sa);
    lineTo(cx + 0.82f * r * ca, cy + 0.82f * r * sa);
    strokeColor(kColorTextBright);
    strokeWidth(r > 28.0f ? 3.0f : 2.5f);
    stroke();

    // Label and value.
    fontFaceId(fontBcm);
    fontSize(11.5f);
    textLetterSpacing(2.0f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    fillColor(kColorTextMid);
    text(cx, cy + r + 22.0f, kn.label, nullptr);

    char value[kKnobValueTextSize];
    formatKnobValue(value, sizeof value, p, v);
    fontFaceId(fontBm);
    fontSize(12.5f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    fillColor(highlighted ? colour : kColorTextBright);
    text(cx, cy + r + 38.0f, value, nullptr);
}

void KelvaneUI::drawMacroKnob()
{
    const KnobSpec& kn = knobs[kMacroKnob];
    const float cx = kn.cx, cy = kn.cy, R = kn.radius;
    const float v = paramValues[kParamKelvane];
    const float m = v * 0.01f;
    // Maps -100, 0 and 100 to one, two and three times the start angle. This meets the tick ring
    // only while kKnobSweepStart equals half the sweep, 20 tick steps or about 2.356 rad, so a
    // different sweep needs a new formula here.
    const float V = (2.0f + m) * kKnobSweepStart;
    const float T = kKnobSweepTop;
    const bool highlighted = dragId == kMacroKnob || hoverKnob == kMacroKnob;

    lineCap(NanoVG::ROUND);

    // Tick ring: lit from the top to the value.
    for (int i = 0; i <= 40; ++i) {
        const float ai = kKnobSweepStart + 0.11780973f * static_cast<float>(i);
        const bool major = i % 10 == 0;
        // At 50, V lies on tick 30 and ticks 20 to 30 light up; at -50, ticks 10 to 20 do. The
        // 0.001 margin keeps the tick at the value itself lit despite float rounding. At 0 just
        // the top tick is lit.
        const bool lit = m >= 0.0f ? (i >= 20 && ai <= V + 0.001f) : (i <= 20 && ai >= V - 0.001f);
        const float r0 = R + 20.0f, r1 = major ? R + 29.0f : R + 25.0f;
        const float c = std::cos(ai), s = std::sin(ai);
        beginPath();
        moveTo(cx + r0 * c, cy + r0 * s);
        lineTo(cx + r1 * c, cy + r1 * s);
        strokeColor(lit ? kColorAccent : (major ? kColorTextMid : kColorTextDim));
        strokeWidth(major ? 2.0f : 1.4f);
        stroke();
    }

    // Track and value arc with its glow.
    beginPath();
    arc(cx, cy, R + 11.0f, kKnobSweepStart, kKnobSweepEnd, NanoVG::CW);
    strokeColor(kColorRecess);
    strokeWidth(6.0f);
    stroke();
    if (std::fabs(V - T) > 0.002f) {
        beginPath();
        arc(cx, cy, R + 11.0f, std::fmin(V, T), std::fmax(V, T), NanoVG::CW);
        strokeColor(kColorAccent.withAlpha(0.18f));
        strokeWidth(16.0f);
        stroke();
        // stroke() leaves the path in place, so the same arc is stroked again, narrower and
        // opaque. The wide glow has to come first or it would tint the arc.
        strokeColor(kColorAccent);
        strokeWidth(6.0f);
        stroke();
    }

    // Shadow and body.
    beginPath();
    circle(cx, cy + 5.0f, R + 2.0f);
    fillPaint(radialGradient(cx, cy + 6.0f, 0.8f * R, R + 12.0f, Color(0, 0, 0, 0.6f), Color(0, 0, 0, 0.0f)));
    fill();

    beginPath();
    circle(cx, cy, R);
    fillPaint(linearGradient(cx, cy - R, cx, cy + R,
                             highlighted ? Color(78, 80, 86) : Color(68, 70, 75), Color(26, 27, 29)));
    fill();

    // Grip lines turn with the value.
    beginPath();
    // All 60 lines, 6 degrees apart, are collected in one path and drawn by the single stroke
    // after the loop. They reach in to R - 7, so the cap of radius R - 9 does not cover them.
    for (int j = 0; j < 60; ++j) {
        const float g = V + static_cast<float>(j) * (6.2831855f / 60.0f);
        const float c = std::cos(g), s = std::sin(g);
        moveTo(cx + (R - 1.0f) * c, cy + (R - 1.0f) * s);
        lineTo(cx + (R - 7.0f) * c, cy + (R - 7.0f) * s);
    }
    strokeColor(Color(0, 0, 0, 0.35f));
    strokeWidth(1.2f);
    stroke();

    // Cap.
    beginPath();
    circle(cx, cy, R - 9.0f);
    fillPaint(radialGradient(cx - 0.25f * R, cy - 0.35f * R, 4.0f, R, Color(58, 60, 64), Color(30, 31, 34)));
    fill();
    strokeColor(Color(0, 0, 0, 0.5f));
    strokeWidth(1.0f);
    stroke();

    // Pointer with its dot.
    const float cv = std::cos(V), sv = std::sin(V);
    beginPath();
    moveTo(cx + 0.22f * R * cv, cy + 0.22f * R * sv);
    lineTo(cx + (R - 14.0f) * cv, cy + (R - 14.0f) * sv);
    strokeColor(kColorTextBright);
    strokeWidth(3.5f);
    stroke();
    beginPath();
    // Centred on the pointer's outer end and drawn after it, so the dot covers the rounded line
    // cap.
    circle(cx + (R - 14.0f) * cv, cy + (R - 14.0f) * sv, 3.4f);
    fillColor(kColorAccent);
    fill();

    // Caption, value and the end marks.
    fontFaceId(fontBcsb);
    fontSize(15.0f);
    textLetterSpacing(5.0f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    fillColor(kColorTextBright);
    // This baseline and the two further down are fixed in y, unlike those in drawKnob. Moving or
    // resizing the macro knob in the layout table does not move these texts.
    text(cx, 235.0f, kn.label, nullptr);

    char value[kMacroValueTextSize];
    formatMacroValue(value, sizeof value, v);
    fontFaceId(fontBm);
    fontSize(13.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    fillColor(highlighted ? kColorAccent : kColorTextMid);
    text(cx, 252.0f, value, nullptr);

    fontFaceId(fontBcm);
    fontSize(10.5f);
    textLetterSpacing(2.4f);
    fillColor(kColorTextDim);
    // Only the alignment changes between the two marks: FLAT ends 64 units left of the centre and
    // BOLD starts 66 units right of it, so both grow away from the knob.
    textAlign(ALIGN_RIGHT | ALIGN_BASELINE);
    text(cx - 64.0f, 230.0f, "FLAT", nullptr);
    textAlign(ALIGN_LEFT | ALIGN_BASELINE);
    text(cx + 66.0f, 230.0f, "BOLD", nullptr);
}

END_NAMESPACE_DISTRHO
