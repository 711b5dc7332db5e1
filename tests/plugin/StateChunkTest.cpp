// The host state chunk through the CLAP module's clap.state: the exact bytes
// written, the reading rules, streams that hand over few bytes at a time, and
// what the framework does with failing, partial and empty streams.
#include "ClapTestSupport.hpp"

#include "ParameterModel.hpp"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kelvane;
using namespace kelvane::testhost;

namespace {

using Bytes = std::vector<uint8_t>;

// Tokens, each ended by 0x00, then optionally the terminator 0xFE 0x00.
Bytes chunk(const std::vector<std::string>& tokens, bool terminated = true)
{
    Bytes b;
    for (const std::string& t : tokens) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0x00);
    }
    if (terminated) {
        b.push_back(0xFE);
        b.push_back(0x00);
    }
    return b;
}

std::vector<std::string> withSections(const std::vector<std::string>& states, const std::vector<std::string>& params)
{
    std::vector<std::string> t{ "__dpf_state_begin__" };
    t.insert(t.end(), states.begin(), states.end());
    t.push_back("__dpf_state_end__");
    t.push_back("__dpf_parameters_begin__");
    t.insert(t.end(), params.begin(), params.end());
    t.push_back("__dpf_parameters_end__");
    return t;
}

const std::vector<std::string> kDefaultParamTokens = {
    "kelvane", "0", "output", "0", "mix", "100", "xlow", "150", "xhigh", "4000", "autogain", "1", "clip", "0",
    "lo_attack", "30", "lo_sustain", "0", "lo_speed", "20", "lo_length", "300", "lo_shape", "1",
    "lo_level", "0", "lo_solo", "0", "lo_mute", "0", "lo_bypass", "0",
    "mid_attack", "30", "mid_sustain", "0", "mid_speed", "12", "mid_length", "250", "mid_shape", "1",
    "mid_level", "0", "mid_solo", "0", "mid_mute", "0", "mid_bypass", "0",
    "hi_attack", "20", "hi_sustain", "0", "hi_speed", "6", "hi_length", "200", "hi_shape", "1",
    "hi_level", "0", "hi_solo", "0", "hi_mute", "0", "hi_bypass", "0",
    "dpf_bypass", "0",
};

Bytes defaultChunk()
{
    return chunk(withSections({ "preset", "Init" }, kDefaultParamTokens));
}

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

