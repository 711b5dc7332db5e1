// A fixed, automated run of the engine: test material, parameter automation,
// call sizes and rates that touch every stage (crossover glide, every shape,
// sustain, solo/mute/bypass, auto gain, clipper, hostile values, a
// non-finite sample, a long decay into silence). Its output and meters are
// recorded once into a file kept with the tests; later builds, on every
// platform, must reproduce it sample by sample.
//
// The material is made with IEEE arithmetic only (no library functions), so
// the input is the same bits on every platform.
#pragma once

#include "ShaperEngine.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::recorded {

// The result of one rendered scenario. Left and right must be the same length, because serialize
// stores one frame count for both channels.
struct Recording {
    std::string name;
    std::vector<float> left, right;
    std::vector<float> meters; // per call: in L/R, out L/R, gain change low/mid/high
};

// The stride of Recording::meters. It must equal the number of values Driver::meters pushes:
// serialize divides by it to get the call count and deserialize multiplies by it.
constexpr uint32_t kMetersPerCall = 7;

// Deterministic drums: a kick (a falling pitch from a rotation recurrence),
// a snare (noise burst), hats (short noise ticks), and a sine bed.
class Material {
public:
    // The seed changes only the noise of the snare and hats; the kick and the bed are the same for
    // every seed.
    explicit Material(uint32_t seed) : noise(seed) {}

    // Produces one stereo frame and advances all state by one. Timing counts frames, not seconds,
    // so at 96 kHz the same pattern plays twice as fast as at 48 kHz.
    void next(float& l, float& r)
    {
        const uint32_t beat = frame % 12000u; // 240 bpm eighths at 48 kHz
        const uint32_t bar = frame % 48000u;
        if (beat == 0) {
            // The kick sounds at frames 0 and 24000 of a bar. At 12000 and 36000, where the snare
            // fires, its envelope is zeroed, which cuts off the old tail. Restarting the rotation
            // at angle 0 makes each kick begin near zero.
            kickEnv = (bar == 0 || bar == 24000u) ? 0.95f : 0.0f;
            kc = 1.0f;
            ks = 0.0f;
        }
        if (bar == 12000u || bar == 36000u)
            snareEnv = 0.7f;
        if (frame % 3000u == 0)
            hatEnv = 0.25f;

        // Kick: a rotation whose angle shrinks with its envelope.
        const float w = 0.004f + 0.02f * kickEnv;
        // Turns the pair (kc, ks) by about w without sine or cosine. Each step stretches the
        // squared length by 1 + w * w, so norm, one Newton step towards 1 / sqrt, pulls it back to
        // 1. At w = 0.023 the squared length is 1.000529 and norm about 0.99974. Without it the
        // kick would grow with every frame.
        const float nc = kc - w * ks;
        const float ns = ks + w * kc;
        const float norm = 1.5f - 0.5f * (nc * nc + ns * ns);
        kc = nc * norm;
        ks = ns * norm;
        // The decayed envelope sets the next frame's angle, so the pitch falls with the loudness:
        // at 48 kHz from about 176 Hz (w = 0.023) towards 31 Hz (w = 0.004).
        kickEnv *= 0.99965f;

        // Both draws happen on every frame, even when the envelopes are near zero, so the noise at
        // a given frame depends only on the seed and the frame number.
        const float n1 = white();
        const float n2 = white();
        snareEnv *= 0.99955f;
        hatEnv *= 0.9935f;

        // The bed: two slow rotations.
        const float bc = bedC - 0.0091f * bedS;
        // Needs the old bedC, which is why the new cosine waits in bc until this line is done.
        bedS = bedS + 0.0091f * bedC;
        bedC = bc;
        const float bn = 1.5f - 0.5f * (bedC * bedC + bedS * bedS);
        bedC *= bn;
        bedS *= bn;

        const float kick = kickEnv * ks;
        l = kick + snareEnv * n1 + hatEnv * n2 + 0.04f * bedS;
        // The right snare shares most of its noise with the left, while the hats use a different
        // draw on each side, so the two channels are related but never fed identically.
        r = kick + snareEnv * (0.8f * n1 + 0.2f * n2) + hatEnv * n1 + 0.04f * bedC;
        ++frame;
    }

private:
    float white()
    {
        // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence everywhere. The
        // state is then read as a signed number and scaled by 2^-31 into -1 to 1. Seed 1 gives
        // 1015568748, so the first value is about 0.473.
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(noise)) * (1.0f / 2147483648.0f);
    }

    uint32_t noise;
    uint32_t frame = 0;
    float kickEnv = 0.0f, kc = 1.0f, ks = 0.0f;
    float snareEnv = 0.0f, hatEnv = 0.0f;
    // Never reset by a beat or bar, so the bed runs on through the whole scenario.
    float bedC = 1.0f, bedS = 0.0f;
};

