// Parameter values the engine may be handed by a host or a state chunk that
// are out of range or not numbers: they are stored and reported unchanged,
// but the engine shapes with the value limited to the range (a non-finite
// value counts as the default), so the output stays finite and normal.
#include "EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvane;
using namespace kelvane::test;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kHostile[] = { kNaN, kInf, -kInf, 1e30f, -1e30f };

bool normalOrZero(float v)
{
    const int c = std::fpclassify(v);
    return c == FP_NORMAL || c == FP_ZERO;
}

// Drums-like test material: loud bursts over a sine bed, then a quarter of a
// second of silence in which the states decay.
Stereo material()
{
    Stereo s(24000);
    for (size_t i = 0; i < 12000; ++i) {
        const double t = static_cast<double>(i);
        const double burst = (i % 3000) < 400 ? 0.9 : 0.05;
        s.l[i] = static_cast<float>(burst * std::sin(0.07 * t) + 0.2 * std::sin(0.003 * t));
        s.r[i] = static_cast<float>(burst * std::cos(0.11 * t) - 0.2 * std::sin(0.9 * t));
    }
    return s;
}

::testing::AssertionResult wellBehaved(ShaperEngine& e, const Stereo& in)
{
    Stereo out(in.size());
    for (size_t o = 0; o < in.size(); o += 256) {
        const float* const ip[2] = { in.l.data() + o, in.r.data() + o };
        float* const op[2] = { out.l.data() + o, out.r.data() + o };
        const size_t n = std::min<size_t>(256, in.size() - o);
        e.process(ip, op, static_cast<uint32_t>(n));
        for (size_t i = o; i < o + n; ++i) {
            if (!normalOrZero(out.l[i]) || !normalOrZero(out.r[i]) || std::fabs(out.l[i]) > 8.0f)
                return ::testing::AssertionFailure() << "sample " << i << ": " << out.l[i] << ", " << out.r[i];
        }
        for (float m : { e.inPeak(0), e.inPeak(1), e.outPeak(0), e.outPeak(1), e.gainChangeDb(0), e.gainChangeDb(1), e.gainChangeDb(2) }) {
            if (!std::isfinite(m))
                return ::testing::AssertionFailure() << "meter " << m << " after frame " << o;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(HostileParams, EveryParameterAlone)
{
    const Stereo in = material();
    for (uint32_t index = 0; index < kInputParamCount; ++index) {
        for (const float v : kHostile) {
            auto e = std::make_unique<ShaperEngine>();
            e->setParameter(index, v);
            e->prepare(48000.0);
            EXPECT_TRUE(wellBehaved(*e, in)) << kParamSpecs[index].symbol << " = " << v;
            // Set while running, too.
            auto f = makeEngine();
            run(*f, sine(4800, 440.0, 0.5), 256);
            f->setParameter(index, v);
            EXPECT_TRUE(wellBehaved(*f, in)) << kParamSpecs[index].symbol << " = " << v << " while running";
        }
    }
}

TEST(HostileParams, AllParametersAtOnce)
{
    const Stereo in = material();
    for (const float v : kHostile) {
        auto e = std::make_unique<ShaperEngine>();
        for (uint32_t i = 0; i < kInputParamCount; ++i)
            e->setParameter(i, v);
        e->prepare(48000.0);
        EXPECT_TRUE(wellBehaved(*e, in)) << "all = " << v;
    }
}

TEST(HostileParams, StoredValuesStayUnchanged)
{
    auto e = makeEngine();
    e->setParameter(kParamOutput, 1e30f);
    e->setParameter(kParamMix, kNaN);
    run(*e, material());
    EXPECT_EQ(e->parameter(kParamOutput), 1e30f);
    EXPECT_TRUE(std::isnan(e->parameter(kParamMix)));
}

TEST(HostileParams, ReadAsLimitedOrDefault)
{
    struct Case {
        uint32_t index;
        float stored, read;
    };
    for (const Case c : {
             Case { kParamOutput, 1e30f, 12.0f },
             Case { kParamOutput, -kInf, 0.0f },
             Case { kParamOutput, -30.0f, -24.0f },
             Case { kParamMix, kNaN, 100.0f },
             Case { kParamXlow, 5.0f, 30.0f },
             Case { kParamXhigh, 1e9f, 12000.0f },
             Case { kParamLoSpeed, 0.0f, 1.0f },
             Case { kParamMidLength, kInf, 250.0f },
             Case { kParamHiAttack, -1e30f, -100.0f },
             Case { kParamHiShape, kNaN, 1.0f },
             Case { kParamLoSolo, 55.0f, 1.0f },
             Case { kParamKelvane, 42.5f, 42.5f } }) {
        auto e = makeEngine();
        e->setParameter(c.index, c.stored);
        EXPECT_EQ(e->readParam(c.index), c.read) << kParamSpecs[c.index].symbol;
    }
}

TEST(HostileParams, HugeOutputGainIsTwelveDecibels)
{
    auto a = makeEngine();
    auto b = makeEngine();
    a->setParameter(kParamOutput, 1e30f);
    b->setParameter(kParamOutput, 12.0f);
    a->prepare(48000.0);
    b->prepare(48000.0);
    const Stereo in = material();
    EXPECT_EQ(run(*a, in).l, run(*b, in).l);
}

// A non-finite input sample spoils the block it arrives in; the blocks after
// it must be clean again, without a new prepare.
TEST(HostileInput, NonFiniteSampleSpoilsOnlyItsBlock)
{
    for (float bad : { kNaN, kInf, -kInf }) {
        SCOPED_TRACE(bad);
        auto e = makeEngine();
        Stereo first = material();
        first.l.resize(256);
        first.r.resize(256);
        first.l[100] = bad;
        Stereo out(256);
        const float* const ip[2] = { first.l.data(), first.r.data() };
        float* const op[2] = { out.l.data(), out.r.data() };
        e->process(ip, op, 256);
        EXPECT_TRUE(wellBehaved(*e, material()));
    }
}
