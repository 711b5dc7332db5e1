// Loads the built VST3 module the way a VST3 host does (module entry,
// factory, component, edit controller) and checks what a host learns from
// it: vendor, class identity, the parameter list as VST3 presents it, and the
// component's state through host streams of every read and write size.
#include "DistrhoPluginInfo.h"
#include "GoldenParameters.hpp"
#include "CommaLocale.hpp"
#include "ParameterModel.hpp"

#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "Vst3TestHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef KELVANE_TEST_VST3_MODULE
#error "KELVANE_TEST_VST3_MODULE must name the built module"
#endif

using namespace kelvane;
using kelvane_vst3_test::nativeModulePath;
using kelvane_vst3_test::TestHostApp;

namespace {

constexpr uint32_t fourCC(const char (&c)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

#define KELVANE_STRINGIFY_(x) #x
#define KELVANE_STRINGIFY(x) KELVANE_STRINGIFY_(x)
constexpr uint32_t kUniqueCode = fourCC(KELVANE_STRINGIFY(DISTRHO_PLUGIN_UNIQUE_ID));
constexpr uint32_t kBrandCode = fourCC(KELVANE_STRINGIFY(DISTRHO_PLUGIN_BRAND_ID));
static_assert(kBrandCode == fourCC("Vrnp"), "the brand code");

// The module copies its class ids from four native 32-bit words.
struct ClassId {
    uint32_t w[4];
    bool operator==(const ClassId& o) const { return std::memcmp(w, o.w, sizeof(w)) == 0; }
};

ClassId classIdOf(const v3_tuid tuid)
{
    ClassId id{};
    std::memcpy(id.w, tuid, sizeof(id.w));
    return id;
}

void PrintTo(const ClassId& id, std::ostream* os)
{
    *os << std::hex << std::showbase << "{" << id.w[0] << ", " << id.w[1] << ", " << id.w[2] << ", " << id.w[3]
        << "}" << std::dec << std::noshowbase;
}

std::string utf8(const int16_t* s, size_t max = 128)
{
    std::string r;
    for (size_t i = 0; i < max && s[i] != 0; ++i)
        r += static_cast<char>(s[i]);
    return r;
}

template <size_t N>
std::string text(const char (&s)[N])
{
    return std::string(s, std::find(s, s + N, '\0'));
}

// ---------------------------------------------------------------------------
// A host stream (IBStream) over a byte buffer: each read hands over at most
// maxPerRead bytes, each write takes at most maxPerWrite; one call can be
// made to fail or to take nothing.

struct TestStream {
    struct Table : v3_funknown {
        v3_bstream stream;
    };
    const Table* vtable;
    std::vector<uint8_t> data;
    size_t position = 0;
    int32_t maxPerRead = 0;  // 0: as much as asked
    int32_t maxPerWrite = 0; // 0: everything offered
    int failOnCall = -1;     // this read or write call (0-based) returns failResult
    v3_result failResult = static_cast<v3_result>(V3_INTERNAL_ERR);
    int32_t failCount = 0;   // the count the failing call reports
    int calls = 0;
    std::vector<int32_t> offered;

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API unref(void*) { return 1; }
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* got)
    {
        auto* me = static_cast<TestStream*>(self);
        if (me->calls++ == me->failOnCall) {
            if (got != nullptr)
                *got = me->failCount;
            return me->failResult;
        }
        int32_t n = std::min<int32_t>(size, static_cast<int32_t>(me->data.size() - me->position));
        if (me->maxPerRead != 0)
            n = std::min(n, me->maxPerRead);
        if (n > 0)
            std::memcpy(buffer, me->data.data() + me->position, static_cast<size_t>(n));
        me->position += static_cast<size_t>(std::max(n, 0));
        if (got != nullptr)
            *got = n;
        return V3_OK;
    }
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* taken)
    {
        auto* me = static_cast<TestStream*>(self);
        me->offered.push_back(size);
        if (me->calls++ == me->failOnCall) {
            if (taken != nullptr)
                *taken = me->failCount;
            return me->failResult;
        }
        const int32_t n = me->maxPerWrite != 0 ? std::min(size, me->maxPerWrite) : size;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        me->data.insert(me->data.end(), bytes, bytes + n);
        if (taken != nullptr)
            *taken = n;
        return V3_OK;
    }
    static v3_result V3_API seek(void*, int64_t, int32_t, int64_t*) { return static_cast<v3_result>(V3_NOT_IMPLEMENTED); }
    static v3_result V3_API tell(void* self, int64_t* pos)
    {
        *pos = static_cast<int64_t>(static_cast<TestStream*>(self)->position);
        return V3_OK;
    }
    static const Table* table()
    {
        static const Table t = [] {
            Table v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.stream.read = read;
            v.stream.write = write;
            v.stream.seek = seek;
            v.stream.tell = tell;
            return v;
        }();
        return &t;
    }

