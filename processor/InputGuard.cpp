#include "InputGuard.hpp"

namespace kelvane {

bool allAudio(const float* x, uint32_t n)
{
    // No early exit: the compiler takes several samples at a time, and the
    // usual block is all audio, read to its end anyway.
    uint32_t other = 0;
    for (uint32_t i = 0; i < n; ++i)
        other |= isAudioSample(x[i]) ? 0u : 1u;
    return other == 0;
}

void copyAudio(const float* x, uint32_t n, float* to)
{
    for (uint32_t i = 0; i < n; ++i)
        to[i] = audioOrSilence(x[i]);
}

} // namespace kelvane
