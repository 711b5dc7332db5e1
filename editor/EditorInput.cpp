// Pointer and wheel input of the main window: the hit test, presses and
// releases, drags and hover, the wheel. Every control becomes parameter edits
// inside host edit gestures: one per click or wheel step, one from press to
// release for a drag.
#include "KelvaneUI.hpp"

// Turns window events into parameter changes: a position is converted to logical units, hitTest
// names the element under it, and pressElement or the wheel code acts on that. An open save dialog
// or preset menu is offered the event before the controls are, except that releases and running
// drags come first. A drag lives in dragId, which is non-negative exactly while its host gesture
// is open, so both must change together. New values go into paramValues as well as to the host,
// because drawing and the next edit read them from there.
START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {

bool shiftHeld(uint mod)
{
    return (mod & DGL_NAMESPACE::kModifierShift) != 0;
}

bool controlHeld(uint mod)
{
    return (mod & DGL_NAMESPACE::kModifierControl) != 0;
}

} // namespace

// Gathers the members into a HitLayout and leaves the decision to hitTestLayout. The rectangles
// are those of the last drawing, while the crossover handles are placed from the current
// frequencies. A rectangle that is not copied here stays empty and can never be hit. band and knob
// come back as -1 where they do not apply.
HitId KelvaneUI::hitTest(float x, float y, int32_t& band, int32_t& knob) const
{
    HitLayout l;
    l.knobs = knobs;
    l.xlow = paramValues[kParamXlow];
    l.xhigh = paramValues[kParamXhigh];
    l.prevRect = prevRect;
    l.nextRect = nextRect;
    l.presetNameRect = presetNameRect;
    l.headerSaveRect = headerSaveRect;
    l.cleanRect = cleanRect;
    l.clipRect = clipRect;
    l.autoGainRect = autoGainRect;
    l.powerRect = powerRect;
    l.sizeRect = sizeRect;
    for (int b = 0; b < kBandCount; ++b) {
        for (int i = 0; i < 3; ++i) {
            l.shapeRects[b][i] = shapeRects[b][i];
            l.bandButtonRects[b][i] = bandButtonRects[b][i];
        }
    }
    const HitResult r = hitTestLayout(l, x, y);
    band = r.band;
    knob = r.knob;
    return r.id;
}

// A complete edit in one call: the gesture opens, the value is sent and the gesture closes. The
// value is not limited here, so callers pass one that is already in range.
void KelvaneUI::applyParamEdit(uint32_t index, float value)
{
    editParameter(index, true);
    paramValues[index] = value;
    setParameterValue(index, value);
    editParameter(index, false);
    repaint();
}

// Valid only during a drag. Values 0 to 17 are knob indices and the two handle constants lie above
// them; kDragNone would index before the knob table.
uint32_t KelvaneUI::dragParam() const
{
    if (dragId == kDragXoverLow)
        return kParamXlow;
    if (dragId == kDragXoverHigh)
        return kParamXhigh;
    return static_cast<uint32_t>(knobs[dragId].paramIndex);
}

void KelvaneUI::closeDragGesture()
{
    if (dragId < 0)
        return;
    // The order matters: dragParam reads dragId, so the gesture has to end before dragId is
    // cleared.
    editParameter(dragParam(), false);
    dragId = kDragNone;
}

// ---------------------------------------------------------------------------
// Presses and releases

bool KelvaneUI::onMouse(const MouseEvent& ev)
{
    if (ev.button != 1)
        return false;

    // Releases are handled before any dialog or hit test, so a drag ends wherever the pointer is
    // by then.
    if (!ev.press) {
        if (dragId >= 0) {
            closeDragGesture();
            repaint();
        }
        return true;
    }

    if (saveOpen && saveDialogMouse(ev))
        return true;
    if (menuOpen && presetMenuMouse(ev))
        return true;

    float x, y;
    toLogical(ev.pos, x, y);
    int32_t band = -1, knob = -1;
    const HitId id = hitTest(x, y, band, knob);

    bool reset;
    // Presses at 1000 and 1300 ms on the same knob are 300 ms apart, within the limit of 349, so
    // the second one resets it.
    if (isRepeatPress(id, knob, ev.time, lastClickId, lastClickKnob, lastClickTime)) {
        reset = true;
        lastClickTime = ev.time;
    } else {
        // A press on empty space is remembered too, so knob, empty space, knob does not count as a
        // double click.
        lastClickId = id;
        lastClickKnob = knob;
        lastClickTime = ev.time;
        reset = controlHeld(ev.mod);
    }

    if (id == kHitNone)
        return false;
    pressElement(id, band, knob, reset, y);
    return true;
}

