// The band simulator runs the engine's band step itself: fed the same
// signal with the same settings, it reports the same smoothed gain, bit for
// bit, as the engine's own detector.
#include "BandSimulator.hpp"
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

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
    e->params[bandParamIndex(0, kBandAttack)] = c.attack;
    e->params[bandParamIndex(0, kBandSustain)] = c.sustain;
    e->params[bandParamIndex(0, kBandSpeed)] = c.speed;
    e->params[bandParamIndex(0, kBandLength)] = c.length;
    e->params[bandParamIndex(0, kBandShape)] = c.shape;
    e->prepare(kRate);

    BandSimulator sim(BandShapeSettings { c.attack, c.sustain, c.speed, c.length, c.shape, 20.0f }, kRate);
    EXPECT_EQ(sim.windowLength(), 600); // 25 ms at 24 kHz for the low band

    std::vector<float> x(6000), gains(x.size());
    for (size_t m = 0; m < x.size(); ++m)
        x[m] = m < 200 ? 0.0f : 0.5f * std::exp(-6.6666665f * static_cast<float>(m - 200) / 24000.0f);
    sim.run(x.data(), x.data(), static_cast<uint32_t>(x.size()), gains.data());

    bool moved = false;
    for (size_t m = 0; m < x.size(); ++m) {
        e->processBand(0, x[m], x[m]);
        const float engineGain = e->bands[0].gainDb;
        ASSERT_EQ(0, std::memcmp(&engineGain, &gains[m], sizeof(float))) << "sample " << m;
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
