// Editor logic that needs no window: the layout space and its scaling, the
// knob table, hit rectangles and the hit test, the window-size steps, the
// pointer-to-value mappings of drags and the wheel, the knob geometry and the
// value texts. KelvaneUI calls these with its members; nothing here knows the
// framework.
#pragma once

#include "ParameterModel.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelvane {

// ---------------------------------------------------------------------------
// Layout space

constexpr unsigned kBaseWidth = 960;
constexpr unsigned kBaseHeight = 816;
constexpr double kMinSizeScale = 0.6;

// Drawing scale and event divisor for a window `width` pixels wide.
inline float layoutScale(unsigned width)
{
    return static_cast<float>(width) * (1.0f / static_cast<float>(kBaseWidth));
}

// Where the layout lies in a window of any size. A host may give the window
// a shape other than the layout's (some let the user drag it freely), so the
// layout is scaled to fit whole: by the width, as long as that leaves no
// part of its height outside the window, else by the height; it is centred
// on whole pixels (an odd pixel left over goes right or below), and the rest
// of the window shows the background.
struct LayoutView {
    float scale;      // window pixels per logical unit
    float offsetX;    // window pixels left of the layout
    float offsetY;    // window pixels above it
    unsigned width;   // the layout's drawn width in whole window pixels
    bool margins;     // whether some of the window lies outside the layout

    float toLogicalX(double windowX) const { return (static_cast<float>(windowX) - offsetX) / scale; }
    float toLogicalY(double windowY) const { return (static_cast<float>(windowY) - offsetY) / scale; }
};

inline LayoutView layoutView(unsigned width, unsigned height)
{
    const float byWidth = layoutScale(width);
    const float byHeight = static_cast<float>(height) * (1.0f / static_cast<float>(kBaseHeight));
    // The width's scale is kept for a window of the layout's shape, whose
    // height may differ from 816 times it by float rounding alone.
    const float cut = static_cast<float>(kBaseHeight) * byWidth - static_cast<float>(height);
    const bool fitHeight = cut > 0.01f && byHeight < byWidth;
    const float s = fitHeight ? byHeight : byWidth;
    const auto margin = [](unsigned window, float drawn) {
        // The 0.01 absorbs float rounding of a margin of whole or half pixels.
        const float m = std::floor((static_cast<float>(window) - drawn) * 0.5f + 0.01f);
        return m > 0.0f ? m : 0.0f;
    };
    const float drawnWidth = static_cast<float>(kBaseWidth) * s;
    const float drawnHeight = static_cast<float>(kBaseHeight) * s;
    const bool margins = drawnWidth < static_cast<float>(width) - 0.01f ||
                         drawnHeight < static_cast<float>(height) - 0.01f;
    return { s, margin(width, drawnWidth), margin(height, drawnHeight),
             fitHeight ? static_cast<unsigned>(std::lround(drawnWidth)) : width, margins };
}

struct WindowSize {
    unsigned width;
    unsigned height;
};

// Smallest window the geometry constraints allow at a window scale factor.
inline WindowSize minimumWindowSize(double scaleFactor)
{
    return { static_cast<unsigned>(kBaseWidth * kMinSizeScale * scaleFactor),
             static_cast<unsigned>(kBaseHeight * kMinSizeScale * scaleFactor) };
}

// Whether the editor resizes itself at construction, and to what.
inline bool initialWindowSize(double scaleFactor, WindowSize& size)
{
    if (!(scaleFactor > 1.01))
        return false;
    size = { static_cast<unsigned>(kBaseWidth * scaleFactor), static_cast<unsigned>(kBaseHeight * scaleFactor) };
    return true;
}

// The SIZE button: from the current width to the next of the four steps
// 75 %, 100 %, 125 %, 150 %, and from the last back to the first. Each
// threshold is one float step below 0.74, 0.99, 1.24 and 1.49 times 960.
constexpr float kSizeSteps[4] = { 0.75f, 1.0f, 1.25f, 1.5f };

inline float nextSizeFactor(unsigned width)
{
    const float w = static_cast<float>(width);
    if (w < 710.39996f)
        return kSizeSteps[0];
    if (w < 950.39996f)
        return kSizeSteps[1];
    if (w < 1190.3999f)
        return kSizeSteps[2];
    if (w < 1430.3999f)
        return kSizeSteps[3];
    return kSizeSteps[0];
}

