// The preset file text: what serializePreset writes and parsePreset reads.
#include "PresetFormat.hpp"
#include "PresetTestValues.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Checks the preset text in both directions on strings in memory, without touching a file. The
// writer tests split the output of serializePreset with lines() and compare single lines. The
// reader tests go through parse(), which puts marker values into the outputs before it calls
// parsePreset, so an output the parser leaves alone shows up. Numbers in the text are the values
// times 10000 as integers, and many reading cases turn on that scale and on the clamp to a
// parameter's range. The table-driven suites take their input from rows of a case struct.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a line feed, end is npos and the count is huge; substr cuts it to
        // the characters that are left.
        out.push_back(text.substr(start, end - start));
        // Text that ends in a line feed gives no empty last entry: "a\n" yields one line, while
        // "a\n\nb" yields three with an empty one between.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The initial name is a marker. Failed reads are expected to give "" or the name they read, so
// "untouched" would reveal a parser that returned early without setting it.
struct Parsed {
    bool ok = false;
    std::string name = "untouched";
    Values values{};
};

Parsed parse(const std::string& text)
{
    Parsed p;
    // Outside the parameter ranges used here, so comparing with defaults() proves that parsePreset
    // itself stores the defaults for parameters the text does not set.
    p.values.fill(-12345.0f);
    p.ok = parsePreset(text, p.name, p.values.data());
    return p;
}

// --- Writing ---------------------------------------------------------------

TEST(SerializePreset, WritesHeaderNameAndOneLinePerParameterInIndexOrder)
{
    const Values v = defaults();
    const std::string text = serializePreset("  Drum/Bus. ", v.data());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);

    const std::vector<std::string> l = lines(text);
    // One header line, one name line and 34 parameter lines; the name check below relies on this
    // size before it indexes.
    ASSERT_EQ(l.size(), 36u);
    EXPECT_EQ(l[0], "# KELVANE VZ preset");
    // The slash inside the name is dropped, and the blanks and the full stop at its ends are
    // trimmed.
    EXPECT_EQ(l[1], "name=DrumBus");
    // Spelled out here instead of taken from kParamSpecs, so a renamed or reordered symbol fails
    // the test. Files already saved depend on these keys.
    const char* keys[kInputParamCount] = {
        "kelvane", "output", "mix", "xlow", "xhigh", "autogain", "clip",
        "lo_attack", "lo_sustain", "lo_speed", "lo_length", "lo_shape", "lo_level", "lo_solo", "lo_mute", "lo_bypass",
        "mid_attack", "mid_sustain", "mid_speed", "mid_length", "mid_shape", "mid_level", "mid_solo", "mid_mute",
        "mid_bypass",
        "hi_attack", "hi_sustain", "hi_speed", "hi_length", "hi_shape", "hi_level", "hi_solo", "hi_mute", "hi_bypass"};
    // Parameter i stands at l[i + 2], after header and name; the message counts lines from one,
    // hence i + 3.
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        EXPECT_EQ(l[i + 2].substr(0, l[i + 2].find('=')), keys[i]) << "line " << i + 3;
    // The default Mix of 100 is written as 100 × 10000; a switch that is on becomes 10000 by the
    // same rule, and one that is off becomes 0.
    EXPECT_EQ(l[2 + kParamMix], "mix=1000000");
    EXPECT_EQ(l[2 + kParamXlow], "xlow=1500000");
    EXPECT_EQ(l[2 + kParamAutogain], "autogain=10000");
    EXPECT_EQ(l[2 + kParamClip], "clip=0");
    EXPECT_EQ(l[2 + kParamLoShape], "lo_shape=10000");
}

TEST(SerializePreset, WritesNoByteOrderMarkAndAnEmptyNameLineForAnUnusableName)
{
    const Values v = defaults();
    const std::string text = serializePreset(" . ", v.data());
    // The header with its line feed is 20 bytes long. A byte-order mark in front would shift it by
    // three bytes and break the comparison.
    EXPECT_EQ(text.compare(0, 20, "# KELVANE VZ preset\n"), 0);
    // The name line stays even when nothing of the name is left, so the parameter lines keep their
    // positions.
    EXPECT_EQ(lines(text)[1], "name=");
}