// Only knobs and crossover handles heed reset. Elsewhere a quick second press acts like any other,
// so a double click on a toggle flips it twice.
void KelvaneUI::pressElement(HitId id, int32_t band, int32_t knob, bool reset, float y)
{
    switch (id) {
    case kHitAutoGain:
        applyParamEdit(kParamAutogain, paramValues[kParamAutogain] > 0.5f ? 0.0f : 1.0f);
        break;
    case kHitClean:
        applyParamEdit(kParamClip, 0.0f);
        break;
    case kHitClip:
        applyParamEdit(kParamClip, 1.0f);
        break;
    case kHitShapeSnap:
    case kHitShapePunch:
    case kHitShapeSmooth:
        // The ids are consecutive, so the difference is the shape's value: kHitShapePunch gives 41
        // - 40 = 1.
        applyParamEdit(bandParamIndex(band, kBandShape), static_cast<float>(id - kHitShapeSnap));
        break;
    case kHitSolo:
    case kHitMute:
    case kHitBandBypass: {
        static constexpr BandParam kOffsets[3] = { kBandSolo, kBandMute, kBandBypass };
        const uint32_t p = bandParamIndex(band, kOffsets[id - kHitSolo]);
        applyParamEdit(p, paramValues[p] > 0.5f ? 0.0f : 1.0f);
        break;
    }
    case kHitPower:
        togglePower();
        break;
    case kHitSize:
        stepWindowSize();
        break;
    case kHitKnob:
        if (reset) {
            const uint32_t p = static_cast<uint32_t>(knobs[knob].paramIndex);
            applyParamEdit(p, kParamSpecs[p].defaultValue);
            // No element has the id -1, so a third quick press starts a drag instead of resetting
            // again.
            lastClickId = -1;
        } else {
            startKnobDrag(knob, y);
        }
        break;
    case kHitXoverLow:
    case kHitXoverHigh: {
        const uint32_t p = id == kHitXoverLow ? kParamXlow : kParamXhigh;
        if (reset) {
            applyParamEdit(p, kParamSpecs[p].defaultValue);
            lastClickId = -1;
        } else {
            closeDragGesture();
            // No start position is kept, because onMotion derives the frequency from the pointer's
            // x alone. The press itself sends no value.
            dragId = id == kHitXoverLow ? kDragXoverLow : kDragXoverHigh;
            editParameter(p, true);
        }
        break;
    }
    case kHitPresetPrev:
        selectPreviousPreset();
        break;
    case kHitPresetNext:
        selectNextPreset();
        break;
    case kHitPresetName:
        openPresetMenu();
        break;
    case kHitSave:
        openSaveDialog();
        break;
    case kHitNone:
        break;
    }
}

void KelvaneUI::startKnobDrag(int32_t knob, float y)
{
    // A drag whose release never arrived still gets its gesture closed.
    closeDragGesture();
    const uint32_t p = static_cast<uint32_t>(knobs[knob].paramIndex);
    dragStartY = y;
    // Set only after the old gesture is closed, since closing finds its parameter through dragId.
    dragId = knob;
    dragStartNorm = toNormalized(p, paramValues[p]);
    editParameter(p, true);
    repaint();
}

void KelvaneUI::togglePower()
{
    // The host bypass has no entry in paramValues; `bypassed` mirrors it.
    const float value = bypassed ? 0.0f : 1.0f;
    editParameter(kParamBypass, true);
    setParameterValue(kParamBypass, value);
    editParameter(kParamBypass, false);
    bypassed = value == 1.0f;
    repaint();
}

