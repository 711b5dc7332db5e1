// The spectrum analyzer strip: band regions between the crossovers, grids,
// the input and output spectra, each band's gain bar and label, and the two
// crossover handles with their frequency tags.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>
#include <cstdio>

START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {


struct GridLine {
    float hz;
    const char* label;
};
constexpr GridLine kFrequencyGrid[] = {
    { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
};
// These stay within the axis's +6 to -78 dB, so analyzerLevelY() clamps none of them: 0 dB lands
// at y = 286 and -72 dB at y = 382.
constexpr int kLevelGrid[] = { 0, -12, -24, -36, -48, -60, -72 };

} // namespace

// Paints back to front in logical units, each part over the ones before it, so the order of the
// blocks matters. NanoVG keeps fonts, colours and alignment from one block to the next, which is
// why a block sets again whatever an earlier one may have changed.
void KelvaneUI::drawAnalyzer()
{
    // Panel.
    beginPath();
    roundedRect(24.0f, 268.0f, 912.0f, 144.0f, 10.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(kColorBorder);
    strokeWidth(1.0f);
    stroke();

    // Band regions, from the parameter values as set (no smoothing).
    const float edges[4] = { kPlotLeft, analyzerAxisX(paramValues[kParamXlow]),
                             analyzerAxisX(paramValues[kParamXhigh]), kPlotRight };
    // Neighbouring bands share an entry of edges, and the gain bars and handles below use the same
    // entries, so all of them line up on the crossovers.
    for (int b = 0; b < kBandCount; ++b) {
        beginPath();
        rect(edges[b], kPlotTop, edges[b + 1] - edges[b], kPlotBottom - kPlotTop);
        fillPaint(linearGradient(0.0f, kPlotTop, 0.0f, kPlotBottom, kBandColors[b].withAlpha(0.07f),
                                 kBandColors[b].withAlpha(0.01f)));
        fill();
    }

    // Grids and their labels.
    fontFaceId(fontBm);
    fontSize(9.0f);
    textLetterSpacing(0.0f);
    fillColor(kColorTextDim);
    strokeWidth(1.0f);
    textAlign(ALIGN_CENTER | ALIGN_TOP);
    for (const GridLine& g : kFrequencyGrid) {
        const float x = analyzerAxisX(g.hz);
        beginPath();
        // The half unit centres a one-unit line on a pixel when a unit is one pixel; without it
        // the line would blur over two.
        moveTo(x + 0.5f, kPlotTop);
        lineTo(x + 0.5f, kPlotBottom);
        strokeColor(Color(255, 255, 255, 0.045f));
        stroke();
        text(x, 395.0f, g.label, nullptr);
    }
    textAlign(ALIGN_RIGHT | ALIGN_MIDDLE);
    for (const int level : kLevelGrid) {
        const float y = analyzerLevelY(static_cast<float>(level));
        beginPath();
        moveTo(kPlotLeft, y + 0.5f);
        lineTo(kPlotRight, y + 0.5f);
        strokeColor(Color(255, 255, 255, level == 0 ? 0.07f : 0.035f));
        stroke();
        char label[8];
        std::snprintf(label, sizeof label, "%d", level);
        text(51.0f, y, label, nullptr);
    }

    // Spectra, clipped to the plot.
    const float* in = analyzer.inputDisplay();
    const float* out = analyzer.outputDisplay();
    // analyzerLevelY() already holds levels to the plot, so the clip removes only the part of a
    // stroke that spills over an edge at the limits.
    scissor(kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop);
    lineJoin(NanoVG::ROUND);
    beginPath();
    // Point 0 sits at x = 58 and point 239 at 58 + 239 * 3.623431 = 924, so the line spans the
    // whole plot.
    moveTo(spectrumPointX(0), analyzerLevelY(in[0]));
    for (int b = 1; b < kSpectrumBins; ++b)
        lineTo(spectrumPointX(b), analyzerLevelY(in[b]));
    strokeColor(Color(200, 202, 206, 0.32f));
    strokeWidth(1.2f);
    stroke();

    beginPath();
    // The fill runs down to the bottom corners to close its area; the outline is a separate path
    // below, or the sides and bottom would be stroked too.
    moveTo(kPlotLeft, kPlotBottom);
    for (int b = 0; b < kSpectrumBins; ++b)
        lineTo(spectrumPointX(b), analyzerLevelY(out[b]));
    lineTo(kPlotRight, kPlotBottom);
    closePath();
    fillPaint(linearGradient(0.0f, kPlotTop, 0.0f, kPlotBottom, kColorAccent.withAlpha(0.3f),
                             kColorAccent.withAlpha(0.02f)));
    fill();

    beginPath();
    moveTo(spectrumPointX(0), analyzerLevelY(out[0]));
    for (int b = 1; b < kSpectrumBins; ++b)
        lineTo(spectrumPointX(b), analyzerLevelY(out[b]));
    strokeColor(kColorAccent);
    strokeWidth(1.6f);
    stroke();
    // The clip stays in NanoVG's state until reset and would cut later drawing.
    resetScissor();

    // Each band's gain bar, gain text and label.
    for (int b = 0; b < kBandCount; ++b) {
        const float x0 = edges[b], x1 = edges[b + 1], w = x1 - x0;
        float labelAlpha = 0.9f;
        if (bandSilent(paramValues, b)) {
            beginPath();
            rect(x0, kPlotTop, w, kPlotBottom - kPlotTop);
            fillColor(Color(11, 12, 13, 0.55f));
            fill();
            labelAlpha = 0.35f;
        } else {
            const float g = gainChangeDisplay[b];
            const float mag = std::fabs(g);
            if (mag > 0.096f) {
                // Cuts and boosts both hang from the top and differ only in colour and opacity.
                // The height is 2.8 units per dB and stops at 67.2, which is 60 % of the plot,
                // from 24 dB on; -6 dB gives 16.8.
                const float h = 67.200005f * (mag < 24.0f ? mag : 24.0f) / 24.0f;
                const Color c = g < 0.0f ? kColorAccent : kColorTextBright;
                beginPath();
                rect(x0 + 1.0f, kPlotTop, w - 2.0f, h);
                fillColor(c.withAlpha(g < 0.0f ? 0.16f : 0.08f));
                fill();
                beginPath();
                moveTo(x0 + 1.0f, kPlotTop + h);
                lineTo(x1 - 1.0f, kPlotTop + h);
                strokeColor(c.withAlpha(0.85f));
                strokeWidth(1.5f);
                stroke();
            }
            // The gain text shares a row with the label, so it needs a wider band: between 70 and
            // 120 units only the label is shown.
            if (w > 120.0f) {
                char gain[kGainTextSize];
                formatGainChange(gain, sizeof gain, g);
                fontFaceId(fontBm);
                fontSize(11.0f);
                textLetterSpacing(0.0f);
                textAlign(ALIGN_RIGHT | ALIGN_TOP);
                fillColor(kColorTextBright.withAlpha(0.85f));
                text(x1 - 10.0f, 284.0f, gain, nullptr);
            }
        }
        if (w > 70.0f) {
            const bool bypass = paramValues[bandParamIndex(b, kBandBypass)] > 0.5f;
            char label[32];
            // The escaped bytes are a middle dot in UTF-8. BYPASS takes the place of the shape
            // name.
            std::snprintf(label, sizeof label, "%s \xC2\xB7 %s", kBandNames[b],
                          bypass ? "BYPASS" : kShapeNames[shapeIndexOf(paramValues[bandParamIndex(b, kBandShape)])]);
            fontFaceId(fontBcm);
            fontSize(11.0f);
            textLetterSpacing(2.0f);
            textAlign(ALIGN_LEFT | ALIGN_TOP);
            fillColor(kBandColors[b].withAlpha(labelAlpha));
            text(x0 + 10.0f, 284.0f, label, nullptr);
        }
    }

    // Crossover handles: lit while hovered or dragged.
    const struct {
        float x, hz;
        // The drag test keeps a handle lit even when the pointer has left it.
        bool active;
    } handles[2] = {
        { edges[1], paramValues[kParamXlow], dragId == kDragXoverLow || hoverId == kHitXoverLow },
        { edges[2], paramValues[kParamXhigh], dragId == kDragXoverHigh || hoverId == kHitXoverHigh },
    };
    // The high handle is drawn second, so its tag covers the low one's when they are less than 58
    // units apart.
    for (const auto& h : handles) {
        beginPath();
        moveTo(h.x + 0.5f, kPlotTop);
        lineTo(h.x + 0.5f, kPlotBottom);
        strokeColor(kColorAccent.withAlpha(h.active ? 0.9f : 0.45f));
        strokeWidth(h.active ? 1.6f : 1.0f);
        stroke();

        char tag[16];
        formatCrossoverFrequency(tag, sizeof tag, h.hz);
        beginPath();
        roundedRect(h.x - 29.0f, 367.0f, 58.0f, 18.0f, 9.0f);
        fillColor(h.active ? kColorAccent : Color(30, 31, 34));
        fill();
        strokeColor(kColorAccent.withAlpha(0.8f));
        strokeWidth(1.0f);
        stroke();
        fontFaceId(fontBm);
        fontSize(10.5f);
        textLetterSpacing(0.0f);
        textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
        fillColor(h.active ? kColorTextOnAccent : kColorTextBright);
        text(h.x, 376.5f, tag, nullptr);
    }

    // The grid, bands and handles are still drawn; the message goes on top, centred on the panel
    // at (480, 340).
    if (analyzerSource == nullptr) {
        fontFaceId(fontBcm);
        fontSize(13.0f);
        textLetterSpacing(2.0f);
        textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
        fillColor(kColorTextDim);
        text(480.0f, 340.0f, "ANALYZER NOT AVAILABLE IN THIS HOST", nullptr);
    }
}

END_NAMESPACE_DISTRHO