// The engine as the recording drives it: set a parameter, prepare, process,
// read the meters.
struct Driver {
    std::unique_ptr<ShaperEngine> engine = std::make_unique<ShaperEngine>();

    void set(uint32_t index, float v) { engine->setParameter(index, v); }
    void prepare(double rate) { engine->prepare(rate); }
    // The fourth pointer is spelled orr because "or" is a reserved word in C++.
    void process(const float* l, const float* r, float* ol, float* orr, uint32_t n)
    {
        const float* const in[2] = { l, r };
        float* const out[2] = { ol, orr };
        engine->process(in, out, n);
    }
    void meters(std::vector<float>& m) const
    {
        const ShaperEngine& e = *engine;
        // The order here is the order in the recorded file. Values are appended, so the calls of a
        // run follow one another in m.
        for (float v : { e.inPeak(0), e.inPeak(1), e.outPeak(0), e.outPeak(1), e.gainChangeDb(0), e.gainChangeDb(1), e.gainChangeDb(2) })
            m.push_back(v);
    }
};

// The callbacks are plain function pointers, so their lambdas can capture nothing. What they set
// depends only on the frame and call numbers, which keeps a run repeatable.
struct Scenario {
    const char* name;
    double rate;
    uint32_t frames;
    uint32_t seed;
    float inputGain;
    // The value 0xffffffff lies beyond every frame count in the list and so means never silent.
    uint32_t silenceFrom; // frames from here on are silent
    // Runs once, before prepare, so the engine has these parameters before render gives it the
    // rate.
    void (*setup)(Driver&);
    // Called before each call with the call's first frame; returns the call size.
    uint32_t (*automate)(Driver&, uint32_t frame, uint32_t call);
};

// A triangle wave that is at lo on frame 0, at hi after period frames and back at lo after twice
// that. With period 6000 from 30 to 800, frame 9000 gives p = 9000, t = 0.5 and the value 415. lo
// may be the larger end; the ramp then falls first.
inline float ramp(uint32_t frame, uint32_t period, float lo, float hi)
{
    const uint32_t p = frame % (2 * period);
    const float t = static_cast<float>(p < period ? p : 2 * period - p) / static_cast<float>(period);
    return lo + (hi - lo) * t;
}

inline void noSetup(Driver&) {}
inline uint32_t blocks256(Driver&, uint32_t, uint32_t) { return 256; }