    TestStream() : vtable(table()) {}
    explicit TestStream(std::vector<uint8_t> bytes) : vtable(table()), data(std::move(bytes)) {}
    v3_bstream** get() { return reinterpret_cast<v3_bstream**>(this); }
};

// Tokens, each ended by 0x00, then the terminator 0xFE 0x00.
std::vector<uint8_t> chunkOf(const std::vector<std::string>& tokens, bool terminated = true)
{
    std::vector<uint8_t> b;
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

// The value token that follows a symbol token in a chunk.
std::string valueIn(const std::vector<uint8_t>& chunk, const std::string& symbol)
{
    const std::string s(chunk.begin(), chunk.end());
    const std::string key = std::string(1, '\0') + symbol + '\0';
    const size_t at = s.find(key);
    if (at == std::string::npos)
        return "<missing>";
    return std::string(s.c_str() + at + key.size());
}

// ---------------------------------------------------------------------------
// The loaded module, its factory and (when a test asks) one initialised
// component with its edit controller.

class Vst3Module : public ::testing::Test {
protected:
    using GetFactoryFn = void* (*)();
    using ExitFn = bool (*)();
#ifdef _WIN32
    using EntryFn = bool (*)();
    HMODULE module = nullptr;
#else
    using EntryFn = bool (*)(void*);
    void* module = nullptr;
#endif
    ExitFn moduleExit = nullptr;
    TestHostApp host;
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;

    template <typename Fn>
    Fn symbol(const char* name)
    {
#ifdef _WIN32
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
#else
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(dlsym(module, name)));
#endif
    }

    void SetUp() override
    {
        const std::string path = nativeModulePath(KELVANE_TEST_VST3_MODULE);
#ifdef _WIN32
        module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << "LoadLibrary " << path << " error " << GetLastError();
        const EntryFn entry = symbol<EntryFn>("InitDll");
        moduleExit = symbol<ExitFn>("ExitDll");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_TRUE(entry());
#else
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const EntryFn entry = symbol<EntryFn>("ModuleEntry");
        moduleExit = symbol<ExitFn>("ModuleExit");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_TRUE(entry(module));
#endif
        const GetFactoryFn getFactory = symbol<GetFactoryFn>("GetPluginFactory");
        ASSERT_NE(getFactory, nullptr);
        factory = static_cast<v3_plugin_factory**>(getFactory());
        ASSERT_NE(factory, nullptr);

        v3_plugin_factory_3** f3 = nullptr;
        ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &f3), V3_OK);
        ASSERT_EQ(v3_cpp_obj(f3)->set_host_context(f3, host.context()), V3_OK);
        v3_cpp_obj_unref(f3);
    }

    void TearDown() override
    {
        if (controller != nullptr) {
            EXPECT_EQ(v3_cpp_obj_unref(controller), 0u);
        }
        if (component != nullptr) {
            EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
            EXPECT_EQ(v3_cpp_obj_unref(component), 0u) << "the component outlives its last reference";
        }
        if (factory != nullptr) {
            EXPECT_EQ(v3_cpp_obj_unref(factory), 0u);
        }
        if (moduleExit != nullptr) {
            EXPECT_TRUE(moduleExit());
        }
        // Every host reference the module took is released by now, and no
        // more than those.
        EXPECT_EQ(host.refs, 0);
#ifdef _WIN32
        if (module != nullptr)
            FreeLibrary(module);
#else
        if (module != nullptr)
            dlclose(module);
#endif
    }

    // Creates the audio component as a host does and reaches the edit
    // controller through it: with direct access between editor and
    // processor the module has no separate controller class.
    void createComponent()
    {
        v3_class_info info{};
        ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
        ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                      reinterpret_cast<void**>(&component)), V3_OK);
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(v3_cpp_obj_initialize(component, host.context()), V3_OK);
        ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller), V3_OK);
        ASSERT_NE(controller, nullptr);
    }

    v3_edit_controller* ctrl() { return v3_cpp_obj(controller); }
    v3_component* comp() { return v3_cpp_obj(component); }

    std::vector<uint8_t> saveState(int32_t maxPerWrite = 0)
    {
        TestStream out;
        out.maxPerWrite = maxPerWrite;
        EXPECT_EQ(comp()->get_state(component, out.get()), V3_OK);
        return out.data;
    }
    v3_result loadState(const std::vector<uint8_t>& bytes, int32_t maxPerRead = 0)
    {
        TestStream in(bytes);
        in.maxPerRead = maxPerRead;
        return comp()->set_state(component, in.get());
    }
    // The normalised values of the inputs and the bypass, by VST3 id.
    std::vector<double> normalisedValues()
    {
        std::vector<double> v;
        for (uint32_t i = 0; i < kParamCount; ++i)
            if (i < kInputParamCount || i == kParamBypass)
                v.push_back(ctrl()->get_parameter_normalised(controller, i + 1));
        return v;
    }
    void setNormalised(uint32_t index, double n)
    {
        ASSERT_EQ(ctrl()->set_parameter_normalised(controller, index + 1, n), V3_OK);
    }

    std::string valueText(v3_param_id id, double normalised)
    {
        v3_str_128 out{};
        EXPECT_EQ(ctrl()->get_parameter_string_for_value(controller, id, normalised, out), V3_OK);
        return utf8(out);
    }
};

