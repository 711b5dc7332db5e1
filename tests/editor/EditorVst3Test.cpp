// The VST3 module's editor as a Linux VST3 host shows it: the view from the
// edit controller, embedded in an X window of the host's, driven by the
// host's run loop timer, sized by the host (checkSizeConstraint, onSize) or
// by the editor (resizeView), and its edits arriving at the host's component
// handler (from the editor to the controller they travel as messages the
// host makes); at rest or hidden, it draws nothing.
#include "EditorWindow.hpp"
#include "FrameCounter.hpp"
#include "ParameterModel.hpp"
#include "Vst3TestHost.hpp"

#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/view.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KELVANE_TEST_VST3_MODULE
#error "KELVANE_TEST_VST3_MODULE must name the built module"
#endif

using namespace kelvane_test;

namespace {

class Vst3EditorHost;

// A COM-style object of the host's: its vtable first, then its owner.
struct HostObject {
    const void* vtable;
    Vst3EditorHost* owner;
    template <typename Iface>
    Iface** as() { return reinterpret_cast<Iface**>(this); }
};

// The host around one view: the plug-in frame (resizeView), its run loop
// (the timer that drives the editor) and the component handler (edits).
class Vst3EditorHost {
public:
    using Edit = TestComponentHandler::Edit;

    Vst3EditorHost()
    {
        frame_ = {&frameTable(), this};
        loop_ = {&loopTable(), this};
    }

    v3_plugin_frame** frame() { return frame_.as<v3_plugin_frame>(); }
    v3_component_handler** handler() { return componentHandler.get(); }

    // One turn of the loop: the editor's timer when due, then our X events.
    void pumpFor(int ms, X11Session& x)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            step(x);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Gives up once the time is up and the editor has also had the idle
    // steps that time holds at its timer's rate (a loaded machine draws
    // software OpenGL frames many times slower).
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs, X11Session& x)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const uint64_t callsAtEnd = timerCalls + static_cast<uint64_t>(timeoutMs / timerMs_);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end && (timer_ == nullptr || timerCalls >= callsAtEnd))
                return pred();
            step(x);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TestComponentHandler componentHandler; // the edits the editor reports
    std::vector<std::pair<int32_t, int32_t>> resizeRequests;
    // Decides a resizeView; the host then sizes its window and calls onSize.
    std::function<bool(v3_plugin_view**, v3_view_rect*)> onResizeView;
    bool timerRegistered() const { return timer_ != nullptr; }
    uint64_t timerCalls = 0; // the editor's idle steps so far

private:
    void step(X11Session& x)
    {
        if (timer_ != nullptr && std::chrono::steady_clock::now() >= timerDue_) {
            timerDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timerMs_);
            ++timerCalls;
            v3_cpp_obj(timer_)->on_timer(timer_);
        }
        x.drainEvents();
    }

    static v3_result V3_API noInterface(void*, const v3_tuid, void** obj)
    {
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static Vst3EditorHost* ownerOf(void* self) { return static_cast<HostObject*>(self)->owner; }

    // The frame answers for the run loop too, as a Linux host's frame does.
    static v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** obj)
    {
        Vst3EditorHost* me = ownerOf(self);
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
            *obj = &me->frame_;
            return V3_OK;
        }
        if (v3_tuid_match(iid, v3_run_loop_iid)) {
            *obj = &me->loop_;
            return V3_OK;
        }
        return noInterface(self, iid, obj);
    }
    static v3_result V3_API resizeView(void* self, v3_plugin_view** view, v3_view_rect* rect)
    {
        Vst3EditorHost* me = ownerOf(self);
        me->resizeRequests.emplace_back(rect->right - rect->left, rect->bottom - rect->top);
        return me->onResizeView && me->onResizeView(view, rect) ? V3_OK : static_cast<v3_result>(V3_FALSE);
    }
    static const v3_plugin_frame_cpp& frameTable()
    {
        static const v3_plugin_frame_cpp t = [] {
            v3_plugin_frame_cpp v{};
            v.query_interface = frameQuery;
            v.ref = notCounted;
            v.unref = notCounted;
            v.frame.resize_view = resizeView;
            return v;
        }();
        return t;
    }

    static v3_result V3_API registerHandler(void*, v3_event_handler**, int) { return V3_OK; }
    static v3_result V3_API unregisterHandler(void*, v3_event_handler**) { return V3_OK; }
    static v3_result V3_API registerTimer(void* self, v3_timer_handler** timer, uint64_t ms)
    {
        Vst3EditorHost* me = ownerOf(self);
        me->timer_ = timer;
        me->timerMs_ = ms < 1 ? 1 : static_cast<int>(ms);
        me->timerDue_ = std::chrono::steady_clock::now();
        return V3_OK;
    }
    static v3_result V3_API unregisterTimer(void* self, v3_timer_handler** timer)
    {
        Vst3EditorHost* me = ownerOf(self);
        if (me->timer_ == timer)
            me->timer_ = nullptr;
        return V3_OK;
    }
    static const v3_run_loop_cpp& loopTable()
    {
        static const v3_run_loop_cpp t = [] {
            v3_run_loop_cpp v{};
            v.query_interface = noInterface;
            v.ref = notCounted;
            v.unref = notCounted;
            v.loop.register_event_handler = registerHandler;
            v.loop.unregister_event_handler = unregisterHandler;
            v.loop.register_timer = registerTimer;
            v.loop.unregister_timer = unregisterTimer;
            return v;
        }();
        return t;
    }

    HostObject frame_{};
    HostObject loop_{};
    v3_timer_handler** timer_ = nullptr;
    int timerMs_ = 16;
    std::chrono::steady_clock::time_point timerDue_{};
};

