// What a host sees of the CLAP module before it processes anything: entry,
// factory, descriptor, ports, latency and the 42 parameters.
#include "ClapTestSupport.hpp"

#include "CommaLocale.hpp"
#include "DistrhoPluginInfo.h"
#include "GoldenParameters.hpp"
#include "ParameterModel.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelvane;
using namespace kelvane::testhost;

namespace {

// ---------------------------------------------------------------------------
// Entry, factory and descriptor

TEST(ClapEntry, LoadsAndOffersOnlyThePluginFactory)
{
    ClapModule& m = sharedModule();
    // Fatal, because the lines below go through entry() and factory(), which are null or unusable
    // when loading failed.
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_TRUE(clap_version_is_compatible(m.entry()->clap_version));
    ASSERT_NE(m.factory(), nullptr);
    // A factory id the module does not know must give null, not the plug-in factory under another
    // name.
    EXPECT_EQ(m.entry()->get_factory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(m.factory()->get_plugin_count(m.factory()), 1u);
}

TEST(ClapEntry, DescriptorCarriesTheIdentity)
{
    const clap_plugin_descriptor_t* d = sharedModule().descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    // Compared with the build's own macro, so the id in the binary and the one in the plug-in's
    // configuration cannot drift apart.
    EXPECT_STREQ(d->id, DISTRHO_PLUGIN_CLAP_ID);
    // Reverse-domain form: at least two dot-separated parts, no blanks.
    const std::string id = d->id;
    EXPECT_NE(id.find('.'), std::string::npos);
    EXPECT_EQ(id.find(' '), std::string::npos);
    EXPECT_STREQ(d->name, "KELVANE VZ");
    EXPECT_STREQ(d->vendor, "vornap");
    EXPECT_STREQ(d->description, "Three-band transient shaper with a macro Kelvane control");
    EXPECT_STREQ(d->version, "");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");

    const char* const expected[] = { "audio-effect", "transient-shaper", "multi-effects", "stereo" };
    ASSERT_NE(d->features, nullptr);
    // The feature list ends with a null pointer. Its length is asserted before the comparison, so
    // the loop below cannot run past the four expected entries. The order counts too.
    size_t n = 0;
    while (d->features[n] != nullptr)
        ++n;
    ASSERT_EQ(n, 4u);
    for (size_t i = 0; i < n; ++i)
        EXPECT_STREQ(d->features[i], expected[i]) << "feature " << i;
}

TEST(ClapEntry, InstancesAreIndependentOfEachOther)
{
    // Each instance gets its own host, and the hosts are declared first so that they are destroyed
    // after the plug-ins that point to them.
    ClapHost h1, h2;
    ClapPlugin a(sharedModule(), h1), b(sharedModule(), h2);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.plugin(), b.plugin());
    // Compares addresses, not contents: the instance must refer to the very descriptor the factory
    // hands out.
    EXPECT_EQ(a.plugin()->desc, sharedModule().descriptor(0));
    // Only the first instance is changed; the second must keep Mix at its default of 100. A
    // refused query would read as 0 here and fail both checks.
    a.flushParams({ { 0, kParamMix, 25.0 } });
    EXPECT_EQ(a.paramValue(kParamMix).value_or(0), 25.0);
    EXPECT_EQ(b.paramValue(kParamMix).value_or(0), 100.0);
}

// The factory makes its one plug-in and nothing else.
TEST(ClapEntry, CreatePluginRefusesAnyOtherId)
{
    const clap_plugin_factory_t* f = sharedModule().factory();
    ASSERT_NE(f, nullptr);
    ClapHost h;
    // The third id is the real one with a letter appended through literal concatenation, which
    // catches a comparison that looks only at the beginning.
    for (const char* id : { "org.example.not-this-plugin", "", DISTRHO_PLUGIN_CLAP_ID "x", "invalid.vornap" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(f->create_plugin(f, h.host(), id), nullptr);
    }
    // Asked of the factory directly, since ClapPlugin replaces a null id with that of the first
    // descriptor and would not pass it on.
    EXPECT_EQ(f->create_plugin(f, h.host(), nullptr), nullptr);
    // The real id still works with the same host, so the refusals above are due to the ids alone.
    ClapPlugin own(sharedModule(), h, DISTRHO_PLUGIN_CLAP_ID);
    EXPECT_TRUE(own.ok());
}

// ---------------------------------------------------------------------------
// Host extensions and ports

TEST_F(PluginTest, AsksTheHostForTheExtensionsItUses)
{
    // ClapHost logs each lookup whether or not it finds something, so this shows what the plug-in
    // asked for, not what it received.
    auto asked = [&](const char* id) {
        return std::find(host.queriedExtensions.begin(), host.queriedExtensions.end(), id)
            != host.queriedExtensions.end();
    };
    EXPECT_TRUE(asked(CLAP_EXT_PARAMS));
    EXPECT_TRUE(asked(CLAP_EXT_LATENCY));
    EXPECT_TRUE(asked(CLAP_EXT_THREAD_CHECK));
    // The opposite direction: here the host asks the plug-in, which must answer null for an id it
    // does not know.
    EXPECT_EQ(plugin->extension("clap.no-such-extension"), nullptr);
}

TEST_F(PluginTest, OneStereoMainPortEachWay)
{
    const clap_plugin_audio_ports_t* ports = plugin->audioPorts();
    ASSERT_NE(ports, nullptr);
    for (bool isInput : { true, false }) {
        SCOPED_TRACE(isInput ? "input" : "output");
        // Fatal, so that port 0 is queried only when it exists.
        ASSERT_EQ(ports->count(plugin->plugin(), isInput), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(plugin->plugin(), 0, isInput, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        // DPF 1.6 leaves the type of ports without a port group unset
        // (hosts go by the channel count); a type, if given, must be stereo.
        if (info.port_type != nullptr) {
            EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        }
        EXPECT_STREQ(info.name, isInput ? "Audio Input" : "Audio Output");
        // With one port per direction, index 1 is the first invalid one and must be refused.
        EXPECT_FALSE(ports->get(plugin->plugin(), 1, isInput, &info));
    }
    clap_audio_port_info_t in{}, out{};
    // Each port names its partner by id, and the pairing has to hold in both directions. The loop
    // above has already asserted that these two queries succeed.
    ports->get(plugin->plugin(), 0, true, &in);
    ports->get(plugin->plugin(), 0, false, &out);
    // In-place processing is offered between the two main ports.
    EXPECT_EQ(in.in_place_pair, out.id);
    EXPECT_EQ(out.in_place_pair, in.id);
}

TEST_F(PluginTest, ReportsNoLatency)
{
    ASSERT_NE(plugin->latency(), nullptr);
    // Read before and after activation, because a plug-in may settle its latency when it learns
    // the sample rate. The host must not have been told of a change either.
    EXPECT_EQ(plugin->latency()->get(plugin->plugin()), 0u);
    ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
    EXPECT_EQ(plugin->latency()->get(plugin->plugin()), 0u);
    plugin->deactivate();
    EXPECT_EQ(host.latencyChanges, 0);
}

// ---------------------------------------------------------------------------
// Parameters

enum Kind { Lin, Log, Int, Tog, Out, Byp };

// The text pointers are borrowed from literals or from the golden table's strings, which must
// outlive the rows.
struct ParamRow {
    const char* name;
    const char* symbol;
    const char* unit;
    double def, min, max;
    Kind kind;
};

// The parameter list as hosts must see it: the golden table's rows.
const std::vector<ParamRow>& rows()
{
    // Built once, on the first call, and shared by the tests.
    static const std::vector<ParamRow> list = [] {
        // Starts with kParamCount blank rows, so that indexing by parameter stays in range even if
        // the golden table is short. A table of 40 rows would leave rows 40 and 41 blank, and
        // surplus rows are ignored; GoldenTable.HoldsEveryParameter reports either mismatch.
        std::vector<ParamRow> out(kParamCount, ParamRow { "", "", "", 0, 0, 0, Lin });
        const auto& golden = golden::parameters();
        for (size_t i = 0; i < golden.size() && i < out.size(); ++i) {
            const golden::Parameter& g = golden[i];
            // A kind that matches none of the names becomes Lin.
            const Kind kind = g.kind == "log" ? Log : g.kind == "integer" ? Int : g.kind == "toggle" ? Tog
                : g.kind == "output" ? Out : g.kind == "bypass" ? Byp : Lin;
            out[i] = ParamRow { g.name.c_str(), g.symbol.c_str(), g.unit.c_str(), g.defaultValue, g.minimum, g.maximum, kind };
        }
        return out;
    }();
    return list;
}

TEST(GoldenTable, HoldsEveryParameter)
{
    // rows() pads or cuts a table of the wrong length without complaint, so the size is checked
    // here on its own.
    ASSERT_EQ(golden::parameters().size(), kParamCount) << KELVANE_GOLDEN_PARAMETERS;
}

uint32_t expectedFlags(Kind k)
{
    // The flags are compared for equality, so an extra flag fails as much as a missing one. An
    // output is read-only and not automatable, while bypass is a stepped switch with a flag of its
    // own.
    switch (k) {
    case Lin:
    case Log: return CLAP_PARAM_IS_AUTOMATABLE;
    case Int:
    case Tog: return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    case Out: return CLAP_PARAM_IS_READONLY;
    case Byp: return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    }
    // Every enumerator returns above; this line only gives the function a result for other values.
    return 0;
}

TEST(ParameterModel, SharedTableMatchesTheParameterList)
{
    // Indexed by Kind, so the order must follow Lin, Log, Int, Tog. There is no entry for Out or
    // Byp, so the input rows have to be of the first four kinds.
    const ParamKind kinds[] = { kKindLinear, kKindLog, kKindInteger, kKindToggle };
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        SCOPED_TRACE(i);
        const ParamSpec& s = kParamSpecs[i];
        EXPECT_STREQ(s.name, rows()[i].name);
        EXPECT_STREQ(s.symbol, rows()[i].symbol);
        EXPECT_STREQ(s.unit, rows()[i].unit);
        // The golden values are doubles and are narrowed before the exact comparison, since a
        // number such as 0.1 differs between float and double.
        EXPECT_EQ(s.defaultValue, static_cast<float>(rows()[i].def));
        EXPECT_EQ(s.minimum, static_cast<float>(rows()[i].min));
        EXPECT_EQ(s.maximum, static_cast<float>(rows()[i].max));
        EXPECT_EQ(s.kind, kinds[rows()[i].kind]);
    }
    // Output rows follow directly after the inputs, so output o is found at kInputParamCount + o.
    for (uint32_t o = 0; o < kOutputParamCount; ++o) {
        EXPECT_STREQ(kOutputParamSpecs[o].name, rows()[kInputParamCount + o].name);
        EXPECT_STREQ(kOutputParamSpecs[o].symbol, rows()[kInputParamCount + o].symbol);
        EXPECT_STREQ(kOutputParamSpecs[o].unit, rows()[kInputParamCount + o].unit);
        EXPECT_EQ(kOutputParamSpecs[o].minimum, static_cast<float>(rows()[kInputParamCount + o].min));
        EXPECT_EQ(kOutputParamSpecs[o].maximum, static_cast<float>(rows()[kInputParamCount + o].max));
    }
    // Literal numbers on purpose: the other checks use the constants on both sides and would not
    // notice if the ids moved. Hosts store automation by id.
    EXPECT_EQ(kParamBypass, 41u);
    EXPECT_EQ(kParamCount, 42u);
    for (int band = 0; band < kBandCount; ++band)
        EXPECT_EQ(kParamSpecs[bandParamIndex(band, kBandShape)].kind, kKindInteger);
}

TEST_F(PluginTest, HostSeesFortyTwoParametersAsListed)
{
    // Fatal, since a wrong count would make the index comparisons below meaningless.
    ASSERT_EQ(plugin->paramCount(), kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        SCOPED_TRACE(std::string("index ") + std::to_string(i) + " " + rows()[i].symbol);
        const auto info = plugin->paramInfo(i);
        ASSERT_TRUE(info.has_value());
        // Ids equal indexes. Other tests depend on this when they pass a loop index as a parameter
        // id.
        EXPECT_EQ(info->id, i);
        EXPECT_STREQ(info->name, rows()[i].name);
        // The symbol is exposed through CLAP's module field, which hosts use as a path for
        // grouping parameters.
        EXPECT_STREQ(info->module, rows()[i].symbol);
        // Ranges and defaults are compared as doubles without any tolerance.
        EXPECT_EQ(info->min_value, rows()[i].min);
        EXPECT_EQ(info->max_value, rows()[i].max);
        EXPECT_EQ(info->default_value, rows()[i].def);
        EXPECT_EQ(info->flags, expectedFlags(rows()[i].kind));
        EXPECT_EQ(info->cookie, nullptr);
        // A new instance holds the defaults (the meters read 0).
        EXPECT_EQ(value(i), rows()[i].def);
    }
}

// Used in both directions: value to the expected text, or text to the expected value.
struct TextCase {
    uint32_t id;
    double value;
    const char* text;
};

TEST_F(PluginTest, ValueTextShowsLabelsIntegersAndNumbers)
{
    // Three forms are covered: named choices show their label, switches without labels show a bare
    // integer, and continuous parameters show six decimals.
    const TextCase cases[] = {
        { kParamClip, 0.0, "Clean" },
        { kParamClip, 1.0, "Clip" },
        { kParamClip, 0.7, "Clip" },       // switches snap at the midpoint
        { kParamClip, 0.3, "Clean" },
        { kParamLoShape, 0.0, "Snap" },
        { kParamLoShape, 1.0, "Punch" },
        { kParamMidShape, 2.0, "Smooth" },
        { kParamHiShape, 1.4, "Punch" },   // integers round first
        { kParamAutogain, 1.0, "1" },
        { kParamLoSolo, 0.0, "0" },
        { kParamBypass, 1.0, "1" },
        { kParamMix, 100.0, "100.000000" },
        { kParamKelvane, -12.5, "-12.500000" },
        { kParamXlow, 150.0, "150.000000" },
        { kParamGainLo, -3.25, "-3.250000" },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(rows()[c.id].symbol) + " " + std::to_string(c.value));
        const auto text = plugin->valueToText(c.id, c.value);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
}

TEST_F(PluginTest, TextToValueReadsLabelsAndNumbers)
{
    // Parameters with labels accept plain numbers as well, so "2" on a shape gives the same value
    // as "Smooth".
    const TextCase cases[] = {
        { kParamClip, 0.0, "Clean" },
        { kParamClip, 1.0, "Clip" },
        { kParamLoShape, 0.0, "Snap" },
        { kParamMidShape, 1.0, "Punch" },
        { kParamHiShape, 2.0, "Smooth" },
        { kParamLoShape, 2.0, "2" },
        { kParamMix, 12.5, "12.5" },
        { kParamOutput, -6.0, "-6.000000" },
        { kParamLoSolo, 1.0, "1" },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(rows()[c.id].symbol) + " '" + c.text + "'");
        const auto v = plugin->textToValue(c.id, c.text);
        ASSERT_TRUE(v.has_value());
        // Exact equality works because all the expected values, such as 12.5 and -6, have an exact
        // binary form.
        EXPECT_EQ(*v, c.value);
    }
}

TEST_F(PluginTest, ValueTextRoundTripsForEveryInput)
{
    // A fixed seed, so that a failing value comes up again on the next run.
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        // Outputs are read-only, so no host needs to turn text into a value for them.
        if (rows()[i].kind == Out)
            continue;
        SCOPED_TRACE(rows()[i].symbol);
        std::uniform_real_distribution<double> pick(rows()[i].min, rows()[i].max);
        // Both ends, the default and two random values from within the range.
        for (double v : { rows()[i].min, rows()[i].def, rows()[i].max, pick(rng), pick(rng) }) {
            // Stepped parameters show whole numbers. Without rounding, a random 1.4 would be shown
            // as a step and come back 0.4 away.
            if (rows()[i].kind == Int || rows()[i].kind == Tog || rows()[i].kind == Byp)
                v = std::round(v);
            const auto text = plugin->valueToText(i, v);
            ASSERT_TRUE(text.has_value());
            // Rounding to six decimals moves a value by at most 5e-7, so the tolerance below sits
            // just above that.
            const auto back = plugin->textToValue(i, *text);
            ASSERT_TRUE(back.has_value());
            // Numbers are shown with "%f": six decimals.
            EXPECT_NEAR(*back, v, 6e-7) << "'" << *text << "'";
        }
    }
}

// Value texts do not depend on the host's numeric locale (a Qt or GTK host
// sets it from the desktop's): numbers are written with a '.' under a
// decimal-comma locale too, so the module reads its own texts back, and a
// number a user types reads the same with either separator. Every system.
TEST_F(PluginTest, ValueTextsAreTheSameUnderACommaLocale)
{
    // These are checked both ways: the value must give exactly this text, and the text must read
    // back as the value.
    const TextCase written[] = {
        { kParamKelvane, -12.5, "-12.500000" },
        { kParamXlow, 222.25, "222.250000" },
        { kParamGainLo, -3.25, "-3.250000" },
        { kParamAutogain, 1.0, "1" },
    };
    // Covers a leading blank and plus sign, a missing integer part and an exponent: "1,5e1" is 1.5
    // times 10, which gives 15.
    const TextCase typed[] = {
        { kParamKelvane, -12.5, "-12.5" },
        { kParamKelvane, -12.5, "-12,5" },
        { kParamXlow, 222.25, " +222,25" },
        { kParamMix, 15.0, "1,5e1" },
        { kParamMix, 0.5, ",5" },
        { kParamMix, 1.234, "1,234.5" },     // one separator: reading stops at the second
        { kParamLoShape, 1.0, "1,7" },       // integers stop at either separator
    };
    // One lambda serves both passes, so each locale is held to the same strings and not merely to
    // agreement with itself.
    auto check = [&] {
        for (const TextCase& c : written) {
            SCOPED_TRACE(std::string(rows()[c.id].symbol) + " " + std::to_string(c.value));
            const auto text = plugin->valueToText(c.id, c.value);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.text);
            // The fallback of -1e9 equals none of the expected values, so refused text shows up as
            // a failure.
            EXPECT_EQ(plugin->textToValue(c.id, *text).value_or(-1e9), c.value);
        }
        for (const TextCase& c : typed) {
            SCOPED_TRACE(std::string(rows()[c.id].symbol) + " '" + c.text + "'");
            EXPECT_EQ(plugin->textToValue(c.id, c.text).value_or(-1e9), c.value);
        }
    };
    {
        // The block ends this trace before the second pass, so a failure names only the locale it
        // occurred in.
        SCOPED_TRACE("C locale");
        check();
    }
    CommaLocale comma;
    // Fails the test when no such locale is installed; otherwise the second pass could succeed
    // without a decimal comma ever being in force.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma available";
    SCOPED_TRACE("decimal-comma locale");
    check();
}