// ---------------------------------------------------------------------------
// Factory and class identity

TEST_F(Vst3Module, FactoryNamesTheVendorAndHomePage)
{
    v3_factory_info info{};
    ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &info), V3_OK);
    EXPECT_EQ(text(info.vendor), "vornap");
    EXPECT_EQ(text(info.url), DISTRHO_PLUGIN_URI);
    EXPECT_EQ(info.flags, 0x10) << "texts are declared as Unicode";
    // Only the audio component: the edit controller is the component itself.
    EXPECT_EQ(v3_cpp_obj(factory)->num_classes(factory), 1);
}

TEST_F(Vst3Module, ClassInfoIdentifiesOneDynamicsEffect)
{
    // 'DPF ', the kind code, the unique code and the brand code. The
    // factory's class is of the kind 'clas'; the component names 'ctrl' as
    // its controller.
    const ClassId expected{{fourCC("DPF "), fourCC("clas"), kUniqueCode, kBrandCode}};

    v3_class_info info{};
    ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
    EXPECT_EQ(text(info.category), "Audio Module Class");
    EXPECT_EQ(text(info.name), "KELVANE VZ");
    EXPECT_EQ(classIdOf(info.class_id), expected);

    v3_plugin_factory_2** f2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &f2), V3_OK);
    v3_class_info_2 info2{};
    ASSERT_EQ(v3_cpp_obj(f2)->get_class_info_2(f2, 0, &info2), V3_OK);
    v3_cpp_obj_unref(f2);
    EXPECT_EQ(text(info2.category), "Audio Module Class");
    EXPECT_EQ(text(info2.name), "KELVANE VZ");
    EXPECT_EQ(text(info2.sub_categories), "Fx|Dynamics");
    EXPECT_EQ(text(info2.vendor), "vornap");
    EXPECT_EQ(text(info2.version), "1.1.0");
    EXPECT_EQ(classIdOf(info2.class_id), expected);

    v3_plugin_factory_3** f3 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &f3), V3_OK);
    v3_class_info_3 info3{};
    ASSERT_EQ(v3_cpp_obj(f3)->get_class_info_utf16(f3, 0, &info3), V3_OK);
    v3_cpp_obj_unref(f3);
    EXPECT_EQ(utf8(info3.name, 64), "KELVANE VZ");
    EXPECT_EQ(utf8(info3.vendor, 64), "vornap");
    EXPECT_EQ(utf8(info3.version, 64), "1.1.0");
    EXPECT_EQ(text(info3.sub_categories), "Fx|Dynamics");
    EXPECT_EQ(classIdOf(info3.class_id), expected);
}

