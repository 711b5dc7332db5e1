/*
 * Synthesises the loop by adding drum hits into a silent stereo buffer, then scaling the sum to a
 * fixed peak. makeDrumLoop() walks bars and steps, and addHit() renders one hit on top of what is
 * already there, so tails overlap later steps. One Noise generator feeds both the velocities and
 * the hits, so adding, removing or reordering a hit changes the random values of what follows.
 */
#include "DrumLoop.hpp"

#include <algorithm>
#include <cmath>

namespace kelvane::bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// xorshift32: the same sequence everywhere, unlike the standard library's
// distributions.
class Noise {
public:
    // Xorshift never leaves state 0, so seed 0 is replaced; otherwise next() would return -1
    // forever.
    explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x9e3779b9u) {}
    double next() // -1..1
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The state runs from 1 to 2^32 - 1, so the result stays strictly between -1 and 1.
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

enum class Drum { Kick, Snare, ClosedHat, OpenHat };

struct Hit {
    Drum drum;
    double velocity;
};

// Adds one hit at frame `start`; each drum has its own decay and place in
// the stereo field (pan from -1, left, to 1, right).
void addHit(StereoSignal& s, size_t start, double rate, const Hit& hit, Noise& noise)
{
    double decay = 0.0, seconds = 0.0, pan = 0.0;
    switch (hit.drum) {
    case Drum::Kick: decay = 0.22; seconds = 0.9; break;
    case Drum::Snare: decay = 0.11; seconds = 0.6; pan = -0.15; break;
    case Drum::ClosedHat: decay = 0.025; seconds = 0.15; pan = 0.35; break;
    case Drum::OpenHat: decay = 0.16; seconds = 0.6; pan = 0.35; break;
    }
    // Cuts the hit off at the end of the loop; `start` must not exceed s.frames(), or the unsigned
    // difference wraps.
    const size_t n = std::min(static_cast<size_t>(seconds * rate), s.frames() - start);
    // Equal-power pan: gl² + gr² equals velocity² at any position. For pan 0.35 the gains are
    // about 0.57 and 0.82 times the velocity.
    const double gl = hit.velocity * std::sqrt(0.5 * (1.0 - pan));
    const double gr = hit.velocity * std::sqrt(0.5 * (1.0 + pan));
    double phase = 0.0, lastNoise = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = std::exp(-t / decay);
        const double white = noise.next();
        double v = 0.0;
        switch (hit.drum) {
        case Drum::Kick: {
            // A pitch falling from 160 to 48 Hz and a short click.
            const double f = 48.0 + 112.0 * std::exp(-t / 0.03);
            // Summed frame by frame because f changes: the sine stays continuous while the pitch
            // falls.
            phase += kTwoPi * f / rate;
            v = std::sin(phase) * env + 0.3 * white * std::exp(-t / 0.003);
            break;
        }
        case Drum::Snare:
            phase += kTwoPi * 190.0 / rate;
            v = 0.55 * white * env + 0.6 * std::sin(phase) * std::exp(-t / 0.07);
            break;
        case Drum::ClosedHat:
        case Drum::OpenHat:
            // The first difference keeps the noise's top octaves.
            v = 0.5 * (white - lastNoise) * env;
            break;
        }
        lastNoise = white;
        s.left[start + i] += static_cast<float>(gl * v);
        s.right[start + i] += static_cast<float>(gr * v);
    }
}

} // namespace

StereoSignal makeDrumLoop(double sampleRate, int bars, uint32_t seed)
{
    constexpr int kSteps = 16;
    // Whole frames per step, rounded down: 6000 at 48 kHz, 5512 at 44.1 kHz.
    const size_t stepFrames = static_cast<size_t>(sampleRate * 2.0 / kSteps);
    StereoSignal s;
    s.left.assign(stepFrames * kSteps * static_cast<size_t>(bars), 0.0f);
    s.right = s.left;

    Noise noise(seed);
    for (int bar = 0; bar < bars; ++bar) {
        for (int step = 0; step < kSteps; ++step) {
            const size_t at = (static_cast<size_t>(bar) * kSteps + static_cast<size_t>(step)) * stepFrames;
            // Between 0.85 and 1; drawn at every step, even one without a hit.
            const double humanise = 0.85 + 0.15 * (0.5 + 0.5 * noise.next());
            if (step == 0 || step == 7 || step == 8 || (bar % 2 == 1 && step == 14))
                addHit(s, at, sampleRate, { Drum::Kick, humanise }, noise);
            if (step == 4 || step == 12)
                addHit(s, at, sampleRate, { Drum::Snare, humanise }, noise);
            if (step % 2 == 0)
                addHit(s, at, sampleRate, { step == 14 ? Drum::OpenHat : Drum::ClosedHat, 0.4 * humanise }, noise);
        }
    }

    float peak = 0.0f;
    for (size_t i = 0; i < s.frames(); ++i)
        peak = std::max({ peak, std::fabs(s.left[i]), std::fabs(s.right[i]) });
    // A peak of 0.5 is about -6 dBFS; a silent buffer, as with no bars, keeps scale 1 instead of
    // dividing by zero.
    const float scale = peak > 0.0f ? 0.5f / peak : 1.0f;
    for (size_t i = 0; i < s.frames(); ++i) {
        s.left[i] *= scale;
        s.right[i] *= scale;
    }
    return s;
}

} // namespace kelvane::bench
