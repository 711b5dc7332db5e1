// The VST3 module's editor as a Linux host shows it: the module loaded the
// way a VST3 host loads it, the controller's view attached to a parent X
// window, and the host's run loop calling the view's timer, which drives
// the editor's idle step and its drawing.
#include "FrameCounter.hpp"
#include "Image.hpp"
#include "Vst3TestHost.hpp"
#include "X11Session.hpp"

#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <dlfcn.h>

#ifndef KELVANE_TEST_VST3_MODULE
#error "KELVANE_TEST_VST3_MODULE must name the built module"
#endif

using namespace kelvane_test;
using kelvane_vst3_test::TestHostApp;

namespace {

// The host's run loop (IRunLoop) as far as an editor on Linux uses it: timers.
struct TestRunLoop {
    struct Timer {
        v3_timer_handler** handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    const v3_run_loop_cpp* vtable;
    std::vector<Timer> timers;
    uint64_t timerCalls = 0;

    static TestRunLoop* me(void* self) { return static_cast<TestRunLoop*>(self); }
    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_run_loop_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    // Owned by the test.
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API unref(void*) { return 1; }
    static v3_result V3_API registerEventHandler(void*, v3_event_handler**, int)
    {
        return static_cast<v3_result>(V3_NOT_IMPLEMENTED);
    }
    static v3_result V3_API unregisterEventHandler(void*, v3_event_handler**)
    {
        return static_cast<v3_result>(V3_NOT_IMPLEMENTED);
    }
    static v3_result V3_API registerTimer(void* self, v3_timer_handler** handler, uint64_t ms)
    {
        const std::chrono::milliseconds period(ms);
        me(self)->timers.push_back({handler, period, std::chrono::steady_clock::now() + period});
        return V3_OK;
    }
    static v3_result V3_API unregisterTimer(void* self, v3_timer_handler** handler)
    {
        std::vector<Timer>& t = me(self)->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.handler == handler; }), t.end());
        return V3_OK;
    }
    static const v3_run_loop_cpp* table()
    {
        static const v3_run_loop_cpp t = [] {
            v3_run_loop_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.loop.register_event_handler = registerEventHandler;
            v.loop.unregister_event_handler = unregisterEventHandler;
            v.loop.register_timer = registerTimer;
            v.loop.unregister_timer = unregisterTimer;
            return v;
        }();
        return &t;
    }
    TestRunLoop() : vtable(table()) {}

    void runDueTimers()
    {
        const auto now = std::chrono::steady_clock::now();
        const std::vector<Timer> due = timers; // a timer may unregister itself
        for (const Timer& t : due) {
            if (t.due > now)
                continue;
            for (Timer& live : timers)
                if (live.handler == t.handler)
                    live.due = now + live.period;
            ++timerCalls;
            v3_cpp_obj(t.handler)->on_timer(t.handler);
        }
    }
};

// The host's frame around the view (IPlugFrame): it offers the run loop and
// follows the view's size requests with the parent window.
struct TestPlugFrame {
    const v3_plugin_frame_cpp* vtable;
    TestRunLoop* loop = nullptr;
    X11Session* x = nullptr;

    static TestPlugFrame* me(void* self) { return static_cast<TestPlugFrame*>(self); }
    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
            *obj = self;
            return V3_OK;
        }
        if (v3_tuid_match(iid, v3_run_loop_iid)) {
            *obj = me(self)->loop;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API unref(void*) { return 1; }
    static v3_result V3_API resizeView(void* self, v3_plugin_view** view, v3_view_rect* r)
    {
        me(self)->x->resizeParent(static_cast<unsigned>(r->right - r->left), static_cast<unsigned>(r->bottom - r->top));
        return v3_cpp_obj(view)->on_size(view, r);
    }
    static const v3_plugin_frame_cpp* table()
    {
        static const v3_plugin_frame_cpp t = [] {
            v3_plugin_frame_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.frame.resize_view = resizeView;
            return v;
        }();
        return &t;
    }
    TestPlugFrame() : vtable(table()) {}
};

bool looksDrawn(const Image& img)
{
    // The window starts black; the editor's background is never black.
    if (img.empty())
        return false;
    const Rgb c = img.at(3, 3);
    return c.r > 5 || c.g > 5 || c.b > 5;
}

class Vst3Editor : public ::testing::Test {
protected:
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using GetFactoryFn = void* (*)();