inline WindowSize nextSizeStep(unsigned width)
{
    const float k = nextSizeFactor(width);
    return { static_cast<unsigned>(std::lround(960.0f * k)), static_cast<unsigned>(std::lround(816.0f * k)) };
}

// The SIZE button's label: the width in percent of the 960-pixel base.
inline int sizePercent(unsigned width)
{
    return static_cast<int>(std::lround(static_cast<float>(width) * 0.104166672f));
}

// ---------------------------------------------------------------------------
// Knobs

enum KnobKind : int32_t {
    kKnobBand = 0,
    kKnobMacro = 1,
    kKnobHeader = 2,
};

struct KnobSpec {
    int32_t paramIndex;
    float cx, cy;
    float radius;
    const char* label;
    KnobKind kind;
};

constexpr int kKnobCount = 18;
constexpr int kMacroKnob = 0;
constexpr int kBandKnobsPerBand = 5;
constexpr float kBandKnobSpacing = 312.0f;

// Knob k of the editor: 0 the macro knob, 1 OUTPUT, 2 MIX, then five knobs
// per band (ATTACK, SUSTAIN, SPEED, LENGTH, LEVEL), 312 units apart.
inline KnobSpec knobLayout(int k)
{
    switch (k) {
    case 0: return { kParamKelvane, 480.0f, 156.0f, 52.0f, "KELVANE", kKnobMacro };
    case 1: return { kParamOutput, 735.0f, 146.0f, 30.0f, "OUTPUT", kKnobHeader };
    case 2: return { kParamMix, 864.0f, 146.0f, 30.0f, "MIX", kKnobHeader };
    default: break;
    }
    struct Slot { BandParam offset; float x, y, radius; const char* label; };
    static constexpr Slot kSlots[kBandKnobsPerBand] = {
        { kBandAttack, 110.0f, 606.0f, 30.0f, "ATTACK" },
        { kBandSustain, 226.0f, 606.0f, 30.0f, "SUSTAIN" },
        { kBandSpeed, 82.0f, 714.0f, 21.0f, "SPEED" },
        { kBandLength, 170.0f, 714.0f, 21.0f, "LENGTH" },
        { kBandLevel, 256.0f, 714.0f, 21.0f, "LEVEL" },
    };
    const int band = (k - 3) / kBandKnobsPerBand;
    const Slot& s = kSlots[(k - 3) % kBandKnobsPerBand];
    return { static_cast<int32_t>(bandParamIndex(band, s.offset)), s.x + kBandKnobSpacing * static_cast<float>(band),
             s.y, s.radius, s.label, kKnobBand };
}

// ---------------------------------------------------------------------------
// Hit testing

// A clickable area in logical units, as last drawn. All zero before the
// first frame, and then it contains no point.
struct HitRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

inline bool contains(const HitRect& r, float px, float py)
{
    return r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height;
}

enum HitId : int32_t {
    kHitNone = 0,
    kHitClean = 20,
    kHitClip = 21,
    kHitAutoGain = 30,
    kHitSize = 31,
    kHitShapeSnap = 40,
    kHitShapePunch = 41,
    kHitShapeSmooth = 42,
    kHitSolo = 50,
    kHitMute = 51,
    kHitBandBypass = 52,
    kHitPower = 99,
    kHitKnob = 100,
    kHitXoverLow = 101,
    kHitXoverHigh = 102,
    kHitPresetPrev = 103,
    kHitPresetNext = 104,
    kHitPresetName = 105,
    kHitSave = 106,
};

// dragId values besides the knob indices 0 to 17 (-1: no drag).
constexpr int32_t kDragNone = -1;
constexpr int32_t kDragXoverLow = 100;
constexpr int32_t kDragXoverHigh = 101;

constexpr float kMacroKnobPad = 24.0f;
constexpr float kKnobPad = 10.0f;
constexpr float kXoverHitDistance = 10.0f;
constexpr float kXoverHitTop = 274.0f;
constexpr float kXoverHitBottom = 394.0f;

// The analyzer's frequency axis: 20 Hz at x 58, 20 kHz at x 924.
inline float analyzerAxisX(float hz)
{
    return 58.0f + 125.36634f * std::log(hz / 20.0f);
}

inline float analyzerAxisFrequency(float x)
{
    return 20.0f * std::exp((x - 58.0f) * (1.0f / 866.0f) * 6.9077554f);
}