TEST_F(Vst3Module, ComponentNamesItsControllerAndIsItsOwnController)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    v3_tuid tuid{};
    ASSERT_EQ(v3_cpp_obj(component)->get_controller_class_id(component, tuid), V3_OK);
    EXPECT_EQ(classIdOf(tuid), (ClassId{{fourCC("DPF "), fourCC("ctrl"), kUniqueCode, kBrandCode}}));
}

// The factory makes its class by the identifier it lists and by no other,
// the same words without the brand code included.
TEST_F(Vst3Module, FactoryCreatesOnlyTheListedClass)
{
    const ClassId listed{{fourCC("DPF "), fourCC("clas"), kUniqueCode, kBrandCode}};
    const ClassId others[] = {
        {{fourCC("DPF "), fourCC("clas"), kUniqueCode, 0}},
        {{fourCC("DPF "), fourCC("comp"), kUniqueCode, kBrandCode}},
        {{fourCC("DPF "), fourCC("clas"), fourCC("Kvvx"), kBrandCode}},
    };
    for (const ClassId& id : others) {
        void* obj = nullptr;
        EXPECT_NE(v3_cpp_obj(factory)->create_instance(factory, reinterpret_cast<const uint8_t*>(id.w),
                      v3_component_iid, &obj), V3_OK);
        EXPECT_EQ(obj, nullptr);
    }
    void* obj = nullptr;
    ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, reinterpret_cast<const uint8_t*>(listed.w),
                  v3_component_iid, &obj), V3_OK);
    ASSERT_NE(obj, nullptr);
    component = static_cast<v3_component**>(obj);
    ASSERT_EQ(v3_cpp_obj_initialize(component, host.context()), V3_OK);
}

TEST_F(Vst3Module, OneStereoMainBusEachWayAndNoEvents)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    v3_component* comp = v3_cpp_obj(component);
    for (const int32_t direction : { int32_t{V3_INPUT}, int32_t{V3_OUTPUT} }) {
        SCOPED_TRACE(direction == V3_INPUT ? "input" : "output");
        ASSERT_EQ(comp->get_bus_count(component, V3_AUDIO, direction), 1);
        EXPECT_EQ(comp->get_bus_count(component, V3_EVENT, direction), 0);
        v3_bus_info bus{};
        ASSERT_EQ(comp->get_bus_info(component, V3_AUDIO, direction, 0, &bus), V3_OK);
        EXPECT_EQ(bus.channel_count, 2);
        EXPECT_EQ(utf8(bus.bus_name), direction == V3_INPUT ? "Audio Input" : "Audio Output");
        EXPECT_EQ(bus.bus_type, V3_MAIN);
        EXPECT_EQ(bus.flags, static_cast<uint32_t>(V3_DEFAULT_ACTIVE));
    }
}

// ---------------------------------------------------------------------------
// Parameters as a VST3 host sees them

