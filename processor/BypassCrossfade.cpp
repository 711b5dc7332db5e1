/*
 * Blends processed and dry frames with one linearly ramped gain that carries over between calls,
 * so a fade started in one block goes on in the next; prepare sets its step and start.
 */
#include "BypassCrossfade.hpp"

#include <cmath>

namespace kelvane {

void BypassCrossfade::prepare(double rate, float target)
{
    // A NaN step would leave the fade stuck at NaN.
    const double rampRate = rate > 1000.0 && std::isfinite(rate) ? rate : 1000.0;
    rampStep = static_cast<float>(50.0 / rampRate);
    gain = target;
}

void BypassCrossfade::apply(float target, const float* dryLeft, const float* dryRight, float* left, float* right,
    uint32_t n)
{
    if (leavesAlone(target))
        return;
    for (uint32_t k = 0; k < n; ++k) {
        if (target > gain) {
            const float up = gain + rampStep;
            // Clamping makes the fade land on exactly 1, which leavesAlone tests for.
            gain = up < target ? up : target;
        } else {
            const float down = gain - rampStep;
            gain = down > target ? down : target;
        }
        left[k] = dryLeft[k] + gain * (left[k] - dryLeft[k]);
        right[k] = dryRight[k] + gain * (right[k] - dryRight[k]);
    }
}

} // namespace kelvane
