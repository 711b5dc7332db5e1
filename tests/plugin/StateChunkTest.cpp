// The host state chunk through the CLAP module's clap.state: the exact bytes
// written, the reading rules, streams that hand over or take few bytes at a
// time, failing, partial, empty and cut-off streams, and numbers read the
// same under any numeric locale.
#include "ClapTestSupport.hpp"

#include "CommaLocale.hpp"
#include "ModuleHeapCalls.hpp"
#include "ParameterModel.hpp"
#include "StateChunk.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace kelvane;
using namespace kelvane::testhost;
using namespace kelvane::statechunk;

namespace {

using Bytes = std::vector<uint8_t>;

std::string printable(const Bytes& b)
{
    std::string s;
    for (uint8_t c : b) {
        if (c == 0)
            s += '|';
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            s += hex;
        } else
            s += static_cast<char>(c);
    }
    return s;
}

// The value of the "preset" state as the module holds it, read back from a
// saved chunk.
std::string presetOf(ClapPlugin& p)
{
    Bytes b;
    EXPECT_TRUE(p.saveState(b));
    const std::string begin = std::string("__dpf_state_begin__") + '\0' + "preset" + '\0';
    const std::string s(b.begin(), b.end());
    const size_t at = s.find(begin);
    if (at == std::string::npos)
        return "<no preset>";
    return std::string(s.c_str() + at + begin.size());
}

// Non-default values for every input and the bypass.
std::vector<ParamEvent> someValues()
{
    std::vector<ParamEvent> e;
    std::mt19937 rng(99);
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        const ParamSpec& s = kParamSpecs[i];
        std::uniform_real_distribution<float> pick(s.minimum, s.maximum);
        float v = pick(rng);
        if (s.kind == kKindInteger || s.kind == kKindToggle)
            v = s.defaultValue == s.maximum ? s.minimum : s.maximum;
        e.push_back({ 0, i, v });
    }
    e.push_back({ 0, kParamBypass, 1.0 });
    return e;
}

// Hosts take their locale from the environment at start-up, as every program
// that calls setlocale with "" does; so does this test host. Run with
// LC_NUMERIC naming a decimal-comma locale, every test here runs under it.
class HostLocale : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* wanted = std::getenv("LC_NUMERIC");
        const char* got = std::setlocale(LC_ALL, "");
        if (wanted != nullptr && *wanted != '\0') {
            ASSERT_NE(got, nullptr) << "locale " << wanted << " is not available";
            ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "LC_NUMERIC=" << wanted;
        }
    }
};
const auto* const kHostLocale = ::testing::AddGlobalTestEnvironment(new HostLocale);

class StateChunk : public PluginTest {
protected:
    // All input and bypass values of an instance.
    std::vector<double> values(ClapPlugin& p)
    {
        std::vector<double> v;
        for (uint32_t i = 0; i < kParamCount; ++i)
            if (i < kInputParamCount || i == kParamBypass)
                v.push_back(p.paramValue(i).value_or(-1e9));
        return v;
    }
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(StateChunk, NewInstanceWritesTheDocumentedChunk)
{
    const Bytes expected = defaultChunk();
    ASSERT_EQ(expected.size(), 504u);
    Bytes saved;
    ASSERT_TRUE(plugin->saveState(saved));
    EXPECT_EQ(saved.size(), 504u);
    EXPECT_EQ(printable(saved), printable(expected));
    EXPECT_EQ(saved, expected);
}

TEST_F(StateChunk, SaveLoadSaveGivesTheSameBytes)
{
    for (bool defaults : { true, false }) {
        SCOPED_TRACE(defaults ? "defaults" : "changed values");
        if (!defaults) {
            setParams(*plugin, someValues());
            ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "user:Drum Bus" }, {}))));
        }
        Bytes first;
        ASSERT_TRUE(plugin->saveState(first));
        ClapHost otherHost;
        auto other = makeInstance(otherHost);
        ASSERT_TRUE(other->loadState(first));
        Bytes second;
        ASSERT_TRUE(other->saveState(second));
        EXPECT_EQ(printable(second), printable(first));
        EXPECT_EQ(values(*other), values(*plugin));
        // A successful load asks the host to rescan values and texts.
        ASSERT_EQ(otherHost.paramRescans.size(), 1u);
        EXPECT_EQ(otherHost.paramRescans[0], CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    }
}

struct ValueTextCase {
    uint32_t id;
    float value;
    const char* text;
};