// Queries with an id the module never gave out are refused.
TEST_F(PluginTest, QueriesWithUnknownIdsAreRefused)
{
    // The first id past the end, one well beyond it, and CLAP's reserved invalid id, the largest
    // 32-bit value.
    for (clap_id id : { kParamCount, kParamCount + 1000, CLAP_INVALID_ID }) {
        SCOPED_TRACE(id);
        // This query takes an index, the others an id; the two are the same numbers in this
        // module, so one list serves for all four.
        EXPECT_FALSE(plugin->paramInfo(id).has_value());
        EXPECT_FALSE(plugin->paramValue(id).has_value());
        EXPECT_FALSE(plugin->valueToText(id, 1.0).has_value());
        EXPECT_FALSE(plugin->textToValue(id, "1").has_value());
    }
}

// Parameter events with ids the module never gave out, in a process call and
// in a flush, are ignored: nothing else changes (the sanitizer build would
// report any write they made out of bounds) and the instance keeps working.
TEST_F(PluginTest, EventsWithUnknownIdsAreIgnored)
{
    // The valid Mix event comes last and shares time 0 with the rest, so the stable sort keeps it
    // behind the bad ones. It takes effect only if the plug-in carries on past them.
    const std::vector<ParamEvent> bad = {
        { 0, kParamCount, 1.0 }, { 0, kParamCount + 1, 5.0 }, { 0, 4096, 3.0 },
        { 0, CLAP_INVALID_ID, 2.0 }, { 0, kParamMix, 40.0 },
    };
    // Taken before the first event is sent, so it holds the state that the unknown ids must leave
    // alone.
    std::vector<double> before;
    for (uint32_t i = 0; i < kParamCount; ++i)
        before.push_back(plugin->paramValue(i).value_or(-1));

    // The same list goes through both routes: first a flush while inactive, then a process call.
    plugin->flushParams(bad);
    ASSERT_TRUE(plugin->activate(48000, 1, 64));
    ASSERT_TRUE(plugin->startProcessing());
    StereoBuffer in(64), out(64);
    ASSERT_EQ(processStereo(*plugin, in, out, bad), CLAP_PROCESS_CONTINUE);
    // A further block without events shows that the instance still runs after the bad ones.
    ASSERT_EQ(processStereo(*plugin, in, out), CLAP_PROCESS_CONTINUE);

    // Only inputs are compared, because processing may move the output values. Mix is the one
    // input expected to change, to 40.
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        SCOPED_TRACE(rows()[i].symbol);
        EXPECT_EQ(plugin->paramValue(i).value_or(-1), i == kParamMix ? 40.0 : before[i]);
    }
    EXPECT_EQ(plugin->paramValue(kParamBypass).value_or(-1), 0.0);
    EXPECT_EQ(plugin->paramCount(), kParamCount);
}