// What the hit test looks at, copied from the editor's members.
struct HitLayout {
    const KnobSpec* knobs = nullptr; // kKnobCount entries
    // The crossover frequencies, Hz.
    float xlow = kParamSpecs[kParamXlow].defaultValue, xhigh = kParamSpecs[kParamXhigh].defaultValue;
    HitRect prevRect, nextRect, presetNameRect, headerSaveRect, cleanRect, clipRect, autoGainRect, powerRect, sizeRect;
    HitRect shapeRects[kBandCount][3];
    HitRect bandButtonRects[kBandCount][3];
};

struct HitResult {
    HitId id;
    int32_t band;
    int32_t knob;
};

// The element under a logical point; the first match in this order wins:
// knobs, crossover handles, header rectangles, band rectangles.
inline HitResult hitTestLayout(const HitLayout& l, float x, float y)
{
    if (l.knobs != nullptr) {
        for (int k = 0; k < kKnobCount; ++k) {
            const KnobSpec& kn = l.knobs[k];
            const float reach = kn.radius + (kn.kind == kKnobMacro ? kMacroKnobPad : kKnobPad);
            const float dx = x - kn.cx, dy = y - kn.cy;
            if (dx * dx + dy * dy <= reach * reach)
                return { kHitKnob, -1, k };
        }
    }
    if (y >= kXoverHitTop && y <= kXoverHitBottom) {
        const float dLow = std::fabs(x - analyzerAxisX(l.xlow));
        const float dHigh = std::fabs(x - analyzerAxisX(l.xhigh));
        if (dLow > dHigh) {
            if (dHigh < kXoverHitDistance)
                return { kHitXoverHigh, -1, -1 };
        } else if (dLow < kXoverHitDistance) {
            return { kHitXoverLow, -1, -1 };
        }
    }
    const struct { const HitRect& rect; HitId id; } header[] = {
        { l.prevRect, kHitPresetPrev }, { l.nextRect, kHitPresetNext }, { l.presetNameRect, kHitPresetName },
        { l.headerSaveRect, kHitSave }, { l.cleanRect, kHitClean }, { l.clipRect, kHitClip },
        { l.autoGainRect, kHitAutoGain }, { l.powerRect, kHitPower }, { l.sizeRect, kHitSize },
    };
    for (const auto& h : header)
        if (contains(h.rect, x, y))
            return { h.id, -1, -1 };
    static constexpr HitId kShapeIds[3] = { kHitShapeSnap, kHitShapePunch, kHitShapeSmooth };
    static constexpr HitId kButtonIds[3] = { kHitSolo, kHitMute, kHitBandBypass };
    for (int32_t band = 0; band < kBandCount; ++band) {
        for (int i = 0; i < 3; ++i)
            if (contains(l.shapeRects[band][i], x, y))
                return { kShapeIds[i], band, -1 };
        for (int i = 0; i < 3; ++i)
            if (contains(l.bandButtonRects[band][i], x, y))
                return { kButtonIds[i], band, -1 };
    }
    return { kHitNone, -1, -1 };
}

// ---------------------------------------------------------------------------
// Presses, drags and the wheel

constexpr uint32_t kDoubleClickMs = 349;
constexpr float kKnobDragRange = 220.0f;
constexpr float kMacroDragRange = 300.0f;
constexpr float kFineDragRange = 1000.0f;
constexpr float kWheelStep = 0.025f;
constexpr float kFineWheelStep = 0.004f;

// A press repeats the last one when it hits the same element within the
// double-click time; the time difference wraps like the event clock.
inline bool isRepeatPress(int32_t id, int32_t knob, uint32_t time, int32_t lastId, int32_t lastKnob,
                          uint32_t lastTime)
{
    return id == lastId && knob == lastKnob && static_cast<uint32_t>(time - lastTime) <= kDoubleClickMs;
}

inline float knobDragRange(KnobKind kind, bool fine)
{
    if (fine)
        return kFineDragRange;
    return kind == kKnobMacro ? kMacroDragRange : kKnobDragRange;
}

// Value of a knob dragged from startY (where its position was startNorm) to y.
inline float knobDragValue(uint32_t param, float startNorm, float startY, float y, float range)
{
    return fromNormalized(param, startNorm + (startY - y) / range);
}