TEST_F(StateChunk, WritesValueTextsAsDocumented)
{
    const ValueTextCase cases[] = {
        { kParamMix, 0.0f, "0" },
        { kParamMix, 100.0f, "100" },
        { kParamKelvane, -12.5f, "-12.5" },
        { kParamOutput, 0.1f, "0.10000000149" },
        { kParamKelvane, 1e-5f, "9.99999974738e-06" },
        { kParamXlow, 5000.0f, "5000" },          // out of range, written as held
        { kParamLoSolo, 0.5f, "1" },              // integer-hinted: halves away from zero
        { kParamLoMute, 0.49f, "0" },
        { kParamLoShape, 1.5f, "2" },
        { kParamMidShape, 2.4f, "2" },
        { kParamClip, -0.5f, "-1" },
        { kParamHiShape, -1.6f, "-2" },
        { kParamBypass, 0.7f, "1" },
        // The half is added in 32-bit float: these sums round up to the next
        // whole number.
        { kParamLoSolo, 0.49999997f, "1" },
        { kParamLoSolo, -0.49999997f, "-1" },
        { kParamLoShape, 8388609.0f, "8388610" },
        { kParamLoShape, -8388609.0f, "-8388610" },
        // Beyond what "%d" can show: the nearest end, never undefined.
        { kParamMidShape, 1e30f, "2147483647" },
        { kParamMidShape, -1e30f, "-2147483648" },
        // A NaN sets nothing: the parameter keeps its value (the default).
        { kParamHiShape, std::numeric_limits<float>::quiet_NaN(), "1" },
    };
    for (const ValueTextCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
        ClapHost h;
        auto p = makeInstance(h);
        setParams(*p, { { 0, c.id, c.value } });
        Bytes saved;
        ASSERT_TRUE(p->saveState(saved));
        const char* symbol = c.id == kParamBypass ? "dpf_bypass" : kParamSpecs[c.id].symbol;
        const std::string s(saved.begin(), saved.end());
        const std::string pair = std::string(1, '\0') + symbol + '\0' + c.text + '\0';
        EXPECT_NE(s.find(pair), std::string::npos) << printable(saved);
    }
}

TEST_F(StateChunk, EveryContinuousValueSurvivesUnchanged)
{
    std::mt19937 rng(31337);
    for (int round = 0; round < 20; ++round) {
        std::vector<ParamEvent> events;
        for (uint32_t i = 0; i < kInputParamCount; ++i) {
            const ParamSpec& s = kParamSpecs[i];
            if (s.kind == kKindInteger || s.kind == kKindToggle)
                continue;
            std::uniform_real_distribution<float> pick(s.minimum, s.maximum);
            // Values with all 24 bits of mantissa in use, and tiny ones.
            const float v = round == 0 ? std::nextafter(s.maximum, 0.0f) : round == 1 ? 1.17549435e-38f : pick(rng);
            events.push_back({ 0, i, v });
        }
        setParams(*plugin, events);
        Bytes saved;
        ASSERT_TRUE(plugin->saveState(saved));
        ClapHost h;
        auto other = makeInstance(h);
        ASSERT_TRUE(other->loadState(saved));
        for (const ParamEvent& e : events)
            EXPECT_EQ(static_cast<float>(other->paramValue(e.id).value_or(-1)), static_cast<float>(e.value))
                << kParamSpecs[e.id].symbol;
    }
}

TEST_F(StateChunk, PresetNameIsWrittenAsItsUtf8Bytes)
{
    const std::string name = "user:Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x94 Bass";
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", name }, {}))));
    EXPECT_EQ(presetOf(*plugin), name);
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "" }, {}))));
    EXPECT_EQ(presetOf(*plugin), "");
}

// Bytes valid UTF-8 never holds. Kept in the "preset" state, 0xFF would be
// written as a token end and cut the value in two, shifting the key/value
// order so that the next load fails before any parameter is applied; a
// leading 0xFE would end the next load at once. The plug-in drops them.
TEST_F(StateChunk, StateValueLosesBytesThatWouldBreakTheNextLoad)
{
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        { "ab\xFF" "cd", "abcd" },
        { "\xFF\xFE" "x\xFE", "x\xFE" },
        { "user:\xFE\xFF", "user:\xFE" },
        { "\xFF", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", c.given }, { "mix", "40" }))));
        EXPECT_EQ(presetOf(*plugin), c.kept);
        Bytes saved;
        ASSERT_TRUE(plugin->saveState(saved));
        ClapHost h;
        auto other = makeInstance(h);
        setParams(*other, { { 0, kParamOutput, 3.0 } });
        ASSERT_TRUE(other->loadState(saved));
        EXPECT_EQ(presetOf(*other), c.kept);
        EXPECT_EQ(other->paramValue(kParamMix).value_or(-1), 40.0);
        EXPECT_EQ(other->paramValue(kParamOutput).value_or(-1), 0.0);
    }
}

