// Cost of the editor's idle step: the meter and gain-change ballistics and
// the analyzer, once with a new analysis (two 4096-point transforms, 480
// display bins, smoothing), once without new samples (smoothing only) and
// once with nothing left to move, the step of an editor left open that
// draws no frame; plus one shape preview recomputation for each shape.
#include "Analyzer.hpp"
#include "EditorLogic.hpp"
#include "ShapePreviewCurve.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace kelvane;

namespace {

struct IdleState {
    std::unique_ptr<AnalyzerTap> tap { new AnalyzerTap() };
    SpectrumAnalyzer analyzer;
    float meterRaw[4] = { 0.5f, 0.4f, 0.6f, 0.3f };
    float meterDisplay[4] = {}, meterHold[4] = {};
    double meterHoldTime[4] = {};
    float gainChangeRaw[3] = { -3.0f, 1.0f, 0.0f };
    float gainChangeDisplay[3] = {};
    float gainChangeReadout = 0.0f;
    bool gainChangeReadoutShown = false;
    double t = 0.0;

    IdleState()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (uint32_t i = 0; i < kAnalyzerRingSize; ++i) {
            tap->in[i] = noise(rng);
            tap->out[i] = 0.7f * tap->in[i];
        }
        tap->sampleRate.store(48000.0);
        tap->writeCount.store(kAnalyzerRingSize);
    }

    // One idle step as the editor takes it; true when it moved something on
    // screen, so that the editor would draw a frame after it.
    bool step(float dt)
    {
        t += static_cast<double>(dt);
        const bool metersMoved =
            stepMeterDisplays(meterRaw, meterDisplay, meterHold, meterHoldTime, gainChangeRaw, gainChangeDisplay, dt, t);
        analyzer.step(tap.get(), dt);
        return metersMoved || analyzer.movedOnScreen() ||
               gainChangeReadoutMoves(meterDisplay, gainChangeReadout, gainChangeReadoutShown);
    }
};

void BM_IdleStepWithAnalysis(benchmark::State& state)
{
    IdleState s;
    uint32_t count = kAnalyzerRingSize;
    for (auto _ : state) {
        // One block of new samples since the last step, as in a session.
        count += 256;
        s.tap->writeCount.store(count, std::memory_order_release);
        benchmark::DoNotOptimize(s.step(1.0f / 60.0f));
        benchmark::DoNotOptimize(s.analyzer.outputDisplay()[120]);
    }
}
BENCHMARK(BM_IdleStepWithAnalysis)->Unit(benchmark::kMicrosecond);

void BM_IdleStepWithoutNewSamples(benchmark::State& state)
{
    IdleState s;
    s.step(1.0f / 60.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.step(1.0f / 60.0f));
        benchmark::DoNotOptimize(s.analyzer.outputDisplay()[120]);
    }
}
BENCHMARK(BM_IdleStepWithoutNewSamples)->Unit(benchmark::kMicrosecond);

void BM_IdleStepThatDrawsNothing(benchmark::State& state)
{
    // No audio since the last samples were analysed: the meters fall to
    // rest and the spectra sink below the plot, then nothing moves.
    IdleState s;
    for (float& v : s.meterRaw)
        v = 0.0f;
    for (float& v : s.gainChangeRaw)
        v = 0.0f;
    int steps = 0;
    while (s.step(1.0f / 60.0f))
        if (++steps > 100000) {
            state.SkipWithError("the idle step never came to rest");
            return;
        }
    for (auto _ : state) {
        if (s.step(1.0f / 60.0f)) {
            state.SkipWithError("a step at rest asked for a frame");
            break;
        }
    }
}
BENCHMARK(BM_IdleStepThatDrawsNothing)->Unit(benchmark::kMicrosecond);

// What a cache miss of one band's preview costs (a drawn frame after the
// band's inputs changed).
void BM_ShapePreviewRecompute(benchmark::State& state)
{
    const ShapePreviewInputs in { { 30.0f, 20.0f, 20.0f, 300.0f, static_cast<float>(state.range(0)), 150.0f } };
    float curve[kPreviewPointCount];
    for (auto _ : state) {
        simulateShapeCurve(in, curve);
        benchmark::DoNotOptimize(curve[0]);
    }
}
BENCHMARK(BM_ShapePreviewRecompute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
