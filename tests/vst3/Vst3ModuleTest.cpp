// Loads the built VST3 module the way a VST3 host does (module entry,
// factory, component, edit controller) and checks what a host learns from
// it: vendor, class identity, the parameter list as VST3 presents it, the
// component's state through host streams of every read and write size, and
// processing with the block's parameter changes, also as careless hosts drive
// it and with state, controller and audio on threads of their own.
#include "DistrhoPluginInfo.h"
#include "GoldenParameters.hpp"
#include "CommaLocale.hpp"
#include "ModuleHeapCalls.hpp"
#include "ParameterModel.hpp"
#include "StateChunk.hpp"
#include "Vst3TestHost.hpp"

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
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
using kelvane_test::notCounted;
using kelvane_test::queryOwnInterface;
using kelvane_test::TestComponentHandler;
using kelvane_test::TestHostApp;

namespace {

// Packs the first character into the highest byte: fourCC("Vrnp") is 0x56726E70. The parameter
// type takes exactly four characters and the terminating null, so a code of another length does
// not compile. The step through uint8_t keeps a character above 0x7F from sign-extending over the
// bytes before it.
constexpr uint32_t fourCC(const char (&c)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

// Two levels are needed because # does not expand its argument. With one, the id macros below
// would turn into their own names instead of their values.
#define KELVANE_STRINGIFY_(x) #x
#define KELVANE_STRINGIFY(x) KELVANE_STRINGIFY_(x)
constexpr uint32_t kUniqueCode = fourCC(KELVANE_STRINGIFY(DISTRHO_PLUGIN_UNIQUE_ID));
constexpr uint32_t kBrandCode = fourCC(KELVANE_STRINGIFY(DISTRHO_PLUGIN_BRAND_ID));
// The class ids the tests expect are built from the header's macros, so a changed brand macro
// would change the expectation along with it. This literal pins it at compile time.
static_assert(kBrandCode == fourCC("Vrnp"), "the brand code");

// The module copies its class ids from four native 32-bit words.
struct ClassId {
    uint32_t w[4];
    bool operator==(const ClassId& o) const { return std::memcmp(w, o.w, sizeof(w)) == 0; }
};

// Copies the sixteen bytes into words of the machine's own byte order. On a little-endian machine
// 'DPF ' (0x44504620) lies in the id as 20 46 50 44, so comparing with a string of characters
// would fail where comparing words works. memcpy also spares the byte array any alignment demand.
ClassId classIdOf(const v3_tuid tuid)
{
    ClassId id{};
    std::memcpy(id.w, tuid, sizeof(id.w));
    return id;
}

// GoogleTest finds this function by argument-dependent lookup and prints a mismatching id as four
// hex words instead of raw bytes. The stream belongs to the caller, so the number format is put
// back at the end.
void PrintTo(const ClassId& id, std::ostream* os)
{
    *os << std::hex << std::showbase << "{" << id.w[0] << ", " << id.w[1] << ", " << id.w[2] << ", " << id.w[3]
        << "}" << std::dec << std::noshowbase;
}

// Keeps the low byte of each UTF-16 unit, so the result is right for ASCII only, which is what the
// tests compare. It stops at max even without a null; the default fits v3_str_128, and shorter
// fields must pass their own length.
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
    // A field filled to its last character has no null; std::find then returns the end and the
    // whole field is taken, with no read past it.
    return std::string(s, std::find(s, s + N, '\0'));
}

std::string nativeModulePath(std::string path)
{
#ifdef _WIN32
    // Wine maps the Unix root to drive Z:.
    if (!path.empty() && path[0] == '/') {
        // "/build/a.vst3" becomes "Z:\build\a.vst3". A path that does not start with a slash keeps
        // its form.
        path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
    }
#endif
    return path;
}

// ---------------------------------------------------------------------------
// A host stream (IBStream) over a byte buffer: each read hands over at most
// maxPerRead bytes, each write takes at most maxPerWrite; one call can be
// made to fail or to take nothing.

struct TestStream {
    // Deriving from v3_funknown puts the three common functions ahead of the stream functions, the
    // order in which a caller holding a v3_bstream** looks them up.
    struct Table : v3_funknown {
        v3_bstream stream;
    };
    const Table* vtable;
    // The source of reads and the target of writes. Writes append at the end whatever position
    // says; only reads move position.
    std::vector<uint8_t> data;
    size_t position = 0;
    int32_t maxPerRead = 0;  // 0: as much as asked
    int32_t maxPerWrite = 0; // 0: everything offered
    int failOnCall = -1;     // this read or write call (0-based) returns failResult
    v3_result failResult = static_cast<v3_result>(V3_INTERNAL_ERR);
    int32_t failCount = 0;   // the count the failing call reports
    // Reads and writes share this counter, and failOnCall is compared with its value before the
    // increment. The default of -1 therefore matches no call, as the count starts at zero and
    // rises.
    int calls = 0;
    // The size each write call was offered, the failing one included, since it is recorded before
    // the failure is decided.
    std::vector<int32_t> offered;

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
            v.query_interface = queryOwnInterface<v3_bstream_iid>;
            v.ref = notCounted;
            v.unref = notCounted;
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
    // Valid only because vtable is the first member: the object's address doubles as the interface
    // pointer that the module expects.
    v3_bstream** get() { return reinterpret_cast<v3_bstream**>(this); }
};

// The shared chunk builder under the name this suite's tests call it by.
std::vector<uint8_t> chunkOf(const std::vector<std::string>& tokens, bool terminated = true)
{
    return statechunk::chunk(tokens, terminated);
}

// The value token that follows a symbol token in a chunk.
std::string valueIn(const std::vector<uint8_t>& chunk, const std::string& symbol)
{
    const std::string s(chunk.begin(), chunk.end());
    // The nulls on both sides make the search match whole tokens: "level" is not found inside
    // "lo_level". A token at the very start of the chunk has no null before it and is not found.
    // The leading null comes from the count constructor, because a "\0" literal would convert to
    // an empty string.
    const std::string key = std::string(1, '\0') + symbol + '\0';
    const size_t at = s.find(key);
    if (at == std::string::npos)
        return "<missing>";
    // Reading from c_str() stops at the next null, which is the end of the value token.
    return std::string(s.c_str() + at + key.size());
}

// ---------------------------------------------------------------------------
// Parameter changes a host hands to a process call (IParameterChanges with
// one IParamValueQueue per parameter), and the ones the plug-in reports.

struct TestParamQueue {
    const v3_param_value_queue_cpp* vtable;
    v3_param_id id;
    std::vector<std::pair<int32_t, double>> points; // sample offset, normalised value

