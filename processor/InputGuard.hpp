// The input blocks the processor works on: a block whose samples are all
// audio is taken as it is; a block holding a sample that is not (NaN, an
// infinity, a huge number) is taken as a copy with those samples silenced.
// The engine, the dry signal of the bypass fade and the meters then never see
// such a sample, so none leaves the plug-in and no filter state breaks.
#pragma once

#include "AudioSample.hpp"

#include <cstdint>

namespace kelvane {

// True when every one of the n samples is audio.
bool allAudio(const float* x, uint32_t n);

// The n samples into `to`, each one that is not audio as silence.
void copyAudio(const float* x, uint32_t n, float* to);

} // namespace kelvane