// Frequency of a crossover handle dragged to logical x (dragId 100 or 101).
inline float crossoverDragValue(int32_t dragId, float x)
{
    const float f = analyzerAxisFrequency(x);
    const ParamSpec& range = kParamSpecs[dragId == kDragXoverLow ? kParamXlow : kParamXhigh];
    return f < range.minimum ? range.minimum : (f > range.maximum ? range.maximum : f);
}

inline float knobWheelValue(uint32_t param, float current, float dy, float step)
{
    return fromNormalized(param, toNormalized(param, current) + dy * step);
}

// The handles move on their parameters' logarithmic spans: by their normalised
// positions, as a knob would.
inline float crossoverWheelValue(uint32_t param, float current, float dy, float step)
{
    return knobWheelValue(param == kParamXlow ? kParamXlow : kParamXhigh, current, dy, step);
}

// ---------------------------------------------------------------------------
// Knob geometry and value texts

constexpr float kKnobSweepStart = 2.3561945f; // lower left
constexpr float kKnobSweep = 4.712389f;       // 270 degrees
constexpr float kKnobSweepEnd = 7.0685835f;   // lower right
constexpr float kKnobSweepTop = 4.712389f;    // straight up

inline float knobAngle(float position)
{
    return kKnobSweepStart + kKnobSweep * position;
}

// Parameters whose arcs start at 0 and whose texts carry a sign.
inline bool isBipolarParam(uint32_t p)
{
    if (p == kParamOutput)
        return true;
    if (p < kParamLoAttack || p >= kInputParamCount)
        return false;
    const uint32_t offset = (p - kParamLoAttack) % kBandParamCount;
    return offset == kBandAttack || offset == kBandSustain || offset == kBandLevel;
}

// Where a knob's value arc starts: the value 0 for bipolar parameters, else
// the start of the sweep.
inline float knobZeroAngle(uint32_t p)
{
    return isBipolarParam(p) ? knobAngle(toNormalized(p, 0.0f)) : kKnobSweepStart;
}

// Frequency texts: the crossover knobs, the analyzer's tags and the band
// ranges.
inline void formatCrossoverFrequency(char* buf, size_t size, float f)
{
    const double d = static_cast<double>(f);
    if (f < 1000.0f)
        std::snprintf(buf, size, "%.0f Hz", d);
    else if (f < 10000.0f)
        std::snprintf(buf, size, "%.1f kHz", d * 0.001);
    else
        std::snprintf(buf, size, "%.0f kHz", d * 0.001);
}

// Captions of the bands and their shapes, as the band panels and the
// analyzer's band regions show them.
inline const char* const kBandNames[kBandCount] = { "LOW", "MID", "HIGH" };
inline const char* const kShapeNames[3] = { "SNAP", "PUNCH", "SMOOTH" };

// A band's gain change as the band panel and the analyzer show it: "0.0 dB"
// when it rounds to nothing, else signed with one decimal.
constexpr size_t kGainTextSize = 16;
inline void formatGainChange(char* buf, size_t size, float db)
{
    if (std::fabs(db) < 0.05f)
        std::snprintf(buf, size, "0.0 dB");
    else
        std::snprintf(buf, size, "%+.1f dB", static_cast<double>(db));
}

constexpr size_t kKnobValueTextSize = 24;
constexpr size_t kMacroValueTextSize = 16;

// The value text under a knob, chosen by the parameter's unit.
inline void formatKnobValue(char* buf, size_t size, uint32_t p, float v)
{
    const char* unit = kParamSpecs[p].unit;
    const bool bipolar = isBipolarParam(p);
    const double d = static_cast<double>(v);
    if (std::strcmp(unit, "Hz") == 0) {
        formatCrossoverFrequency(buf, size, v);
    } else if (std::strcmp(unit, ":1") == 0) {
        std::snprintf(buf, size, v < 10.0f ? "%.1f : 1" : "%.0f : 1", d);
    } else if (std::strcmp(unit, "ms") == 0) {
        if (v < 10.0f)
            std::snprintf(buf, size, "%.1f ms", d);
        else if (v < 1000.0f)
            std::snprintf(buf, size, "%.0f ms", d);
        else
            std::snprintf(buf, size, "%.2f s", d * 0.001);
    } else if (std::strcmp(unit, "dB") == 0) {
        std::snprintf(buf, size, bipolar ? "%+.1f dB" : "%.1f dB", d);
    } else if (std::strcmp(unit, "%") == 0) {
        if (!bipolar)
            std::snprintf(buf, size, "%.0f %%", d);
        else if (std::fabs(v) >= 0.5f)
            std::snprintf(buf, size, "%+.0f %%", d);
        else
            std::snprintf(buf, size, "%.0f %%", 0.0);
    } else {
        std::snprintf(buf, size, "%.2f", d);
    }
}