    static v3_param_id V3_API paramId(void* self) { return static_cast<TestParamQueue*>(self)->id; }
    static int32_t V3_API pointCount(void* self) { return static_cast<int32_t>(static_cast<TestParamQueue*>(self)->points.size()); }
    static v3_result V3_API point(void* self, int32_t idx, int32_t* offset, double* value)
    {
        auto* me = static_cast<TestParamQueue*>(self);
        if (idx < 0 || idx >= pointCount(self))
            return static_cast<v3_result>(V3_INVALID_ARG);
        *offset = me->points[static_cast<size_t>(idx)].first;
        *value = me->points[static_cast<size_t>(idx)].second;
        return V3_OK;
    }
    static v3_result V3_API addPoint(void* self, int32_t offset, double value, int32_t* idx)
    {
        auto* me = static_cast<TestParamQueue*>(self);
        me->points.emplace_back(offset, value);
        if (idx != nullptr)
            *idx = static_cast<int32_t>(me->points.size() - 1);
        return V3_OK;
    }
    static const v3_param_value_queue_cpp* table()
    {
        static const v3_param_value_queue_cpp t = [] {
            v3_param_value_queue_cpp v{};
            v.query_interface = queryOwnInterface<v3_param_value_queue_iid>;
            v.ref = notCounted;
            v.unref = notCounted;
            v.queue.get_param_id = paramId;
            v.queue.get_point_count = pointCount;
            v.queue.get_point = point;
            v.queue.add_point = addPoint;
            return v;
        }();
        return &t;
    }
    explicit TestParamQueue(v3_param_id i) : vtable(table()), id(i) {}
};

struct TestParamChanges {
    const v3_param_changes_cpp* vtable;
    std::vector<std::unique_ptr<TestParamQueue>> queues;

    static int32_t V3_API count(void* self) { return static_cast<int32_t>(static_cast<TestParamChanges*>(self)->queues.size()); }
    static v3_param_value_queue** V3_API data(void* self, int32_t idx)
    {
        auto* me = static_cast<TestParamChanges*>(self);
        if (idx < 0 || idx >= count(self))
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(me->queues[static_cast<size_t>(idx)].get());
    }
    static v3_param_value_queue** V3_API addData(void* self, v3_param_id* id, int32_t* index)
    {
        auto* me = static_cast<TestParamChanges*>(self);
        for (size_t i = 0; i < me->queues.size(); ++i) {
            if (me->queues[i]->id == *id) {
                if (index != nullptr)
                    *index = static_cast<int32_t>(i);
                return reinterpret_cast<v3_param_value_queue**>(me->queues[i].get());
            }
        }
        me->queues.push_back(std::make_unique<TestParamQueue>(*id));
        if (index != nullptr)
            *index = static_cast<int32_t>(me->queues.size() - 1);
        return reinterpret_cast<v3_param_value_queue**>(me->queues.back().get());
    }
    static const v3_param_changes_cpp* table()
    {
        static const v3_param_changes_cpp t = [] {
            v3_param_changes_cpp v{};
            v.query_interface = queryOwnInterface<v3_param_changes_iid>;
            v.ref = notCounted;
            v.unref = notCounted;
            v.changes.get_param_count = count;
            v.changes.get_param_data = data;
            v.changes.add_param_data = addData;
            return v;
        }();
        return &t;
    }

    TestParamChanges() : vtable(table()) {}
    void add(v3_param_id id, int32_t offset, double normalised)
    {
        int32_t index = 0;
        addData(this, &id, &index);
        queues[static_cast<size_t>(index)]->points.emplace_back(offset, normalised);
    }
    // One queue of the given points, appended whatever queues hold already:
    // a host may hand over anything.
    void add(v3_param_id id, std::vector<std::pair<int32_t, double>> points)
    {
        queues.push_back(std::make_unique<TestParamQueue>(id));
        queues.back()->points = std::move(points);
    }
    v3_param_changes** get() { return reinterpret_cast<v3_param_changes**>(this); }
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
    // A member of the fixture, so it outlives the factory and component that refer to it.
    // GoogleTest makes a new fixture for each test, so the count starts from zero every time.
    TestHostApp host;
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    // A second interface of the component, held through a reference of its own that TearDown has
    // to release.
    v3_edit_controller** controller = nullptr;

    template <typename Fn>
    Fn symbol(const char* name)
    {
#ifdef _WIN32
        // The cast goes through void (*)() because GCC accepts that type as a middle step without
        // a warning about mismatched function types. A missing export gives null, which SetUp
        // checks before any call.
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
        // RTLD_NOW resolves the module's symbols at once, so a missing one fails here with a
        // dlerror text and not in the middle of a test. RTLD_LOCAL keeps the module's symbols from
        // serving libraries loaded later.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const EntryFn entry = symbol<EntryFn>("ModuleEntry");
        moduleExit = symbol<ExitFn>("ModuleExit");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_TRUE(entry(module));
#endif
        // The factory is asked for only after the entry function has succeeded, the order VST3
        // demands of a host.
        const GetFactoryFn getFactory = symbol<GetFactoryFn>("GetPluginFactory");
        ASSERT_NE(getFactory, nullptr);
        factory = static_cast<v3_plugin_factory**>(getFactory());
        ASSERT_NE(factory, nullptr);

        v3_plugin_factory_3** f3 = nullptr;
        // The query adds a reference to the factory. It is given back below, because TearDown
        // expects the factory's final release to return zero.
        ASSERT_EQ(v3_cpp_obj_query_interface(factory, v3_plugin_factory_3_iid, &f3), V3_OK);
        ASSERT_EQ(v3_cpp_obj(f3)->set_host_context(f3, host.context()), V3_OK);
        v3_cpp_obj_unref(f3);
    }