TEST_F(Vst3Module, LatencyComesFirstAndHidden)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    ASSERT_EQ(ctrl()->get_parameter_count(controller), static_cast<int32_t>(kParamCount + 1));

    v3_param_info info{};
    ASSERT_EQ(ctrl()->get_parameter_info(controller, 0, &info), V3_OK);
    EXPECT_EQ(info.param_id, 0u);
    EXPECT_EQ(utf8(info.title), "Latency");
    EXPECT_EQ(utf8(info.units), "frames");
    EXPECT_EQ(info.flags, V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN);
    EXPECT_EQ(ctrl()->get_parameter_normalised(controller, 0), 0.0) << "the plug-in reports no latency";
}

TEST_F(Vst3Module, EveryParameterHasItsIdTitleStepsAndDefault)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());

    for (uint32_t index = 0; index < kParamCount; ++index) {
        SCOPED_TRACE("parameter index " + std::to_string(index));
        const v3_param_id id = index + 1;
        v3_param_info info{};
        ASSERT_EQ(ctrl()->get_parameter_info(controller, static_cast<int32_t>(id), &info), V3_OK);

        // The golden table's row: enumerations are lists, stepped kinds
        // have maximum - minimum steps, outputs are read-only.
        ASSERT_EQ(golden::parameters().size(), kParamCount) << KELVANE_GOLDEN_PARAMETERS;
        const golden::Parameter& p = golden::parameters()[index];
        const std::string title = p.name, unit = p.unit;
        const double def = p.defaultValue, minimum = p.minimum, maximum = p.maximum;
        const int32_t steps = p.isStepped() ? static_cast<int32_t>(maximum - minimum) : 0;
        int32_t flags = V3_PARAM_CAN_AUTOMATE;
        if (!p.labels.empty())
            flags |= V3_PARAM_IS_LIST;
        if (p.kind == "output")
            flags |= V3_PARAM_READ_ONLY;
        if (p.kind == "bypass")
            flags |= V3_PARAM_IS_BYPASS;
        const double normalisedDefault = (def - minimum) / (maximum - minimum);

        EXPECT_EQ(info.param_id, id);
        EXPECT_EQ(utf8(info.title), title);
        EXPECT_EQ(utf8(info.units), unit);
        EXPECT_EQ(info.step_count, steps);
        EXPECT_EQ(info.flags, flags);
        EXPECT_NEAR(info.default_normalised_value, normalisedDefault, 1e-6);
        EXPECT_NEAR(ctrl()->get_parameter_normalised(controller, id), normalisedDefault, 1e-6)
            << "a new instance starts at the default";
    }
}

TEST_F(Vst3Module, NormalisedValuesMapLinearlyAndSnap)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    struct Case {
        uint32_t index;
        double normalised;
        double plain;
    };
    const Case cases[] = {
        { kParamXlow, 0.5, 415.0 },       // logarithmic knobs are still linear for the host
        { kParamOutput, 0.25, -15.0 },
        { kParamAutogain, 0.5, 0.0 },     // a switch is on only above the midpoint
        { kParamAutogain, 0.51, 1.0 },
        { kParamLoShape, 0.74, 1.0 },     // integers round
        { kParamHiShape, 0.76, 2.0 },
        { kParamBypass, 1.0, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parameter index " + std::to_string(c.index) + " at " + std::to_string(c.normalised));
        const v3_param_id id = c.index + 1;
        EXPECT_NEAR(ctrl()->normalised_parameter_to_plain(controller, id, c.normalised), c.plain, 1e-3);
    }
    EXPECT_NEAR(ctrl()->plain_parameter_to_normalised(controller, kParamXlow + 1, 415.0), 0.5, 1e-6);
}

