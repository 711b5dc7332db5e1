#include "ShaperEngine.hpp"

#include <cmath>
#include <cstring>

namespace kelvane {

float dbToGain(float db)
{
    return std::exp(0.05f * db * 2.3025851f);
}

ShaperEngine::ShaperEngine()
{
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        params[i] = kParamSpecs[i].defaultValue;
    inPeak[0] = inPeak[1] = outPeak[0] = outPeak[1] = 0.0f;
    gainChangeDb[0] = gainChangeDb[1] = gainChangeDb[2] = 0.0f;
    std::memset(analyzer.in, 0, sizeof(analyzer.in));
    std::memset(analyzer.out, 0, sizeof(analyzer.out));
    analyzer.writeCount.store(0);
    analyzer.sampleRate.store(48000.0);
    sampleRate = 48000.0;
}

void ShaperEngine::prepare(double rate)
{
    if (!(rate > 1000.0))
        rate = 48000.0;
    sampleRate = rate;
    analyzer.sampleRate.store(rate);
}

void ShaperEngine::updateBands() {}

BandResult ShaperEngine::processBand(int, float, float) { return { 1.0f, 0.0f }; }

void ShaperEngine::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = l;
        out[1][i] = r;
    }
}

} // namespace kelvane
