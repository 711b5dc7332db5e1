// The input and output peak meters at the left of the top panel, their
// shared scale, peak readouts, and the GAIN CHANGE readout.
#include "KelvaneUI.hpp"

#include "Palette.hpp"

#include <cmath>
#include <cstdio>

// Draws the input and output peak meters and the GAIN CHANGE readout from members, without reading
// the audio side. Bars use meterDisplay and peak markers use meterHold, both linear peaks indexed
// in L, in R, out L, out R. The GAIN CHANGE value is different: its step runs here, once per drawn
// frame, and its result is kept in a member. Font, alignment and spacing persist between blocks,
// so moving a block can change the text after it.
START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {

// Indexed in step with meterDisplay and meterHold. The captions and readouts sit at each pair's
// centre: 52 to 80 gives 66, 150 to 178 gives 164.
constexpr float kMeterX[4] = { 52.0f, 68.0f, 150.0f, 166.0f }; // in L, in R, out L, out R
constexpr float kMeterWidth = 12.0f;
// From here up (above -6 dB) the bar shows the warning gradient.
constexpr float kMeterWarnTop = 123.19999f;

} // namespace

void KelvaneUI::drawIoMeters()
{
    fontFaceId(fontBcm);
    fontSize(11.0f);
    textLetterSpacing(2.2f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    fillColor(kColorTextMid);
    text(66.0f, 90.0f, "IN", nullptr);
    text(164.0f, 90.0f, "OUT", nullptr);

    for (int i = 0; i < 4; ++i) {
        const float x = kMeterX[i];
        beginPath();
        roundedRect(x, kMeterWellTop, kMeterWidth, kMeterWellHeight, 2.0f);
        fillColor(kColorRecess);
        fill();

        const float v = meterDisplay[i];
        if (meterBarVisible(v)) {
            const float h = meterHeight(v);
            const float top = kMeterWellBottom - h;
            beginPath();
            roundedRect(x + 1.5f, top, 9.0f, h - 1.5f, 1.5f);
            fillPaint(linearGradient(0.0f, kMeterWellTop, 0.0f, kMeterWellBottom, kColorWarn,
                                     kColorAccent.withAlpha(0.85f)));
            fill();
            // Covers the warning gradient with the accent one up to -6 dB, which is (-6 + 54) / 60
            // = 0.8 of the well. A taller bar keeps its top uncovered; a shorter one is covered
            // whole.
            beginPath();
            if (h / kMeterWellHeight > 0.8000001f)
                rect(x + 1.5f, kMeterWarnTop, 9.0f, 99.30001f);
            else
                rect(x + 1.5f, top, 9.0f, h - 1.5f);
            fillPaint(linearGradient(0.0f, kMeterWarnTop, 0.0f, kMeterWellBottom, kColorAccent,
                                     kColorAccent.withAlpha(0.55f)));
            fill();
        }

        const float hold = meterHold[i];
        if (meterHoldVisible(hold)) {
            beginPath();
            // Two units high and centred on the held level, hence the extra 1 in the offset.
            rect(x + 1.5f, kMeterWellBottom - 1.0f - meterHeight(hold), 9.0f, 2.0f);
            fillColor(hold < 1.0f ? kColorTextBright : kColorWarn);
            fill();
        }
    }

    // Scale between the pairs.
    fontFaceId(fontBm);
    fontSize(9.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(kColorTextDim);
    strokeColor(kColorTextDim);
    strokeWidth(1.0f);
    for (const int c : { 6, 0, -6, -12, -24, -36, -48 }) {
        // Linear in dB from -54 at the bottom to +6 at the top, so 0 dB lies at 54 / 60 = 0.9 of
        // the height.
        const float y = c == 6 ? kMeterWellTop
                               : kMeterWellBottom - kMeterWellHeight * static_cast<float>(c + 54) / 60.0f;
        char label[8];
        std::snprintf(label, sizeof label, "%d", c);
        text(116.0f, y, label, nullptr);
        beginPath();
        moveTo(84.0f, y);
        lineTo(88.0f, y);
        moveTo(142.0f, y);
        lineTo(146.0f, y);
        stroke();
    }

    // Peak readouts from the holds.
    fontSize(11.0f);
    textAlign(ALIGN_CENTER | ALIGN_BASELINE);
    const float readoutX[2] = { 66.0f, 164.0f };
    for (int pair = 0; pair < 2; ++pair) {
        const float a = meterHold[2 * pair], b = meterHold[2 * pair + 1];
        const float p = a > b ? a : b;
        char value[16];
        // The louder channel speaks for the pair. 1e-4 is -80 dB; the limit also keeps zero away
        // from log10. A hold of 0.5 reads "-6.0", and 1.0 reads "+0.0" in the warning colour.
        if (p > 1e-4f) {
            std::snprintf(value, sizeof value, "%+.1f", static_cast<double>(20.0f * std::log10(p)));
            fillColor(p >= 1.0f ? kColorWarn : kColorTextBright);
        } else {
            std::snprintf(value, sizeof value, "-inf");
            fillColor(kColorTextBright);
        }
        text(readoutX[pair], 242.0f, value, nullptr);
    }

    fontFaceId(fontBcm);
    fontSize(10.0f);
    textLetterSpacing(2.0f);
    fillColor(kColorTextDim);
    text(240.0f, 140.0f, "GAIN CHANGE", nullptr);
    char change[kGainChangeReadoutTextSize];
    // Must come before the formatting, which takes the returned flag to choose what it prints.
    gainChangeReadoutShown = stepGainChangeReadout(meterDisplay, gainChangeReadout);
    formatGainChangeReadout(change, sizeof change, gainChangeReadoutShown, gainChangeReadout);
    fontFaceId(fontBm);
    fontSize(16.0f);
    textLetterSpacing(0.0f);
    fillColor(kColorTextBright);
    text(240.0f, 162.0f, change, nullptr);

    beginPath();
    moveTo(296.5f, 86.0f);
    lineTo(296.5f, 240.0f);
    strokeColor(kColorBorder);
    strokeWidth(1.0f);
    stroke();
}

END_NAMESPACE_DISTRHO