// The module loaded, one component with its edit controller, and the
// controller's editor view attached to a parent window of ours.
class Vst3Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << x.error();
        app.makesMessages = true;
        module = dlopen(KELVANE_TEST_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        using EntryFn = bool (*)(void*);
        using GetFactoryFn = void* (*)();
        const auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(module, "GetPluginFactory"));
        ASSERT_TRUE(entry != nullptr && getFactory != nullptr);
        ASSERT_TRUE(entry(module));
        entered = true;
        factory = static_cast<v3_plugin_factory**>(getFactory());
        ASSERT_NE(factory, nullptr);
        v3_class_info info{};
        ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
        ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                      reinterpret_cast<void**>(&component)), V3_OK);
        ASSERT_EQ(v3_cpp_obj_initialize(component, app.context()), V3_OK);
        ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller), V3_OK);
        ASSERT_EQ(v3_cpp_obj(controller)->set_component_handler(controller, host.handler()), V3_OK);

        view = v3_cpp_obj(controller)->create_view(controller, "editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, host.frame()), V3_OK);
        ASSERT_EQ(v3_cpp_obj(view)->can_resize(view), V3_TRUE);
        v3_view_rect r{};
        ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &r), V3_OK);
        const Window parent = x.createParent(static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top));
        ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(parent), "X11EmbedWindowID"), V3_OK);
        attached = true;
        // A host grants what the editor asks: its window, then onSize.
        host.onResizeView = [this](v3_plugin_view** v, v3_view_rect* rect) {
            x.resizeParent(static_cast<unsigned>(rect->right - rect->left), static_cast<unsigned>(rect->bottom - rect->top));
            return v3_cpp_obj(v)->on_size(v, rect) == V3_OK;
        };
        ASSERT_TRUE(host.pumpUntil([&] {
            for (Window c : x.childrenOfParent())
                if (x.isViewable(c)) {
                    editor = c;
                    return true;
                }
            return false;
        }, 5000, x)) << "the editor window did not appear";
        ASSERT_TRUE(host.timerRegistered());
    }

    void TearDown() override
    {
        if (x.ok())
            x.button(1, false);
        if (attached)
            v3_cpp_obj(view)->removed(view);
        if (view != nullptr)
            v3_cpp_obj_unref(view);
        if (controller != nullptr)
            v3_cpp_obj_unref(controller);
        if (component != nullptr) {
            v3_cpp_obj_terminate(component);
            v3_cpp_obj_unref(component);
        }
        if (factory != nullptr)
            v3_cpp_obj_unref(factory);
        if (entered)
            reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"))();
        if (module != nullptr)
            dlclose(module);
    }

    unsigned width() const
    {
        int px = 0, py = 0;
        unsigned w = 0, h = 0;
        x.geometry(editor, px, py, w, h);
        return w;
    }
    unsigned height() const
    {
        int px = 0, py = 0;
        unsigned w = 0, h = 0;
        x.geometry(editor, px, py, w, h);
        return h;
    }

    // The host sizes its window and tells the view, as on a user's drag.
    bool resizeFromHost(unsigned w, unsigned h)
    {
        x.resizeParent(w, h);
        v3_view_rect r{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        if (v3_cpp_obj(view)->on_size(view, &r) != V3_OK)
            return false;
        return host.pumpUntil([&] { return width() == w && height() == h; }, 3000, x);
    }

    // The frames the editor puts on screen during its next `idleSteps` idle
    // steps.
    uint64_t framesOver(uint64_t idleSteps)
    {
        const uint64_t frames = framesSwapped();
        const uint64_t end = host.timerCalls + idleSteps;
        host.pumpUntil([&] { return host.timerCalls >= end; }, 60000, x);
        return framesSwapped() - frames;
    }
    // Sets a parameter as host automation does, by its index.
    void setParameter(uint32_t index, double normalised)
    {
        ASSERT_EQ(v3_cpp_obj(controller)->set_parameter_normalised(controller, index + 1, normalised), V3_OK);
    }

    void clickLogical(double lx, double ly)
    {
        const EditorLayout l = EditorLayout::of(width(), height());
        x.moveTo(editor, l.px(lx), l.py(ly));
        host.pumpFor(60, x);
        x.click();
    }

    X11Session x;
    Vst3EditorHost host;
    TestHostApp app;
    void* module = nullptr;
    bool entered = false;
    bool attached = false;
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_plugin_view** view = nullptr;
    Window editor = 0;
};