// DPF's reader takes a token starting with 0xFE for the chunk's end: a chunk
// whose state value starts with it ends there, successfully, before its
// parameters.
TEST_F(StateChunk, ChunkWithTokenStartingFEEndsThere)
{
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "\xFE" "x" }, { "mix", "40" }))));
    EXPECT_EQ(presetOf(*plugin), "Init");
    EXPECT_EQ(plugin->paramValue(kParamMix).value_or(-1), 100.0);
}

TEST_F(StateChunk, FailingOrZeroWritesFailTheSave)
{
    for (int64_t result : { int64_t{ -1 }, int64_t{ 0 } }) {
        for (int call : { 0, 1 }) {
            SCOPED_TRACE("write " + std::to_string(call) + " returns " + std::to_string(result));
            OutputStream out;
            out.failOnCall = call;
            out.failResult = result;
            out.maxPerWrite = 100; // so that there is a second call
            EXPECT_FALSE(plugin->saveState(out));
        }
    }
}

// A host write may take fewer bytes than offered; the save goes on from where
// it stopped, whatever the size each write takes, and the stored chunk is the
// one a single write gets.
TEST_F(StateChunk, PartialWritesContinueWhereTheHostStopped)
{
    setParams(*plugin, someValues());
    Bytes full;
    ASSERT_TRUE(plugin->saveState(full));
    for (uint64_t perWrite = 1; perWrite <= 4096; ++perWrite) {
        SCOPED_TRACE("writes of " + std::to_string(perWrite));
        OutputStream out;
        out.maxPerWrite = perWrite;
        ASSERT_TRUE(plugin->saveState(out));
        ASSERT_EQ(out.data, full);
        ASSERT_EQ(out.offered.size(), (full.size() + perWrite - 1) / perWrite);
        for (size_t call = 0; call < out.offered.size(); ++call)
            ASSERT_EQ(out.offered[call], full.size() - call * perWrite) << "call " << call;
    }
    // And the chunk so written loads back.
    OutputStream out;
    out.maxPerWrite = 7;
    ASSERT_TRUE(plugin->saveState(out));
    ClapHost h;
    auto other = makeInstance(h);
    ASSERT_TRUE(other->loadState(out.data));
    EXPECT_EQ(values(*other), values(*plugin));
}

// ---------------------------------------------------------------------------
// Reading

// Fills the stack below the caller with one byte value, so that what an
// uninitialised buffer further down holds is known.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void paintStack(uint8_t byte)
{
    volatile uint8_t area[32768];
    for (size_t i = 0; i < sizeof(area); ++i)
        area[i] = byte;
}

class ReadSizes : public StateChunk {
protected:
    void SetUp() override
    {
        StateChunk::SetUp();
        setParams(*plugin, someValues());
        ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", kName }, {}))));
        ASSERT_TRUE(plugin->saveState(saved));
        // Longer than one 511-byte read, so that tokens straddle reads.
        ASSERT_GT(saved.size(), 511u);
        expected = values(*plugin);
    }

    static constexpr const char* kName = "user:A fairly long preset name, 40 chars";
    Bytes saved;
    std::vector<double> expected;
};

// A host stream may hand over any number of bytes per read. Every size from
// 1 to 4096 loads the same values and preset as one read of everything, and
// saves the same bytes again, whatever the stack below held before (a reader
// that looked at bytes a read never wrote would see a difference here).
TEST_F(ReadSizes, EveryReadSizeLoadsTheSame)
{
    ClapHost h;
    auto other = makeInstance(h);
    const Bytes defaults = defaultChunk();
    for (uint64_t readSize = 1; readSize <= 4096; ++readSize) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        ASSERT_TRUE(other->loadState(defaults));
        ASSERT_NE(values(*other), expected);
        h.paramRescans.clear();
        InputStream in;
        in.data = saved;
        in.maxPerRead = readSize;
        paintStack(readSize % 2 == 0 ? 0x00 : 0xAA);
        ASSERT_TRUE(other->loadState(in));
        ASSERT_EQ(values(*other), expected);
        ASSERT_EQ(presetOf(*other), kName);
        ASSERT_EQ(h.paramRescans.size(), 1u);
        Bytes again;
        ASSERT_TRUE(other->saveState(again));
        ASSERT_EQ(again, saved);
    }
}