// The order matters: the recording test pairs entry k with recording k and compares names. Names
// must fit in 31 characters, since serialize cuts longer ones.
inline const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = {
        { "defaults", 48000.0, 24000, 1, 1.0f, 0xffffffffu, noSetup, blocks256 },
        { "all_smooth_sustain", 48000.0, 16384, 2, 1.0f, 0xffffffffu,
            [](Driver& d) {
                for (int b = 0; b < kBandCount; ++b)
                    d.set(bandParamIndex(b, kBandShape), kShapeSmooth);
                d.set(kParamLoSustain, 50.0f);
                d.set(kParamMidSustain, -40.0f);
                d.set(kParamHiSustain, 80.0f);
                d.set(kParamMidAttack, -60.0f);
                d.set(kParamHiLength, 1200.0f);
            },
            [](Driver&, uint32_t, uint32_t) -> uint32_t { return 128; } },
        { "snap_boost_macro", 48000.0, 16384, 3, 1.0f, 0xffffffffu,
            [](Driver& d) {
                for (int b = 0; b < kBandCount; ++b) {
                    d.set(bandParamIndex(b, kBandShape), kShapeSnap);
                    d.set(bandParamIndex(b, kBandAttack), 100.0f - 50.0f * static_cast<float>(b));
                }
                d.set(kParamKelvane, 60.0f);
                d.set(kParamLoSpeed, 3.0f);
                d.set(kParamHiSpeed, 45.0f);
            },
            blocks256 },
        { "automation", 48000.0, 24000, 4, 1.0f, 0xffffffffu, noSetup,
            [](Driver& d, uint32_t f, uint32_t call) -> uint32_t {
                // The low crossover peaks at 800 and the high one bottoms at 1000, so the
                // requested values never cross. The ramps have different periods, so the
                // parameters meet in changing combinations.
                d.set(kParamXlow, ramp(f, 6000, 30.0f, 800.0f));
                d.set(kParamXhigh, ramp(f, 9000, 12000.0f, 1000.0f));
                d.set(kParamKelvane, ramp(f, 7000, -100.0f, 100.0f));
                d.set(kParamMix, ramp(f, 5000, 0.0f, 100.0f));
                d.set(kParamOutput, ramp(f, 8000, -24.0f, 12.0f));
                d.set(kParamLoAttack, ramp(f, 4000, -100.0f, 100.0f));
                d.set(kParamMidSustain, ramp(f, 3500, -100.0f, 100.0f));
                d.set(kParamHiSpeed, ramp(f, 3000, 1.0f, 50.0f));
                d.set(kParamMidLength, ramp(f, 6500, 20.0f, 2000.0f));
                d.set(kParamLoShape, static_cast<float>((f / 4000) % 3));
                d.set(kParamHiLevel, ramp(f, 5500, -18.0f, 18.0f));
                static const uint32_t sizes[] = { 1, 7, 31, 32, 33, 64, 100, 256, 512, 3, 255 };
                // The sizes repeat every 11 calls, or 1294 frames. Parameters are set once per
                // call, so a long call holds them still for longer.
                return sizes[call % (sizeof(sizes) / sizeof(sizes[0]))];
            } },
        { "switches_and_clip", 48000.0, 24000, 5, 4.0f, 0xffffffffu,
            [](Driver& d) { d.set(kParamLoSustain, 30.0f); },
            [](Driver& d, uint32_t f, uint32_t) -> uint32_t {
                // Each phase is ten calls of 200 frames, so changes land exactly on call
                // boundaries; 24000 frames give phases 0 to 11.
                const uint32_t phase = f / 2000;
                d.set(kParamMidSolo, phase == 1 || phase == 2 ? 1.0f : 0.0f);
                d.set(kParamHiSolo, phase == 2 ? 1.0f : 0.0f);
                d.set(kParamLoMute, phase == 3 ? 1.0f : 0.0f);
                d.set(kParamMidBypass, phase >= 4 && phase < 7 ? 1.0f : 0.0f);
                d.set(kParamAutogain, phase == 5 || phase == 8 ? 0.0f : 1.0f);
                d.set(kParamClip, phase % 2 == 0 ? 1.0f : 0.0f);
                // At +12 dB the clipper is off in phases 9 and 11 and on in phase 10, where the
                // mix is also lowered.
                d.set(kParamOutput, phase >= 9 ? 12.0f : 0.0f);
                d.set(kParamMix, phase == 10 ? 40.0f : 100.0f);
                return 200;
            } },
        { "rate_44100", 44100.0, 16384, 6, 1.0f, 0xffffffffu,
            [](Driver& d) {
                d.set(kParamMidShape, kShapeSnap);
                d.set(kParamHiShape, kShapeSmooth);
                d.set(kParamXhigh, 12000.0f);
            },
            [](Driver&, uint32_t, uint32_t) -> uint32_t { return 441; } },
        { "rate_96000", 96000.0, 16384, 7, 1.0f, 0xffffffffu,
            [](Driver& d) { d.set(kParamLoSustain, -70.0f); },
            [](Driver&, uint32_t, uint32_t) -> uint32_t { return 64; } },
        { "rate_22050_limits", 22050.0, 8192, 8, 1.0f, 0xffffffffu,
            [](Driver& d) {
                d.set(kParamXlow, 800.0f);
                // Above half the sample rate, which is 11025 Hz here.
                d.set(kParamXhigh, 12000.0f);
                d.set(kParamHiAttack, 90.0f);
            },
            [](Driver&, uint32_t, uint32_t) -> uint32_t { return 512; } },
        { "hostile", 48000.0, 16384, 9, 1.0f, 0xffffffffu, noSetup,
            [](Driver& d, uint32_t f, uint32_t call) -> uint32_t {
                const float nan = std::numeric_limits<float>::quiet_NaN();
                const float inf = std::numeric_limits<float>::infinity();
                // The offsets give each parameter a different entry in the same call: call 0 sends
                // NaN to the mid speed, -inf to the low crossover and 1e30 to the high shape.
                const float values[] = { nan, inf, -inf, 1e30f, -1e30f, 0.5f };
                d.set(kParamMidSpeed, values[call % 6]);
                d.set(kParamXlow, values[(call + 2) % 6]);
                d.set(kParamHiShape, values[(call + 3) % 6]);
                d.set(kParamKelvane, f > 8000 ? values[(call + 1) % 6] : 0.0f);
                return 250;
            } },
        { "decay_to_silence", 48000.0, 40000, 10, 1.0f, 6000, noSetup,
            [](Driver& d, uint32_t f, uint32_t) -> uint32_t {
                // Calls start at multiples of 256, so the three switches take effect at frames
                // 20224, 24064 and 28160, all well inside the silence.
                d.set(kParamLoBypass, f > 20000 ? 1.0f : 0.0f);
                d.set(kParamHiMute, f > 24000 ? 1.0f : 0.0f);
                d.set(kParamAutogain, f > 28000 ? 0.0f : 1.0f);
                return 256;
            } },
    };
    return list;
}

