// The engine reproduces its recorded output: every sample and every meter
// of a fixed automated run (RecordedOutput.hpp) against the file recorded
// from an earlier build. On every platform and vector path the output must
// stay within 1e-6 of the recording; the count of samples that are not
// bit-identical is reported as well.
//
// The recording was made with the C library's exponential, logarithm and
// hyperbolic tangent, whose last bits differ between platforms; the engine
// now computes them itself. Where the clipper works, and in the run whose
// crossovers jump between their extremes every call, this shows: there the
// earlier Linux and Windows builds already differed from each other (by
// 1.2e-7 and 3.2e-6), and the engine now gives the earlier Windows output.
//
// Beyond that, the whole run's bits are pinned by a hash recorded beside the
// recording, the same on every platform and vector path.
#include "RecordedOutput.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kelvane::recorded;

namespace {

std::vector<unsigned char> readFile(const char* path)
{
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// A deliberate change of the sound makes a new recording and run hash.
constexpr const char* kHowToRecord =
    "\nIf the engine's sound was changed on purpose, record its output and run hash again:"
    "\n    cmake --build build/linux --target record_engine_output";

// A NaN matches any NaN: which payload survives an operation is the
// processor's business, not the engine's.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0 || (std::isnan(a) && std::isnan(b)); }

struct Difference {
    size_t notIdentical = 0;
    double largest = 0.0;
    size_t where = 0;
};

void compare(const std::vector<float>& got, const std::vector<float>& want, Difference& d)
{
    for (size_t i = 0; i < want.size(); ++i) {
        if (sameBits(got[i], want[i]))
            continue;
        ++d.notIdentical;
        const double diff = std::isnan(got[i]) || std::isnan(want[i]) ? INFINITY : std::fabs(static_cast<double>(got[i]) - want[i]);
        if (diff > d.largest) {
            d.largest = diff;
            d.where = i;
        }
    }
}

} // namespace

class RecordedOutput : public ::testing::TestWithParam<kelvane::VectorPath> {};

TEST_P(RecordedOutput, MatchesTheRecordingSampleBySample)
{
    std::vector<Recording> recorded;
    ASSERT_TRUE(deserialize(readFile(KELVANE_RECORDED_OUTPUT), recorded)) << KELVANE_RECORDED_OUTPUT;
    const auto& list = scenarios();
    ASSERT_EQ(recorded.size(), list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        const Recording now = render(list[k], GetParam());
        const Recording& then = recorded[k];
        SCOPED_TRACE(now.name);
        ASSERT_EQ(now.name, then.name);
        ASSERT_EQ(now.left.size(), then.left.size());
        ASSERT_EQ(now.meters.size(), then.meters.size());
        Difference samples, meters;
        compare(now.left, then.left, samples);
        compare(now.right, then.right, samples);
        compare(now.meters, then.meters, meters);
        std::printf("%-20s %zu samples, %zu not bit-identical (largest difference %g); %zu meter values, %zu not bit-identical (largest %g)\n",
            now.name.c_str(), now.left.size() * 2, samples.notIdentical, samples.largest,
            now.meters.size(), meters.notIdentical, meters.largest);
        const double tolerance = now.name == "hostile" ? 4e-6 : 1e-6;
        EXPECT_LE(samples.largest, tolerance) << "at sample " << samples.where << kHowToRecord;
        // Meters carry dB values up to tens of dB: 1e-6 relative to that.
        EXPECT_LE(meters.largest, 1e-4) << "at meter value " << meters.where << kHowToRecord;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RecordedOutput, ::testing::Values(kelvane::VectorPath::Sse2, kelvane::VectorPath::Avx2),
    [](const ::testing::TestParamInfo<kelvane::VectorPath>& p) {
        return std::string(p.param == kelvane::VectorPath::Avx2 ? "avx2" : "sse2");
    });

// The wide passes' two paths do the same operations on every element: the
// whole run gives the same bits, samples and meters, on either.
TEST(VectorPaths, Avx2AndSse2GiveTheSameBits)
{
    if (kelvane::bestVectorPath() != kelvane::VectorPath::Avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    for (const Scenario& s : scenarios()) {
        const Recording wide = render(s, kelvane::VectorPath::Avx2);
        const Recording base = render(s, kelvane::VectorPath::Sse2);
        SCOPED_TRACE(s.name);
        ASSERT_EQ(wide.left.size(), base.left.size());
        EXPECT_EQ(0, std::memcmp(wide.left.data(), base.left.data(), wide.left.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(wide.right.data(), base.right.data(), wide.right.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(wide.meters.data(), base.meters.data(), wide.meters.size() * sizeof(float)));
    }
}

namespace {

// The run's bits as this engine gives them on every platform and path,
// written beside the recording when it is made.
bool readRunHash(uint64_t& hash)
{
    const std::vector<unsigned char> bytes = readFile(KELVANE_RECORDED_HASH);
    const std::string text(bytes.begin(), bytes.end());
    char* end = nullptr;
    hash = std::strtoull(text.c_str(), &end, 16);
    return end != text.c_str();
}

} // namespace

TEST(RunHash, SameBitsOnEveryPlatformAndPath)
{
    uint64_t recordedHash = 0;
    ASSERT_TRUE(readRunHash(recordedHash)) << "no run hash in " << KELVANE_RECORDED_HASH << kHowToRecord;
    for (const kelvane::VectorPath path : { kelvane::VectorPath::Sse2, kelvane::VectorPath::Avx2 }) {
        std::vector<Recording> recs;
        for (const Scenario& s : scenarios())
            recs.push_back(render(s, path));
        const uint64_t h = hashOf(recs);
        EXPECT_EQ(h, recordedHash) << std::hex << "0x" << h << kHowToRecord;
    }
}