    template <typename Fn>
    Fn symbol(const char* name)
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(dlsym(module, name)));
    }

    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << x.error();
        module = dlopen(KELVANE_TEST_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const EntryFn entry = symbol<EntryFn>("ModuleEntry");
        moduleExit = symbol<ExitFn>("ModuleExit");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_TRUE(entry(module));
        const GetFactoryFn getFactory = symbol<GetFactoryFn>("GetPluginFactory");
        ASSERT_NE(getFactory, nullptr);
        factory = static_cast<v3_plugin_factory**>(getFactory());
        ASSERT_NE(factory, nullptr);

        v3_class_info info{};
        ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
        ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                      reinterpret_cast<void**>(&component)), V3_OK);
        ASSERT_EQ(v3_cpp_obj_initialize(component, host.context()), V3_OK);
        ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller), V3_OK);

        view = v3_cpp_obj(controller)->create_view(controller, "editor");
        ASSERT_NE(view, nullptr);
        frame.loop = &loop;
        frame.x = &x;
        ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frame)), V3_OK);
        v3_view_rect r{};
        ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &r), V3_OK);
        const Window parent = x.createParent(static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top));
        ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(parent), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
        attached = true;

        ASSERT_TRUE(pumpUntil([&] {
            for (Window c : x.childrenOfParent())
                if (x.isViewable(c)) {
                    editor = c;
                    return true;
                }
            return false;
        }, 5000)) << "the editor window did not appear in the parent";
        ASSERT_TRUE(pumpUntil([&] { return looksDrawn(x.capture(editor)); }, 5000)) << "the editor did not draw";
    }

    void TearDown() override
    {
        if (view != nullptr) {
            if (attached) {
                EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
            }
            v3_cpp_obj_unref(view);
        }
        if (controller != nullptr)
            v3_cpp_obj_unref(controller);
        if (component != nullptr) {
            v3_cpp_obj_terminate(component);
            v3_cpp_obj_unref(component);
        }
        if (factory != nullptr)
            v3_cpp_obj_unref(factory);
        if (moduleExit != nullptr)
            moduleExit();
        if (module != nullptr)
            dlclose(module);
    }

    // One turn of the host's loop: due timers, then the host's own X events.
    void step()
    {
        loop.runDueTimers();
        x.drainEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return pred();
            step();
        }
        return true;
    }
    // The frames the editor puts on screen during its next `idleSteps` idle steps.
    uint64_t framesOver(uint64_t idleSteps)
    {
        const uint64_t frames = framesSwapped();
        const uint64_t end = loop.timerCalls + idleSteps;
        pumpUntil([&] { return loop.timerCalls >= end; }, 60000);
        return framesSwapped() - frames;
    }
    // Sets a parameter as host automation does, by its index.
    void setParameter(uint32_t index, double normalised)
    {
        ASSERT_EQ(v3_cpp_obj(controller)->set_parameter_normalised(controller, index + 1, normalised), V3_OK);
    }

    X11Session x;
    TestHostApp host;
    TestRunLoop loop;
    TestPlugFrame frame;
    void* module = nullptr;
    ExitFn moduleExit = nullptr;
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_plugin_view** view = nullptr;
    bool attached = false;
    Window editor = 0;
};

// Ardour hides a VST3 editor by unmapping its plug-in window when the user
// closes it, and maps it again when it is opened once more.
TEST_F(Vst3Editor, AtRestOrHiddenItDrawsNothingAndShowsTheCurrentPictureAgain)
{
    // Nothing moves on an editor whose processor has run no audio: after
    // its first frames, no more.
    ASSERT_GT(framesSwapped(), 0u) << "the frame counter sees the editor's frames";
    framesOver(30);
    EXPECT_EQ(framesOver(120), 0u);
    const Image before = x.capture(editor);

    // Shown, a parameter set by the host is drawn.
    setParameter(0, 1.0); // the macro to +100
    EXPECT_GE(framesOver(10), 1u);
    setParameter(0, 0.5); // and back to 0
    EXPECT_GE(framesOver(10), 1u);

    // Hidden, the same automation draws nothing.
    x.setParentMapped(false);
    setParameter(0, 1.0);
    EXPECT_EQ(framesOver(30), 0u);
    setParameter(0, 0.5);
    EXPECT_EQ(framesOver(30), 0u);

    // Shown again: at once the current picture, which is again the one from
    // before.
    x.setParentMapped(true);
    const uint64_t frames = framesSwapped();
    EXPECT_TRUE(pumpUntil([&] { return framesSwapped() > frames; }, 1000));
    Image img;
    EXPECT_TRUE(pumpUntil([&] {
        img = x.capture(editor);
        return img.rgb == before.rgb;
    }, 1000));
}

} // namespace