// DPF 1.6 departure: after a host write that takes only part of the bytes,
// the framework offers the chunk again from its first byte (with the length
// of what is left) instead of continuing where the host stopped. The host
// ends up with repeated leading bytes, the save reports success, and the
// stored chunk fails to load later.
TEST_F(StateChunk, DpfRepeatsTheStartAfterAPartialWrite)
{
    const Bytes full = defaultChunk();
    OutputStream out;
    out.maxPerWrite = 100;
    ASSERT_TRUE(plugin->saveState(out));
    ASSERT_EQ(out.data.size(), full.size());
    ASSERT_EQ(out.offered.size(), 6u);
    EXPECT_EQ(out.offered[0], 504u);
    EXPECT_EQ(out.offered[1], 404u);
    EXPECT_EQ(out.offered[5], 4u);
    Bytes expected;
    for (size_t taken = 0; taken < full.size(); taken += 100) {
        const size_t n = std::min<size_t>(100, full.size() - taken);
        expected.insert(expected.end(), full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(printable(out.data), printable(expected));
    EXPECT_NE(out.data, full);

    // What such a stored chunk does on load: the second copy of the opening
    // token comes while the reader is inside the parameters, which fails.
    ClapHost h;
    auto other = makeInstance(h);
    EXPECT_FALSE(other->loadState(out.data));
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

// DPF's reader reads up to 511 bytes into a 512-byte stack buffer and, to
// find the end of a token that runs to the end of a read, looks at the byte
// just after the bytes read. For a read shorter than 511 bytes that byte was
// never written by this read: it is whatever the stack (or an earlier read)
// left there. Where it happens to be 0x00, the token is cut in two at the read
// boundary. With that byte not 0x00 (stack painted 0xAA), every read size
// loads the same.
TEST_F(ReadSizes, LoadTheSameWhenTheByteAfterAReadIsNotZero)
{
    for (uint64_t readSize : { 1, 2, 3, 7, 64, 100, 510, 511, 512, 4096 }) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        ClapHost h;
        auto other = makeInstance(h);
        InputStream in;
        in.data = saved;
        in.maxPerRead = readSize;
        paintStack(0xAA);
        ASSERT_TRUE(other->loadState(in));
        EXPECT_EQ(values(*other), expected);
        EXPECT_EQ(presetOf(*other), kName);
        EXPECT_EQ(h.paramRescans.size(), 1u);
    }
}

// DPF 1.6 departure: with 0x00 there (stack painted 0x00), a host that
// delivers the chunk in short reads gets a wrong load: tokens are cut at the
// read boundaries, so the load either fails on a cut section token or
// reports success having applied nothing or only part of the chunk.
TEST_F(ReadSizes, DpfCutsTokensAtShortReadsWhenTheByteAfterIsZero)
{
    for (uint64_t readSize : { 7, 64, 100 }) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        ClapHost h;
        auto other = makeInstance(h);
        InputStream in;
        in.data = saved;
        in.maxPerRead = readSize;
        paintStack(0x00);
        const bool ok = other->loadState(in);
        EXPECT_FALSE(ok && values(*other) == expected && presetOf(*other) == kName)
            << "the framework now loads short reads correctly";
        std::printf("reads of %u bytes: load %s, %s\n", static_cast<unsigned>(readSize),
                    ok ? "reports success" : "fails",
                    values(*other) == expected ? "values all applied" : "values not applied");
    }
    // Full 511-byte reads are not affected: the byte after them is the
    // reader's own 0xFF guard.
    ClapHost h;
    auto other = makeInstance(h);
    paintStack(0x00);
    ASSERT_TRUE(other->loadState(saved, 511));
    EXPECT_EQ(values(*other), expected);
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
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " '" + c.text + "'");
        ClapHost h;
        auto p = makeInstance(h);
        ASSERT_TRUE(p->loadState(chunk({ "__dpf_parameters_begin__", c.symbol, c.text, "__dpf_parameters_end__" })));
        EXPECT_EQ(static_cast<float>(p->paramValue(c.id).value_or(-99)), static_cast<float>(c.expected));
    }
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

// DPF 1.6 departure: a stream that is empty from the start loads
// "successfully" (nothing changes, no rescan), where a failure is due.
TEST_F(StateChunk, DpfReportsSuccessForAnEmptyStream)
{
    setParam(kParamMix, 60.0);
    EXPECT_TRUE(plugin->loadState(Bytes{}));
    EXPECT_EQ(value(kParamMix), 60.0);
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

// Sets the first available numeric locale with a decimal comma for one
// scope, as a host may do for its own number formatting.
class CommaLocale {
public:
    CommaLocale()
    {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German" }) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

// DPF 1.6 departure: the chunk is written with '.' whatever the locale, but
// read with atof in the host's numeric locale. Under a locale with a decimal
// comma, "12.5" loads as 12: every fractional value of a project comes back
// cut to its whole part (integer-hinted values are not affected).
TEST_F(StateChunk, DpfReadsNumbersInTheHostsNumericLocale)
{
    setParams(*plugin, { { 0, kParamMix, 12.5 }, { 0, kParamOutput, -3.75 } });
    Bytes written, writtenUnderComma;
    ASSERT_TRUE(plugin->saveState(written));
    double mix = 0, output = 0, shape = 0;
    {
        CommaLocale comma;
        if (!comma.active())
            GTEST_SKIP() << "no locale with a decimal comma available";
        ASSERT_TRUE(plugin->saveState(writtenUnderComma));
        ClapHost h;
        auto other = makeInstance(h);
        ASSERT_TRUE(other->loadState(chunk({ "__dpf_parameters_begin__", "mix", "12.5", "output", "-3.75",
                                             "lo_shape", "2", "__dpf_parameters_end__" })));
        mix = other->paramValue(kParamMix).value_or(-1);
        output = other->paramValue(kParamOutput).value_or(-1);
        shape = other->paramValue(kParamLoShape).value_or(-1);
    }
    EXPECT_EQ(writtenUnderComma, written);
    EXPECT_EQ(shape, 2.0);
    EXPECT_EQ(mix, 12.0) << "the framework now reads '.' under any locale";
    EXPECT_EQ(output, -3.0);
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