// Only the first byte of a token can end the chunk: a 0xFE inside a state
// value stays part of it, also when a read starts right at it.
TEST_F(StateChunk, FEInsideATokenIsNotTheTerminatorAtAnyReadSize)
{
    const Bytes b = chunk(withSections({ "preset", "ab\xFE" "cd" }, { "mix", "40" }));
    for (uint64_t readSize : { 1, 2, 3, 4, 5, 29, 30, 31, 511 }) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        ClapHost h;
        auto p = makeInstance(h);
        ASSERT_TRUE(p->loadState(b, readSize));
        EXPECT_EQ(presetOf(*p), "ab\xFE" "cd");
        EXPECT_EQ(p->paramValue(kParamMix).value_or(-1), 40.0);
        EXPECT_EQ(h.paramRescans.size(), 1u);
    }
}

// A load costs work in proportion to the chunk's length, also for one long
// token: where the module gathered a token's bytes by growing a string by an
// exact reallocation for every read, the cost was quadratic wherever the C
// runtime cannot grow a block in place (seconds for 16 MiB on Windows). Heap
// calls are counted, not time: sixteen times the length may add a few
// doublings of a buffer, not a reallocation per read (some 30000 here).
TEST_F(StateChunk, LongTokenLoadsWithHeapCallsGrowingByDoubling)
{
    struct LongTokenCase {
        const char* what;
        bool inKey;
    };
    for (const LongTokenCase& c : { LongTokenCase{ "state value", false }, LongTokenCase{ "parameter symbol", true } }) {
        SCOPED_TRACE(c.what);
        auto heapCallsToLoad = [&](size_t length) {
            const std::string text = "user:" + std::string(length, 'x');
            const Bytes b = c.inKey ? chunk(withSections({ "preset", "Init" }, { text, "1", "mix", "40" }))
                                    : chunk(withSections({ "preset", text }, { "mix", "40" }));
            ClapHost h;
            auto p = makeInstance(h);
            long calls = -1;
            {
                kelvane_test::ModuleHeapCalls counter("KelvaneVZ.clap");
                EXPECT_TRUE(counter.ok());
                EXPECT_TRUE(p->loadState(b));
                calls = counter.count();
            }
            EXPECT_EQ(p->paramValue(kParamMix).value_or(-1), 40.0);
            EXPECT_TRUE(presetOf(*p) == (c.inKey ? "Init" : text));
            return calls;
        };
        const long oneMiB = heapCallsToLoad(size_t{ 1 } << 20);
        const long sixteenMiB = heapCallsToLoad(size_t{ 16 } << 20);
        EXPECT_GT(oneMiB, 0);
        EXPECT_LE(sixteenMiB - oneMiB, 32) << oneMiB << " heap calls for 1 MiB, " << sixteenMiB << " for 16 MiB";
    }
}

TEST_F(StateChunk, MissingSectionsLeaveTheRestAlone)
{
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "Snare Crack" }, {}))));
    setParam(kParamMix, 70.0);

    // Parameters only: the preset stays.
    ASSERT_TRUE(plugin->loadState(chunk({ "__dpf_parameters_begin__", "mix", "25", "lo_shape", "2",
                                          "__dpf_parameters_end__" })));
    EXPECT_EQ(value(kParamMix), 25.0);
    EXPECT_EQ(value(kParamLoShape), 2.0);
    EXPECT_EQ(value(kParamXlow), 150.0);
    EXPECT_EQ(presetOf(*plugin), "Snare Crack");

    // States only: the parameters stay.
    ASSERT_TRUE(plugin->loadState(chunk({ "__dpf_state_begin__", "preset", "Init", "__dpf_state_end__" })));
    EXPECT_EQ(presetOf(*plugin), "Init");
    EXPECT_EQ(value(kParamMix), 25.0);
    EXPECT_EQ(value(kParamLoShape), 2.0);

    // Nothing but the terminator.
    ASSERT_TRUE(plugin->loadState(chunk({})));
    EXPECT_EQ(value(kParamMix), 25.0);
    EXPECT_EQ(presetOf(*plugin), "Init");
}