void KelvaneUI::stepWindowSize()
{
    // Steps from the width the layout is drawn at, which is less than the window's when there are
    // margins at the sides. From 960 the next size is 1200 by 1020.
    const WindowSize next = nextSizeStep(layoutInWindow().width);
    setSize(next.width, next.height);
}

// ---------------------------------------------------------------------------
// Drags and hover

bool KelvaneUI::onMotion(const MotionEvent& ev)
{
    float x, y;
    toLogical(ev.pos, x, y);

    if (dragId == kDragXoverLow || dragId == kDragXoverHigh) {
        // The handle follows the pointer's absolute x; every motion is sent.
        const uint32_t p = dragParam();
        const float f = crossoverDragValue(dragId, x);
        paramValues[p] = f;
        setParameterValue(p, f);
        repaint();
        return true;
    }
    if (dragId >= 0) {
        // Always relative to the press, so Shift rescales the whole travel.
        const KnobSpec& kn = knobs[dragId];
        const uint32_t p = static_cast<uint32_t>(kn.paramIndex);
        // On a band knob, 55 units upward add 55 / 220 = 0.25 to the starting position; with Shift
        // held the same travel adds 55 / 1000 = 0.055. Pressing Shift in mid-drag therefore moves
        // the value back toward its start.
        const float v = knobDragValue(p, dragStartNorm, dragStartY, y, knobDragRange(kn.kind, shiftHeld(ev.mod)));
        // Sideways motion leaves the value as it was, and then nothing is sent or redrawn.
        if (v != paramValues[p]) {
            paramValues[p] = v;
            setParameterValue(p, v);
            repaint();
        }
        return true;
    }

    if (saveOpen && saveDialogMotion(ev))
        return true;
    if (menuOpen && presetMenuMotion(ev))
        return true;

    int32_t band = -1, knob = -1;
    const HitId id = hitTest(x, y, band, knob);
    // The id alone is not enough: all knobs share kHitKnob, and the panels share their button ids.
    // Leaving here avoids a repaint for each motion within one element.
    if (id == hoverId && band == hoverBand && knob == hoverKnob)
        return false;
    hoverId = id;
    hoverBand = band;
    hoverKnob = knob;
    switch (id) {
    case kHitKnob:
        setCursor(DGL_NAMESPACE::kMouseCursorUpDown);
        break;
    case kHitXoverLow:
    case kHitXoverHigh:
        setCursor(DGL_NAMESPACE::kMouseCursorLeftRight);
        break;
    case kHitNone:
        setCursor(DGL_NAMESPACE::kMouseCursorArrow);
        break;
    default:
        setCursor(DGL_NAMESPACE::kMouseCursorHand);
        break;
    }
    repaint();
    return false;
}

// ---------------------------------------------------------------------------
// Wheel

bool KelvaneUI::onScroll(const ScrollEvent& ev)
{
    // An open save dialog swallows the wheel, so the controls behind it cannot change.
    if (saveOpen)
        return true;
    if (menuOpen && presetMenuScroll(ev))
        return true;

    float x, y;
    toLogical(ev.pos, x, y);
    const float dy = static_cast<float>(ev.delta.getY());
    // The step is a share of the parameter's normalised span per unit of dy: 40 units cross the
    // span at 0.025, and 250 at the fine 0.004.
    const float step = shiftHeld(ev.mod) ? kFineWheelStep : kWheelStep;

    int32_t band = -1, knob = -1;
    const HitId id = hitTest(x, y, band, knob);
    if (id == kHitKnob) {
        const uint32_t p = static_cast<uint32_t>(knobs[knob].paramIndex);
        applyParamEdit(p, knobWheelValue(p, paramValues[p], dy, step));
        return true;
    }
    if (id == kHitXoverLow || id == kHitXoverHigh) {
        const uint32_t p = id == kHitXoverLow ? kParamXlow : kParamXhigh;
        applyParamEdit(p, crossoverWheelValue(p, paramValues[p], dy, step));
        return true;
    }
    return false;
}

END_NAMESPACE_DISTRHO
