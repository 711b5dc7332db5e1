#include "KelvanePlugin.hpp"
#include "FlushToZero.hpp"
#include "InputGuard.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

START_NAMESPACE_DISTRHO

using namespace kelvane;

// Two levels, so that an argument that is itself a macro is expanded before # turns it into text.
#define KELVANE_STRINGIFY_(x) #x
#define KELVANE_STRINGIFY(x) KELVANE_STRINGIFY_(x)

namespace {

// Indexed by a ParamSpec's kind, so the order here must match those values.
constexpr uint32_t kHintsByKind[4] = {
    kParameterIsAutomatable,                                                 // linear
    kParameterIsAutomatable | kParameterIsLogarithmic,                       // log
    kParameterIsAutomatable | kParameterIsInteger,                           // integer
    kParameterIsAutomatable | kParameterIsBoolean | kParameterIsInteger,     // toggle
};

// Entry i gets the value i, so labels must be in the order of the parameter's integer values. The
// array belongs to the parameter, which frees it; count is stored in 8 bits and must not exceed
// 255.
void setEnumeration(Parameter& parameter, const char* const* labels, uint32_t count)
{
    ParameterEnumerationValue* const values = new ParameterEnumerationValue[count];
    for (uint32_t i = 0; i < count; ++i) {
        values[i].value = static_cast<float>(i);
        values[i].label = labels[i];
    }
    parameter.enumValues.count = static_cast<uint8_t>(count);
    parameter.enumValues.restrictedMode = true;
    parameter.enumValues.values = values;
}

} // namespace

// The base class takes the numbers of parameters, programs and states: no programs, one state.
KelvanePlugin::KelvanePlugin()
    : Plugin(kParamCount, 0, 1),
      presetName("Init")
{
    std::fill(std::begin(dryBlockL), std::end(dryBlockL), 0.0f);
    std::fill(std::begin(dryBlockR), std::end(dryBlockR), 0.0f);
    // Gives the delay line its size and the fade its step before the host's first call.
    activate();
}

KelvanePlugin::~KelvanePlugin() = default;

const char* KelvanePlugin::getLabel() const { return "KelvaneVZ"; }
const char* KelvanePlugin::getDescription() const { return "Three-band transient shaper with a macro Kelvane control"; }
const char* KelvanePlugin::getMaker() const { return DISTRHO_PLUGIN_BRAND; }
const char* KelvanePlugin::getHomePage() const { return DISTRHO_PLUGIN_URI; }
const char* KelvanePlugin::getLicense() const { return "ISC"; }
uint32_t KelvanePlugin::getVersion() const { return d_version(KELVANE_VERSION_MAJOR, KELVANE_VERSION_MINOR, KELVANE_VERSION_PATCH); }
int64_t KelvanePlugin::getUniqueId() const
{
    // The identifier is a bare token, turned into text here; the size of 5 checked below includes
    // the terminating zero.
    constexpr const char code[] = KELVANE_STRINGIFY(DISTRHO_PLUGIN_UNIQUE_ID);
    static_assert(sizeof(code) == 5, "the unique code has four characters");
    return d_cconst(code[0], code[1], code[2], code[3]);
}

void KelvanePlugin::initParameter(uint32_t index, Parameter& parameter)
{
    // Tested first, because the bypass index lies past both spec tables; DPF fills in its name,
    // range and hints.
    if (index == kParamBypass) {
        parameter.initDesignation(kParameterDesignationBypass);
        return;
    }
    // Output parameters follow the inputs, so index kInputParamCount is row 0 of the output table.
    if (index >= kInputParamCount && index < kParamBypass) {
        const ParamSpec& row = kOutputParamSpecs[index - kInputParamCount];
        parameter.hints = kParameterIsAutomatable | kParameterIsOutput;
        parameter.name = row.name;
        parameter.symbol = row.symbol;
        parameter.unit = row.unit;
        parameter.ranges.def = row.defaultValue;
        parameter.ranges.min = row.minimum;
        parameter.ranges.max = row.maximum;
        return;
    }
    // Keeps any index beyond the known ones out of kParamSpecs.
    if (index >= kInputParamCount)
        return;

    const ParamSpec& row = kParamSpecs[index];
    parameter.hints = kHintsByKind[row.kind];
    parameter.name = row.name;
    parameter.symbol = row.symbol;
    parameter.unit = row.unit;
    parameter.ranges.def = row.defaultValue;
    parameter.ranges.min = row.minimum;
    parameter.ranges.max = row.maximum;

    if (index == kParamClip)
        setEnumeration(parameter, kClipEnumLabels, 2);
    else if (isShapeParam(index))
        setEnumeration(parameter, kShapeEnumLabels, 3);
}

void KelvanePlugin::initState(uint32_t, State& state)
{
    state.key = "preset";
    state.defaultValue = "Init";
    state.label = "Preset name";
}

