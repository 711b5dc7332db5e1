// The normalised mapping of the parameter table for whole-number parameters:
// halves away from zero, the same result from every C runtime (the Windows
// build runs this under wine).
#include "ParameterModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace kelvane;

namespace {

TEST(ParameterMapping, RoundsHalvesAwayFromZeroExactly)
{
    struct Case {
        float v;
        float rounded;
    };
    const Case cases[] = {
        { 0.49999997f, 0.0f }, { -0.49999997f, -0.0f }, { 0.5f, 1.0f }, { -0.5f, -1.0f },
        { 1.5f, 2.0f }, { 2.5f, 3.0f }, { -2.5f, -3.0f }, { 1.49999988f, 1.0f },
        { 4194303.5f, 4194304.0f }, { 8388607.5f, 8388608.0f }, { 8388609.0f, 8388609.0f },
        { -8388609.0f, -8388609.0f }, { 1e30f, 1e30f }, { 0.0f, 0.0f }, { 1.0f, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v));
        const float r = roundHalfAway(c.v);
        EXPECT_EQ(r, c.rounded);
        EXPECT_EQ(std::signbit(r), std::signbit(c.rounded));
    }
    EXPECT_TRUE(std::isnan(roundHalfAway(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(roundHalfAway(-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity());
}

TEST(ParameterMapping, WholeNumberParametersTakeTheNearestValue)
{
    struct Case {
        uint32_t index;
        float n;
        float value;
    };
    const Case cases[] = {
        { kParamAutogain, 0.49999997f, 0.0f }, // the linear value lies just below the half
        { kParamAutogain, 0.5f, 1.0f },
        { kParamClip, 0.50000006f, 1.0f },
        { kParamLoShape, 0.24999999f, 0.0f },
        { kParamLoShape, 0.25f, 1.0f },
        { kParamMidShape, 0.74999994f, 1.0f },
        { kParamHiShape, 0.75f, 2.0f },
        { kParamHiShape, 1.5f, 2.0f },  // clamped first
        { kParamLoSolo, -3.0f, 0.0f },
        { kParamLoSolo, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.n));
        EXPECT_EQ(fromNormalized(c.index, c.n), c.value);
    }
}

} // namespace