TEST_F(Vst3Module, ValueTextsUseLabelsElseNumbers)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    EXPECT_EQ(valueText(kParamLoShape + 1, 0.0), "Snap");
    EXPECT_EQ(valueText(kParamLoShape + 1, 0.5), "Punch");
    EXPECT_EQ(valueText(kParamMidShape + 1, 1.0), "Smooth");
    EXPECT_EQ(valueText(kParamClip + 1, 0.0), "Clean");
    EXPECT_EQ(valueText(kParamClip + 1, 1.0), "Clip");
    EXPECT_EQ(valueText(kParamAutogain + 1, 1.0), "1");
    EXPECT_EQ(valueText(kParamOutput + 1, 0.5), "-6.000000");

    // And back: a label gives its value's normalised position.
    int16_t smooth[] = { 'S', 'm', 'o', 'o', 't', 'h', 0 };
    double normalised = -1.0;
    ASSERT_EQ(ctrl()->get_parameter_value_for_string(controller, kParamHiShape + 1, smooth, &normalised), V3_OK);
    EXPECT_DOUBLE_EQ(normalised, 1.0);
}

// ---------------------------------------------------------------------------
// The component's state through host streams

const std::vector<std::string> kDefaultTokens = {
    "__dpf_state_begin__", "preset", "Init", "__dpf_state_end__", "__dpf_parameters_begin__",
    "kelvane", "0", "output", "0", "mix", "100", "xlow", "150", "xhigh", "4000", "autogain", "1", "clip", "0",
    "lo_attack", "30", "lo_sustain", "0", "lo_speed", "20", "lo_length", "300", "lo_shape", "1",
    "lo_level", "0", "lo_solo", "0", "lo_mute", "0", "lo_bypass", "0",
    "mid_attack", "30", "mid_sustain", "0", "mid_speed", "12", "mid_length", "250", "mid_shape", "1",
    "mid_level", "0", "mid_solo", "0", "mid_mute", "0", "mid_bypass", "0",
    "hi_attack", "20", "hi_sustain", "0", "hi_speed", "6", "hi_length", "200", "hi_shape", "1",
    "hi_level", "0", "hi_solo", "0", "hi_mute", "0", "hi_bypass", "0",
    "dpf_bypass", "0", "__dpf_parameters_end__",
};

class Vst3State : public Vst3Module {
protected:
    void SetUp() override
    {
        Vst3Module::SetUp();
        ASSERT_NO_FATAL_FAILURE(createComponent());
    }

    // Non-default values everywhere, set through the edit controller as a
    // host does, with a preset name long enough that the chunk is longer
    // than one 511-byte read.
    void setSomeValues()
    {
        for (uint32_t i = 0; i < kInputParamCount; ++i)
            setNormalised(i, kParamSpecs[i].kind >= kKindInteger ? (kParamSpecs[i].defaultValue == kParamSpecs[i].maximum ? 0.0 : 1.0)
                                                                 : 0.123456789 + 0.0217 * i);
        setNormalised(kParamBypass, 1.0);
        std::vector<std::string> t = { "__dpf_state_begin__", "preset", kName, "__dpf_state_end__" };
        ASSERT_EQ(loadState(chunkOf(t)), V3_OK);
    }

    static constexpr const char* kName = "user:A fairly long preset name, 40 chars";
};

TEST_F(Vst3State, NewInstanceSavesTheDocumentedChunk)
{
    const std::vector<uint8_t> saved = saveState();
    EXPECT_EQ(saved.size(), 504u);
    EXPECT_EQ(saved, chunkOf(kDefaultTokens));
}

// Every read size from 1 to 4096 loads the same values as one read, and the
// instance then saves the same bytes.
TEST_F(Vst3State, EveryReadSizeLoadsTheSame)
{
    ASSERT_NO_FATAL_FAILURE(setSomeValues());
    const std::vector<uint8_t> saved = saveState();
    ASSERT_GT(saved.size(), 511u);
    const std::vector<double> expected = normalisedValues();
    const std::vector<uint8_t> defaults = chunkOf(kDefaultTokens);
    for (int32_t readSize = 1; readSize <= 4096; ++readSize) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        ASSERT_EQ(loadState(defaults), V3_OK);
        ASSERT_NE(normalisedValues(), expected);
        ASSERT_EQ(loadState(saved, readSize), V3_OK);
        ASSERT_EQ(normalisedValues(), expected);
        ASSERT_EQ(saveState(), saved);
    }
}