// One float and the digits expected after "output=".
struct EncodeCase {
    float value;
    const char* written;
};

class EncodeValue : public ::testing::TestWithParam<EncodeCase> {};

// The Output line takes any float: the writer neither clamps nor validates.
TEST_P(EncodeValue, RoundsTimesTenThousandHalvesAwayFromZero)
{
    Values v = defaults();
    v[kParamOutput] = GetParam().value;
    EXPECT_EQ(lines(serializePreset("x", v.data()))[2 + kParamOutput], std::string("output=") + GetParam().written)
        << "value " << GetParam().value;
}

// The halves are chosen to be exact in binary: 0.03125 × 10000 is 312.5 and goes to 313, its
// negative to -313. Negative zero loses its sign, NaN becomes 0, and values beyond the 64-bit
// integer range stop at its ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeValue,
    ::testing::Values(
        EncodeCase{-24.0f, "-240000"},
        EncodeCase{0.0f, "0"},
        EncodeCase{-0.0f, "0"},
        EncodeCase{0.03125f, "313"},   // product exactly 312.5
        EncodeCase{-0.03125f, "-313"},
        EncodeCase{0.09375f, "938"},   // 937.5
        EncodeCase{5e-5f, "0"},        // product 0.49999998…, just below one half
        EncodeCase{-5e-5f, "0"},
        EncodeCase{-0.00015f, "-2"},   // -1.50000007…
        EncodeCase{12.3456f, "123456"},
        EncodeCase{-100.0f, "-1000000"},
        EncodeCase{5000.0f, "50000000"},     // out of range, written as given
        EncodeCase{std::numeric_limits<float>::infinity(), "9223372036854775807"},
        EncodeCase{-std::numeric_limits<float>::infinity(), "-9223372036854775808"},
        EncodeCase{1e30f, "9223372036854775807"},
        EncodeCase{std::numeric_limits<float>::quiet_NaN(), "0"}));

// --- Reading -----------------------------------------------------------------

TEST(ParsePreset, DefaultsReadBackExactlyUnderTheSanitisedName)
{
    const Values v = defaults();
    const Parsed p = parse(serializePreset("  Kick/01 . ", v.data()));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, "Kick01");
    // Compared without tolerance: the defaults must survive the scaling to integers and back bit
    // for bit.
    EXPECT_EQ(p.values, v);
}

TEST(ParsePreset, AnyInRangeValueSetReadsBackToFourPlaces)
{
    Values v{};
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        const ParamSpec& s = kParamSpecs[i];
        // Spreads the values over the range of their parameter: the factor runs from 0 to 1 in
        // hundredths, for example 0 for i = 0, 0.37 for i = 1 and 0.10 for i = 3 (111 % 101 = 10).
        v[i] = s.minimum + (s.maximum - s.minimum) * static_cast<float>((i * 37) % 101) / 100.0f;
    }
    const Parsed p = parse(serializePreset("Set", v.data()));
    ASSERT_TRUE(p.ok);
    // Half a step of the fourth decimal place, plus a relative part for float rounding, which
    // matters for large values: at 12000 it adds 0.012.
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        EXPECT_NEAR(p.values[i], v[i], 0.00005 + 1e-6 * std::abs(v[i])) << kParamSpecs[i].symbol;
}

TEST(ParsePreset, WindowsLineEndsReadLikeLineFeeds)
{
    Values v = defaults();
    // Two values away from their defaults, so a CRLF read that skipped these lines could not pass
    // as equal.
    v[kParamMix] = 42.5f;
    v[kParamHiShape] = 2.0f;
    const std::string lf = serializePreset("Crlf", v.data());
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const Parsed a = parse(lf);
    const Parsed b = parse(crlf);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.values, a.values);
}

