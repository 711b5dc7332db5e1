// Loads the built VST3 module the way a VST3 host does (module entry,
// factory, component, edit controller) and checks what a host learns from
// it: vendor, class identity and the parameter list as VST3 presents it.
#include "DistrhoPluginInfo.h"
#include "ParameterModel.hpp"

#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef KELVANE_TEST_VST3_MODULE
#error "KELVANE_TEST_VST3_MODULE must name the built module"
#endif

using namespace kelvane;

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

std::string nativeModulePath(std::string path)
{
#ifdef _WIN32
    // Wine maps the Unix root to drive Z:.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
    }
#endif
    return path;
}

// ---------------------------------------------------------------------------
// The host application object handed to the factory and the component. It
// counts the references the module holds, so the test sees what it returns.

struct TestHostApp {
    const v3_host_application_cpp* vtable;
    int refs = 0;

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
            ++static_cast<TestHostApp*>(self)->refs;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void* self) { return static_cast<uint32_t>(++static_cast<TestHostApp*>(self)->refs); }
    static uint32_t V3_API unref(void* self) { return static_cast<uint32_t>(--static_cast<TestHostApp*>(self)->refs); }
    static v3_result V3_API getName(void*, v3_str_128 name)
    {
        const char host[] = "Kelvane VST3 test host";
        for (size_t i = 0; i < sizeof(host); ++i)
            name[i] = host[i];
        return V3_OK;
    }
    static v3_result V3_API createInstance(void*, v3_tuid, v3_tuid, void** obj)
    {
        *obj = nullptr;
        return static_cast<v3_result>(V3_NOT_IMPLEMENTED);
    }

    static const v3_host_application_cpp* table()
    {
        static v3_host_application_cpp t = [] {
            v3_host_application_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.app.get_name = getName;
            v.app.create_instance = createInstance;
            return v;
        }();
        return &t;
    }

    TestHostApp() : vtable(table()) {}
    v3_funknown** context() { return reinterpret_cast<v3_funknown**>(this); }
};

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
        // The module must never release more host references than it took.
        // DPF 1.6 leaves exactly one behind per component: the factory queries
        // the host application for the component, whose constructor takes a
        // reference of its own and releases only that one.
        EXPECT_EQ(host.refs, component != nullptr ? 1 : 0);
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
    // DPF 1.6 fills the class id with 'DPF ', the kind code, the unique code
    // and 0: it has no place for a brand code. The factory's class is of the
    // kind 'clas'; the component names 'ctrl' as its controller.
    const ClassId expected{{fourCC("DPF "), fourCC("clas"), kUniqueCode, 0}};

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
    EXPECT_EQ(classIdOf(tuid), (ClassId{{fourCC("DPF "), fourCC("ctrl"), kUniqueCode, 0}}));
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

        std::string title, unit;
        float def = 0.0f, minimum = 0.0f, maximum = 1.0f;
        int32_t steps = 0;
        int32_t flags = V3_PARAM_CAN_AUTOMATE;
        if (index < kInputParamCount) {
            const ParamSpec& p = kParamSpecs[index];
            title = p.name;
            unit = p.unit;
            def = p.defaultValue;
            minimum = p.minimum;
            maximum = p.maximum;
            if (isShapeParam(index)) {
                steps = 2;
                flags |= V3_PARAM_IS_LIST;
            } else if (p.kind == kKindToggle) {
                steps = 1;
                if (index == kParamClip)
                    flags |= V3_PARAM_IS_LIST;
            }
        } else if (index < kParamBypass) {
            // Peak meters run from 0 to 16 (linear), gain changes from -30 to 18 dB.
            title = kOutputParamNames[index - kInputParamCount];
            const bool peak = index <= kParamOutR;
            unit = peak ? "" : "dB";
            minimum = peak ? 0.0f : -30.0f;
            maximum = peak ? 16.0f : 18.0f;
            flags |= V3_PARAM_READ_ONLY;
        } else {
            title = "Bypass";
            steps = 1;
            flags |= V3_PARAM_IS_BYPASS;
        }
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

} // namespace