// An event space other than CLAP's core one is someone else's: its event
// types mean what that space defines, not parameter values, even with a core
// parameter event's type and size. Such events change nothing, in a flush or
// in a process call, while core events beside them still apply.
TEST_F(PluginTest, EventsOfOtherSpacesAreIgnored)
{
    // The fourth field is the event space, and leaving it out means the core space. So only the
    // last event, Output at -6, may take effect; the other three carry valid ids and values that
    // differ from the defaults.
    const std::vector<ParamEvent> events = {
        { 0, kParamKelvane, 77.0, 0x4242 }, { 0, kParamMix, 10.0, 1 },
        { 0, kParamBypass, 1.0, 0x4242 }, { 0, kParamOutput, -6.0 },
    };
    for (const bool inProcess : { false, true }) {
        SCOPED_TRACE(inProcess ? "process" : "flush");
        // A new host and instance for each route, so that values set by the flush cannot hide a
        // failure in the process call. The host is declared first and so outlives the instance.
        ClapHost otherHost;
        auto p = makeInstance(otherHost);
        if (inProcess) {
            ASSERT_TRUE(p->activate(48000, 1, 64));
            ASSERT_TRUE(p->startProcessing());
            StereoBuffer in(64), out(64);
            ASSERT_EQ(processStereo(*p, in, out, events), CLAP_PROCESS_CONTINUE);
        } else {
            p->flushParams(events);
        }
        // Kelvane, Mix and Bypass must still hold their defaults, and Output must have moved. The
        // fallback of -1 matches none of these, so a refused query fails too.
        EXPECT_EQ(p->paramValue(kParamKelvane).value_or(-1), 0.0);
        EXPECT_EQ(p->paramValue(kParamMix).value_or(-1), 100.0);
        EXPECT_EQ(p->paramValue(kParamBypass).value_or(-1), 0.0);
        EXPECT_EQ(p->paramValue(kParamOutput).value_or(-1), -6.0);
    }
}

} // namespace