// The macro knob's value: the parameter value from -100 to 100.
inline void formatMacroValue(char* buf, size_t size, float v)
{
    if (std::fabs(v) < 0.5f)
        std::snprintf(buf, size, "0");
    else
        std::snprintf(buf, size, "%+.0f", static_cast<double>(v));
}

// Knob position of a band amount as the macro control makes it effective.
inline float macroEffectivePosition(uint32_t p, float amount, float macro)
{
    return toNormalized(p, macroScaledAmount(amount, macroScale(macro)));
}

// ---------------------------------------------------------------------------
// Level meters and band gain change

constexpr float kMeterWellTop = 98.0f;
constexpr float kMeterWellBottom = 224.0f;
constexpr float kMeterWellHeight = 126.0f;
constexpr double kPeakHoldSeconds = 1.5;

// Height over the well's bottom of a linear level: -54 dB at 0, +6 dB and
// more at the full 126 units; 0 at 1e-6 and below (nothing is drawn then).
inline float meterHeight(float v)
{
    if (!(v > 1e-6f))
        return 0.0f;
    const float l = std::log10(v);
    const float g = l >= 0.2999998f ? 1.0f : (20.0f * l + 54.0f) / 60.0f;
    return kMeterWellHeight * g;
}

// Whether a level shows more than `minHeight` units of bar: the limits are
// taken on log10 of the level, 0.5 units for bars and 1 unit for the hold
// markers.
inline bool meterBarVisible(float v)
{
    if (!(v > 1e-6f))
        return false;
    const float l = std::log10(v);
    return l >= 0.2999998f || l > -2.6880953f;
}

inline bool meterHoldVisible(float v)
{
    if (!(v > 1e-6f))
        return false;
    const float l = std::log10(v);
    return l >= 0.2999998f || l > -2.6761906f;
}

// One idle step of the four peak meters (in L, in R, out L, out R): an
// instant rise, a fall by 8 dt of the gap, and peak holds that keep a value
// 1.5 s unless a higher one replaces it. t is the idle clock in seconds.
inline void stepMeterBallistics(const float* raw, float* display, float* hold, double* holdTime, float dt, double t)
{
    const float k = dt < 0.125f ? 8.0f * dt : 1.0f;
    for (int i = 0; i < 4; ++i) {
        if (raw[i] > display[i])
            display[i] = raw[i];
        else
            display[i] = display[i] + (raw[i] - display[i]) * k;
        if (raw[i] > hold[i] || t - holdTime[i] > kPeakHoldSeconds) {
            hold[i] = raw[i];
            holdTime[i] = t;
        }
    }
}

// The band gain changes (dB) follow a change that grows in magnitude at
// 30 dt and any other at 8 dt.
inline void stepGainChangeDisplay(const float* raw, float* display, float dt)
{
    for (int b = 0; b < 3; ++b) {
        const float rate = std::fabs(display[b]) < std::fabs(raw[b]) ? 30.0f * dt : 8.0f * dt;
        const float f = rate < 1.0f ? rate : 1.0f;
        display[b] = display[b] + f * (raw[b] - display[b]);
    }
}

// What the meters put on screen, reduced to what their drawing reads: each
// bar's height (0 where no bar shows), the peak holds (their markers and
// the peak readouts; 0 at 1e-4 and below, where neither shows anything) and
// the band gain changes (0 below 0.05 dB in magnitude, where the bars are
// empty and the texts read 0.0 dB). Two equal pictures draw the same pixels.
struct MeterPicture {
    float bar[4];
    float hold[4];
    float gain[3];

