#include "KelvaneUI.hpp"

#include "Fonts.hpp"
#include "Palette.hpp"
#include "SaveDialog.hpp"

#include <chrono>
#include <cmath>

START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {

int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

KelvaneUI::KelvaneUI()
    : UI(kBaseWidth, kBaseHeight, false)
{
    // The font data lives in the module; the drawing context only borrows it.
    int32_t* const fontIds[kEmbeddedFontCount] = { &fontBcsb, &fontBcm, &fontBm };
    for (size_t i = 0; i < kEmbeddedFontCount; ++i) {
        const EmbeddedFont& f = kEmbeddedFonts[i];
        *fontIds[i] = createFontFromMemory(f.name, f.data, f.size, false);
    }

    for (int k = 0; k < kKnobCount; ++k)
        knobs[k] = knobLayout(k);
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        paramValues[i] = kParamSpecs[i].defaultValue;

    rebuildPresetList();

    // The processor lives in the same process in every host we are built
    // for, but a host may run the editor apart; then the analyzer has no
    // source and shows its notice.
    analyzerSource = analyzerTapOf(getPluginInstancePointer());

    const double scaleFactor = getScaleFactor();
    const WindowSize minimum = minimumWindowSize(scaleFactor);
    // The shape to keep is the layout's own: the minimum, in whole pixels,
    // is not quite of that shape, and sizes kept to its shape would lose a row.
    getWindow().setGeometryConstraints(minimum.width, minimum.height, true, false, true, kBaseWidth, kBaseHeight);
    WindowSize initial {};
    if (initialWindowSize(scaleFactor, initial)) {
        setSize(initial.width, initial.height);
        sizeUnknownToHost = true;
    }

    startTimeNs = monotonicNs();
}

KelvaneUI::~KelvaneUI()
{
    // A host closing the editor in the middle of a drag still gets the
    // drag's gesture closed.
    closeDragGesture();
}

// ---------------------------------------------------------------------------
// Parameter cache

void KelvaneUI::parameterChanged(uint32_t index, float value)
{
    // The processor takes no value that is no number and keeps the one it
    // has; so does the cache, and the editor draws, hit-tests and saves what
    // plays.
    if (!std::isfinite(value))
        return;
    // The processor reports its meter and gain-change outputs after every
    // block. No frame draws them as they come: they reach the picture
    // through the idle step's ballistics, which asks for a frame when they
    // move something on screen.
    if (index >= kParamInL && index <= kParamOutR) {
        meterRaw[index - kParamInL] = value;
        return;
    }
    if (index >= kParamGainLo && index <= kParamGainHi) {
        gainChangeRaw[index - kParamGainLo] = value;
        return;
    }
    // A value the editor already shows (a host echoing an edit, say)
    // changes nothing on screen.
    if (index < kInputParamCount) {
        if (paramValues[index] == value)
            return;
        paramValues[index] = value;
    } else if (index == kParamBypass) {
        if (bypassed == (value > 0.5f))
            return;
        bypassed = value > 0.5f;
    } else {
        return;
    }
    repaint();
}

// A new size is a new picture: the layout's scale and place change with it.
// Software OpenGL (Mesa on an X server without a GPU driver) may still hold
// buffers of the old size for the first frame after a resize, which then
// shows clipped; the next idle step draws the picture once more.
void KelvaneUI::onResize(const ResizeEvent& ev)
{
    UI::onResize(ev);
    resizedSinceIdle = true;
    repaint();
}

// ---------------------------------------------------------------------------
// Idle step

void KelvaneUI::uiIdle()
{
    // A size set while the editor is being constructed goes straight to the
    // window: the framework does not pass it on to the host then, and the
    // host has sized its own window from the base size it was given before
    // the editor existed, so it shows only that corner of ours. From now on
    // a size change goes through the host, so ask once more for the size
    // the window already has and let the host fit its window around it.
    if (sizeUnknownToHost) {
        sizeUnknownToHost = false;
        const Size<uint> current = getWindow().getSize();
        setSize(current.getWidth(), current.getHeight());
    }

    if (resizedSinceIdle) {
        resizedSinceIdle = false;
        repaint();
    }

    const bool caretWasShown = caretShownAt(idleSeconds);
    const double t = static_cast<double>(monotonicNs() - startTimeNs) * 1e-9;
    const double d = t - idleSeconds;
    const float dt = d <= 0.0 ? 0.0f : (d >= 0.1 ? 0.1f : static_cast<float>(d));
    idleSeconds = t;

    // A frame costs far more than a step, so only a step that changes what
    // is on screen asks for one (input, parameters and state ask for their
    // own): moving meters, holds or gain changes, spectra, the save
    // dialog's caret blinking, or the GAIN CHANGE readout still on its way.
    const bool metersMoved = stepMeters(dt, idleSeconds);
    const bool spectrumMoved = stepAnalyzer(dt);
    const bool caretBlinked = saveOpen && !saveSelectAll && caretShownAt(idleSeconds) != caretWasShown;
    const bool readoutMoves = gainChangeReadoutMoves(meterDisplay, gainChangeReadout, gainChangeReadoutShown);
    if (metersMoved || spectrumMoved || caretBlinked || readoutMoves)
        repaint();
}

bool KelvaneUI::stepMeters(float dt, double t)
{
    return stepMeterDisplays(meterRaw, meterDisplay, meterHold, meterHoldTime, gainChangeRaw, gainChangeDisplay, dt, t);
}

bool KelvaneUI::stepAnalyzer(float dt)
{
    analyzer.step(analyzerSource, dt);
    return analyzer.movedOnScreen();
}

// ---------------------------------------------------------------------------
// Frame composition

void KelvaneUI::onNanoDisplay()
{
    const LayoutView view = layoutInWindow();
    if (view.margins)
        drawWindowMargins(view);
    if (view.offsetX != 0.0f || view.offsetY != 0.0f)
        translate(view.offsetX, view.offsetY);
    scale(view.scale, view.scale);

    drawBackground();
    drawHeader();
    drawTopPanel();
    drawIoMeters();
    drawMacroKnob();
    drawTopPanelDivider();
    drawKnob(1, -1, -1.0f);
    drawKnob(2, -1, -1.0f);
    drawAnalyzer();
    for (int32_t band = 0; band < kBandCount; ++band)
        drawBandPanel(band);
    if (bypassed)
        drawBypassDimming();
    if (menuOpen)
        drawPresetMenu();
    if (saveOpen)
        drawSaveDialog();
}

LayoutView KelvaneUI::layoutInWindow() const
{
    return layoutView(getWidth(), getHeight());
}

void KelvaneUI::toLogical(const Point<double>& windowPos, float& x, float& y) const
{
    const LayoutView view = layoutInWindow();
    x = view.toLogicalX(windowPos.getX());
    y = view.toLogicalY(windowPos.getY());
}

void KelvaneUI::drawWindowMargins(const LayoutView& view)
{
    // In window pixels, before the layout's transform: the background's
    // gradient carried on past the layout's edges, so the margins meet it
    // without a seam.
    const float top = view.offsetY;
    const float bottom = view.offsetY + static_cast<float>(kBaseHeight) * view.scale;
    beginPath();
    rect(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    fillPaint(linearGradient(0.0f, top, 0.0f, bottom, kColorBgTop, kColorBgBottom));
    fill();
}

void KelvaneUI::drawBackground()
{
    beginPath();
    rect(0.0f, 0.0f, 960.0f, 816.0f);
    fillPaint(linearGradient(0.0f, 0.0f, 0.0f, 816.0f, kColorBgTop, kColorBgBottom));
    fill();
}

// A raised panel, as the top panel, the band panels, the preset menu and the
// save dialog have it: a soft shadow around it, the panel's gradient, its
// border and a faint highlight along its top edge, clear of the corners.
void KelvaneUI::drawPanel(float x, float y, float width, float height, float radius)
{
    // The shadow: the outer rectangle with the panel cut out.
    beginPath();
    rect(x - 12.0f, y - 12.0f, width + 24.0f, height + 30.0f);
    roundedRect(x, y, width, height, radius);
    pathWinding(NanoVG::CW);
    fillPaint(boxGradient(x, y + 5.0f, width, height, radius, 16.0f, Color(0, 0, 0, 0.5f), Color(0, 0, 0, 0.0f)));
    fill();

    beginPath();
    roundedRect(x, y, width, height, radius);
    fillPaint(linearGradient(x, y, x, y + height, kColorPanelTop, kColorPanelBottom));
    fill();

    beginPath();
    roundedRect(x + 0.5f, y + 0.5f, width - 1.0f, height - 1.0f, radius);
    strokeWidth(1.0f);
    strokeColor(kColorBorder);
    stroke();

    beginPath();
    moveTo(x + radius, y + 1.5f);
    lineTo(x + width - radius, y + 1.5f);
    strokeWidth(1.0f);
    strokeColor(Color(255, 255, 255, 0.04f));
    stroke();
}

void KelvaneUI::drawTopPanel()
{
    drawPanel(24.0f, 68.0f, 912.0f, 190.0f, 10.0f);
}

void KelvaneUI::drawTopPanelDivider()
{
    beginPath();
    moveTo(663.5f, 86.0f);
    lineTo(663.5f, 240.0f);
    strokeWidth(1.0f);
    strokeColor(kColorBorder);
    stroke();
}

void KelvaneUI::drawBandKnobs(int32_t band)
{
    // ATTACK and SUSTAIN mark where the macro control moves the amount.
    const float macro = paramValues[kParamKelvane];
    const uint32_t attack = bandParamIndex(band, kBandAttack);
    const uint32_t sustain = bandParamIndex(band, kBandSustain);
    const int32_t first = 3 + kBandKnobsPerBand * band;
    drawKnob(first, band, macroEffectivePosition(attack, paramValues[attack], macro));
    drawKnob(first + 1, band, macroEffectivePosition(sustain, paramValues[sustain], macro));
    drawKnob(first + 2, band, -1.0f);
    drawKnob(first + 3, band, -1.0f);
    drawKnob(first + 4, band, -1.0f);
}

void KelvaneUI::drawBypassDimming()
{
    // The header's top strip stays clear so POWER shows the bypass.
    beginPath();
    rect(0.0f, 60.0f, 960.0f, 756.0f);
    fillColor(Color(10, 11, 12, 0.55f));
    fill();
}

UI* createUI()
{
    return new KelvaneUI();
}

END_NAMESPACE_DISTRHO