// A host write may take fewer bytes than offered: the save goes on from where
// it stopped, for every size a write takes.
TEST_F(Vst3State, EveryWriteSizeSavesTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(setSomeValues());
    const std::vector<uint8_t> full = saveState();
    for (int32_t perWrite = 1; perWrite <= 4096; ++perWrite) {
        SCOPED_TRACE("writes of " + std::to_string(perWrite));
        TestStream out;
        out.maxPerWrite = perWrite;
        ASSERT_EQ(comp()->get_state(component, out.get()), V3_OK);
        ASSERT_EQ(out.data, full);
        for (size_t call = 0; call < out.offered.size(); ++call)
            ASSERT_EQ(out.offered[call], static_cast<int32_t>(full.size() - call * static_cast<size_t>(perWrite)));
    }
}

TEST_F(Vst3State, FailingOrEmptyWritesFailTheSave)
{
    struct Case {
        v3_result result;
        int32_t count;
    };
    const v3_result error = static_cast<v3_result>(V3_INTERNAL_ERR);
    for (const Case c : { Case{ error, 0 }, Case{ V3_OK, 0 }, Case{ V3_OK, -1 }, Case{ error, 50 } }) {
        for (int call : { 0, 1 }) {
            SCOPED_TRACE("write " + std::to_string(call) + " gives " + std::to_string(c.result) + ", " + std::to_string(c.count));
            TestStream out;
            out.maxPerWrite = 100;
            out.failOnCall = call;
            out.failResult = c.result;
            out.failCount = c.count;
            EXPECT_NE(comp()->get_state(component, out.get()), V3_OK);
        }
    }
}

// A VST3 chunk that is empty or cut off before its terminator fails to load,
// at every length; pairs before the cut are applied (there is no going back),
// the ones after it are not.
TEST_F(Vst3State, EmptyAndCutOffStreamsFail)
{
    ASSERT_NO_FATAL_FAILURE(setSomeValues());
    const std::vector<uint8_t> saved = saveState();
    const std::vector<uint8_t> defaults = chunkOf(kDefaultTokens);
    ASSERT_EQ(loadState(defaults), V3_OK);
    const std::vector<double> before = normalisedValues();
    EXPECT_NE(loadState({}), V3_OK);
    EXPECT_EQ(normalisedValues(), before);
    for (size_t cut = 1; cut + 2 <= saved.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        ASSERT_EQ(loadState(defaults), V3_OK);
        const std::vector<uint8_t> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_NE(loadState(part, 1 + static_cast<int32_t>(cut % 17)), V3_OK);
    }
}

TEST_F(Vst3State, ReadErrorsFailTheLoad)
{
    const std::vector<uint8_t> bytes = chunkOf(kDefaultTokens);
    for (int call : { 0, 1, 3 }) {
        SCOPED_TRACE("read " + std::to_string(call) + " fails");
        TestStream in(bytes);
        in.maxPerRead = 100;
        in.failOnCall = call;
        EXPECT_NE(comp()->set_state(component, in.get()), V3_OK);
    }
    // A host reporting more bytes than it was asked for is refused too.
    TestStream in(bytes);
    in.failOnCall = 0;
    in.failResult = V3_OK;
    in.failCount = 4096;
    EXPECT_NE(comp()->set_state(component, in.get()), V3_OK);
}

