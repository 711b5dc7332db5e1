// The plug-in's parameters: index constants, the table of the 34 input
// parameters, the output and bypass parameters, and the normalised mapping
// used wherever a 0..1 position becomes a value. Plain C++, no framework.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelvane {

enum ParamIndex : uint32_t {
    kParamKelvane = 0,
    kParamOutput,
    kParamMix,
    kParamXlow,
    kParamXhigh,
    kParamAutogain,
    kParamClip,
    kParamLoAttack,
    kParamLoSustain,
    kParamLoSpeed,
    kParamLoLength,
    kParamLoShape,
    kParamLoLevel,
    kParamLoSolo,
    kParamLoMute,
    kParamLoBypass,
    kParamMidAttack,
    kParamMidSustain,
    kParamMidSpeed,
    kParamMidLength,
    kParamMidShape,
    kParamMidLevel,
    kParamMidSolo,
    kParamMidMute,
    kParamMidBypass,
    kParamHiAttack,
    kParamHiSustain,
    kParamHiSpeed,
    kParamHiLength,
    kParamHiShape,
    kParamHiLevel,
    kParamHiSolo,
    kParamHiMute,
    kParamHiBypass,
    kParamInL,
    kParamInR,
    kParamOutL,
    kParamOutR,
    kParamGainLo,
    kParamGainMid,
    kParamGainHi,
    kParamBypass,
};

constexpr uint32_t kParamCount = 42;
constexpr uint32_t kInputParamCount = 34;
constexpr uint32_t kOutputParamCount = 7;
constexpr uint32_t kBandParamCount = 9;
constexpr int kBandCount = 3;

enum BandParam : uint32_t {
    kBandAttack = 0,
    kBandSustain,
    kBandSpeed,
    kBandLength,
    kBandShape,
    kBandLevel,
    kBandSolo,
    kBandMute,
    kBandBypass,
};

enum BandShape : uint32_t {
    kShapeSnap = 0,
    kShapePunch,
    kShapeSmooth,
};

// Index of a band parameter: band 0 low, 1 mid, 2 high.
constexpr uint32_t bandParamIndex(int band, BandParam offset)
{
    return kParamLoAttack + kBandParamCount * static_cast<uint32_t>(band) + offset;
}

enum ParamKind : uint32_t {
    kKindLinear = 0,
    kKindLog = 1,
    kKindInteger = 2,
    kKindToggle = 3,
};

struct ParamSpec {
    const char* name;
    const char* symbol;
    const char* unit;
    float defaultValue;
    float minimum;
    float maximum;
    ParamKind kind;
};

#define KELVANE_BAND_ROWS(Name, sym, attack, speed, length)                             \
    { Name " Attack",  sym "_attack",  "%",  attack, -100.0f, 100.0f,  kKindLinear },  \
    { Name " Sustain", sym "_sustain", "%",  0.0f,   -100.0f, 100.0f,  kKindLinear },  \
    { Name " Speed",   sym "_speed",   "ms", speed,  1.0f,    50.0f,   kKindLog },     \
    { Name " Length",  sym "_length",  "ms", length, 20.0f,   2000.0f, kKindLog },     \
    { Name " Shape",   sym "_shape",   "",   1.0f,   0.0f,    2.0f,    kKindInteger }, \
    { Name " Level",   sym "_level",   "dB", 0.0f,   -18.0f,  18.0f,   kKindLinear },  \
    { Name " Solo",    sym "_solo",    "",   0.0f,   0.0f,    1.0f,    kKindToggle },  \
    { Name " Mute",    sym "_mute",    "",   0.0f,   0.0f,    1.0f,    kKindToggle },  \
    { Name " Bypass",  sym "_bypass",  "",   0.0f,   0.0f,    1.0f,    kKindToggle }

constexpr ParamSpec kParamSpecs[kInputParamCount] = {
    { "Kelvane",        "kelvane",  "%",  0.0f,    -100.0f, 100.0f,   kKindLinear },
    { "Output",         "output",   "dB", 0.0f,    -24.0f,  12.0f,    kKindLinear },
    { "Mix",            "mix",      "%",  100.0f,  0.0f,    100.0f,   kKindLinear },
    { "Low/Mid Xover",  "xlow",     "Hz", 150.0f,  30.0f,   800.0f,   kKindLog },
    { "Mid/High Xover", "xhigh",    "Hz", 4000.0f, 1000.0f, 12000.0f, kKindLog },
    { "Auto Gain",      "autogain", "",   1.0f,    0.0f,    1.0f,     kKindToggle },
    { "Clip",           "clip",     "",   0.0f,    0.0f,    1.0f,     kKindToggle },
    KELVANE_BAND_ROWS("Low",  "lo",  30.0f, 20.0f, 300.0f),
    KELVANE_BAND_ROWS("Mid",  "mid", 30.0f, 12.0f, 250.0f),
    KELVANE_BAND_ROWS("High", "hi",  20.0f, 6.0f,  200.0f),
};

