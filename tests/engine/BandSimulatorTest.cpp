// The band simulator runs the engine's band step itself: fed the engine's
// low band with the same settings, it reports the same smoothed gain, bit
// for bit, as the engine's gain-change meter shows for that band, frame by
// frame (one-frame calls: the meter is then the frame's applied gain).
#include "BandSimulator.hpp"
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelvane {
namespace {

struct SimCase {
    const char* name;
    float attack, sustain, speed, length, shape;
};

class BandSimulatorMatchesEngine : public ::testing::TestWithParam<SimCase> {};

TEST_P(BandSimulatorMatchesEngine, SameGainSampleForSample)
{
    const SimCase c = GetParam();
    constexpr double kRate = 24000.0;
    auto e = test::makeEngine(kRate);
    e->setParameter(bandParamIndex(0, kBandAttack), c.attack);
    e->setParameter(bandParamIndex(0, kBandSustain), c.sustain);
    e->setParameter(bandParamIndex(0, kBandSpeed), c.speed);
    e->setParameter(bandParamIndex(0, kBandLength), c.length);
    e->setParameter(bandParamIndex(0, kBandShape), c.shape);
    e->prepare(kRate);

    BandSimulator sim(BandShapeSettings { c.attack, c.sustain, c.speed, c.length, c.shape, 20.0f }, kRate);
    EXPECT_EQ(sim.windowLength(), 600); // 25 ms at 24 kHz for the low band

    std::vector<float> x(6000), gains(x.size()), meter(x.size());
    for (size_t m = 0; m < x.size(); ++m)
        x[m] = m < 200 ? 0.0f : 0.5f * std::exp(-6.6666665f * static_cast<float>(m - 200) / 24000.0f);
    for (size_t m = 0; m < x.size(); ++m) {
        const float* const in[2] = { &x[m], &x[m] };
        float l, r;
        float* const out[2] = { &l, &r };
        e->process(in, out, 1);
        meter[m] = e->gainChangeDb(0);
    }

    // The low band as the engine's crossover gives it, at the frequencies in
    // force (the parameters do not move: the glide stands still).
    Crossover split;
    split.setLowFrequency(e->smoothing().lowCrossoverHz, kRate);
    split.setHighFrequency(e->smoothing().highCrossoverHz, kRate);
    std::vector<float> low(x.size());
    for (size_t m = 0; m < x.size(); m += 32) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(32, x.size() - m));
        BandFrames bands;
        split.split(&x[m], &x[m], n, bands, bestVectorPath());
        for (uint32_t k = 0; k < n; ++k)
            low[m + k] = bands.left[k][0];
    }
    sim.run(low.data(), low.data(), static_cast<uint32_t>(x.size()), gains.data());

    bool moved = false;
    for (size_t m = 0; m < x.size(); ++m) {
        ASSERT_EQ(0, std::memcmp(&meter[m], &gains[m], sizeof(float))) << "sample " << m << ": " << meter[m] << " vs " << gains[m];
        moved = moved || gains[m] != 0.0f;
    }
    EXPECT_TRUE(moved);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BandSimulatorMatchesEngine,
    ::testing::Values(SimCase { "snap_boost", 60.0f, 0.0f, 20.0f, 300.0f, 0.0f },
                      SimCase { "punch_cut_and_sustain", -80.0f, 50.0f, 12.0f, 250.0f, 1.0f },
                      SimCase { "smooth_rms", 30.0f, -40.0f, 6.0f, 200.0f, 1.5f }),
    [](const ::testing::TestParamInfo<SimCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace kelvane