float KelvanePlugin::getParameterValue(uint32_t index) const
{
    if (index < kInputParamCount)
        return dsp.parameter(index);
    switch (index) {
    case kParamInL: return dsp.inPeak(0);
    case kParamInR: return dsp.inPeak(1);
    case kParamOutL: return dsp.outPeak(0);
    case kParamOutR: return dsp.outPeak(1);
    case kParamGainLo: return dsp.gainChangeDb(0);
    case kParamGainMid: return dsp.gainChangeDb(1);
    case kParamGainHi: return dsp.gainChangeDb(2);
    case kParamBypass: return loadRelaxed(bypassValue);
    default: return 0.0f;
    }
}

void KelvanePlugin::setParameterValue(uint32_t index, float value)
{
    // A value that is no number is no setting, from whichever road it comes
    // (host, state, editor): the parameter keeps the value it has, so what
    // plays, what hosts and the editor read back and what a save writes stay
    // one value.
    if (!std::isfinite(value))
        return;
    if (index == kParamBypass) {
        storeRelaxed(bypassValue, value);
        storeRelaxed(bypassTarget, value > 0.5f ? 0.0f : 1.0f);
    } else if (index < kInputParamCount) {
        dsp.setParameter(index, value);
    }
}

String KelvanePlugin::getState(const char* key) const
{
    if (std::strcmp(key, "preset") == 0)
        return presetName;
    return String();
}

void KelvanePlugin::setState(const char* key, const char* value)
{
    if (std::strcmp(key, "preset") != 0)
        return;
    // The value goes back into the host's state chunk, where 0xFF separates
    // tokens and a leading 0xFE ends the chunk; text holding them would
    // corrupt the saved project. UTF-8 text never contains either byte.
    std::string kept;
    // A null value is treated as empty text. "Leading" is judged on what has been kept: FF FE 41
    // becomes 41, since nothing precedes the FE once the FF is dropped, while 41 FE 42 stays
    // whole.
    for (const char* p = value != nullptr ? value : ""; *p != '\0'; ++p) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b == 0xFF || (b == 0xFE && kept.empty()))
            continue;
        kept.push_back(*p);
    }
    presetName = kept.c_str();
}

void KelvanePlugin::activate()
{
    const double rate = getSampleRate();
    dsp.prepare(rate);
    setLatency(0);
    // The dry delay matches the reported latency of 0, keeping dry and processed signals aligned
    // in the fade.
    dryDelay = 0;
    // The size must be a power of two, because run wraps positions with size - 1. With size 1 the
    // mask is 0 and slot 0 is the only one used.
    dryRingSize = 1;
    dryRingL.assign(static_cast<size_t>(dryRingSize), 0.0f);
    dryRingR.assign(static_cast<size_t>(dryRingSize), 0.0f);
    dryWritePos = 0;
    // A bypass change made while inactive takes effect at once.
    bypass.prepare(rate, loadRelaxed(bypassTarget));
}

void KelvanePlugin::sampleRateChanged(double newSampleRate)
{
    dsp.prepare(newSampleRate);
}

void KelvanePlugin::run(const float** inputs, float** outputs, uint32_t frames)
{
    const ScopedFlushToZero flushToZero;
    const int32_t mask = dryRingSize - 1;
    // One target for the whole call: the host may change it from another
    // thread while this runs.
    const float target = loadRelaxed(bypassTarget);

    for (uint32_t o = 0; o < frames;) {
        const uint32_t n = std::min(kRunBlockFrames, frames - o);

        // Samples that are not audio count as silence, for the engine and the
        // dry signal alike; a copy is made only for a block that holds one.
        const float* in[2] = { inputs[0] + o, inputs[1] + o };
        for (int ch = 0; ch < 2; ++ch) {
            if (!allAudio(in[ch], n)) {
                copyAudio(in[ch], n, audioBlock[ch]);
                in[ch] = audioBlock[ch];
            }
        }

        // The dry copy comes first: in-place hosts hand us the same buffers.
        // A block the fade leaves alone needs none (with no dry delay, the
        // delay line holds nothing a later block reads).
        const bool needDry = dryDelay != 0 || !bypass.leavesAlone(target);
        for (uint32_t k = 0; needDry && k < n; ++k) {
            dryRingL[static_cast<size_t>(dryWritePos)] = in[0][k];
            dryRingR[static_cast<size_t>(dryWritePos)] = in[1][k];
            const size_t readPos = static_cast<size_t>((dryWritePos - dryDelay) & mask);
            dryBlockL[k] = dryRingL[readPos];
            dryBlockR[k] = dryRingR[readPos];
            dryWritePos = (dryWritePos + 1) & mask;
        }

        float* const out[2] = { outputs[0] + o, outputs[1] + o };
        dsp.process(in, out, n);

        bypass.apply(target, dryBlockL, dryBlockR, out[0], out[1], n);
        o += n;
    }
}

Plugin* createPlugin()
{
    return new KelvanePlugin();
}

END_NAMESPACE_DISTRHO

const kelvane::AnalyzerTap* kelvane::analyzerTapOf(void* pluginInstance)
{
    // The cast from void* can neither check nor adjust the pointer, so it must have been made from
    // a KelvanePlugin pointer. A null instance gives null.
    if (pluginInstance == nullptr)
        return nullptr;
    return &static_cast<DISTRHO::KelvanePlugin*>(pluginInstance)->dsp.analyzer();
}