    void TearDown() override
    {
        // Things go in reverse order of creation: controller, component, factory, module exit,
        // then the library. The checks are EXPECT, so one failure does not keep the later steps
        // from running. A zero here, with the component's reference still held, shows that the
        // controller interface is counted on its own.
        if (controller != nullptr) {
            EXPECT_EQ(v3_cpp_obj_unref(controller), 0u);
        }
        if (component != nullptr) {
            // Pairs with the initialize call and has to come before the last release, after which
            // the pointer may no longer be used.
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
        // Unloading comes last because the function tables used above point into the module's
        // code.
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
        // An ASSERT leaves only this helper, not the test that called it, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE. The pointers go into fixture members, which lets TearDown
        // release whatever was reached before a failure.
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

    // Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed
    // save the caller gets the bytes written up to then.
    std::vector<uint8_t> saveState(int32_t maxPerWrite = 0)
    {
        TestStream out;
        out.maxPerWrite = maxPerWrite;
        EXPECT_EQ(comp()->get_state(component, out.get()), V3_OK);
        return out.data;
    }
    // Hands the module's result back unchecked, since some tests expect the load to fail.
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
        // Meter outputs are skipped because the saved state does not carry them. The bypass is
        // asked for by name as it is not among the inputs.
        for (uint32_t i = 0; i < kParamCount; ++i)
            if (i < kInputParamCount || i == kParamBypass)
                v.push_back(ctrl()->get_parameter_normalised(controller, i + 1));
        return v;
    }
    // Takes a parameter index and adds one to reach the VST3 id, whereas valueText below takes the
    // id itself. Mixing the two up addresses the neighbouring parameter.
    void setNormalised(uint32_t index, double n)
    {
        ASSERT_EQ(ctrl()->set_parameter_normalised(controller, index + 1, n), V3_OK);
    }

    std::string valueText(v3_param_id id, double normalised)
    {
        // Starts zeroed, so a call that fails without writing gives an empty text.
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

    // This interface and the next one describe the same class with more fields, so the shared
    // fields have to agree with the first answer. Each query's reference is given back once the
    // info is filled in.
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
    // Name, vendor and version are UTF-16 here in fields of 64 units, hence the explicit limit;
    // the sub-categories stay 8-bit.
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
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas between the braces.
    EXPECT_EQ(classIdOf(tuid), (ClassId{{fourCC("DPF "), fourCC("ctrl"), kUniqueCode, kBrandCode}}));
}

// The factory makes its class by the identifier it lists and by no other,
// the same words without the brand code included.
TEST_F(Vst3Module, FactoryCreatesOnlyTheListedClass)
{
    const ClassId listed{{fourCC("DPF "), fourCC("clas"), kUniqueCode, kBrandCode}};
    // Each of these differs from the listed id in a single word, so a factory that compared only
    // part of an id would fail the loop below.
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
    // Stored in the fixture so that TearDown terminates and releases it. The controller stays null
    // here and is skipped there.
    component = static_cast<v3_component**>(obj);
    ASSERT_EQ(v3_cpp_obj_initialize(component, host.context()), V3_OK);
}

TEST_F(Vst3Module, OneStereoMainBusEachWayAndNoEvents)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    // This local hides the fixture's comp() for the rest of the test.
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
    // The extra entry is the latency at position 0. It moves the plug-in's own parameters up by
    // one, which is why index + 1 appears wherever an id is needed.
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
        // The size check above has to come first: with a short or unread table this index would
        // run past its end.
        const golden::Parameter& p = golden::parameters()[index];
        const std::string title = p.name, unit = p.unit;
        const double def = p.defaultValue, minimum = p.minimum, maximum = p.maximum;
        // Steps count the gaps between values, not the values: a shape running from 0 to 2 has
        // three choices and two steps. Zero stands for a continuous parameter.
        const int32_t steps = p.isStepped() ? static_cast<int32_t>(maximum - minimum) : 0;
        int32_t flags = V3_PARAM_CAN_AUTOMATE;
        if (!p.labels.empty())
            flags |= V3_PARAM_IS_LIST;
        if (p.kind == "output")
            flags |= V3_PARAM_READ_ONLY;
        if (p.kind == "bypass")
            flags |= V3_PARAM_IS_BYPASS;
        // For an output range of -24 to 12 and a default of 0 this is 24 / 36, about 0.667.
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
    // The output case fits a range of -24 to 12: -24 + 0.25 * 36 = -15. The shapes run from 0 to
    // 2, so 0.74 gives 1.48 and rounds to 1, while 0.76 gives 1.52 and rounds to 2.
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
    // The opposite direction of the first case, with a plain value going in.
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
    // A switch without labels shows its number, unlike the clip parameter above, which has a label
    // for each state.
    EXPECT_EQ(valueText(kParamAutogain + 1, 1.0), "1");
    EXPECT_EQ(valueText(kParamOutput + 1, 0.5), "-6.000000");

    // And back: a label gives its value's normalised position.
    int16_t smooth[] = { 'S', 'm', 'o', 'o', 't', 'h', 0 };
    // Starts outside the range from 0 to 1, so a call that returns V3_OK without writing a result
    // cannot pass.
    double normalised = -1.0;
    ASSERT_EQ(ctrl()->get_parameter_value_for_string(controller, kParamHiShape + 1, smooth, &normalised), V3_OK);
    EXPECT_DOUBLE_EQ(normalised, 1.0);
}

// Value texts do not depend on the host's numeric locale: numbers, the
// latency's included, are written with a '.' under a decimal-comma locale
// too, so the module reads its own texts back, and a number a user types
// reads the same with either separator. Every system.
TEST_F(Vst3Module, ValueTextsAreTheSameUnderACommaLocale)
{
    ASSERT_NO_FATAL_FAILURE(createComponent());
    struct TextCase {
        v3_param_id id;
        double plain;
        const char* text;
    };
    const TextCase written[] = {
        { kParamKelvane + 1, -12.5, "-12.500000" },
        { kParamXlow + 1, 222.25, "222.250000" },
        { kParamOutput + 1, -6.0, "-6.000000" },
        { 0, 0.0, "0.000000" },               // the latency
    };
    const TextCase typed[] = {
        { kParamKelvane + 1, -12.5, "-12.5" },
        { kParamKelvane + 1, -12.5, "-12,5" },
        { kParamXlow + 1, 222.25, " +222,25" },
        { kParamMix + 1, 15.0, "1,5e1" },
        { 0, 0.0, "0,000000" },
    };
    auto normalised = [&](v3_param_id id, double plain) {
        return ctrl()->plain_parameter_to_normalised(controller, id, plain);
    };
    auto read = [&](v3_param_id id, const std::string& text) {
        std::vector<int16_t> utf16(text.begin(), text.end());
        utf16.push_back(0);
        double n = -1.0;
        EXPECT_EQ(ctrl()->get_parameter_value_for_string(controller, id, utf16.data(), &n), V3_OK);
        return n;
    };
    auto check = [&] {
        for (const TextCase& c : written) {
            SCOPED_TRACE(std::string(c.text) + " for id " + std::to_string(c.id));
            const std::string text = valueText(c.id, normalised(c.id, c.plain));
            EXPECT_EQ(text, c.text);
            EXPECT_NEAR(read(c.id, text), normalised(c.id, c.plain), 1e-6);
        }
        for (const TextCase& c : typed) {
            SCOPED_TRACE(std::string("typed '") + c.text + "' for id " + std::to_string(c.id));
            EXPECT_NEAR(read(c.id, c.text), normalised(c.id, c.plain), 1e-6);
        }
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

// ---------------------------------------------------------------------------
// The component's state through host streams

const std::vector<std::string> kDefaultTokens = statechunk::withSections({ "preset", "Init" }, statechunk::kDefaultParamTokens);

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
        // Stepped kinds go to an end of their range that is not the default: the maximum, or 0
        // where the default already is the maximum, as with autogain. Continuous ones get a
        // different fraction for each index, with enough digits to give long number texts. The
        // step of 0.0217 keeps that fraction below 1 up to index 40.
        for (uint32_t i = 0; i < kInputParamCount; ++i)
            setNormalised(i, kParamSpecs[i].kind >= kKindInteger ? (kParamSpecs[i].defaultValue == kParamSpecs[i].maximum ? 0.0 : 1.0)
                                                                 : 0.123456789 + 0.0217 * i);
        setNormalised(kParamBypass, 1.0);
        // Sets only the preset name: the chunk has no parameter section, so nothing in it names a
        // parameter set above.
        std::vector<std::string> t = { "__dpf_state_begin__", "preset", kName, "__dpf_state_end__" };
        ASSERT_EQ(loadState(chunkOf(t)), V3_OK);
    }

    // Forty characters in place of the four of "Init" add 36 bytes to the 504 of the default
    // chunk, which passes 511 before any change in the number texts.
    static constexpr const char* kName = "user:A fairly long preset name, 40 chars";
};

TEST_F(Vst3State, NewInstanceSavesTheDocumentedChunk)
{
    const std::vector<uint8_t> saved = saveState();
    EXPECT_EQ(saved.size(), 504u);
    // Comparing whole chunks pins the order of the tokens and the text form of each number as well
    // as the values.
    EXPECT_EQ(saved, chunkOf(kDefaultTokens));
}

// Every read size from 1 to 4096 loads the same values as one read, and the
// instance then saves the same bytes.
TEST_F(Vst3State, EveryReadSizeLoadsTheSame)
{
    ASSERT_NO_FATAL_FAILURE(setSomeValues());
    const std::vector<uint8_t> saved = saveState();
    // Guards the test itself: a chunk that fitted into one 511-byte read would never make the
    // module join two full reads.
    ASSERT_GT(saved.size(), 511u);
    const std::vector<double> expected = normalisedValues();
    const std::vector<uint8_t> defaults = chunkOf(kDefaultTokens);
    for (int32_t readSize = 1; readSize <= 4096; ++readSize) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        // Going back to the defaults each time, and checking that they differ, keeps a load that
        // does nothing from passing on the values left by the round before.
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
        // Each call has to offer all that is left. For 504 bytes and writes of 100 the offers are
        // 504, 404, 304, 204, 104 and 4.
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
    // Success with a count of 0 has to fail the save, or a loop that waits for progress would
    // never end. An error that reports 50 bytes is still an error and not a short write.
    for (const Case c : { Case{ error, 0 }, Case{ V3_OK, 0 }, Case{ V3_OK, -1 }, Case{ error, 50 } }) {
        for (int call : { 0, 1 }) {
            SCOPED_TRACE("write " + std::to_string(call) + " gives " + std::to_string(c.result) + ", " + std::to_string(c.count));
            TestStream out;
            // Small writes split the chunk into several calls, so a failure on call 1 comes after
            // part of the state has been taken.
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
    // The last cut drops just the two terminator bytes: for a chunk of 504 that is a cut at 502,
    // where all the pairs are complete and the load still has to fail.
    for (size_t cut = 1; cut + 2 <= saved.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        // Needed in every round, because a cut load has already applied the pairs before its cut.
        ASSERT_EQ(loadState(defaults), V3_OK);
        const std::vector<uint8_t> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        // The read size runs from 1 to 17 with the cut, 4 for a cut at 20 for example, so the cuts
        // fall at varying places within a read.
        ASSERT_NE(loadState(part, 1 + static_cast<int32_t>(cut % 17)), V3_OK);
    }
}

TEST_F(Vst3State, ReadErrorsFailTheLoad)
{
    const std::vector<uint8_t> bytes = chunkOf(kDefaultTokens);
    // With reads of 100 bytes, call 3 fails after 300 of the 504 bytes have been handed over, so
    // the error also comes when many pairs are already read.
    for (int call : { 0, 1, 3 }) {
        SCOPED_TRACE("read " + std::to_string(call) + " fails");
        TestStream in(bytes);
        in.maxPerRead = 100;
        in.failOnCall = call;
        EXPECT_NE(comp()->set_state(component, in.get()), V3_OK);
    }
    // A host reporting more bytes than it was asked for is refused too.
    TestStream in(bytes);
    // The failure hook returns V3_OK with a count of 4096 but copies nothing. A module that
    // believed the count would go on to use bytes it never received.
    in.failOnCall = 0;
    in.failResult = V3_OK;
    in.failCount = 4096;
    EXPECT_NE(comp()->set_state(component, in.get()), V3_OK);
}

// A load costs work in proportion to the chunk's length, also for one long
// token (a state value or a symbol): heap calls are counted, not time, and
// sixteen times the length may add a few doublings of a buffer, not a
// reallocation for every 511-byte read (quadratic copying where the C
// runtime cannot grow a block in place, as on Windows).
TEST_F(Vst3State, LongTokenLoadsWithHeapCallsGrowingByDoubling)
{
    struct LongTokenCase {
        const char* what;
        bool inKey;
    };
    for (const LongTokenCase& c : { LongTokenCase{ "state value", false }, LongTokenCase{ "parameter symbol", true } }) {
        SCOPED_TRACE(c.what);
        auto heapCallsToLoad = [&](size_t length) {
            const std::string text = "user:" + std::string(length, 'x');
            const std::vector<uint8_t> chunk =
                chunkOf(c.inKey ? statechunk::withSections({ "preset", "Init" }, { text, "1", "mix", "40" })
                                : statechunk::withSections({ "preset", text }, { "mix", "40" }));
            long calls = -1;
            {
                kelvane_test::ModuleHeapCalls counter("KelvaneVZ.vst3");
                EXPECT_TRUE(counter.ok());
                EXPECT_EQ(loadState(chunk), V3_OK);
                calls = counter.count();
            }
            const std::vector<uint8_t> saved = saveState();
            EXPECT_EQ(valueIn(saved, "mix"), "40");
            EXPECT_TRUE(valueIn(saved, "preset") == (c.inKey ? "Init" : text));
            return calls;
        };
        const long oneMiB = heapCallsToLoad(size_t{ 1 } << 20);
        const long sixteenMiB = heapCallsToLoad(size_t{ 16 } << 20);
        EXPECT_GT(oneMiB, 0);
        EXPECT_LE(sixteenMiB - oneMiB, 32) << oneMiB << " heap calls for 1 MiB, " << sixteenMiB << " for 16 MiB";
    }
}

// A value the host sets through the edit controller is in the state it saves
// next, with no process call in between (host stopped, plug-in suspended).
TEST_F(Vst3State, ControllerChangesAreInTheNextSavedState)
{
    setNormalised(kParamKelvane, 0.9);
    const double plain = ctrl()->normalised_parameter_to_plain(controller, kParamKelvane + 1, 0.9);
    std::vector<uint8_t> saved = saveState();
    // Compared as floats: the saved text carries float precision, so the doubles could differ in
    // digits that were never stored.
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
    // Moves two values away from the saved ones, so the load that follows has something to
    // restore.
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

// A load asks the host to re-read the parameter values only when it set one:
// a chunk of states alone, or of parameters the plug-in does not have, sets
// none.
TEST_F(Vst3State, ALoadAsksForARestartOnlyWhenItSetAParameter)
{
    TestComponentHandler handler;
    ASSERT_EQ(ctrl()->set_component_handler(controller, handler.get()), V3_OK);
    struct Case {
        const char* what;
        std::vector<std::string> tokens;
        bool restart;
    };
    const Case cases[] = {
        { "states only", { "__dpf_state_begin__", "preset", "Kick Focus", "__dpf_state_end__" }, false },
        { "an empty parameter section", { "__dpf_parameters_begin__", "__dpf_parameters_end__" }, false },
        { "no input among the parameters", { "__dpf_parameters_begin__", "in_l", "0.5", "nosuch", "1",
                                             "__dpf_parameters_end__" }, false },
        { "one parameter", { "__dpf_parameters_begin__", "mix", "40", "__dpf_parameters_end__" }, true },
        { "a parameter set to the value it holds", { "__dpf_parameters_begin__", "mix", "40", "__dpf_parameters_end__" }, true },
        { "a whole chunk", kDefaultTokens, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.restarts.clear();
        ASSERT_EQ(loadState(chunkOf(c.tokens)), V3_OK);
        EXPECT_EQ(handler.restarts, c.restart ? std::vector<int32_t>{ V3_RESTART_PARAM_VALUES_CHANGED } : std::vector<int32_t>{});
    }
    ASSERT_EQ(ctrl()->set_component_handler(controller, nullptr), V3_OK);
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
        EXPECT_EQ(valueIn(saved, "hi_length"), "200"); // beyond float: kept as it was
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

// ---------------------------------------------------------------------------
// Save and reload: several components run side by side over the same input,
// with parameter changes in their process calls, so that one instance and
// another restored from its state can be compared.

class Vst3SaveReload : public Vst3Module {
protected:
    struct Instance {
        v3_component** component = nullptr;
        v3_edit_controller** controller = nullptr;
        v3_audio_processor** audio = nullptr;
    };

    void TearDown() override
    {
        for (Instance& i : instances) {
            v3_cpp_obj(i.audio)->set_processing(i.audio, false);
            v3_cpp_obj(i.component)->set_active(i.component, false);
            v3_cpp_obj_unref(i.audio);
            v3_cpp_obj_unref(i.controller);
            EXPECT_EQ(v3_cpp_obj_terminate(i.component), V3_OK);
            EXPECT_EQ(v3_cpp_obj_unref(i.component), 0u);
        }
        instances.clear();
        Vst3Module::TearDown();
    }

    // A new component with its controller and processor: stereo buses on,
    // 32-bit samples at 48 kHz, active and processing.
    Instance& make()
    {
        Instance i;
        v3_class_info info{};
        EXPECT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
        EXPECT_EQ(v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                      reinterpret_cast<void**>(&i.component)), V3_OK);
        EXPECT_EQ(v3_cpp_obj_initialize(i.component, host.context()), V3_OK);
        EXPECT_EQ(v3_cpp_obj_query_interface(i.component, v3_edit_controller_iid, &i.controller), V3_OK);
        EXPECT_EQ(v3_cpp_obj_query_interface(i.component, v3_audio_processor_iid, &i.audio), V3_OK);
        for (int32_t direction : { V3_INPUT, V3_OUTPUT })
            EXPECT_EQ(v3_cpp_obj(i.component)->activate_bus(i.component, V3_AUDIO, direction, 0, true), V3_OK);
        v3_process_setup setup{ V3_REALTIME, V3_SAMPLE_32, 512, 48000.0 };
        EXPECT_EQ(v3_cpp_obj(i.audio)->setup_processing(i.audio, &setup), V3_OK);
        instances.push_back(i);
        restart(instances.back());
        return instances.back();
    }

    // Processing stopped and the component deactivated and activated again,
    // as a host does when it restarts the audio: the sound starts afresh.
    void restart(Instance& i)
    {
        v3_cpp_obj(i.audio)->set_processing(i.audio, false);
        v3_cpp_obj(i.component)->set_active(i.component, false);
        EXPECT_EQ(v3_cpp_obj(i.component)->set_active(i.component, true), V3_OK);
        v3_cpp_obj(i.audio)->set_processing(i.audio, true);
    }

    // One process call of `frames` frames of a fixed test signal (from
    // `offset` on); the output, left then right.
    std::vector<float> process(Instance& i, int32_t frames, uint32_t offset, TestParamChanges* changes = nullptr)
    {
        std::vector<float> inL(static_cast<size_t>(frames)), inR(inL.size()), outL(inL.size()), outR(inL.size());
        for (size_t k = 0; k < inL.size(); ++k) {
            const double t = static_cast<double>(offset + k);
            const double env = std::fmod(t, 6000.0) < 800.0 ? 0.8 : 0.05;
            inL[k] = static_cast<float>(env * std::sin(0.05 * t));
            inR[k] = static_cast<float>(env * std::sin(0.031 * t + 1.0));
        }
        float* in[2] = { inL.data(), inR.data() };
        float* out[2] = { outL.data(), outR.data() };
        v3_audio_bus_buffers inBus{}, outBus{};
        inBus.num_channels = outBus.num_channels = 2;
        inBus.channel_buffers_32 = in;
        outBus.channel_buffers_32 = out;
        TestParamChanges reported;
        v3_process_data d{};
        d.process_mode = V3_REALTIME;
        d.symbolic_sample_size = V3_SAMPLE_32;
        d.nframes = frames;
        d.num_input_buses = d.num_output_buses = 1;
        d.inputs = &inBus;
        d.outputs = &outBus;
        d.input_params = changes != nullptr ? changes->get() : nullptr;
        d.output_params = reported.get();
        EXPECT_EQ(v3_cpp_obj(i.audio)->process(i.audio, &d), V3_OK);
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    }

    std::vector<float> freshOutput(Instance& i)
    {
        restart(i);
        std::vector<float> all;
        for (uint32_t done = 0; done < 48000; done += 256) {
            const std::vector<float> block = process(i, 256, done);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    std::vector<double> normalisedOf(Instance& i)
    {
        std::vector<double> v;
        for (uint32_t p = 0; p < kParamCount; ++p)
            if (p < kInputParamCount || p == kParamBypass)
                v.push_back(v3_cpp_obj(i.controller)->get_parameter_normalised(i.controller, p + 1));
        return v;
    }

    std::vector<uint8_t> saveOf(Instance& i)
    {
        TestStream out;
        EXPECT_EQ(v3_cpp_obj(i.component)->get_state(i.component, out.get()), V3_OK);
        return out.data;
    }

    std::vector<Instance> instances;
};

// A normalised value that is no number, in a process call's parameter
// changes (at its start and later in it) or through the edit controller,
// sets nothing: the parameter keeps its value, the host reads that back, and
// a save reloaded into a new component sounds the same as the one it came
// from.
TEST_F(Vst3SaveReload, NonFiniteNormalisedValuesKeepWhatPlaysThroughSaveAndReload)
{
    instances.reserve(6); // two per case, kept in place
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(bad);
        Instance& a = make();
        // Away from the defaults, so that keeping a value and falling back to
        // the default sound different.
        const std::pair<uint32_t, double> settings[] = { { kParamXlow, 0.35 }, { kParamLoShape, 1.0 },
            { kParamMidShape, 0.0 }, { kParamKelvane, 0.7 }, { kParamMix, 0.8 }, { kParamHiSpeed, 0.6 },
            { kParamClip, 1.0 }, { kParamLoSustain, 0.75 } };
        for (const auto& [index, n] : settings)
            ASSERT_EQ(v3_cpp_obj(a.controller)->set_parameter_normalised(a.controller, index + 1, n), V3_OK);
        const std::vector<double> kept = normalisedOf(a);

        TestParamChanges changes;
        for (uint32_t p = 0; p < kParamCount; ++p) {
            if (p < kInputParamCount || p == kParamBypass) {
                changes.add(p + 1, 0, bad);
                changes.add(p + 1, 100, bad);
            }
        }
        for (const uint32_t p : { kParamXlow, kParamLoShape, kParamBypass })
            v3_cpp_obj(a.controller)->set_parameter_normalised(a.controller, p + 1, bad);
        process(a, 256, 0, &changes);
        ASSERT_EQ(normalisedOf(a), kept) << "the host reads back what was set before";

        Instance& b = make();
        TestStream in(saveOf(a));
        ASSERT_EQ(v3_cpp_obj(b.component)->set_state(b.component, in.get()), V3_OK);
        EXPECT_EQ(normalisedOf(b), kept);
        const std::vector<float> outA = freshOutput(a), outB = freshOutput(b);
        EXPECT_TRUE(outA.size() == outB.size() && std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)) == 0)
            << "the reloaded project sounds different";
    }
}

// ---------------------------------------------------------------------------
// Processing as a VST3 host drives it: buses, setup, activation and process
// calls carrying the block's parameter changes, including hosts that skip a
// step or break a rule.

class Vst3Process : public Vst3Module {
protected:
    v3_audio_processor** processor = nullptr;
    // Everything the plug-in wrote to its outputs, call after call.
    std::vector<float> outL, outR;
    int64_t framesIn = 0;
    bool hostTakesChangesBack = true; // the host hands over a list for output parameter changes

    void SetUp() override
    {
        Vst3Module::SetUp();
        ASSERT_NO_FATAL_FAILURE(createProcessor());
    }
    void TearDown() override
    {
        releaseProcessor();
        Vst3Module::TearDown();
    }

    void createProcessor()
    {
        ASSERT_NO_FATAL_FAILURE(createComponent());
        ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor), V3_OK);
        ASSERT_NE(processor, nullptr);
        for (const int32_t direction : { int32_t{V3_INPUT}, int32_t{V3_OUTPUT} })
            ASSERT_EQ(comp()->activate_bus(component, V3_AUDIO, direction, 0, true), V3_OK);
        outL.clear();
        outR.clear();
        framesIn = 0;
    }
    void releaseProcessor()
    {
        if (processor != nullptr) {
            proc()->set_processing(processor, false);
            comp()->set_active(component, false);
            v3_cpp_obj_unref(processor);
            processor = nullptr;
        }
    }
    // A fresh instance in place of the fixture's one.
    void recreateProcessor()
    {
        releaseProcessor();
        EXPECT_EQ(v3_cpp_obj_unref(controller), 0u);
        controller = nullptr;
        EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
        EXPECT_EQ(v3_cpp_obj_unref(component), 0u);
        component = nullptr;
        ASSERT_NO_FATAL_FAILURE(createProcessor());
    }

    v3_audio_processor* proc() { return v3_cpp_obj(processor); }

    v3_result setup(int32_t maxBlock, double rate = 48000.0)
    {
        v3_process_setup s{};
        s.process_mode = V3_REALTIME;
        s.symbolic_sample_size = V3_SAMPLE_32;
        s.max_block_size = maxBlock;
        s.sample_rate = rate;
        return proc()->setup_processing(processor, &s);
    }
    void start()
    {
        ASSERT_EQ(comp()->set_active(component, true), V3_OK);
        ASSERT_EQ(proc()->set_processing(processor, true), V3_OK);
    }

    // Drum-like bursts, continuing from call to call, so that a block
    // processed whole and the same frames processed in parts get the same
    // input.
    float signal(int64_t frame, int channel) const
    {
        const int64_t t = frame % 3000;
        const double env = std::exp(-static_cast<double>(t) / 400.0);
        return static_cast<float>(0.5 * env * std::sin(0.05 * static_cast<double>(t) + channel));
    }

    // One process call of `frames` frames with the given channel counts. The
    // host's output buffers start out as NaN, so frames the plug-in does not
    // write show.
    v3_result process(int32_t frames, TestParamChanges* in = nullptr, int32_t inChannels = 2, int32_t outChannels = 2)
    {
        const size_t n = static_cast<size_t>(std::max(frames, 0));
        std::vector<float> inputs[2], outputs[2];
        float* inPtrs[2] = {};
        float* outPtrs[2] = {};
        for (int c = 0; c < 2; ++c) {
            inputs[c].resize(n);
            for (size_t k = 0; k < n; ++k)
                inputs[c][k] = signal(framesIn + static_cast<int64_t>(k), c);
            outputs[c].assign(n, std::numeric_limits<float>::quiet_NaN());
            inPtrs[c] = inputs[c].data();
            outPtrs[c] = outputs[c].data();
        }
        framesIn += static_cast<int64_t>(n);
        v3_audio_bus_buffers inBus{};
        inBus.num_channels = inChannels;
        inBus.channel_buffers_32 = inPtrs;
        v3_audio_bus_buffers outBus{};
        outBus.num_channels = outChannels;
        outBus.channel_buffers_32 = outPtrs;
        TestParamChanges outChanges;
        v3_process_data d{};
        d.process_mode = V3_REALTIME;
        d.symbolic_sample_size = V3_SAMPLE_32;
        d.nframes = frames;
        d.num_input_buses = 1;
        d.num_output_buses = 1;
        d.inputs = &inBus;
        d.outputs = &outBus;
        d.input_params = in != nullptr ? in->get() : nullptr;
        d.output_params = hostTakesChangesBack ? outChanges.get() : nullptr;
        const v3_result r = proc()->process(processor, &d);
        outL.insert(outL.end(), outputs[0].begin(), outputs[0].begin() + (outChannels > 0 ? frames : 0));
        outR.insert(outR.end(), outputs[1].begin(), outputs[1].begin() + (outChannels > 1 ? frames : 0));
        return r;
    }

    // A call the plug-in took wrote every output frame; one it refused
    // left silence.
    static void expectProcessedOrSilent(v3_result result, const std::vector<float>& out, size_t from)
    {
        for (size_t k = from; k < out.size(); ++k) {
            if (result == V3_OK)
                ASSERT_TRUE(std::isfinite(out[k])) << "frame " << k - from << " of an accepted call";
            else
                ASSERT_EQ(out[k], 0.0f) << "frame " << k - from << " of a refused call";
        }
    }

    double plainValue(uint32_t index)
    {
        return ctrl()->normalised_parameter_to_plain(controller, index + 1, ctrl()->get_parameter_normalised(controller, index + 1));
    }
    // The value the plug-in itself holds, as its state says.
    double savedValue(const char* symbol)
    {
        return std::stod(valueIn(saveState(), symbol));
    }
};

// A queue for an id the plug-in never listed is skipped: the queues after it
// in the same block still apply, whatever their sample offset, and nothing
// is printed from the audio thread.
TEST_F(Vst3Process, AQueueOfAnUnknownIdIsSkipped)
{
    ASSERT_EQ(setup(512), V3_OK);
    ASSERT_NO_FATAL_FAILURE(start());
    const v3_param_id unknownIds[] = { 999, kParamCount + 1, 0x80000000u };
    for (const v3_param_id unknown : unknownIds) {
        for (const int32_t offset : { 0, 100 }) {
            SCOPED_TRACE("id " + std::to_string(unknown) + ", later points at offset " + std::to_string(offset));
            ASSERT_NO_FATAL_FAILURE(setNormalised(kParamKelvane, 0.5));
            ASSERT_NO_FATAL_FAILURE(setNormalised(kParamMix, 1.0));
            TestParamChanges changes;
            changes.add(unknown, { { 0, 0.3 } });
            changes.add(kParamKelvane + 1, { { offset, 0.75 } });
            changes.add(kParamMix + 1, { { offset, 0.25 } });
            testing::internal::CaptureStderr();
            const v3_result r = process(256, &changes);
            const std::string printed = testing::internal::GetCapturedStderr();
            ASSERT_EQ(r, V3_OK);
            EXPECT_EQ(printed, "");
            EXPECT_NEAR(plainValue(kParamKelvane), 50.0, 1e-4);
            EXPECT_NEAR(plainValue(kParamMix), 25.0, 1e-4);
            EXPECT_NEAR(savedValue("kelvane"), 50.0, 1e-4);
            EXPECT_NEAR(savedValue("mix"), 25.0, 1e-4);
        }
    }
}

// A host may take no parameter changes back from a process call: the block
// is processed as any other, and nothing is printed from the audio thread.
TEST_F(Vst3Process, AHostTakingNoChangesBackGetsNothingPrinted)
{
    ASSERT_EQ(setup(512), V3_OK);
    ASSERT_NO_FATAL_FAILURE(start());
    hostTakesChangesBack = false;
    TestParamChanges changes;
    changes.add(kParamKelvane + 1, { { 0, 0.75 } });
    testing::internal::CaptureStderr();
    const v3_result r = process(256, &changes);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, V3_OK);
    EXPECT_EQ(printed, "");
    EXPECT_NO_FATAL_FAILURE(expectProcessedOrSilent(r, outL, 0));
    EXPECT_NEAR(plainValue(kParamKelvane), 50.0, 1e-4);
}

// The value in force after a block is its queue's last point, also when
// several points share the block's first frame.
TEST_F(Vst3Process, TheLastPointOfAQueueIsInForceAfterTheBlock)
{
    ASSERT_EQ(setup(512), V3_OK);
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        std::vector<std::pair<int32_t, double>> points;
        double kelvane;
    };
    const Case cases[] = {
        { { { 0, 0.2 }, { 0, 0.7 } }, 40.0 },
        { { { 0, 0.2 }, { 0, 0.7 }, { 0, 0.9 } }, 80.0 },
        { { { 0, 0.2 }, { 0, 0.7 }, { 100, 0.1 } }, -80.0 },
        { { { 0, 0.2 }, { 100, 0.7 } }, 40.0 },
        { { { 50, 0.1 }, { 100, 0.35 } }, -30.0 },
        { { { 0, 0.9 } }, 80.0 },
    };
    for (const Case& c : cases) {
        std::string points;
        for (const auto& p : c.points)
            points += " (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
        SCOPED_TRACE("points" + points);
        ASSERT_NO_FATAL_FAILURE(setNormalised(kParamKelvane, 0.5));
        TestParamChanges changes;
        changes.add(kParamKelvane + 1, c.points);
        ASSERT_EQ(process(256, &changes), V3_OK);
        EXPECT_NEAR(plainValue(kParamKelvane), c.kelvane, 1e-4);
        EXPECT_NEAR(savedValue("kelvane"), c.kelvane, 1e-4);
    }
}

// A host flushes parameter changes with a process call of no frames (so
// hosts send edits and automation while stopped): each queue's last point is
// in force after it, as after a block with frames.
TEST_F(Vst3Process, ACallOfNoFramesAppliesItsChanges)
{
    ASSERT_EQ(setup(512), V3_OK);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(setNormalised(kParamKelvane, 0.5));
    ASSERT_NO_FATAL_FAILURE(setNormalised(kParamMix, 1.0));
    TestParamChanges changes;
    changes.add(999, { { 0, 0.3 } });
    changes.add(kParamKelvane + 1, { { 0, 0.2 }, { 0, 0.75 } });
    changes.add(kParamMix + 1, { { 0, 0.25 } });
    testing::internal::CaptureStderr();
    const v3_result r = process(0, &changes);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, V3_OK);
    EXPECT_EQ(printed, "");
    EXPECT_NEAR(plainValue(kParamKelvane), 50.0, 1e-4);
    EXPECT_NEAR(plainValue(kParamMix), 25.0, 1e-4);
    EXPECT_NEAR(savedValue("kelvane"), 50.0, 1e-4);
    EXPECT_NEAR(savedValue("mix"), 25.0, 1e-4);
}