inline Recording render(const Scenario& s, VectorPath path = bestVectorPath())
{
    Recording rec;
    rec.name = s.name;
    std::vector<float> inL(s.frames), inR(s.frames);
    Material m(s.seed);
    // The whole input is made before the first call, so it does not depend on the call sizes.
    for (uint32_t i = 0; i < s.frames; ++i) {
        float l, r;
        m.next(l, r);
        const bool silent = i >= s.silenceFrom;
        inL[i] = silent ? 0.0f : l * s.inputGain;
        inR[i] = silent ? 0.0f : r * s.inputGain;
    }
    // Selected by name: renaming the scenario would drop these samples, and the recording test's
    // wider tolerance goes by the same name.
    if (std::string(s.name) == "hostile") {
        // A broken host sample: the engine restarts its filters, not the stream.
        inL[5000] = std::numeric_limits<float>::quiet_NaN();
        inR[9000] = std::numeric_limits<float>::infinity();
        inL[12000] = 9.0f;
    }

    Driver d;
    d.engine->useVectorPath(path);
    s.setup(d);
    d.prepare(s.rate);
    // Sized up front because process writes straight into these buffers.
    rec.left.assign(s.frames, 0.0f);
    rec.right.assign(s.frames, 0.0f);
    uint32_t call = 0;
    for (uint32_t f = 0; f < s.frames; ++call) {
        // Parameters change before the call they apply to. The returned size must be at least 1,
        // or f would never advance.
        uint32_t n = s.automate(d, f, call);
        // Trims the last call to the frames left: "automation" asks for 512 at frame 23816 and
        // gets 184.
        if (n > s.frames - f)
            n = s.frames - f;
        d.process(inL.data() + f, inR.data() + f, rec.left.data() + f, rec.right.data() + f, n);
        d.meters(rec.meters);
        f += n;
    }
    return rec;
}

// File layout: per scenario a 32-byte name, the frame and call counts
// (32-bit little-endian), the left and right samples, the meters per call;
// all numbers as little-endian 32-bit values.
inline void append(std::vector<unsigned char>& out, const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

inline std::vector<unsigned char> serialize(const std::vector<Recording>& recs)
{
    std::vector<unsigned char> out;
    for (const Recording& r : recs) {
        char name[32] = {};
        // The array starts zeroed and at most 31 characters are copied, so the name is terminated
        // and its padding is the same on every run.
        std::strncpy(name, r.name.c_str(), sizeof(name) - 1);
        append(out, name, sizeof(name));
        const uint32_t frames = static_cast<uint32_t>(r.left.size());
        const uint32_t calls = static_cast<uint32_t>(r.meters.size() / kMetersPerCall);
        append(out, &frames, 4);
        append(out, &calls, 4);
        append(out, r.left.data(), r.left.size() * 4);
        append(out, r.right.data(), r.right.size() * 4);
        append(out, r.meters.data(), r.meters.size() * 4);
    }
    return out;
}

// Parses what serialize wrote; false if the bytes do not hold that layout.
inline bool deserialize(const std::vector<unsigned char>& bytes, std::vector<Recording>& recs)
{
    size_t pos = 0;
    auto take = [&](void* dst, size_t n) {
        // pos never exceeds the size, so the subtraction cannot wrap, and pos moves only when the
        // read succeeds.
        if (bytes.size() - pos < n)
            return false;
        std::memcpy(dst, bytes.data() + pos, n);
        pos += n;
        return true;
    };
    // Empty input returns true with no recordings. On a later failure, the recordings already
    // parsed stay in recs.
    while (pos < bytes.size()) {
        Recording r;
        char name[32];
        uint32_t frames, calls;
        if (!take(name, sizeof(name)) || !take(&frames, 4) || !take(&calls, 4))
            return false;
        name[31] = '\0';
        r.name = name;
        r.left.resize(frames);
        r.right.resize(frames);
        r.meters.resize(static_cast<size_t>(calls) * kMetersPerCall);
        if (!take(r.left.data(), frames * 4u) || !take(r.right.data(), frames * 4u) || !take(r.meters.data(), r.meters.size() * 4))
            return false;
        recs.push_back(std::move(r));
    }
    return true;
}

// FNV-1a over the run's bits, NaNs taken as one value.
inline uint64_t hashOf(const std::vector<Recording>& recs)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof(b));
        // Zeros get no such treatment: 0.0 and -0.0 hash differently.
        if (std::isnan(v))
            b = 0x7fc00000u;
        for (int i = 0; i < 4; ++i) {
            // Shifting takes the lowest byte first whatever the machine's byte order; 1.0f
            // (0x3f800000) is mixed as 00, 00, 80, 3f.
            h ^= (b >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    // Names and lengths are not hashed, but the order of scenarios and of their three arrays is
    // part of the result.
    for (const Recording& r : recs) {
        for (float v : r.left)
            mix(v);
        for (float v : r.right)
            mix(v);
        for (float v : r.meters)
            mix(v);
    }
    return h;
}

} // namespace kelvane::recorded