// A value the host sets through the edit controller is in the state it saves
// next, with no process call in between (host stopped, plug-in suspended).
TEST_F(Vst3State, ControllerChangesAreInTheNextSavedState)
{
    setNormalised(kParamKelvane, 0.9);
    const double plain = ctrl()->normalised_parameter_to_plain(controller, kParamKelvane + 1, 0.9);
    std::vector<uint8_t> saved = saveState();
    EXPECT_EQ(static_cast<float>(std::stod(valueIn(saved, "kelvane"))), static_cast<float>(plain));
    EXPECT_NEAR(ctrl()->get_parameter_normalised(controller, kParamKelvane + 1), 0.9, 1e-6);

    // Set, save, set again, restore: the restored value is the saved one.
    setNormalised(kParamKelvane, 0.2);
    setNormalised(kParamLoShape, 1.0);
    setNormalised(kParamHiSolo, 1.0);
    setNormalised(kParamBypass, 1.0);
    saved = saveState();
    EXPECT_EQ(valueIn(saved, "lo_shape"), "2");
    EXPECT_EQ(valueIn(saved, "hi_solo"), "1");
    EXPECT_EQ(valueIn(saved, "dpf_bypass"), "1");
    setNormalised(kParamKelvane, 0.7);
    setNormalised(kParamLoShape, 0.0);
    ASSERT_EQ(loadState(saved), V3_OK);
    EXPECT_NEAR(ctrl()->get_parameter_normalised(controller, kParamKelvane + 1), 0.2, 1e-6);
    EXPECT_EQ(ctrl()->get_parameter_normalised(controller, kParamLoShape + 1), 1.0);
    EXPECT_EQ(saveState(), saved);

    // Read-only meters take nothing from the host.
    ASSERT_EQ(ctrl()->set_parameter_normalised(controller, kParamGainLo + 1, 1.0), V3_OK);
    EXPECT_EQ(saveState(), saved);
}

// Under a decimal-comma locale, the state saves the same bytes and a hand-made
// chunk loads the same values as under the "C" locale; texts a host types in
// read the same too. The same expected values hold on every system.
TEST_F(Vst3State, NumbersReadTheSameUnderAnyLocaleAndSystem)
{
    std::vector<std::string> t = { "__dpf_parameters_begin__", "kelvane", "-12.5", "xlow", "222.25",
        "output", "0x10", "mix", "nan", "lo_level", "  +1.5e1x", "lo_shape", "0.49999997", "hi_length", "1e39",
        "__dpf_parameters_end__" };
    const std::vector<uint8_t> chunk = chunkOf(t);
    auto check = [&] {
        ASSERT_EQ(loadState(chunk, 7), V3_OK);
        auto plain = [&](uint32_t index) {
            return ctrl()->normalised_parameter_to_plain(controller, index + 1,
                ctrl()->get_parameter_normalised(controller, index + 1));
        };
        EXPECT_NEAR(plain(kParamKelvane), -12.5, 1e-4);
        EXPECT_NEAR(plain(kParamXlow), 222.25, 1e-4);
        const std::vector<uint8_t> saved = saveState();
        EXPECT_EQ(valueIn(saved, "kelvane"), "-12.5");
        EXPECT_EQ(valueIn(saved, "xlow"), "222.25");
        EXPECT_EQ(valueIn(saved, "output"), "0");
        EXPECT_EQ(valueIn(saved, "mix"), "0");
        EXPECT_EQ(valueIn(saved, "lo_level"), "15");
        EXPECT_EQ(valueIn(saved, "lo_shape"), "0");
        EXPECT_EQ(valueIn(saved, "hi_length"), "inf");
        int16_t typed[] = { '-', '1', '2', '.', '5', 0 };
        double n = -1.0;
        ASSERT_EQ(ctrl()->get_parameter_value_for_string(controller, kParamOutput + 1, typed, &n), V3_OK);
        EXPECT_NEAR(ctrl()->normalised_parameter_to_plain(controller, kParamOutput + 1, n), -12.5, 1e-4);
    };
    {
        SCOPED_TRACE("C locale");
        check();
    }
    CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma available";
    SCOPED_TRACE("decimal-comma locale");
    check();
}

} // namespace