// A host that processes before it sets processing up: no crash, and each
// call is either processed whole or refused with silence, whatever its length.
TEST_F(Vst3Process, ProcessingBeforeSetupIsSafe)
{
    for (const bool activated : { false, true }) {
        SCOPED_TRACE(activated ? "activated first" : "never activated");
        ASSERT_NO_FATAL_FAILURE(recreateProcessor());
        if (activated) {
            ASSERT_NO_FATAL_FAILURE(start());
        }
        for (const int32_t frames : { 256, 1024, 1025, 4096, 1 }) {
            SCOPED_TRACE(std::to_string(frames) + " frames");
            const size_t from = outL.size();
            const v3_result r = process(frames);
            ASSERT_NO_FATAL_FAILURE(expectProcessedOrSilent(r, outL, from));
            ASSERT_NO_FATAL_FAILURE(expectProcessedOrSilent(r, outR, from));
        }
    }
}

// A host that hands over more frames than the maximum it set up: nothing is
// written past a buffer, and a call the plug-in takes sounds exactly like
// the same frames given in blocks of the maximum.
TEST_F(Vst3Process, BlocksLongerThanTheSetUpMaximumAreWholeOrRefused)
{
    struct Case {
        int32_t inChannels, outChannels;
    };
    for (const Case c : { Case{ 2, 2 }, Case{ 1, 1 }, Case{ 0, 2 } }) {
        SCOPED_TRACE(std::to_string(c.inChannels) + " input and " + std::to_string(c.outChannels) + " output channels");
        ASSERT_NO_FATAL_FAILURE(recreateProcessor());
        ASSERT_EQ(setup(256), V3_OK);
        ASSERT_NO_FATAL_FAILURE(start());
        const v3_result r = process(4096, nullptr, c.inChannels, c.outChannels);
        ASSERT_NO_FATAL_FAILURE(expectProcessedOrSilent(r, outL, 0));
        const std::vector<float> wholeL = outL, wholeR = outR;

        ASSERT_NO_FATAL_FAILURE(recreateProcessor());
        ASSERT_EQ(setup(256), V3_OK);
        ASSERT_NO_FATAL_FAILURE(start());
        for (int block = 0; block < 16; ++block)
            ASSERT_EQ(process(256, nullptr, c.inChannels, c.outChannels), V3_OK);
        if (r == V3_OK) {
            EXPECT_EQ(wholeL, outL);
            EXPECT_EQ(wholeR, outR);
        }
    }
}


