#include "ShapePreviewCurve.hpp"

#include "BandSimulator.hpp"

#include <cmath>
#include <cstring>

namespace kelvane {

ShapePreviewInputs shapePreviewInputs(const float* paramValues, int band)
{
    const float u = macroScale(paramValues[kParamKelvane]);
    float lowEdge = 20.0f;
    if (band == 1)
        lowEdge = paramValues[kParamXlow];
    else if (band == 2)
        lowEdge = paramValues[kParamXhigh];
    return { {
        macroScaledAmount(paramValues[bandParamIndex(band, kBandAttack)], u),
        macroScaledAmount(paramValues[bandParamIndex(band, kBandSustain)], u),
        paramValues[bandParamIndex(band, kBandSpeed)],
        paramValues[bandParamIndex(band, kBandLength)],
        paramValues[bandParamIndex(band, kBandShape)],
        lowEdge,
    } };
}

namespace {

constexpr uint32_t kChunk = 256;

// Half scale, falling by about 57.9 dB per second.
inline float testTone(uint32_t m)
{
    const float t = static_cast<float>(static_cast<double>(m) / kPreviewSampleRate);
    return 0.5f * std::exp(-6.6666665f * t);
}

} // namespace

void simulateShapeCurve(const ShapePreviewInputs& in, float* curve)
{
    BandSimulator sim({ in.v[0], in.v[1], in.v[2], in.v[3], in.v[4], in.v[5] }, kPreviewSampleRate);

    float x[kChunk];
    float gain[kChunk];

    // Silence moves nothing but the peak-hold window's counter: the tone
    // starts as it would 30 ms into a quiet passage.
    std::memset(x, 0, sizeof x);
    for (uint32_t done = 0; done < kPreviewLeadIn;) {
        const uint32_t n = kPreviewLeadIn - done < kChunk ? kPreviewLeadIn - done : kChunk;
        sim.run(x, x, n, gain);
        done += n;
    }

    uint32_t m = 0; // next sample of the tone
    for (int i = 1; i <= kPreviewPointCount; ++i) {
        uint32_t end = previewPointEnd(i);
        if (end <= m)
            end = m + 1;
        // The signed gain of largest magnitude; a tie keeps the earlier
        // sample and a gain snapped to 0 never counts.
        float best = 0.0f;
        while (m < end) {
            const uint32_t n = end - m < kChunk ? end - m : kChunk;
            for (uint32_t j = 0; j < n; ++j)
                x[j] = testTone(m + j);
            sim.run(x, x, n, gain);
            for (uint32_t j = 0; j < n; ++j)
                if (std::fabs(gain[j]) > std::fabs(best))
                    best = gain[j];
            m += n;
        }
        curve[i - 1] = best;
    }
}

bool refreshShapeCurve(const ShapePreviewInputs& in, float* cache, float* curve)
{
    if (std::memcmp(in.v, cache, sizeof in.v) == 0)
        return false;
    std::memcpy(cache, in.v, sizeof in.v);
    simulateShapeCurve(in, curve);
    return true;
}

} // namespace kelvane
