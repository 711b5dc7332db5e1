// What the plug-in takes as audio: a finite sample of at most 65536 in
// magnitude (+96 dBFS, far beyond any signal a host mixes). Anything else, a
// NaN, an infinity or a number such as 3e38 whose squares and filter sums
// overflow, is no signal and counts as silence, wherever samples come in: the
// processor's input and the analyzer's reading of its rings.
#pragma once

#include <cmath>

namespace kelvane {

constexpr float kLargestAudioSample = 65536.0f;

inline bool isAudioSample(float x)
{
    return std::fabs(x) <= kLargestAudioSample; // false for NaN
}

// The sample itself, bit for bit, when it is audio; otherwise silence.
inline float audioOrSilence(float x)
{
    return isAudioSample(x) ? x : 0.0f;
}

} // namespace kelvane