    bool operator==(const MeterPicture& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

inline MeterPicture meterPicture(const float* display, const float* hold, const float* gainDisplay)
{
    MeterPicture p {};
    for (int i = 0; i < 4; ++i) {
        p.bar[i] = meterBarVisible(display[i]) ? meterHeight(display[i]) : 0.0f;
        p.hold[i] = hold[i] > 1e-4f ? hold[i] : 0.0f;
    }
    for (int b = 0; b < 3; ++b)
        p.gain[b] = std::fabs(gainDisplay[b]) < 0.05f ? 0.0f : gainDisplay[b];
    return p;
}

// One idle step of the meters and the band gain changes together; true
// when it changed what they put on screen.
inline bool stepMeterDisplays(const float* raw, float* display, float* hold, double* holdTime,
                              const float* gainRaw, float* gainDisplay, float dt, double t)
{
    const MeterPicture before = meterPicture(display, hold, gainDisplay);
    stepMeterBallistics(raw, display, hold, holdTime, dt, t);
    stepGainChangeDisplay(gainRaw, gainDisplay, dt);
    return !(meterPicture(display, hold, gainDisplay) == before);
}

// The GAIN CHANGE readout's target: output over input peak in dB; false
// while the input is at 0.003 or below (the readout then shows a dash).
inline bool gainChangeReadoutTarget(const float* display, float& value)
{
    const float in = display[0] > display[1] ? display[0] : display[1];
    const float out = display[2] > display[3] ? display[2] : display[3];
    if (!(in > 0.003f))
        return false;
    value = 20.0f * std::log10((out > 1e-6f ? out : 1e-6f) / in);
    return true;
}

// The readout, smoothed once per frame; false (a dash, and the readout
// keeps its value) while there is no target.
inline bool stepGainChangeReadout(const float* display, float& readout)
{
    float value = 0.0f;
    if (!gainChangeReadoutTarget(display, value))
        return false;
    readout = readout + 0.1f * (value - readout);
    return true;
}

constexpr size_t kGainChangeReadoutTextSize = 24;

inline void formatGainChangeReadout(char* buf, size_t size, bool shown, float readout)
{
    if (shown)
        std::snprintf(buf, size, "%+.1f dB", static_cast<double>(readout));
    else
        std::snprintf(buf, size, "\xE2\x80\x94");
}

// Whether drawing another frame would change the readout's text, now or in
// a later frame: the smoothing only advances in drawn frames, so a frame
// left out while the text still has a way to go would stop it short. The
// text moves toward its target's text and never past it, so it is done
// once the two read the same (or the smoothing cannot move any more).
// `shown` and `readout` are what the last frame drew.
inline bool gainChangeReadoutMoves(const float* display, float readout, bool shown)
{
    char drawn[kGainChangeReadoutTextSize], next[kGainChangeReadoutTextSize];
    formatGainChangeReadout(drawn, sizeof drawn, shown, readout);
    float smoothed = readout;
    const bool nextShown = stepGainChangeReadout(display, smoothed);
    formatGainChangeReadout(next, sizeof next, nextShown, smoothed);
    if (std::strcmp(drawn, next) != 0)
        return true;
    if (!nextShown || smoothed == readout)
        return false;
    float target = 0.0f;
    gainChangeReadoutTarget(display, target);
    char settled[kGainChangeReadoutTextSize];
    formatGainChangeReadout(settled, sizeof settled, true, target);
    return std::strcmp(settled, next) != 0;
}


// A band is silent in the analyzer when muted or soloed out.
inline bool bandSilent(const float* paramValues, int band)
{
    const bool anySolo = paramValues[kParamLoSolo] > 0.5f || paramValues[kParamMidSolo] > 0.5f ||
                         paramValues[kParamHiSolo] > 0.5f;
    return paramValues[bandParamIndex(band, kBandMute)] > 0.5f ||
           (anySolo && paramValues[bandParamIndex(band, kBandSolo)] < 0.5f);
}

// A band panel is dimmed when its band is muted, bypassed or soloed out.
inline bool bandPanelDimmed(const float* paramValues, int band)
{
    return bandSilent(paramValues, band) || paramValues[bandParamIndex(band, kBandBypass)] > 0.5f;
}

// The shape row a shape value selects: nearest whole number, halves away
// from zero (0 SNAP, 1 PUNCH, 2 SMOOTH).
inline int shapeIndexOf(float v)
{
    const float r = std::trunc(v + std::copysign(0.49999997f, v));
    return r > 0.0f ? (r >= 2.0f ? 2 : static_cast<int>(r)) : 0;
}

} // namespace kelvane
