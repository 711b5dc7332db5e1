// The shape preview under a band's SHAPE selector: the test tone's level
// after the band's shaping (band colour) against its level without (grey),
// over the first 420 ms on a square-root time axis.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>

START_NAMESPACE_DISTRHO

using namespace kelvane;

void KelvaneUI::simulateBandCurve(int32_t band)
{
    refreshShapeCurve(shapePreviewInputs(paramValues, band), bandCurveCache[band], bandCurves[band]);
}

void KelvaneUI::drawShapePreview(int32_t band, float x, float y, float w, float h)
{
    simulateBandCurve(band);
    const float* curve = bandCurves[band];
    const Color colour = kBandColors[band];

    beginPath();
    roundedRect(x, y, w, h, 6.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(kColorBorder);
    strokeWidth(1.0f);
    stroke();

    const float span = w - 18.0f;
    strokeColor(Color(255, 255, 255, 0.04f));
    for (const float ms : { 10.0f, 50.0f, 100.0f, 200.0f }) {
        const float gx = x + 10.5f + std::sqrt(ms / 420.0f) * span;
        beginPath();
        moveTo(gx, y + 4.0f);
        lineTo(gx, y + h - 4.0f);
        stroke();
    }

    // +12 dB at the top row, -36 dB at the bottom row; NaN at the bottom.
    const auto levelY = [y, h](float d) {
        const float v = d > -36.0f ? (d < 12.0f ? d : 12.0f) : -36.0f;
        return y + 5.0f + (12.0f - v) * (h - 10.0f) / 48.0f;
    };
    const auto pointX = [x, span](int i) { return x + 10.0f + previewPointPosition(i) * span; };
    // The test tone's own fall at point i, relative to its start.
    const auto reference = [](int i) {
        const float u = previewPointPosition(i);
        return -24.320488f * u * u;
    };

    beginPath();
    moveTo(x + 4.0f, levelY(0.0f) + 0.5f);
    lineTo(x + w - 4.0f, levelY(0.0f) + 0.5f);
    strokeColor(Color(255, 255, 255, 0.05f));
    stroke();

    scissor(x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f);

    constexpr int last = kPreviewPointCount - 1;
    beginPath();
    moveTo(x + 10.0f, y + h);
    lineTo(x + 10.0f, levelY(curve[0]));
    for (int i = 0; i < kPreviewPointCount; ++i)
        lineTo(pointX(i), levelY(curve[i] + reference(i)));
    lineTo(pointX(last), y + h);
    closePath();
    fillPaint(linearGradient(0.0f, y, 0.0f, y + h, colour.withAlpha(0.34f), colour.withAlpha(0.03f)));
    fill();

    beginPath();
    moveTo(x + 10.0f, y + h);
    lineTo(x + 10.0f, levelY(curve[0]));
    for (int i = 0; i < kPreviewPointCount; ++i)
        lineTo(pointX(i), levelY(curve[i] + reference(i)));
    lineJoin(NanoVG::ROUND);
    strokeColor(colour);
    strokeWidth(1.6f);
    stroke();

    beginPath();
    moveTo(x + 10.0f, y + h);
    lineTo(x + 10.0f, levelY(0.0f));
    for (int i = 0; i < kPreviewPointCount; ++i)
        lineTo(pointX(i), levelY(reference(i)));
    strokeColor(Color(200, 202, 206, 0.5f));
    strokeWidth(1.1f);
    stroke();

    resetScissor();

    fontFaceId(fontBcm);
    fontSize(9.0f);
    textLetterSpacing(1.6f);
    textAlign(ALIGN_RIGHT | ALIGN_TOP);
    fillColor(kColorTextDim);
    text(x + w - 8.0f, y + 6.0f, "SHAPE", nullptr);
}

END_NAMESPACE_DISTRHO
