// One band panel: frame and colour stripe, caption and frequency range, the
// SHAPE selector, the shape preview, the five knobs, the GAIN bar, and the
// solo, mute and band-bypass buttons. The selector segments and the buttons
// are recorded as drawn, for the hit test.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>
#include <cstdio>

// Paints one panel in a single pass from back to front, reading paramValues for what is switched
// on, gainChangeDisplay for the bar, and hoverId with hoverBand for the highlights. The rectangles
// it stores in shapeRects and bandButtonRects are what hitTest later copies, so a control answers
// where it was last painted. Coordinates are logical units, with x counted from the panel's left
// edge. The dimming veil has to come after the selector, preview, knobs and bar that it covers.
START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {

// The panels are 288 units wide with 24 between them, so they repeat every 312. That has to stay
// equal to kBandKnobSpacing, by which knobLayout shifts each band's knobs, or the knobs would
// slide off their panels.
constexpr float kBandPanelX[3] = { 24.0f, 336.0f, 648.0f };
constexpr float kShapeSegmentWidth = 85.333336f;

} // namespace

void KelvaneUI::drawBandPanel(int32_t band)
{
    // The band indexes this and the other tables unchecked, so it must be 0, 1 or 2.
    const float x0 = kBandPanelX[band];
    const Color colour = kBandColors[band];

    drawPanel(x0, 424.0f, 288.0f, 374.0f, 10.0f);

    // Colour stripe: the top of a rounded rectangle, so its corners follow the panel's.
    scissor(x0, 424.0f, 288.0f, 4.0f);
    beginPath();
    roundedRect(x0, 424.0f, 288.0f, 12.0f, 10.0f);
    fillColor(colour.withAlpha(0.9f));
    fill();
    // Without this the clip would cut everything painted below to the 4-unit stripe.
    resetScissor();

    beginPath();
    circle(x0 + 20.0f, 448.0f, 4.0f);
    fillColor(colour);
    fill();

    fontFaceId(fontBcsb);
    fontSize(16.0f);
    textLetterSpacing(3.5f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(kColorTextBright);
    // The returned x is where the caption ended, which lets the range follow captions of different
    // widths.
    const float captionEnd = text(x0 + 31.0f, 448.5f, kBandNames[band], nullptr);

    char lower[16], upper[16], range[48];
    // A band's inner edges are the crossovers and the two outermost edges are fixed texts. With
    // the crossovers at 150 Hz and 2500 Hz the middle panel runs from "150 Hz" to "2.5 kHz".
    if (band == 0)
        std::snprintf(lower, sizeof lower, "%.0f Hz", 20.0);
    else
        formatCrossoverFrequency(lower, sizeof lower, paramValues[band == 1 ? kParamXlow : kParamXhigh]);
    if (band == 2)
        std::snprintf(upper, sizeof upper, "%.0f kHz", 20.0);
    else
        formatCrossoverFrequency(upper, sizeof upper, paramValues[band == 0 ? kParamXlow : kParamXhigh]);
    std::snprintf(range, sizeof range, "%s \xE2\x80\x93 %s", lower, upper);
    fontFaceId(fontBm);
    fontSize(10.5f);
    textLetterSpacing(0.0f);
    fillColor(kColorTextDim);
    text(captionEnd + 8.0f, 449.0f, range, nullptr);

    // SHAPE selector.
    const int selected = shapeIndexOf(paramValues[bandParamIndex(band, kBandShape)]);
    beginPath();
    roundedRect(x0 + 16.0f, 466.0f, 256.0f, 24.0f, 5.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(kColorBorder);
    strokeWidth(1.0f);
    stroke();
    fontFaceId(fontBcm);
    fontSize(12.5f);
    textLetterSpacing(1.6f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    for (int i = 0; i < 3; ++i) {
        HitRect& r = shapeRects[band][i];
        // The whole segment is recorded although its highlight is inset by 2 units, so
        // neighbouring segments meet without a dead gap.
        r = { x0 + 16.0f + kShapeSegmentWidth * static_cast<float>(i), 466.0f, kShapeSegmentWidth, 24.0f };
        const bool isSelected = i == selected;
        // Relies on the three shape ids being consecutive in row order; hoverBand is needed
        // because the panels share those ids.
        const bool hovered = hoverId == kHitShapeSnap + i && hoverBand == band;
        if (isSelected || hovered) {
            beginPath();
            roundedRect(r.x + 2.0f, r.y + 2.0f, r.width - 4.0f, r.height - 4.0f, 4.0f);
            fillColor(isSelected ? colour : Color(255, 255, 255, 0.05f));
            fill();
        }
        fillColor(isSelected ? kColorTextOnAccent : (hovered ? kColorTextBright : kColorTextMid));
        text(r.x + r.width / 2.0f, r.y + r.height / 2.0f + 0.5f, kShapeNames[i], nullptr);
    }

    drawShapePreview(band, x0 + 16.0f, 502.0f, 256.0f, 60.0f);
    drawBandKnobs(band);

    // GAIN bar: cuts grow left of the zero mark, boosts right of it.
    fontFaceId(fontBcm);
    fontSize(9.5f);
    textLetterSpacing(1.8f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(kColorTextDim);
    text(x0 + 16.0f, 784.0f, "GAIN", nullptr);

    const float g = gainChangeDisplay[band];
    // The zero mark splits the 176-unit track unevenly: 96.8 units for 24 dB of cut and 79.2 for
    // 18 dB of boost. Each side therefore has its own scale, so -6 dB draws 24.2 units and +6 dB
    // draws 26.4.
    const float zero = x0 + 146.8f;
    beginPath();
    roundedRect(x0 + 50.0f, 782.0f, 176.0f, 4.0f, 2.0f);
    fillColor(kColorRecess);
    fill();
    if (g < -0.05f) {
        const float w = g <= -24.0f ? 96.8f : -4.0333338f * g;
        beginPath();
        roundedRect(zero - w, 782.0f, w, 4.0f, 2.0f);
        // The gradient spans the whole cut side rather than the bar, so a colour stands for a
        // fixed gain: a small cut stays close to the band's colour, and the full warning colour
        // appears only at the far end.
        fillPaint(linearGradient(x0 + 50.0f, 0.0f, zero, 0.0f, kColorWarn, colour));
        fill();
    } else if (g > 0.05f) {
        const float w = g >= 18.0f ? 79.2f : 4.4f * g;
        beginPath();
        roundedRect(zero, 782.0f, w, 4.0f, 2.0f);
        fillPaint(linearGradient(zero, 0.0f, x0 + 226.0f, 0.0f, colour, kColorTextBright));
        fill();
    }
    beginPath();
    moveTo(zero, 780.0f);
    lineTo(zero, 788.0f);
    strokeColor(kColorTextMid);
    strokeWidth(1.0f);
    stroke();

    char gain[kGainTextSize];
    const bool flat = std::fabs(g) < 0.05f;
    formatGainChange(gain, sizeof gain, g);
    fontFaceId(fontBm);
    fontSize(10.5f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_RIGHT | ALIGN_MIDDLE);
    fillColor(flat ? kColorTextDim : kColorTextBright);
    text(x0 + 274.0f, 784.5f, gain, nullptr);

    // Everything below the caption row dims; the buttons stay bright so the
    // band can be brought back.
    if (bandPanelDimmed(paramValues, band)) {
        // Starts at 460, just under the buttons' lower edge at 459, and stays one unit inside the
        // panel so the border keeps its colour. Only the look changes: hitTestLayout does not ask
        // about dimming, so the selector still answers beneath the veil.
        beginPath();
        roundedRect(x0 + 1.0f, 460.0f, 286.0f, 337.0f, 9.0f);
        fillColor(Color(20, 21, 22, 0.62f));
        fill();
    }

    // This order has to match the ids counted up from kHitSolo and the table in pressElement,
    // since j picks the rectangle, the hover id and the parameter alike.
    static constexpr BandParam kButtonParams[3] = { kBandSolo, kBandMute, kBandBypass };
    const Color buttonColours[3] = { kColorAccent, kColorWarn, kColorTextMid };
    for (int j = 0; j < 3; ++j) {
        HitRect& r = bandButtonRects[band][j];
        r = { x0 + 190.0f + 28.0f * static_cast<float>(j), 437.0f, 24.0f, 22.0f };
        const bool on = paramValues[bandParamIndex(band, kButtonParams[j])] > 0.5f;
        const bool hovered = hoverId == kHitSolo + j && hoverBand == band;
        beginPath();
        roundedRect(r.x, r.y, r.width, r.height, 4.0f);
        fillColor(on ? buttonColours[j] : kColorRecess);
        fill();
        strokeColor(on ? buttonColours[j] : (hovered ? kColorTextMid : kColorBorder));
        strokeWidth(1.0f);
        stroke();

        const float cx = r.x + 12.0f, cy = 448.5f;
        if (j < 2) {
            fontFaceId(fontBcsb);
            fontSize(12.5f);
            textLetterSpacing(0.0f);
            textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
            fillColor(on ? kColorTextOnAccent : (hovered ? kColorTextBright : kColorTextMid));
            text(cx, cy, j == 0 ? "S" : "M", nullptr);
        } else {
            // Power symbol: a ring open at the top and a bar through the gap.
            const Color c = on ? kColorTextOnAccent : (hovered ? kColorTextBright : colour);
            lineCap(NanoVG::ROUND);
            beginPath();
            // Angles run clockwise from the right because y grows downward. The ring goes from
            // about -56 to 236 degrees, which leaves 1.2 radians open, centred on straight up.
            arc(cx, cy, 5.5f, -0.9707999f, 4.1124f, NanoVG::CW);
            // moveTo begins a new sub-path, so one stroke draws both parts without a line joining
            // them.
            moveTo(cx, 441.5f);
            lineTo(cx, 447.0f);
            strokeColor(c);
            strokeWidth(1.6f);
            stroke();
        }
    }
}

END_NAMESPACE_DISTRHO