// State loads and saves, controller edits and reads, and processing with
// automation, each on a thread of its own as hosts do it. Run in the
// ThreadSanitizer tree, where any unsynchronised access between them fails
// the test.
class Vst3Threads : public Vst3Process {};

TEST_F(Vst3Threads, StateControllerAndProcessingRunOnTheirOwnThreads)
{
    ASSERT_EQ(setup(512), V3_OK);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(setNormalised(kParamKelvane, 0.5));
    const std::vector<uint8_t> chunkA = saveState();
    ASSERT_NO_FATAL_FAILURE(setNormalised(kParamMix, 0.5));
    ASSERT_NO_FATAL_FAILURE(setNormalised(kParamOutput, 0.25));
    const std::vector<uint8_t> chunkB = saveState();

    constexpr int kRounds = 200;
    std::atomic<int> ready{ 0 };
    auto startTogether = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 3) {
        }
    };
    int audioFailures = 0, controllerFailures = 0, stateFailures = 0;
    std::thread audio([&] {
        startTogether();
        for (int i = 0; i < kRounds; ++i) {
            TestParamChanges changes;
            changes.add(kParamKelvane + 1, { { 0, (i % 10) / 10.0 } });
            changes.add(kParamLoLevel + 1, { { 32, (i % 7) / 7.0 } });
            if (process(64, &changes) != V3_OK)
                ++audioFailures;
        }
    });
    std::thread edits([&] {
        startTogether();
        for (int i = 0; i < kRounds; ++i) {
            if (ctrl()->set_parameter_normalised(controller, kParamMix + 1, (i % 5) / 5.0) != V3_OK ||
                ctrl()->set_parameter_normalised(controller, kParamKelvane + 1, (i % 3) / 3.0) != V3_OK)
                ++controllerFailures;
            double sum = 0.0;
            for (v3_param_id id = 0; id <= kParamCount; ++id)
                sum += ctrl()->get_parameter_normalised(controller, id);
            if (!std::isfinite(sum))
                ++controllerFailures;
        }
    });
    std::thread states([&] {
        startTogether();
        for (int i = 0; i < kRounds / 4; ++i) {
            TestStream in(i % 2 == 0 ? chunkA : chunkB);
            TestStream out;
            if (comp()->set_state(component, in.get()) != V3_OK || comp()->get_state(component, out.get()) != V3_OK)
                ++stateFailures;
        }
    });
    audio.join();
    edits.join();
    states.join();
    EXPECT_EQ(audioFailures, 0);
    EXPECT_EQ(controllerFailures, 0);
    EXPECT_EQ(stateFailures, 0);
    EXPECT_NO_FATAL_FAILURE(expectProcessedOrSilent(V3_OK, outL, 0));

    // Once the threads are done, each side sees the other's last word.
    ASSERT_EQ(loadState(chunkB), V3_OK);
    EXPECT_EQ(saveState(), chunkB);
    EXPECT_NEAR(ctrl()->get_parameter_normalised(controller, kParamMix + 1), 0.5, 1e-6);
}

} // namespace
