#include "EngineMath.hpp"

#include <cmath>

namespace kelvane {

float dbToGain(float db)
{
    return std::exp(0.05f * db * kLn10);
}

float onePoleCoef(float ms, double rate)
{
    const double t = ms > 0.001f ? static_cast<double>(ms) : 0.001;
    return static_cast<float>(std::exp(-1000.0 / (t * rate)));
}

} // namespace kelvane
