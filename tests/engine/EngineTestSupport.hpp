// Helpers shared by the engine tests: an engine set up for a rate, parameter
// presets, block-wise processing of whole signals and a small FFT.
#pragma once

#include "ShaperEngine.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane::test {

constexpr double kPi = 3.14159265358979323846;

// The engine object is large (its analyzer rings); keep it off the stack.
inline std::unique_ptr<ShaperEngine> makeEngine(double rate = 48000.0)
{
    auto e = std::make_unique<ShaperEngine>();
    e->prepare(rate);
    return e;
}

// Attack and sustain 0 in every band and auto gain off: the engine shapes
// nothing and the bands must add up to an all-pass.
inline void setNoShaping(ShaperEngine& e)
{
    for (int b = 0; b < kBandCount; ++b) {
        e.setParameter(bandParamIndex(b, kBandAttack), 0.0f);
        e.setParameter(bandParamIndex(b, kBandSustain), 0.0f);
    }
    e.setParameter(kParamAutogain, 0.0f);
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Runs a whole signal through the engine in calls of `block` frames.
inline Stereo run(ShaperEngine& e, const Stereo& in, uint32_t block = 256)
{
    Stereo out(in.size());
    for (size_t o = 0; o < in.size(); o += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, in.size() - o));
        const float* const ip[2] = { in.l.data() + o, in.r.data() + o };
        float* const op[2] = { out.l.data() + o, out.r.data() + o };
        e.process(ip, op, n);
    }
    return out;
}

inline Stereo sine(size_t n, double freq, double amp, double rate = 48000.0)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(amp * std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate));
        s.l[i] = v;
        s.r[i] = v;
    }
    return s;
}

inline Stereo constant(size_t n, float v)
{
    Stereo s(n);
    std::fill(s.l.begin(), s.l.end(), v);
    std::fill(s.r.begin(), s.r.end(), v);
    return s;
}

inline double rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

} // namespace kelvane::test