std::string toString(const std::vector<Vst3EditorHost::Edit>& edits)
{
    std::string s;
    for (const auto& e : edits)
        s += std::string(1, e.kind) + "(" + std::to_string(e.id) + (e.kind == 'v' ? ", " + std::to_string(e.value) : "") +
             ") ";
    return s;
}

// The host's checkSizeConstraint and onSize, and the editor's SIZE button
// through resizeView: every size of the layout's shape is kept exactly.
TEST_F(Vst3Editor, SizesOfTheLayoutsShapeAreKeptExactly)
{
    const std::pair<int32_t, int32_t> sizes[] = {{720, 612}, {960, 816}, {1200, 1020}, {1440, 1224}, {1020, 867}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        v3_view_rect r{0, 0, w, h};
        ASSERT_EQ(v3_cpp_obj(view)->check_size_constraint(view, &r), V3_TRUE);
        EXPECT_EQ(std::make_pair(r.right - r.left, r.bottom - r.top), std::make_pair(w, h));
        ASSERT_TRUE(resizeFromHost(static_cast<unsigned>(w), static_cast<unsigned>(h)))
            << "window is " << width() << "x" << height();
    }
    // The SIZE button, from 1020 x 867 to the next step up and round the four.
    for (const auto& [w, h] : {std::pair<int32_t, int32_t>{1200, 1020}, {1440, 1224}, {720, 612}, {960, 816}}) {
        SCOPED_TRACE("SIZE to " + std::to_string(w));
        host.pumpFor(450, x); // no double click with the last press
        host.resizeRequests.clear();
        clickLogical(869, 31);
        ASSERT_TRUE(host.pumpUntil([&] { return width() == static_cast<unsigned>(w) && height() == static_cast<unsigned>(h); },
                                   3000, x))
            << "window is " << width() << "x" << height();
        ASSERT_FALSE(host.resizeRequests.empty());
        EXPECT_EQ(host.resizeRequests.back(), std::make_pair(w, h));
    }
}

// A host that lets the user drag its window to any size: the whole layout
// shows, down to the band panels' bottom row, and a click lands on what is
// drawn.
TEST_F(Vst3Editor, AnyHostSizeShowsTheWholeLayoutAndClicksLandWhereDrawn)
{
    ASSERT_TRUE(resizeFromHost(1100, 866)) << "window is " << width() << "x" << height();
    const EditorLayout l = EditorLayout::of(1100, 866);
    Image img;
    const bool shows = host.pumpUntil([&] {
        img = x.capture(editor);
        return img.width == 1100 && gainBarsShow(img, l);
    }, 3000, x);
    saveCapture(img, "vst3-1100x866");
    EXPECT_TRUE(shows) << "the band panels' bottom row is not where the layout is drawn";

    // The mid band's bypass switch (VST3 ids are the parameter indexes + 1;
    // the switch's normalised on value is 1).
    std::vector<Vst3EditorHost::Edit>& edits = host.componentHandler.edits;
    edits.clear();
    clickLogical(336 + 190 + 56 + 12, 448);
    const v3_param_id midBypass = kelvane::kParamMidBypass + 1;
    const bool ended = host.pumpUntil([&] { return !edits.empty() && edits.back().kind == 'e'; }, 3000, x);
    host.pumpFor(100, x);
    ASSERT_TRUE(ended) << toString(edits);
    ASSERT_EQ(edits.size(), 3u) << toString(edits);
    EXPECT_EQ(edits[0].kind, 'b');
    EXPECT_EQ(edits[0].id, midBypass);
    EXPECT_EQ(edits[1].kind, 'v');
    EXPECT_EQ(edits[1].id, midBypass);
    EXPECT_EQ(edits[1].value, 1.0);
    EXPECT_EQ(edits[2].id, midBypass);
}

// Ardour hides a VST3 editor by unmapping its plug-in window when the user
// closes it, and maps it again when it is opened once more.
TEST_F(Vst3Editor, AtRestOrHiddenItDrawsNothingAndShowsTheCurrentPictureAgain)
{
    // Nothing moves on an editor whose processor has run no audio: after
    // its first frames, no more.
    ASSERT_TRUE(host.pumpUntil([] { return framesSwapped() > 0; }, 5000, x))
        << "the frame counter sees none of the editor's frames";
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
    EXPECT_TRUE(host.pumpUntil([&] { return framesSwapped() > frames; }, 1000, x));
    Image img;
    EXPECT_TRUE(host.pumpUntil([&] {
        img = x.capture(editor);
        return img.rgb == before.rgb;
    }, 1000, x));
}

} // namespace