// One parameter line and its effect; index and loads are looked at only when counts is true.
struct LineCase {
    const char* what;
    std::string line;
    bool counts;         // the line is an accepted parameter line
    uint32_t index;      // parameter it sets (when it counts)
    float loads;
};

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, LoadsOrSkips)
{
    const LineCase& c = GetParam();
    // The line is a std::string, so a NUL byte inside it reaches the parser instead of ending the
    // text.
    const Parsed p = parse("# KELVANE VZ preset\n" + c.line + "\n");
    EXPECT_EQ(p.ok, c.counts) << c.what;
    // Compares the whole set, so a line that also changed some other parameter would fail.
    Values expected = defaults();
    if (c.counts)
        expected[c.index] = c.loads;
    EXPECT_EQ(p.values, expected) << c.what;
}

// Digits are read as an integer, scaled by 0.0001 and then clamped. "xlow=150.0" therefore reads
// 150, which is 0.015, and is raised to the minimum of 30; "lo_level=500000" is 50 and is lowered
// to 18. Clamping still counts as accepted, whereas a value without a digit or a key that does not
// match exactly makes the line count for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLine,
    ::testing::Values(
        LineCase{"plain", "xlow=1500000", true, kParamXlow, 150.0f},
        LineCase{"digits stop at the point", "xlow=150.0", true, kParamXlow, 30.0f},
        LineCase{"hex prefix: only the 0", "xlow=0x10", true, kParamXlow, 30.0f},
        LineCase{"no digit", "xlow=abc", false, 0, 0.0f},
        LineCase{"empty value", "xlow=", false, 0, 0.0f},
        LineCase{"sign without digit", "xlow=-", false, 0, 0.0f},
        LineCase{"two signs", "mix=+-5", false, 0, 0.0f},
        LineCase{"plus sign", "mix=+500000", true, kParamMix, 50.0f},
        LineCase{"trailing text", "mix=500000 percent", true, kParamMix, 50.0f},
        LineCase{"key case differs", "XLOW=1500000", false, 0, 0.0f},
        LineCase{"above the range", "lo_level=500000", true, kParamLoLevel, 18.0f},
        LineCase{"below the range", "output=-99999999", true, kParamOutput, -24.0f},
        LineCase{"blank before the key", " mix=500000", false, 0, 0.0f},
        LineCase{"blank before the equals sign", "mix =500000", false, 0, 0.0f},
        LineCase{"blanks and tabs before the digits", "mix= \t 250000", true, kParamMix, 25.0f},
        LineCase{"vertical tab and form feed before the digits", "mix=\v\f250000", true, kParamMix, 25.0f},
        LineCase{"blank between sign and digits", "mix=- 5", false, 0, 0.0f},
        LineCase{"huge positive saturates", "xhigh=99999999999999999999999999", true, kParamXhigh, 12000.0f},
        LineCase{"huge negative saturates", "xhigh=-99999999999999999999999999", true, kParamXhigh, 1000.0f},
        LineCase{"largest 64-bit value", "kelvane=9223372036854775807", true, kParamKelvane, 100.0f},
        LineCase{"smallest 64-bit value", "kelvane=-9223372036854775808", true, kParamKelvane, -100.0f},
        LineCase{"integer parameter not snapped", "lo_shape=15000", true, kParamLoShape, 1.5f},
        LineCase{"toggle not snapped", "clip=5000", true, kParamClip, 0.5f},
        LineCase{"four decimal places", "mid_speed=123457", true, kParamMidSpeed, 12.3457f},
        LineCase{"empty key", "=500000", false, 0, 0.0f},
        LineCase{"unknown key", "gain_lo=10000", false, 0, 0.0f},
        LineCase{"the bypass is no preset parameter", "dpf_bypass=10000", false, 0, 0.0f},
        LineCase{"no equals sign", "mix 500000", false, 0, 0.0f},
        LineCase{"comment", "#mix=500000", false, 0, 0.0f},
        LineCase{"one carriage return removed", "mix=500000\r", true, kParamMix, 50.0f},
        LineCase{"NUL byte ends the digits", std::string("mix=25", 6) + std::string(1, '\0') + "9", true, kParamMix, 0.0025f},
        LineCase{"byte-order mark before a parameter line", "\xEF\xBB\xBFmix=500000", false, 0, 0.0f}));

