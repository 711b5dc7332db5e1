// Cost of ShaperEngine::process per stereo frame at 48 kHz, in the 256-frame
// calls the plug-in makes and in 32- and 1-frame calls. Counters:
// ns_per_frame, and core_share, the share of one core that 48 kHz stereo
// audio takes. The band step runs on the best vector path unless a case names
// the SSE2 baseline.
#include "FlushToZero.hpp"
#include "InputGuard.hpp"
#include "ShaperEngine.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>


using namespace kelvane;

namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

enum class Scenario { Defaults, AllSmooth, Sustain, Automation, MovingCrossover, DecayingSilence };


// Music-like material: a few partials with a percussive envelope.
std::vector<float> material(size_t n, double phase)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hit = std::exp(-std::fmod(t, 0.25) * 18.0);
        v[i] = static_cast<float>(0.5 * hit * std::sin(2.0 * 3.14159265 * 110.0 * t + phase)
            + 0.2 * hit * std::sin(2.0 * 3.14159265 * 1870.0 * t)
            + 0.05 * std::sin(2.0 * 3.14159265 * 7300.0 * t + phase));
    }
    return v;
}

void engineProcess(benchmark::State& state, Scenario scenario, bool ftz, uint32_t block = kBlock,
    VectorPath path = VectorPath::Avx2)
{
    // Like the plug-in's run: flush-to-zero and denormals-are-zero while active.
    const ScopedFlushToZero mode(ftz);
    auto engine = std::make_unique<ShaperEngine>();
    engine->useVectorPath(path);
    if (scenario == Scenario::AllSmooth) {
        for (int b = 0; b < kBandCount; ++b)
            engine->setParameter(bandParamIndex(b, kBandShape), kShapeSmooth);
    }
    if (scenario == Scenario::Sustain) {
        for (int b = 0; b < kBandCount; ++b)
            engine->setParameter(bandParamIndex(b, kBandSustain), 40.0f);
    }
    engine->prepare(kRate);

    const size_t loop = static_cast<size_t>(kRate) * 2; // two seconds, a multiple of the block
    std::vector<float> inL = material(loop, 0.0), inR = material(loop, 0.7);
    if (scenario == Scenario::DecayingSilence) {
        // Play the material once, then feed silence: every state decays
        // toward 0 through the range of the smallest floats.
        std::vector<float> outL(loop), outR(loop);
        for (size_t o = 0; o < loop; o += kBlock) {
            const float* const in[2] = { inL.data() + o, inR.data() + o };
            float* const out[2] = { outL.data() + o, outR.data() + o };
            engine->process(in, out, kBlock);
        }
        std::fill(inL.begin(), inL.end(), 0.0f);
        std::fill(inR.begin(), inR.end(), 0.0f);
    }
    std::vector<float> outL(block), outR(block);

    size_t pos = 0;
    uint32_t call = 0;
    for (auto _ : state) {
        if (scenario == Scenario::MovingCrossover) {
            // A sweeping automation: a new value at every call.
            const float x = static_cast<float>(call % 400) / 400.0f;
            engine->setParameter(kParamXlow, fromNormalized(kParamXlow, x));
            engine->setParameter(kParamXhigh, fromNormalized(kParamXhigh, 1.0f - x));
        }
        if (scenario == Scenario::Automation) {
            // The macro and an attack moving at every call.
            const float x = static_cast<float>(call % 400) / 400.0f;
            engine->setParameter(kParamKelvane, fromNormalized(kParamKelvane, x));
            engine->setParameter(kParamMidAttack, fromNormalized(kParamMidAttack, 1.0f - x));
        }
        const float* const in[2] = { inL.data() + pos, inR.data() + pos };
        float* const out[2] = { outL.data(), outR.data() };
        engine->process(in, out, block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        pos += block;
        if (pos >= loop)
            pos = 0;
        ++call;
    }

    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// The plug-in's look at each run block of input before the engine takes it:
// a block of music (the usual case: read, nothing copied), and one holding a
// NaN (copied with the sample silenced). Counter: ns_per_frame, both channels.
void inputGuard(benchmark::State& state, bool withNaN)
{
    std::vector<float> left = material(kBlock, 0.0), right = material(kBlock, 1.0);
    if (withNaN)
        right[100] = std::nanf("");
    float copy[2][kBlock];
    for (auto _ : state) {
        for (int ch = 0; ch < 2; ++ch) {
            const float* in = ch == 0 ? left.data() : right.data();
            benchmark::DoNotOptimize(in);
            if (!allAudio(in, kBlock))
                copyAudio(in, kBlock, copy[ch]);
        }
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(inputGuard, music, false);
BENCHMARK_CAPTURE(inputGuard, block_with_nan, true);
BENCHMARK_CAPTURE(engineProcess, defaults, Scenario::Defaults, true);
BENCHMARK_CAPTURE(engineProcess, defaults_32, Scenario::Defaults, true, 32u);
BENCHMARK_CAPTURE(engineProcess, defaults_1, Scenario::Defaults, true, 1u);
BENCHMARK_CAPTURE(engineProcess, all_smooth_rms, Scenario::AllSmooth, true);
BENCHMARK_CAPTURE(engineProcess, sustain, Scenario::Sustain, true);
BENCHMARK_CAPTURE(engineProcess, automation, Scenario::Automation, true);
BENCHMARK_CAPTURE(engineProcess, moving_crossover, Scenario::MovingCrossover, true);
BENCHMARK_CAPTURE(engineProcess, decaying_silence, Scenario::DecayingSilence, true);
BENCHMARK_CAPTURE(engineProcess, defaults_sse2, Scenario::Defaults, true, kBlock, VectorPath::Sse2);
BENCHMARK_CAPTURE(engineProcess, defaults_32_sse2, Scenario::Defaults, true, 32u, VectorPath::Sse2);
BENCHMARK_CAPTURE(engineProcess, defaults_no_ftz, Scenario::Defaults, false);
BENCHMARK_CAPTURE(engineProcess, decaying_silence_no_ftz, Scenario::DecayingSilence, false);

BENCHMARK_MAIN();