TEST_F(StateChunk, IgnoresOutputAndUnknownSymbolsAndKeys)
{
    ASSERT_TRUE(plugin->loadState(chunk(withSections(
        { "colour", "blue", "preset", "Kick Punch", "zzz", "1" },
        { "in_l", "5", "gain_hi", "-3", "no_such_param", "7", "mix", "33", "", "4", "output", "-2" }))));
    EXPECT_EQ(presetOf(*plugin), "Kick Punch");
    EXPECT_EQ(value(kParamMix), 33.0);
    EXPECT_EQ(value(kParamOutput), -2.0);
    EXPECT_EQ(value(kParamInL), 0.0);
    EXPECT_EQ(value(kParamGainHi), 0.0);
    // Unknown keys never reach the saved chunk.
    Bytes saved;
    ASSERT_TRUE(plugin->saveState(saved));
    const std::string s(saved.begin(), saved.end());
    EXPECT_EQ(s.find("colour"), std::string::npos);
    EXPECT_EQ(s.find("no_such_param"), std::string::npos);
}

struct ParseCase {
    const char* symbol;
    const char* text;
    uint32_t id;
    double expected;
};

TEST_F(StateChunk, ParsesValueTextsAsDocumented)
{
    const ParseCase cases[] = {
        { "lo_shape", "1.7", kParamLoShape, 1.0 },    // integer-hinted: stops at the '.'
        { "clip", "1.7", kParamClip, 1.0 },
        { "mid_shape", "-1.7", kParamMidShape, -1.0 },
        { "hi_solo", "  1", kParamHiSolo, 1.0 },     // leading blanks accepted
        { "dpf_bypass", "1x", kParamBypass, 1.0 },
        { "lo_mute", "abc", kParamLoMute, 0.0 },      // no digits: 0
        { "mix", "abc", kParamMix, 0.0 },
        { "output", "", kParamOutput, 0.0 },
        { "xlow", "5000", kParamXlow, 5000.0 },      // out of range: stored as is
        { "kelvane", "-1e3", kParamKelvane, -1000.0 },
        { "lo_attack", "12.25xyz", kParamLoAttack, 12.25 },
        { "hi_length", "0.10000000149", kParamHiLength, static_cast<double>(0.1f) },
        { "lo_shape", "7", kParamLoShape, 7.0 },
        // Decimal text only, read the same on every system.
        { "mix", "0x10", kParamMix, 0.0 },
        { "lo_shape", "0x10", kParamLoShape, 0.0 },
        { "mix", "nan", kParamMix, 0.0 },
        { "output", "inf", kParamOutput, 0.0 },
        { "output", "-infinity", kParamOutput, 0.0 },
        { "kelvane", " \t+12.5e1x", kParamKelvane, 125.0 },
        { "kelvane", ".5", kParamKelvane, 0.5 },
        { "kelvane", "5.", kParamKelvane, 5.0 },
        { "kelvane", "1e", kParamKelvane, 1.0 },
        { "kelvane", "2e+", kParamKelvane, 2.0 },
        { "kelvane", "-.e3", kParamKelvane, 0.0 },
        { "xlow", "1e-50", kParamXlow, 0.0 },
        // Beyond float: no value, the parameter keeps its own (the default).
        { "xlow", "1e39", kParamXlow, 150.0 },
        { "xlow", "-1e400", kParamXlow, 150.0 },
        // A chunk's numbers have a '.': a ',' ends them, also where a number
        // a user types into the host may have one.
        { "kelvane", "-12,5", kParamKelvane, -12.0 },
        { "mix", ",5", kParamMix, 0.0 },
        // Integers beyond 32 bits saturate.
        { "lo_shape", "99999999999", kParamLoShape, 2147483647.0 },
        { "lo_shape", "-99999999999", kParamLoShape, -2147483648.0 },
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " '" + c.text + "'");
        ClapHost h;
        auto p = makeInstance(h);
        ASSERT_TRUE(p->loadState(chunk({ "__dpf_parameters_begin__", c.symbol, c.text, "__dpf_parameters_end__" })));
        EXPECT_EQ(static_cast<float>(p->paramValue(c.id).value_or(-99)), static_cast<float>(c.expected));
    }
}