TEST(ParsePreset, SaturatedValueOutsideEveryRangeIsClamped)
{
    // The saturated integer × 0.0001 is far above every maximum.
    std::string text;
    // Even indices get a positive and odd ones a negative number, so the set reaches both ends:
    // output, at index 1, must load as -24, and xhigh, at index 4, as 12000.
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        text += std::string(kParamSpecs[i].symbol) + "=" + (i % 2 ? "-" : "") + "99999999999999999999\n";
    const Parsed p = parse(text);
    ASSERT_TRUE(p.ok);
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        EXPECT_EQ(p.values[i], i % 2 ? kParamSpecs[i].minimum : kParamSpecs[i].maximum) << kParamSpecs[i].symbol;
}

// A whole text with the expected result and name; the parameter values are checked only for texts
// that fail.
struct TextCase {
    const char* what;
    std::string text;
    bool ok;
    std::string name;
};

class ParseText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParseText, ResultAndName)
{
    const TextCase& c = GetParam();
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.what;
    EXPECT_EQ(p.name, c.name) << c.what;
    if (!c.ok) {
        EXPECT_EQ(p.values, defaults()) << c.what << ": a failed read leaves the defaults";
    }
}

// The result is true once one parameter line is accepted. Neither header nor name is needed, and a
// name alone is not enough, though it is still handed back: "name=Kick" without parameters fails
// with the name "Kick".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseText,
    ::testing::Values(
        TextCase{"empty text", "", false, ""},
        TextCase{"only comments", "# KELVANE VZ preset\n# mix=5\n", false, ""},
        TextCase{"header and name only", "# KELVANE VZ preset\nname=Kick\n", false, "Kick"},
        TextCase{"no header, last line without line feed", "name=Kick\nmix=10000", true, "Kick"},
        TextCase{"other header", "# another program\nmix=10000\n", true, ""},
        TextCase{"byte-order mark before the header", "\xEF\xBB\xBF# KELVANE VZ preset\nname=A\nmix=1\n", true, "A"},
        TextCase{"name with equals signs", "name=a=b\nmix=1\n", true, "a=b"},
        TextCase{"name key differs in case", "Name=Foo\nmix=1\n", true, ""},
        TextCase{"name trimmed", "name=  Kick 01 . .\nmix=1\n", true, "Kick 01"},
        TextCase{"leading full stop kept", "name=.Kick\nmix=1\n", true, ".Kick"},
        TextCase{"second name line wins", "name=First\nmix=1\nname=Second\n", true, "Second"},
        TextCase{"name sanitised", "name=a/b\\c\tdef\xFF\nmix=1\n", true, "abcdef"},
        TextCase{"empty name line", "name=\nmix=1\n", true, ""},
        TextCase{"only a carriage return of two removed", "name=Kick\r\r\nmix=1\n", true, "Kick"},
        TextCase{"blank lines and lone carriage returns", "\n\r\n\nname=K\n\n\r\nmix=1\n\n", true, "K"}));

TEST(ParsePreset, LaterLineForTheSameKeyWins)
{
    // The last line has no digit and is skipped, so it does not reset the 20 loaded by the line
    // before it.
    const Parsed p = parse("mix=100000\nmix=200000\nmix=abc\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.values[kParamMix], 20.0f);
}

TEST(ParsePreset, ParametersNoLineNamesKeepTheirDefaults)
{
    const Parsed p = parse("name=One\nlo_attack=-500000\n");
    ASSERT_TRUE(p.ok);
    Values expected = defaults();
    expected[kParamLoAttack] = -50.0f;
    EXPECT_EQ(p.values, expected);
}

TEST(ParsePreset, LongLinesAndManyLinesAreRead)
{
    // No fixed line buffer may show: the 5000 characters are read as one line, and the name is
    // then cut to 40.
    std::string text = "name=" + std::string(5000, 'n') + "\n";
    for (int i = 0; i < 10000; ++i)
        text += "unknown_key=1\n";
    // The zeros add length but no value, so the number is 420000, or 42, and must not be taken for
    // one too large for 64 bits.
    text += "mix=" + std::string(3000, '0') + "420000\n";
    const Parsed p = parse(text);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, std::string(40, 'n'));
    EXPECT_EQ(p.values[kParamMix], 42.0f);
}

} // namespace
} // namespace kelvane