#undef KELVANE_BAND_ROWS

constexpr const char* kClipEnumLabels[2] = { "Clean", "Clip" };
constexpr const char* kShapeEnumLabels[3] = { "Snap", "Punch", "Smooth" };

// The output parameters 34 to 40 (the meters): linear peaks (1.0 = 0 dBFS,
// up to about +24.1 dBFS) and the bands' gain change in dB. Hosts only read
// them; the kind is nominal.
constexpr ParamSpec kOutputParamSpecs[kOutputParamCount] = {
    { "In Meter L",       "in_l",     "",   0.0f, 0.0f,   16.0f, kKindLinear },
    { "In Meter R",       "in_r",     "",   0.0f, 0.0f,   16.0f, kKindLinear },
    { "Out Meter L",      "out_l",    "",   0.0f, 0.0f,   16.0f, kKindLinear },
    { "Out Meter R",      "out_r",    "",   0.0f, 0.0f,   16.0f, kKindLinear },
    { "Low Gain Change",  "gain_lo",  "dB", 0.0f, -30.0f, 18.0f, kKindLinear },
    { "Mid Gain Change",  "gain_mid", "dB", 0.0f, -30.0f, 18.0f, kKindLinear },
    { "High Gain Change", "gain_hi",  "dB", 0.0f, -30.0f, 18.0f, kKindLinear },
};

constexpr bool isShapeParam(uint32_t index)
{
    return index >= kParamLoShape && index < kInputParamCount && (index - kParamLoShape) % kBandParamCount == 0;
}

// The macro control scales every band's attack and sustain by 1 + macro/100,
// limited to 0..2; the scaled amount is limited to -100..100 %.
inline float macroScale(float macro)
{
    if (macro <= -100.0f)
        return 0.0f;
    if (macro >= 100.0f)
        return 2.0f;
    return 1.0f + 0.01f * macro;
}

inline float macroScaledAmount(float amount, float scale)
{
    const float e = amount * scale;
    return e < -100.0f ? -100.0f : (e > 100.0f ? 100.0f : e);
}

// Nearest whole number, halves away from zero. Computed from the whole part
// and the fraction, both exact in float, so every C runtime gives the same
// result (some runtimes' roundf gives 1 for 0.49999997).
inline float roundHalfAway(float v)
{
    if (!(std::fabs(v) < 8388608.0f))
        return v; // whole already (from 2^23 on), infinite or NaN
    const float whole = static_cast<float>(static_cast<int32_t>(v));
    const float fraction = v - whole;
    if (fraction >= 0.5f)
        return whole + 1.0f;
    if (fraction <= -0.5f)
        return whole - 1.0f;
    return std::copysign(whole, v);
}

// A 0..1 position to a plain value of input parameter `index` (0 to 33).
inline float fromNormalized(uint32_t index, float n)
{
    const ParamSpec& p = kParamSpecs[index];
    // NaN counts as 0: a value loaded unclamped from a project can make the
    // editor's position NaN, which must never reach the host.
    n = n > 0.0f ? (n > 1.0f ? 1.0f : n) : 0.0f;
    if (p.kind == kKindLog)
        return p.minimum * std::pow(p.maximum / p.minimum, n);
    const float v = p.minimum + (p.maximum - p.minimum) * n;
    if (p.kind == kKindInteger || p.kind == kKindToggle)
        return roundHalfAway(v);
    return v;
}

// The inverse of fromNormalized, without rounding or clamping.
inline float toNormalized(uint32_t index, float v)
{
    const ParamSpec& p = kParamSpecs[index];
    if (p.kind == kKindLog)
        return std::log(v / p.minimum) / std::log(p.maximum / p.minimum);
    return (v - p.minimum) / (p.maximum - p.minimum);
}

} // namespace kelvane