// A chunk made by hand, not by this plug-in, with number texts of every
// kind: it loads to these values, and saves these bytes, on every system.
TEST_F(StateChunk, HandMadeChunkLoadsToTheSameValuesEverywhere)
{
    struct Entry {
        const char* symbol;
        const char* text;  // as given
        float value;       // as loaded
        const char* saved; // as saved again
    };
    const Entry entries[] = {
        { "kelvane", "-12.5", -12.5f, "-12.5" },
        { "output", "  +3.75e0", 3.75f, "3.75" },
        { "mix", "0x10", 0.0f, "0" },
        { "xlow", "222.25", 222.25f, "222.25" },
        { "xhigh", "4000.000000000001", 4000.0f, "4000" },
        { "autogain", "0.49999997", 0.0f, "0" },
        { "clip", "1.7", 1.0f, "1" },
        { "lo_attack", "nan", 0.0f, "0" },
        { "lo_sustain", "-inf", 0.0f, "0" },
        { "lo_speed", "1e-5", 1e-5f, "9.99999974738e-06" },
        { "lo_length", "1999.99999999", 2000.0f, "2000" },
        { "lo_shape", "2", 2.0f, "2" },
        { "lo_level", "0.1", 0.1f, "0.10000000149" },
        { "lo_solo", "1", 1.0f, "1" },
        { "lo_mute", "+1", 1.0f, "1" },
        { "lo_bypass", "  0", 0.0f, "0" },
        { "mid_attack", "33.333333333333333333333", 33.3333333f, "33.3333320618" },
        { "mid_sustain", "-99.99999", -99.99999f, "-99.9999923706" },
        { "mid_speed", "12", 12.0f, "12" },
        { "mid_length", "250.125", 250.125f, "250.125" },
        { "mid_shape", "  2xyz", 2.0f, "2" },
        { "mid_level", "1.5e1", 15.0f, "15" },
        { "mid_solo", "0", 0.0f, "0" },
        { "mid_mute", "0", 0.0f, "0" },
        { "mid_bypass", "1", 1.0f, "1" },
        { "hi_attack", "-7.77e-1", -0.777f, "-0.777000010014" },
        { "hi_sustain", "1E1", 10.0f, "10" },
        { "hi_speed", "6.0", 6.0f, "6" },
        { "hi_length", "1.17549435e-38", 1.17549435e-38f, "1.17549435082e-38" },
        { "hi_shape", "0", 0.0f, "0" },
        { "hi_level", "-18", -18.0f, "-18" },
        { "hi_solo", "0", 0.0f, "0" },
        { "hi_mute", "1", 1.0f, "1" },
        { "hi_bypass", "0", 0.0f, "0" },
        { "dpf_bypass", "1", 1.0f, "1" },
    };
    std::vector<std::string> given, expected;
    for (const Entry& e : entries) {
        given.insert(given.end(), { e.symbol, e.text });
        expected.insert(expected.end(), { e.symbol, e.saved });
    }
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "user:Hand made" }, given))));
    uint32_t k = 0;
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (i >= kInputParamCount && i != kParamBypass)
            continue;
        SCOPED_TRACE(entries[k].symbol);
        EXPECT_EQ(static_cast<float>(value(i)), entries[k].value);
        ++k;
    }
    Bytes saved;
    ASSERT_TRUE(plugin->saveState(saved));
    EXPECT_EQ(printable(saved), printable(chunk(withSections({ "preset", "user:Hand made" }, expected))));
}

TEST_F(StateChunk, AcceptsAProgramPairBeforeTheSections)
{
    std::vector<std::string> t{ "__dpf_program__", "3" };
    const auto rest = withSections({ "preset", "Room" }, { "mix", "10" });
    t.insert(t.end(), rest.begin(), rest.end());
    ASSERT_TRUE(plugin->loadState(chunk(t)));
    EXPECT_EQ(value(kParamMix), 10.0);
    EXPECT_EQ(presetOf(*plugin), "Room");
}

TEST_F(StateChunk, MisplacedSectionTokensFailAndKeepWhatWasApplied)
{
    const std::vector<std::vector<std::string>> cases = {
        { "__dpf_state_end__" },
        { "__dpf_parameters_end__" },
        { "__dpf_state_begin__", "__dpf_state_begin__" },
        { "__dpf_state_begin__", "__dpf_parameters_begin__" },
        { "__dpf_parameters_begin__", "mix", "50", "__dpf_state_begin__", "preset", "X" },
        { "__dpf_parameters_begin__", "mix", "50", "__dpf_state_end__" },
        { "__dpf_parameters_begin__", "mix", "50", "__dpf_parameters_end__", "__dpf_parameters_begin__" },
        { "__dpf_parameters_begin__", "mix", "50", "__dpf_parameters_end__", "__dpf_state_begin__" },
        { "__dpf_state_begin__", "__dpf_state_end__", "__dpf_program__", "1" },
        { "__dpf_parameters_begin__", "mix", "50", "__dpf_program__", "1" },
    };
    for (const auto& tokens : cases) {
        ClapHost h;
        auto p = makeInstance(h);
        const Bytes b = chunk(tokens);
        SCOPED_TRACE(printable(b));
        EXPECT_FALSE(p->loadState(b));
        // Pairs before the fault stay applied; no rescan is asked for.
        const bool hadMix = tokens.size() > 2 && tokens[1] == "mix";
        EXPECT_EQ(p->paramValue(kParamMix).value_or(-1), hadMix ? 50.0 : 100.0);
        EXPECT_TRUE(h.paramRescans.empty());
        EXPECT_EQ(presetOf(*p), "Init");
    }
}

TEST_F(StateChunk, ReadErrorFailsTheLoad)
{
    for (int call : { 0, 1, 2 }) {
        SCOPED_TRACE("read " + std::to_string(call) + " fails");
        ClapHost h;
        auto p = makeInstance(h);
        InputStream in;
        in.data = chunk(withSections({ "preset", "Late" }, { "mix", "20" }));
        in.maxPerRead = 40;
        in.failOnCall = call;
        EXPECT_FALSE(p->loadState(in));
        EXPECT_TRUE(h.paramRescans.empty());
    }
}

// A stream that is empty from the start holds no state: the load fails and
// changes nothing.
TEST_F(StateChunk, EmptyStreamFails)
{
    setParam(kParamMix, 60.0);
    EXPECT_FALSE(plugin->loadState(Bytes{}));
    EXPECT_EQ(value(kParamMix), 60.0);
    EXPECT_EQ(presetOf(*plugin), "Init");
    EXPECT_TRUE(host.paramRescans.empty());
}

// A chunk cut off before its terminator: the CLAP module applies what it
// holds and reports success, without the end-of-load rescan.
TEST_F(StateChunk, TruncatedChunkLoadsWhatItHolds)
{
    setParams(*plugin, someValues());
    Bytes saved;
    ASSERT_TRUE(plugin->saveState(saved));
    const std::string s(saved.begin(), saved.end());
    // Cut right after the value of "mid_attack".
    const size_t at = s.find(std::string("mid_attack") + '\0');
    ASSERT_NE(at, std::string::npos);
    const size_t cut = s.find('\0', at + 11) + 1;
    const Bytes truncated(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));

    ClapHost h;
    auto p = makeInstance(h);
    EXPECT_TRUE(p->loadState(truncated));
    EXPECT_EQ(p->paramValue(kParamMidAttack), plugin->paramValue(kParamMidAttack));
    EXPECT_EQ(p->paramValue(kParamLoBypass), plugin->paramValue(kParamLoBypass));
    EXPECT_EQ(p->paramValue(kParamMidSustain).value_or(-1), 0.0); // after the cut: default
    EXPECT_EQ(p->paramValue(kParamBypass).value_or(-1), 0.0);
    EXPECT_TRUE(h.paramRescans.empty());
}

// Cut anywhere before its terminator, a chunk applies exactly the pairs it
// holds whole (a prefix of the chunk's pairs) and leaves the rest as they were.
TEST_F(StateChunk, ChunkCutAnywhereAppliesThePairsItHoldsWhole)
{
    setParams(*plugin, someValues());
    ASSERT_TRUE(plugin->loadState(chunk(withSections({ "preset", "user:Cut" }, {}))));
    Bytes saved;
    ASSERT_TRUE(plugin->saveState(saved));
    const std::vector<double> full = values(*plugin);

    ClapHost h;
    auto p = makeInstance(h);
    const std::vector<double> defaults = values(*p);
    const Bytes defaultBytes = defaultChunk();
    for (size_t cut = 1; cut + 2 <= saved.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        ASSERT_TRUE(p->loadState(defaultBytes));
        h.paramRescans.clear();
        const Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_TRUE(p->loadState(part, 1 + cut % 13));
        EXPECT_TRUE(h.paramRescans.empty());
        // Pairs come in index order: those before the cut hold the saved
        // values, the rest their defaults.
        const std::vector<double> now = values(*p);
        size_t applied = 0;
        while (applied < now.size() && now[applied] == full[applied])
            ++applied;
        for (size_t k = applied; k < now.size(); ++k)
            ASSERT_EQ(now[k], defaults[k]) << "value " << k << " applied out of order";
        const std::string preset = presetOf(*p);
        EXPECT_TRUE(preset == "Init" || preset == "user:Cut") << preset;
    }
}

// Under a host's decimal-comma locale the chunk is written and read exactly
// as under the "C" locale: every value comes back unchanged, and numbers a
// host types in read the same.
TEST_F(StateChunk, NumbersReadTheSameUnderACommaLocale)
{
    setParams(*plugin, someValues());
    setParams(*plugin, { { 0, kParamKelvane, -12.5 }, { 0, kParamXlow, 222.25 } });
    Bytes written;
    ASSERT_TRUE(plugin->saveState(written));
    const std::vector<double> expected = values(*plugin);

    CommaLocale comma;
    if (!comma.active())
        GTEST_FAIL() << "no locale with a decimal comma available";
    Bytes writtenUnderComma;
    ASSERT_TRUE(plugin->saveState(writtenUnderComma));
    EXPECT_EQ(writtenUnderComma, written);
    ClapHost h;
    auto other = makeInstance(h);
    ASSERT_TRUE(other->loadState(written));
    EXPECT_EQ(values(*other), expected);
    EXPECT_EQ(other->paramValue(kParamKelvane).value_or(0), -12.5);
    EXPECT_EQ(other->paramValue(kParamXlow).value_or(0), 222.25);
    EXPECT_EQ(other->textToValue(kParamXlow, "222.25").value_or(0), 222.25);
    EXPECT_EQ(other->textToValue(kParamOutput, "-12.5").value_or(0), -12.5);
}

// Numbers a chunk may hold that no range allows: the framework stores them as
// read; the audio must stay finite all the same.
TEST_F(StateChunk, ExtremeNumbersInAChunkKeepTheAudioFinite)
{
    for (const char* text : { "nan", "inf", "-inf", "1e30", "-1e30" }) {
        SCOPED_TRACE(text);
        std::vector<std::string> t{ "__dpf_parameters_begin__" };
        for (uint32_t i = 0; i < kInputParamCount; ++i) {
            t.push_back(kParamSpecs[i].symbol);
            t.push_back(text);
        }
        t.push_back("__dpf_parameters_end__");
        ClapHost h;
        auto p = makeInstance(h);
        ASSERT_TRUE(p->loadState(chunk(t)));
        ASSERT_TRUE(p->activate(48000, 1, 512));
        ASSERT_TRUE(p->startProcessing());
        StereoBuffer in(512), out(512);
        for (uint32_t k = 0; k < 20; ++k) {
            fillTestSignal(in, 4, k * 512);
            ASSERT_EQ(processStereo(*p, in, out), CLAP_PROCESS_CONTINUE);
            ASSERT_TRUE(allSamplesNormal(out.left)) << "block " << k;
            ASSERT_TRUE(allSamplesNormal(out.right)) << "block " << k;
        }
    }
}

TEST_F(StateChunk, RandomBytesDoNotCrash)
{
    const std::vector<std::string> pieces = {
        "__dpf_state_begin__", "__dpf_state_end__", "__dpf_parameters_begin__", "__dpf_parameters_end__",
        "__dpf_program__", "preset", "mix", "lo_shape", "dpf_bypass", "in_l", "1.5", "-7", "nan", "inf",
        "1e39", std::string(600, 'a'), "",
    };
    std::mt19937 rng(8086);
    for (int round = 0; round < 400; ++round) {
        Bytes b;
        const int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) {
            switch (rng() % 4) {
            case 0: {
                const std::string& piece = pieces[rng() % pieces.size()];
                b.insert(b.end(), piece.begin(), piece.end());
                b.push_back(0);
                break;
            }
            case 1: b.push_back(static_cast<uint8_t>(rng())); break;
            case 2: b.push_back(0); break;
            default: b.push_back(rng() % 8 == 0 ? 0xFE : 0xFF); break;
            }
        }
        ClapHost h;
        auto p = makeInstance(h);
        InputStream in;
        in.data = b;
        in.maxPerRead = 1 + rng() % 700;
        (void)p->loadState(in);
        // Still a working instance afterwards.
        Bytes saved;
        ASSERT_TRUE(p->saveState(saved));
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved[saved.size() - 2], 0xFE);
        EXPECT_EQ(saved.back(), 0x00);
    }
}

} // namespace
